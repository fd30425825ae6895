/*
 * Makes the data of an invented station from a seed: a plan of carts, breaks and log layouts, then
 * the audio, settings and log files that carry it out. MakePlan does all the random choosing and
 * the writers only read the Plan it returns, so what they write agrees on titles, lengths and
 * chain codes. MakeAudio comes before WriteCarts with the same cache, because the carts are links
 * into it. WriteSettings comes before WriteLog, because it makes the source folders the logs go
 * into.
 */
#include "testsupport/StationProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <random>

#include "engine/AdvertLog_FN.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/audioengine/HDItem.h"

namespace StationProfile {
namespace {

// The lengths of the shared files; every cart takes one of them, the common ones more often.
constexpr int kLengths[] = {5, 10, 10, 15, 15, 20, 20, 30, 30, 60};
// The carts' formats in turn: WAVE, MP3, Ogg, and MP2 more rarely (its lowest rate, 16 kHz,
// is converted for outputs of less, which costs as much as stretching).
constexpr int kTypes[] = {2, 4, 8, 2, 4, 8, 2, 4, 8, 2, 4, 8, 2, 4, 8, 32};
constexpr float kTail = 20;              // seconds left free before the next break

// Type 2 and any value without a case of its own get "wav".
const char* Extension(int fileType) {
    switch (fileType) {
        case 4:
            return "mp3";
        case 8:
            return "ogg";
        case 32:
            return "mp2";
        default:
            return "wav";
    }
}

// Makes the missing parent folders first. The result of mkpath needs no check, since a folder that
// could not be made shows up as a failed open.
bool WriteText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// True only for a normal exit with code 0 within two minutes. A tool that is not installed comes
// out as false too, because waitForFinished fails when nothing was started.
bool Run(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    const bool ran = process.waitForFinished(120000) &&
                     process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ran)
        qWarning("%s %s failed: %s", qPrintable(tool), qPrintable(arguments.join(QLatin1Char(' '))),
                 process.readAllStandardError().constData());
    return ran;
}

// Shared by WriteCarts and the log lines, so that a cart bears the same title in the store and in
// the logs.
QString Title(const QString& cart) { return QStringLiteral("Advert ") + cart; }

// Cuts off the seconds and does not wrap at midnight: 3660 gives "0101", 86400 would give "2400".
QString Hhmm(float seconds) {
    const int s = static_cast<int>(seconds);
    return QStringLiteral("%1%2").arg(s / 3600, 2, 10, QLatin1Char('0')).arg(s / 60 % 60, 2, 10,
                                                                               QLatin1Char('0'));
}

// Builds one log line without its line end. The columns have fixed widths: chain and title are
// padded and cut to theirs, but cart and length are only padded, so a cart number wider than its
// column pushes the rest of the line to the right.
QString Line(Layout layout, float time, const QString& chain, const QString& cart, float length,
             const QString& reference) {
    const QString title = Title(cart);
    switch (layout) {
        // Four blanks put the bar in the fifth column. This layout has no place for the reference,
        // so it is dropped here.
        case Layout::BarAt5:
            return QStringLiteral("%1|%2 %3 %4 %5  %6")
                .arg(QStringLiteral("    "),
                     Hhmm(time).left(2) + QLatin1Char(':') + Hhmm(time).mid(2) + QStringLiteral(":00"),
                     cart.rightJustified(5), chain.leftJustified(4, QLatin1Char(' '), true),
                     title.leftJustified(42, QLatin1Char(' '), true))
                .arg(QString::number(qRound(length)).rightJustified(4));
        case Layout::Short: {
            const QString hhmm = Hhmm(time);
            return QStringLiteral("%1:%2|%3|%4|%5|%6|%7")
                .arg(hhmm.left(2), hhmm.mid(2), chain.leftJustified(4, QLatin1Char(' '), true),
                     cart.rightJustified(4), title.leftJustified(30, QLatin1Char(' '), true),
                     QString::number(qRound(length)).rightJustified(3), reference);
        }
        // Carries no chain code, which is why MakePlan can give it to the split without one. The
        // length is written as minutes and seconds: 75 becomes 01:15.
        case Layout::C: {
            const int whole = qRound(length);
            const QString mmss = QStringLiteral("%1:%2")
                                     .arg(whole / 60, 2, 10, QLatin1Char('0'))
                                     .arg(whole % 60, 2, 10, QLatin1Char('0'));
            return QStringLiteral("C%1:  %2%3%4    %5")
                .arg(Hhmm(time), cart.rightJustified(4), title.leftJustified(26, QLatin1Char(' '), true),
                     mmss, reference);
        }
        case Layout::Current:
            break;
    }
    return AdvertLog_FN::MakeLogLineFromSeconds(time, chain, cart, title, reference, length);
}

}  // namespace

// A cart listed twice counts twice, and one that is not in the map adds nothing. The stretch
// target plays no part.
float Break::Length(const std::map<QString, float>& lengths) const {
    float total = 0;
    for (const QString& cart : carts) {
        const auto found = lengths.find(cart);
        if (found != lengths.end()) total += found->second;
    }
    return total;
}

// One generator serves the whole plan, so the same options give the same plan, and adding,
// dropping or moving a single draw changes everything drawn after it. The options must hold at
// least one cart, a longest gap of at least one minute and a shortest gap that is positive and not
// above the longest; otherwise the ranges drawn from are empty or the loop over the day may not
// advance.
Plan MakePlan(const Options& options) {
    Plan plan;
    plan.options = options;
    std::mt19937 random(options.seed);
    const auto uniform = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    static const char* const kCodes[] = {"NTH", "STH", "EST", "WST", "CTY", "HIL",
                                         "CST", "VAL", "BAY", "MTN", "LKE"};
    // With more than one split, the last has an empty chain code. The others take the codes in
    // turn, and from the twelfth split on a number keeps them distinct: s = 11 gives "NTH1".
    for (int s = 0; s < options.splits; ++s)
        plan.chainCodes << (s + 1 == options.splits && options.splits > 1
                                ? QString()
                                : QString::fromLatin1(kCodes[s % 11]) +
                                      (s >= 11 ? QString::number(s / 11) : QString()));

    std::vector<QString> carts;
    for (int c = 0; c < options.carts; ++c) {
        const QString cart = QString::number(options.firstCart + c);
        carts.push_back(cart);
        plan.cartLengths[cart] = static_cast<float>(kLengths[uniform(0, std::size(kLengths) - 1)]);
        plan.cartTypes[cart] = kTypes[c % std::size(kTypes)];
    }

    plan.breaks.resize(static_cast<size_t>(options.splits));
    plan.layouts.resize(static_cast<size_t>(options.splits));
    // Each day's first break: every other day at midnight itself.
    std::vector<int> firsts;
    // One entry more than there are days, because the last day's final break reads the first break
    // of the day after.
    for (int d = 0; d <= options.days; ++d)
        firsts.push_back(d % 2 ? uniform(1, options.maxGapMinutes) : 0);
    for (int d = 0; d < options.days; ++d) {
        // The station's breaks, the same times on every split; the day's last break may play
        // past midnight, up to the next day's first one.
        std::vector<std::pair<int, int>> stationBreaks;  // minute, minutes to the next break
        for (int minute = firsts[static_cast<size_t>(d)]; minute < 24 * 60;) {
            // Long gaps are the common ones, as on air.
            const double g = std::sqrt(std::uniform_real_distribution<double>(0, 1)(random));
            // The square root pushes g towards 1 and so towards long gaps. With gaps of 10 to 29
            // minutes, g = 0.7 gives 10 + 14 = 24; the + 1 is what lets the longest gap come up.
            const int gap = options.minGapMinutes +
                            static_cast<int>(g * (options.maxGapMinutes - options.minGapMinutes + 1));
            // A gap that leaves the day is replaced by the true distance to tomorrow's first
            // break. From minute 1430 with a gap of 30 and a first break at minute 15, the room is
            // 1440 + 15 - 1430 = 25.
            const int room = minute + gap < 24 * 60
                                 ? gap
                                 : 24 * 60 + firsts[static_cast<size_t>(d) + 1] - minute;
            // No break so close to the next day's first that they would run into each other.
            if (room < options.minGapMinutes) break;
            stationBreaks.emplace_back(minute, room);
            minute += gap;
        }
        for (int s = 0; s < options.splits; ++s) {
            // Without a chain code the split alternates between two layouts by day. The others go
            // through three, shifted by one per split and per day, so neighbouring splits with
            // codes differ on the same day.
            const bool noChain = plan.chainCodes[s].isEmpty();
            const Layout layout = noChain ? (d % 2 ? Layout::C : Layout::Current)
                                          : static_cast<Layout>((s + d) % 3);
            plan.layouts[static_cast<size_t>(s)].push_back(layout);
            std::vector<Break> day;
            for (const auto& [minute, room] : stationBreaks) {
                Break b;
                b.time = static_cast<float>(minute * 60);
                // Short breaks are the common ones: the count leans to the fewest carts.
                const double u = std::uniform_real_distribution<double>(0, 1)(random);
                // With 2 to 9 carts, u = 0.5 gives 2 + int(0.125 * 8) = 3 and anything lower gives
                // 2, so about half of the breaks have the fewest.
                const int wanted =
                    options.minCarts +
                    static_cast<int>(u * u * u * (options.maxCarts - options.minCarts + 1));
                float length = 0;
                for (int i = 0; i < wanted; ++i) {
                    // Drawn anew each time, so a cart can come twice in one break. The first cart
                    // that does not fit ends the break; no shorter one is tried.
                    const QString cart = carts[static_cast<size_t>(uniform(0, options.carts - 1))];
                    const float l = plan.cartLengths[cart];
                    // The fewest carts always (two of the longest fit the shortest gap); beyond
                    // them only what fits before the next break.
                    if (i >= options.minCarts && length + l > room * 60 - kTail) break;
                    b.carts << cart;
                    length += l;
                }
                // Stretched longer only where that still ends before the next break.
                if (layout == Layout::Current && uniform(0, 7) == 0) {
                    // The coin is tossed first, so the number of draws does not depend on whether
                    // the longer version fits. A break of 60 seconds is aimed at 62 or 58.
                    // Rounding to whole seconds can raise the 4 percent, as with 15 to 16, but
                    // stays within the 10 percent that WriteSettings allows.
                    const bool longer = uniform(0, 1) && length * 1.04f <= room * 60 - kTail;
                    b.stretchTo = std::round(length * (longer ? 1.04f : 0.96f));
                }
                day.push_back(b);
            }
            plan.breaks[static_cast<size_t>(s)].push_back(std::move(day));
        }
    }
    return plan;
}

// Splits count from 1 here and in the functions below, while the plan's lists count from 0. A
// split out of range gives an empty code.
QString ChainCode(const Plan& plan, int split) {
    return plan.chainCodes.value(split - 1);
}

// WriteSettings names this folder as the split's source directory and WriteLog writes into it, so
// both must take it from here.
QString SourceFolder(const QString& profileFolder, int split) {
    return profileFolder + QStringLiteral("/Station Logs/Split %1").arg(split);
}

// Must agree with the DateFormat and Extension that WriteSettings writes. Qt spells the month MM,
// as mm means minutes, whereas the setting has yymmdd.
QString LogName(qint32 day) {
    return DateTimeUtilities::DateTimeOf(day).toString(QStringLiteral("yyMMdd")) +
           QStringLiteral(".log");
}

// Lies beside the day's log, under the extension that WriteSettings gives as ReconcileExtension.
QString ReconcileFile(const QString& profileFolder, int split, qint32 day) {
    return SourceFolder(profileFolder, split) + QLatin1Char('/') +
           DateTimeUtilities::DateTimeOf(day).toString(QStringLiteral("yyMMdd")) +
           QStringLiteral(".rec");
}

// Rate, channels and length are all in the name, so plans of different formats can share a cache,
// and carts of equal length and type share one file. An MP2 file bears the plan's rate even where
// MakeAudio had to raise its own.
QString AudioFile(const QString& cache, int fileType, int seconds, const Plan& plan) {
    return cache + QStringLiteral("/%1Hz%2ch-%3s.%4")
                       .arg(plan.options.rate)
                       .arg(plan.options.channels)
                       .arg(seconds)
                       .arg(QLatin1String(Extension(fileType)));
}

// Makes one file per length and format and stops at the first failure. Lengths that occur twice in
// the table cost nothing the second time, as the files are already there, and so a later run on
// the same cache goes quickly.
bool MakeAudio(const Plan& plan, const QString& cache) {
    if (!QDir().mkpath(cache)) {
        qWarning("cannot make %s", qPrintable(cache));
        return false;
    }
    const int rate = plan.options.rate;
    // Layer II has no rate below 16 kHz.
    const int mp2Rate = std::max(rate, 16000);
    for (const int seconds : kLengths) {
        const QString wave = AudioFile(cache, 2, seconds, plan);
        // Gives each length a pitch of its own: 350 Hz for 5 seconds, 900 Hz for 60.
        const QString tone = QString::number(300 + seconds * 10);
        // Made under a name of their own and renamed, so that a run stopped half-way or a
        // second run at the same time never takes a half-written file.
        const auto make = [&](int type, const QStringList& tool) -> bool {
            const QString target = AudioFile(cache, type, seconds, plan);
            // The size is 0 for a missing file as well as for an empty one, so both are made
            // again.
            if (QFileInfo(target).size() > 0) return true;
            const QString part = target + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
            QStringList arguments = tool.mid(1);
            arguments.replaceInStrings(QStringLiteral("@OUT"), part);
            if (!Run(tool.first(), arguments)) return false;
            // QFile::rename does not overwrite, so an empty leftover has to go first. If the
            // rename still fails because another run has put its file there meanwhile, that file
            // serves as well.
            QFile::remove(target);
            return QFile::rename(part, target) || QFileInfo(target).size() > 0;
        };
        const QString ch = QString::number(plan.options.channels);
        // The WAVE file comes first because the three encodings below read it. The type is given
        // outright, since sox cannot tell it from a name ending in .part.
        if (!make(2, {QStringLiteral("sox"), QStringLiteral("-n"), QStringLiteral("-r"),
                      QString::number(rate), QStringLiteral("-c"), ch, QStringLiteral("-b"),
                      QStringLiteral("16"), QStringLiteral("-t"), QStringLiteral("wav"),
                      QStringLiteral("@OUT"), QStringLiteral("synth"), QString::number(seconds),
                      QStringLiteral("sine"), tone, QStringLiteral("vol"), QStringLiteral("0.3")}))
            return false;
        if (!make(4, {QStringLiteral("lame"), QStringLiteral("--quiet"), QStringLiteral("-b"),
                      QString::number(rate < 32000 ? 32 : 64 * plan.options.channels), wave,
                      QStringLiteral("@OUT")}))
            return false;
        if (!make(8, {QStringLiteral("oggenc"), QStringLiteral("-Q"), QStringLiteral("-q"),
                      QStringLiteral("0"), QStringLiteral("-o"), QStringLiteral("@OUT"), wave}))
            return false;
        // Two tools in a row need a shell. The exit code is kept in s before the intermediate file
        // is removed; otherwise Run would see the result of rm and miss a failed conversion.
        if (!make(32, {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                       QStringLiteral("sox '%1' -r %2 '@OUT.wav' && twolame --quiet -b %4 %3 '@OUT.wav' '@OUT'; "
                                      "s=$?; rm -f '@OUT.wav'; exit $s")
                           .arg(wave)
                           .arg(mp2Rate)
                           .arg(plan.options.channels == 1 ? QStringLiteral("-m m")
                                                           : QString())
                           .arg(64 * plan.options.channels)}))
            return false;
    }
    return true;
}

// Links the audio instead of copying it, so many carts cost little space, but they have sound only
// as long as the cache stays in place.
bool WriteCarts(const Plan& plan, const PlaySysAudioPtr& store, const QString& cache) {
    if (!store) return false;
    for (const auto& [cart, length] : plan.cartLengths) {
        const int type = plan.cartTypes.at(cart);
        HDItem item;
        item.SetTitle(Title(cart));
        // Length, end and extro are all the full length of the file, so the durations MakePlan
        // added up hold for the stored carts.
        item.SetAudioLength(1, length);
        item.SetAudioEnd(1, length);
        item.SetExtro(1, length);
        item.SetFileType(type);
        if (!store->SaveItem(cart, item, HDItem::PartAll)) return false;
        const QString path = store->AudioPath(cart, type);
        // A link cannot be made over an existing file, so one left by an earlier run is removed.
        // The result does not matter, as normally there is nothing to remove.
        QFile::remove(path);
        if (!QFile::link(AudioFile(cache, type, static_cast<int>(length), plan), path))
            return false;
    }
    return true;
}

bool WriteSettings(const Plan& plan, const QString& profileFolder) {
    const QByteArray general =
        "[General]\r\nNumberSplits=" + QByteArray::number(plan.options.splits) +
        "\r\nAutoPlayLogItems=1\r\nCueLogItemsImmediately=1\r\nDropLateLogItems=0\r\n"
        "TimeStretchLogItems=1\r\nTimeStretchMaxPercentage=10\r\n"
        "[LogFiles]\r\nCheckMode=1\r\nCheckInterval=20\r\nResyncMode=1\r\n"
        "ResyncInterval=300\r\nRecInDestDirectory=0\r\n";
    if (!WriteText(profileFolder + QStringLiteral("/Settings.ini"), general)) return false;
    QByteArray groups = "[General]\r\nReloadNeeded=0\r\n";
    for (int g = 1; g <= plan.groups; ++g)
        groups += "[CartGroup" + QByteArray::number(g) + "]\r\nName=Group " +
                  QByteArray::number(g) + "\r\n";
    if (!WriteText(profileFolder + QStringLiteral("/CartGroups.ini"), groups)) return false;
    for (int split = 1; split <= plan.options.splits; ++split) {
        // The three strings go in with a single arg call, so a percent sign followed by a digit in
        // the folder's path is not taken for a placeholder.
        const QString ini =
            QStringLiteral(
                "[General]\r\nSplitName=Split %1\r\nTXChainCode=%2\r\n[LogFiles]\r\n"
                "SourceDirectory=%3\r\nExtension=log\r\nReconcileExtension=rec\r\n"
                "DateFormat=yymmdd\r\n")
                .arg(QString::number(split), ChainCode(plan, split),
                     SourceFolder(profileFolder, split));
        if (!WriteText(profileFolder + QStringLiteral("/Split%1.ini").arg(split), ini.toUtf8()))
            return false;
        // WriteLog relies on this folder, as QSaveFile does not make missing ones.
        QDir().mkpath(SourceFolder(profileFolder, split));
    }
    return true;
}

// The reference numbers run on through the whole day and do not restart at a break: the first line
// of split 2 on day 0 is S2D0L1. Each cart must be in the plan's lengths, as at() throws
// otherwise.
QByteArray LogText(const Plan& plan, int split, int dayIndex) {
    const Layout layout = plan.layouts[static_cast<size_t>(split - 1)][static_cast<size_t>(dayIndex)];
    const QString chain = ChainCode(plan, split);
    QByteArray text;
    int line = 0;
    for (const Break& b : plan.BreaksOf(split, dayIndex)) {
        for (const QString& cart : b.carts)
            text += Line(layout, b.time, chain, cart, plan.cartLengths.at(cart),
                         QStringLiteral("S%1D%2L%3").arg(split).arg(dayIndex).arg(++line))
                        .toUtf8() +
                    "\r\n";
        // The stretch line follows its break's carts and bears the same time. MakePlan sets a
        // target only in the Current layout, so this line matches the format of those around it. A
        // target of 0 means no stretching.
        if (b.stretchTo > 0)
            text += AdvertLog_FN::MakeLogLineFromSeconds(b.time, chain, QStringLiteral("TSTRETCH"),
                                                         QStringLiteral("<< Time Stretch >>"),
                                                         QString(), b.stretchTo)
                        .toUtf8() +
                    "\r\n";
    }
    return text;
}

// QSaveFile puts the log in place only at the commit, so a running station that checks the folder
// does not read half a log, and a failed write leaves the earlier one as it was.
bool WriteLog(const Plan& plan, const QString& profileFolder, int split, int dayIndex) {
    const QString path = SourceFolder(profileFolder, split) + QLatin1Char('/') +
                         LogName(plan.Day(dayIndex));
    QSaveFile file(path);
    const QByteArray text = LogText(plan, split, dayIndex);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

}  // namespace StationProfile
