/*
 * Writes a playable demo station to disk: carts with synthesised tones, the settings, the cart
 * groups, and a settings file and logs for each split. Create derives the first break and the
 * number of breaks from the clock and passes them to Write, which saves the carts first and then
 * the files. The log lines take title and length from the same table as the carts, so the two
 * agree. Write stops at the first failure and leaves in place what it has already written.
 */
#include "ui/DemoProfile.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/AdvertLog_FN.h"
#include "audiofile/FileMMIO.h"
#include "platform/audioengine/HDItem.h"
#include "platform/registry/PrivateProfile.h"
#include "common/hvGeneral.h"

namespace DemoProfile {
namespace {

// The length, in seconds, sets the store's record, the number of frames in the WAVE file and the
// length in the log lines.
struct Cart {
    const char* reference;
    const char* title;
    float length;
    double tone;  // Hz
};
const Cart kCarts[] = {{"901", "Bakery Morning Offer", 20, 523.25},
                       {"902", "Garden Centre", 15, 659.25},
                       {"903", "Harbour Festival", 25, 783.99}};

struct Group {
    const char* name;
    const char* cart;
};
// Each reference must be one of kCarts; nothing checks it. A cart may be in several groups, as 901
// is.
const Group kGroups[] = {{"Morning Bakery", "901"},
                         {"Garden Weekend", "902"},
                         {"Harbour Festival", "903"},
                         {"Bakery Again", "901"}};
constexpr int kGroupCount = static_cast<int>(sizeof(kGroups) / sizeof(kGroups[0]));

// The demo carts' audio: 16-bit mono PCM at 11,025 Hz, small.
constexpr int kRate = 11025;

// The format the carts' records give, as their files hold it.
::AudioFormat ToneFormat() {
    ::AudioFormat format;
    format.SetTypeCode(2);
    format.SetFormatTag(1);
    format.SetSampleRate(kRate);
    format.SetChannels(1);
    format.SetBitsPerSample(16);
    return format;
}

// A soft tone of the cart's length as a WAVE file of ToneFormat, written by the audio file
// library as the recorder writes carts: every cart is heard apart from the others.
bool WriteToneWave(const QString& path, float seconds, double frequency) {
    // 20 s give 220,500 frames, or 441,000 bytes. The max below keeps a negative length from
    // becoming a huge size.
    const auto frames = static_cast<int>(seconds * kRate);
    std::vector<qint16> samples(static_cast<size_t>(std::max(frames, 0)));
    const double fade = 0.02 * kRate;
    for (int i = 0; i < frames; ++i) {
        // The volume rises from 0 over the first 20 ms (220.5 frames) and falls back to 0 over the
        // last, so the tone starts and ends without a click. Frame 110 has about half the volume.
        const double edge = std::min({1.0, i / fade, (frames - 1 - i) / fade});
        samples[static_cast<size_t>(i)] = static_cast<qint16>(
            std::lround(0.2 * edge * std::sin(2 * M_PI * frequency * i / kRate) * 32767));
    }
    HlvAUDIOFILE2Lib::FileMMIO engine;
    mmsystem::WaveFormatRecord format;
    format.format = mmsystem::MakePcmFormat(kRate, 1, 16);
    engine.SetFileFormat(format);
    if (engine.Create(QFile::encodeName(path).toStdString(), 1) < 0) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    auto left = static_cast<int32_t>(samples.size() * sizeof(qint16));
    // Write may take fewer bytes than offered, so the rest is offered again. When it takes none or
    // fails, the loop ends with bytes left, which the return reports as failure.
    while (left > 0) {
        const int32_t taken = engine.Write(bytes, left);
        if (taken <= 0) break;
        bytes += taken;
        left -= taken;
    }
    // Close stands first so that it runs even after a short write.
    return engine.Close() >= 0 && left == 0;
}

float LengthOf(const QString& cart) {
    for (const Cart& c : kCarts)
        if (cart == QLatin1String(c.reference)) return c.length;
    return 0;
}
QString TitleOf(const QString& cart) {
    for (const Cart& c : kCarts)
        if (cart == QLatin1String(c.reference)) return QString::fromLatin1(c.title);
    return QString();
}

bool WriteText(const QString& path, const QByteArray& text) {
    // The result is not looked at: without the folder the open below fails.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

bool SaveCarts(const PlaySysAudioPtr& store) {
    if (!store) return false;
    for (const Cart& c : kCarts) {
        HDItem item;
        item.SetTitle(QString::fromLatin1(c.title));
        item.SetLength(c.length);
        item.SetAudioLength(1, c.length);
        item.SetAudioEnd(1, c.length);
        item.SetExtro(1, c.length);
        item.SetFileType(2);
        item.SetAudioFormat(ToneFormat());
        const QString reference = QString::fromLatin1(c.reference);
        if (!store->SaveItem(reference, item, HDItem::PartAll)) return false;
        if (!WriteToneWave(store->AudioPath(reference, 2), c.length, c.tone)) return false;
    }
    return true;
}

QString LogName(qint32 day) {
    // Must agree with DateFormat and Extension in the split's settings file: 9 March 2024 gives
    // 240309.log. In Qt's format MM is the month; mm would be minutes.
    return DateTimeUtilities::DateTimeOf(day).toString(QStringLiteral("yyMMdd")) +
           QStringLiteral(".log");
}

}  // namespace

QString ChainCode(int split) {
    if (split == 1) return QStringLiteral("NTH");
    if (split == 2) return QStringLiteral("STH");
    // Padded to two digits: split 3 gives S03, split 12 gives S12.
    return QStringLiteral("S%1").arg(split, 2, 10, QLatin1Char('0'));
}

QString SplitName(int split) {
    // A long name among them, as regional stations have.
    static const char* const names[] = {"North",   "South", "East",  "West",
                                        "Northern Hills Regional Service",
                                        "Harbour", "Valley", "Coast", "City",
                                        "Lakes",   "Downs",  "Forest"};
    // The table needs a name for each split up to kMaxSplits; raise that only together with the
    // names.
    return split >= 1 && split <= kMaxSplits ? QString::fromLatin1(names[split - 1])
                                             : QStringLiteral("Split %1").arg(split);
}

QString SourceFolder(const QString& profileFolder, int split) {
    return profileFolder + QStringLiteral("/Demo Logs/Split %1").arg(split);
}

QStringList BreakCarts(int split) {
    // Odd splits get 20 + 15 = 35 s, even ones 25 s. The difference of 10 s must stay below the
    // mismatch threshold that Write sets.
    return split % 2 == 1 ? QStringList{"901", "902"} : QStringList{"903"};
}

QByteArray LogLine(int split, float time, const QString& cart) {
    return AdvertLog_FN::MakeLogLineFromSeconds(time, ChainCode(split), cart, TitleOf(cart),
                                                QStringLiteral("DEMO"), LengthOf(cart))
               .toUtf8() +
           "\r\n";
}

// The split's breaks from `first`, every kSpacing seconds, `count` of them at most, up to
// midnight.
QByteArray DayLog(int split, float first, int count) {
    QByteArray log;
    for (int b = 0; b < count; ++b) {
        const float time = first + b * kSpacing;
        // The count may reach past the day; breaks at or after midnight are left out.
        if (time >= 86400) break;
        for (const QString& cart : BreakCarts(split)) log += LogLine(split, time, cart);
    }
    return log;
}

bool Write(const QString& profileFolder, const PlaySysAudioPtr& store, qint32 day, float first,
           int count, int splits) {
    if (!SaveCarts(store)) return false;
    // 0 or less gives one split, more than twelve gives twelve.
    splits = std::clamp(splits, 1, kMaxSplits);
    const QByteArray general =
        "[General]\r\nNumberSplits=" + QByteArray::number(splits) + "\r\nAutoPlayLogItems=1\r\nCueLogItemsImmediately=1\r\n"
        "DropLateLogItems=0\r\n[LogFiles]\r\nCheckMode=1\r\nCheckInterval=20\r\nResyncMode=1\r\n"
        "ResyncInterval=300\r\nRecInDestDirectory=0\r\n"
        // The splits' breaks differ by 10 s; a network stretches them to fit, so the demo
        // does not show them as disagreeing.
        "[Audio]\r\nBreakLengthMismatchThreshold=15\r\n";
    // The links are the station's own, not the demo's: a demo station keeps its network
    // settings.
    const QString settingsFile = profileFolder + QStringLiteral("/Settings.ini");
    // Collected before WriteText replaces the file. Only these three sections survive; the others
    // are set to the demo's values again.
    QByteArray kept;
    for (const QString& section :
         {QStringLiteral("Network"), QStringLiteral("ZPR"), QStringLiteral("Serial")}) {
        const QStringList lines = PrivateProfile::GetSection(section, settingsFile);
        if (lines.isEmpty()) continue;
        kept += "[" + section.toUtf8() + "]\r\n";
        for (const QString& line : lines) kept += line.toUtf8() + "\r\n";
    }
    if (!WriteText(settingsFile, general + kept)) return false;
    // A few cart groups, so that the cart-group buttons have captions and play on both splits.
    QByteArray groups = "[General]\r\nReloadNeeded=0\r\n";
    QByteArray members;
    // The group number ties the two files together: CartGroup1 has its name in CartGroups.ini and
    // its cart in every split's SplitCartGroups file.
    for (int g = 1; g <= kGroupCount; ++g) {
        groups += QStringLiteral("[CartGroup%1]\r\nName=%2\r\n")
                      .arg(g)
                      .arg(QString::fromLatin1(kGroups[g - 1].name))
                      .toUtf8();
        members += QStringLiteral("[CartGroup%1]\r\nHDReference1=%2\r\n")
                       .arg(g)
                       .arg(QString::fromLatin1(kGroups[g - 1].cart))
                       .toUtf8();
    }
    if (!WriteText(profileFolder + QStringLiteral("/CartGroups.ini"), groups)) return false;
    for (int split = 1; split <= splits; ++split) {
        const QString source = SourceFolder(profileFolder, split);
        // The three values go in with one arg call, so a percent sign in the folder's path is not
        // taken for a placeholder.
        const QString ini = QStringLiteral(
                                "[General]\r\nSplitName=%1\r\nTXChainCode=%2\r\n[LogFiles]\r\n"
                                "SourceDirectory=%3\r\nExtension=log\r\nReconcileExtension=rec\r\n"
                                "DateFormat=yymmdd\r\n")
                                .arg(SplitName(split), ChainCode(split), source);
        if (!WriteText(profileFolder + QStringLiteral("/Split%1.ini").arg(split), ini.toUtf8()))
            return false;
        if (!WriteText(profileFolder + QStringLiteral("/SplitCartGroups%1.ini").arg(split),
                       members))
            return false;
        const QByteArray log = DayLog(split, first, count);
        if (!WriteText(source + QLatin1Char('/') + LogName(day), log)) return false;
        // The split's own copy too: a source log written this instant is not copied until it
        // has settled, and the demo should show its breaks at once.
        if (!WriteText(
                profileFolder + QStringLiteral("/Split %1 LogFiles/").arg(split) + LogName(day),
                log))
            return false;
        // Tomorrow's log waits in the source folder, so that the demo goes on past midnight.
        if (!WriteText(source + QLatin1Char('/') + LogName(day + 1),
                       DayLog(split, 0, static_cast<int>(86400 / kSpacing))))
            return false;
    }
    return true;
}

bool Create(const QString& profileFolder, const PlaySysAudioPtr& store, const SDate& now,
            int splits) {
    // At 10:00:00 (36000 s), 36030 / 120 = 300.25 goes up to 301, so the first break is at 36120
    // s, 10:02:00. At 10:01:30 it is the same break, exactly 30 s away.
    const float first = static_cast<float>(std::ceil((now.Seconds + 30) / kSpacing) * kSpacing);
    // From 36120 s this gives 419 + 1 = 420, the last of them at 86400 s, which DayLog leaves out.
    // Just before midnight today's log may be empty, and the breaks go on with tomorrow's.
    const int count = static_cast<int>((86400 - first) / kSpacing) + 1;
    const bool written = Write(profileFolder, store, now.Day, first, count, splits);
    if (!written)
        hvGeneral::ShowProblem(
            QStringLiteral("DemoProfile:Create"),
            QStringLiteral("The demo profile could not be written to ") + profileFolder, true);
    return written;
}

}  // namespace DemoProfile
