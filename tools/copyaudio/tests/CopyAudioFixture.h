#pragma once
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <memory>

#include "platform/audioengine/AudioFormat.h"
#include "testsupport/TempRoot.h"
#include "tools/copyaudio/cCopyAudioFileNCT.h"

// A temporary root with fixture files made by sox and ffmpeg, and readings of the results by
// ffprobe and `sox stats`.
class CopyAudioFixture : public ::testing::Test {
protected:
    // The audio library's header of a 16-bit PCM WAVE file (its fmt chunk carries the 2-byte
    // extension size and a fact chunk follows).
    static constexpr qint64 kWaveHeader = 58;

    QString Path(const QString& name) const { return root_.filePath(name); }

    // sox with the arguments; true when it succeeded.
    static bool Sox(const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("sox"), arguments) == 0;
    }
    static bool Ffmpeg(const QStringList& arguments) {
        QStringList all{"-v", "error", "-y"};
        all << arguments;
        return QProcess::execute(QStringLiteral("ffmpeg"), all) == 0;
    }
    // A sine of `hz` at `amplitude` (of full scale) for `seconds`.
    QString Tone(const QString& name, double seconds, int rate = 44100, int channels = 2,
                 double amplitude = 0.5, double hz = 1000) const {
        const QString path = Path(name);
        EXPECT_TRUE(Sox({"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16",
                         path, "synth", QString::number(seconds), "sine", QString::number(hz), "vol",
                         QString::number(amplitude)}));
        return path;
    }
    static QString Probe(const QString& path, const QString& entry) {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                entry, "-of", "default=nw=1:nk=1", path});
        probe.waitForFinished(60000);
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    }
    // Seconds of audio FFmpeg decodes from the file.
    static double DecodedSeconds(const QString& path) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1",
                                                "-ar", "48000", "-"});
        ffmpeg.waitForFinished(120000);
        return double(ffmpeg.readAllStandardOutput().size()) / 2 / 48000;
    }
    // A value of `sox <file> -n stats` ("Pk lev dB", "RMS lev dB"), of the overall column.
    static double SoxStat(const QString& path, const QString& name) {
        QProcess sox;
        sox.start(QStringLiteral("sox"), {path, "-n", "stats"});
        sox.waitForFinished(60000);
        const QString text = QString::fromUtf8(sox.readAllStandardError());
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (line.startsWith(name)) {
                const QStringList parts = line.mid(name.size()).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
                if (!parts.isEmpty()) return parts.first().toDouble();
            }
        return 1e9;
    }
    static cCopyAudioFileNCT::FormatPtr Format(int type, int tag, int rate, int channels, int kbps = 0) {
        auto format = std::make_shared<::AudioFormat>();
        format->SetTypeCode(type);
        format->SetFormatTag(tag);
        format->SetSampleRate(rate);
        format->SetChannels(channels);
        format->SetBitsPerSample(16);
        format->SetBitrate(kbps);
        return format;
    }

    TempRoot root_;
};
