/*
 * Exercises the converter in its two forms: decoding bytes in memory through a callback, and
 * converting a file to WAVE through a handle while the test polls for the end. The first draws on
 * the fuzzer's seed corpus; the second makes its source with sox and inspects the result with
 * ffprobe, so both programs must be installed. Negative results are compared exactly, which makes
 * the error codes part of the contract.
 */
#include "platform/multimedia/MediaConverter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// These tests share the fuzzer's seeds, so renaming or removing a seed there breaks them.
QString Corpus(const QString& name) {
    return QFileInfo(QStringLiteral(ORVANE_TEST_DATA)).dir().filePath(QStringLiteral("../fuzz/corpus/MediaConverterFuzzer/") + name);
}

}  // namespace

TEST(MediaConverterTest, DecodesTheKindsTheAudioLibraryDoesNotRead) {
    // 0.1 s of 440 Hz at 8000 Hz mono, in every kind of the seed corpus: the lossless kinds give
    // exactly 0.1 s at 22050 Hz, the lossy ones their frames' worth with priming and padding.
    struct Case { const char* file; int minFrames, maxFrames; };
    for (const Case& c : {Case{"tone.flac", 2205, 2205}, Case{"tone.m4a", 1300, 3500}, Case{"tone.wma", 1300, 3500},
                          Case{"tone.opus", 1300, 3500}, Case{"tone.mp3", 1300, 3500}, Case{"tone.wav", 2205, 2205}}) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = Read(Corpus(QString::fromLatin1(c.file)));
        ASSERT_FALSE(bytes.isEmpty());
        size_t samples = 0;
        const int result = MediaConverter::DecodeMemory(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                        size_t(bytes.size()), 22050, 2,
                                                        [&](const int16_t*, size_t n) {
                                                            // The callback's count covers both channels, so it
                                                            // is halved below to get frames; 0.1 s at 22050 Hz
                                                            // is 2205 of them.
                                                            samples += n;
                                                            return true;
                                                        });
        EXPECT_EQ(result, 0);
        EXPECT_GE(int(samples / 2), c.minFrames);
        EXPECT_LE(int(samples / 2), c.maxFrames);
    }
    // A container cut short and plain text end in the same code, -7.
    const QByteArray truncated = Read(Corpus("truncated.m4a"));
    EXPECT_EQ(MediaConverter::DecodeMemory(reinterpret_cast<const uint8_t*>(truncated.constData()),
                                           size_t(truncated.size()), 22050, 1, [](const int16_t*, size_t) { return true; }),
              -7);
    const char text[] = "not audio at all";
    EXPECT_EQ(MediaConverter::DecodeMemory(reinterpret_cast<const uint8_t*>(text), sizeof text, 22050, 1,
                                           [](const int16_t*, size_t) { return true; }),
              -7);
}

TEST(MediaConverterTest, ConvertsIntoAWaveFileOnItsOwnThread) {
    QTemporaryDir dir;
    const QString source = dir.filePath("in.flac"), target = dir.filePath("out.wav");
    ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", source, "synth", "2", "sine", "500"}), 0);
    const int handle = MediaConverter::CreateConvertor();
    ASSERT_GT(handle, 0);
    // A refused bit depth or channel count leaves the handle usable: the same one starts the real
    // conversion two lines further on.
    EXPECT_EQ(MediaConverter::ConvertFile(handle, source, target, 0, 22050, 12, 1), -6);
    EXPECT_EQ(MediaConverter::ConvertFile(handle, source, target, 0, 22050, 16, 3), -3);
    ASSERT_EQ(MediaConverter::ConvertFile(handle, source, target, 0, 22050, 16, 1), 0);
    int state = 0;
    // Waits at most about five seconds (500 rounds of 10 ms), so a conversion that hangs fails the
    // state check instead of blocking the test run.
    for (int i = 0; i < 500; ++i) {
        MediaConverter::GetState(handle, state);
        if (state != MediaConverter::Converting) break;
        QThread::msleep(10);
    }
    EXPECT_EQ(state, MediaConverter::Finished);
    int percent = 0;
    MediaConverter::GetProgress(handle, percent);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(MediaConverter::CloseConvertor(handle), 0);
    // Closing ends the handle's life, and a later query answers -2.
    EXPECT_EQ(MediaConverter::GetState(handle, state), -2);
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,duration", "-of",
                            "csv=p=0", target});
    probe.waitForFinished();
    const QStringList values = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(',');
    // Stops before the indexing below when the probe printed nothing or a different set of fields.
    ASSERT_EQ(values.size(), 4);
    EXPECT_EQ(values[0], "pcm_s16le");
    EXPECT_EQ(values[1], "22050");
    EXPECT_EQ(values[2], "1");
    // Going from 44100 Hz stereo to 22050 Hz mono must keep the two seconds of playing time.
    EXPECT_NEAR(values[3].toDouble(), 2.0, 0.001);

    // A missing source and a target in a folder that does not exist both give -8.
    EXPECT_EQ(MediaConverter::ConvertToWave(dir.filePath("missing.flac"), target, 0, 0, nullptr), -8);
    EXPECT_EQ(MediaConverter::ConvertToWave(source, dir.filePath("no/such/folder.wav"), 0, 0, nullptr), -8);
}
