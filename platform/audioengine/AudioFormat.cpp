/*
 * Converts an audio format between its numeric fields, a "Key=value;" text and a readable label.
 * SetFormatString reads what FormatString writes, building a temporary that must pass IsValid
 * before it replaces the object, so a refused text leaves the format unchanged. Description labels
 * the fields without validating them, and the WMA profile fields are not part of the text.
 */
#include "platform/audioengine/AudioFormat.h"

#include <QStringList>

namespace {

constexpr int kMaxRate = 384000;
constexpr int kMaxChannels = 8;
constexpr int kMaxBits = 32;
constexpr int kMaxKbps = 1411;
constexpr int kMaxTag = 0xFFFF;

}  // namespace

// Each code is a single bit, so a combination such as 6 (2 and 4) is refused, as is 1.
bool AudioFormat::IsKnownTypeCode(int code) {
    return code == 2 || code == 4 || code == 8 || code == 16 || code == 32;
}

bool AudioFormat::IsValid() const {
    // Bits and bitrate may be 0, but rate and channels must be at least 1.
    return IsKnownTypeCode(typeCode_) && formatTag_ >= 0 && formatTag_ <= kMaxTag &&
           sampleRate_ >= 1 && sampleRate_ <= kMaxRate && channels_ >= 1 &&
           channels_ <= kMaxChannels && bitsPerSample_ >= 0 && bitsPerSample_ <= kMaxBits &&
           bitrate_ >= 0 && bitrate_ <= kMaxKbps;
}

QString AudioFormat::FormatString() const {
    // These key names must match kKeys in SetFormatString, or written texts would no longer load.
    return QStringLiteral("Type=%1;Tag=%2;Rate=%3;Channels=%4;Bits=%5;Kbps=%6")
        .arg(typeCode_)
        .arg(formatTag_)
        .arg(sampleRate_)
        .arg(channels_)
        .arg(bitsPerSample_)
        .arg(bitrate_);
}

bool AudioFormat::SetFormatString(const QString& text) {
    if (text.size() > 256) return false;
    static const char* const kKeys[] = {"Type", "Tag", "Rate", "Channels", "Bits", "Kbps"};
    int values[6];
    bool seen[6] = {};
    const QStringList pairs = text.trimmed().split(QLatin1Char(';'));
    for (const QString& pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // Refuses a missing '=' and an empty key alike. A trailing ';' also fails, because split
        // keeps the empty last piece.
        if (eq <= 0) return false;
        const QString key = pair.left(eq).trimmed();
        bool ok = false;
        const int value = pair.mid(eq + 1).trimmed().toInt(&ok);
        if (!ok) return false;
        int index = -1;
        for (int i = 0; i < 6; ++i)
            if (key.compare(QLatin1String(kKeys[i]), Qt::CaseInsensitive) == 0) index = i;
        // Unknown and repeated keys are refused. Keys may come in any order or case, so
        // "rate=44100" fills values[2].
        if (index < 0 || seen[index]) return false;
        seen[index] = true;
        values[index] = value;
    }
    // All six keys are required, which also ensures that no unset entry of values is read below.
    for (const bool s : seen)
        if (!s) return false;
    AudioFormat parsed;
    parsed.typeCode_ = values[0];
    parsed.formatTag_ = values[1];
    parsed.sampleRate_ = values[2];
    parsed.channels_ = values[3];
    parsed.bitsPerSample_ = values[4];
    parsed.bitrate_ = values[5];
    if (!parsed.IsValid()) return false;
    *this = parsed;
    return true;
}

void AudioFormat::PickWmaProfile(int kbps, int rate, int channels) {
    // A kbps of 0 or less becomes 64, so (0, 44100, 1) gives "64 kbps, 44100 Hz, mono".
    wmaProfile_ = kbps > 0 ? kbps : 64;
    wmaProfileText_ = QStringLiteral("%1 kbps, %2 Hz, %3")
                          .arg(wmaProfile_)
                          .arg(rate)
                          .arg(channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo"));
}

QString AudioFormat::Description() const {
    QString kind;
    switch (typeCode_) {
        case 2:
            // The tag matters only for type 2: tag 17 gives the IMA label, while tag 1 takes the
            // PCM branch and shows the bits.
            if (formatTag_ == 17)
                kind = QStringLiteral("WAV IMA ADPCM");
            else if (formatTag_ == 2)
                kind = QStringLiteral("WAV Microsoft ADPCM");
            else
                kind = QStringLiteral("WAV PCM %1 bit").arg(bitsPerSample_);
            break;
        case 4: kind = QStringLiteral("MP3 %1 kbit/s").arg(bitrate_); break;
        case 8: kind = QStringLiteral("Ogg Vorbis %1 kbit/s").arg(bitrate_); break;
        case 16: kind = QStringLiteral("WMA %1 kbit/s").arg(bitrate_); break;
        case 32: kind = QStringLiteral("MP2 %1 kbit/s").arg(bitrate_); break;
        default: kind = QStringLiteral("Unknown type %1").arg(typeCode_); break;
    }
    const QString channels = channels_ == 1   ? QStringLiteral("Mono")
                             : channels_ == 2 ? QStringLiteral("Stereo")
                                              : QStringLiteral("%1 channels").arg(channels_);
    return QStringLiteral("%1, %2 Hz, %3").arg(kind).arg(sampleRate_).arg(channels);
}
