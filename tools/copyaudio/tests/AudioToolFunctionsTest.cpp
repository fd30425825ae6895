/*
 * Checks the copy tool's free functions and the double comparison and sort of modSorts against
 * literal expected values. The tests share no state, and those that touch the disk work below a
 * TempRoot of their own. The WAVE header is checked twice, byte by byte and by ffprobe, so that an
 * outside reader confirms what the fixed offsets claim.
 */
#include "tools/copyaudio/AudioToolFunctions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <limits>

#include "common/cartdecoder/MultimediaAPI.h"
#include "testsupport/TempRoot.h"
#include "common/modSorts.h"

TEST(AudioToolFunctionsTest, PlayerOnlyExtensions) {
    struct Case { const char* path; bool playerOnly; };
    // Case is ignored, as "M4A" shows, and only the last part of the path counts: the dot in
    // "dir.m4a/file" belongs to the folder, so that name has no extension.
    for (const Case& c : {Case{"/x/Song.M4A", true}, Case{"a.3gpp", true}, Case{"b.smi", true},
                          Case{"song.mp3", false}, Case{"noextension", false}, Case{"dir.m4a/file", false},
                          Case{"c.flac", false}})
        EXPECT_EQ(IsPlayerOnlyExtension(QString::fromLatin1(c.path)), c.playerOnly) << c.path;
}

TEST(AudioToolFunctionsTest, CompareDoubles) {
    struct Case { double a, b; int result; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN on either side compares as 0, equal, rather than as smaller or larger.
    for (const Case& c : {Case{-3.5, 2.0, -1}, Case{2.0, 2.0, 0}, Case{7, -1, 1}, Case{nan, 1, 0}, Case{1, nan, 0}})
        EXPECT_EQ(modSorts::CompareDoubles(&c.a, &c.b, 0, 0), c.result) << c.a << " " << c.b;
    double values[] = {3, -1, 2.5, -90.31, 0};
    // The call takes the element count and the element size in bytes, 8 for a double. The order
    // must become -90.31, -1, 0, 2.5, 3, and the two ends are checked.
    modSorts::ShellSortMemory(values, 5, 8, modSorts::CompareDoubles);
    EXPECT_EQ(values[0], -90.31);
    EXPECT_EQ(values[4], 3);
}

TEST(AudioToolFunctionsTest, CreateAudioFileWritesTheCodecsEmptyWave) {
    TempRoot root;
    const QString ima = root.filePath("ima.wav");
    ASSERT_TRUE(CreateAudioFile(ima, 44100, 2, 17));
    QFile file(ima);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // RIFF, size, WAVE, "fmt " of 20 bytes (IMA ADPCM: 18 + 2), "data" of size 0.
    ASSERT_EQ(bytes.size(), 12 + 8 + 20 + 8);
    // The size check above makes these offsets valid. The fmt body starts at 12 + 8 = 20 and is 20
    // bytes long, so "data" stands at 40 and its size at 44.
    EXPECT_EQ(bytes.mid(0, 4), "RIFF");
    EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(uint8_t(bytes[16]), 20);
    EXPECT_EQ(uint8_t(bytes[20]), 17);       // tag
    EXPECT_EQ(uint8_t(bytes[22]), 2);        // channels
    EXPECT_EQ(bytes.mid(40, 4), "data");
    EXPECT_EQ(bytes.mid(44, 4), QByteArray(4, '\0'));
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate", "-of", "csv=p=0", ima});
    probe.waitForFinished();
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), "adpcm_ima_wav,44100");

    // Each failure says so and leaves no file.
    struct Case { const char* name; QString file; int rate, channels, tag; };
    for (const Case& c : {Case{"no name", "", 44100, 2, 17}, Case{"rate 0", root.filePath("r.wav"), 0, 2, 17},
                          Case{"channels 0", root.filePath("c.wav"), 44100, 0, 17},
                          Case{"a tag no codec writes", root.filePath("t.wav"), 44100, 2, 0x55AA},
                          Case{"an unwritable folder", root.filePath("no/such/dir.wav"), 44100, 2, 17}}) {
        EXPECT_FALSE(CreateAudioFile(c.file, c.rate, c.channels, c.tag)) << c.name;
        // A failed call must also clean up after itself; the empty name gives no path to look for.
        if (!c.file.isEmpty()) {
            EXPECT_FALSE(QFile::exists(c.file)) << c.name;
        }
    }
}

TEST(AudioToolFunctionsTest, TemporaryAttributeKeepsTheOthers) {
    TempRoot root;
    const QString path = root.filePath("cart.wav");
    QFile(path).open(QIODevice::WriteOnly);
    // Two unrelated bits are set first, so the exact comparisons below prove that setting and
    // clearing the temporary bit leaves the others alone, even on a read-only file.
    ASSERT_TRUE(SetFileAttributesOf(path, FileAttributeReadOnly | FileAttributeHidden));
    EXPECT_TRUE(SetTemporaryFileAttribute(path));
    EXPECT_EQ(GetFileAttributesOf(path), FileAttributeReadOnly | FileAttributeHidden | FileAttributeTemporary);
    EXPECT_TRUE(SetTemporaryFileAttribute(path)) << "already set";
    EXPECT_TRUE(ClearTemporaryFileAttribute(path));
    EXPECT_EQ(GetFileAttributesOf(path), FileAttributeReadOnly | FileAttributeHidden);
    EXPECT_TRUE(ClearTemporaryFileAttribute(path)) << "not set";
    EXPECT_FALSE(SetTemporaryFileAttribute(root.filePath("missing.wav")));
    EXPECT_FALSE(ClearTemporaryFileAttribute(""));
}
