/*
 * Checks the reading of sound out of AVI files, once against a file made by ffmpeg and then
 * against small files built chunk by chunk. A layout struct drives the writer, which puts down
 * headers, stream lists and data in file order, and each test then opens the result and compares
 * samples and bytes with values known in advance. The hand-made sound data is the byte run 1 to
 * 12, so a wrong offset shows up as a wrong value. A file has to be written and closed before a
 * stream opens it, which the writer ensures by holding its file object as a local.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/mmsystem/AviAudioStream.h"
#include "platform/mmsystem/tests/TestFiles.h"
#include "platform/mmsystem/WaveFormat.h"

using namespace mmsystem;

namespace {

// The caller keeps from + count within the vector, as nothing is checked here.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return {bytes.begin() + long(from), bytes.begin() + long(from + count)};
}

// The defaults describe a file that opens; a test changes one field to get the variation it is
// about.
struct HandMadeAvi {
    uint32_t sampleSize = 1;
    uint32_t formatBytes = 18;
    bool withAudio = true;
    bool truncateLastChunk = false;
};

// Returns void because the ASSERT macros it uses need a function without a result.
void StreamList(RiffFile& file, const char (&type)[5], uint32_t sampleSize, uint32_t length,
                uint32_t formatBytes) {
    RiffChunk strl;
    strl.formType = FourCC("strl");
    ASSERT_TRUE(file.CreateChunk(strl, RiffFile::Find::List));
    // Fourteen 32-bit words make a 56-byte header, so word 5 lies at byte 20 and word 11 at byte
    // 44. Words not set below stay zero.
    uint32_t strh[14] = {};
    strh[0] = FourCC(type);
    strh[5] = 1;       // scale
    strh[6] = 8000;    // rate
    strh[8] = length;  // length
    strh[11] = sampleSize;
    PutChunk(file, "strh", strh, sizeof strh);
    std::vector<uint8_t> format(formatBytes);
    const WaveFormatEx pcm = MakePcmFormat(8000, 1, 8);
    // Copies no more than either side holds: a 12-byte format gets a cut structure, while a larger
    // one keeps zeros after the structure.
    std::memcpy(format.data(), &pcm, std::min<size_t>(sizeof pcm, formatBytes));
    PutChunk(file, "strf", format.data(), formatBytes);
    ASSERT_TRUE(file.Ascend(strl));
}

// A video stream first, the audio second; the audio data in odd-sized "01wb" chunks, some
// inside a "rec " list: 3 + 5 + 4 bytes.
void WriteHandMadeAvi(const std::string& path, const HandMadeAvi& layout) {
    RiffFile file;
    ASSERT_TRUE(file.Open(path, RiffFile::Access::Create));
    RiffChunk riff;
    riff.formType = FourCC("AVI ");
    // Lists are closed in the reverse order of their creation, since an outer size can be
    // completed only after everything inside it has been written.
    ASSERT_TRUE(file.CreateChunk(riff, RiffFile::Find::Riff));
    RiffChunk hdrl;
    hdrl.formType = FourCC("hdrl");
    ASSERT_TRUE(file.CreateChunk(hdrl, RiffFile::Find::List));
    const uint8_t avih[56] = {};
    PutChunk(file, "avih", avih, sizeof avih);
    StreamList(file, "vids", 0, 3, 40);
    // The length of 12 matches the 3 + 5 + 4 data bytes at a sample size of 1. It stays 12 when
    // the sample size is 0, although there are then three chunks.
    if (layout.withAudio) StreamList(file, "auds", layout.sampleSize, 12, layout.formatBytes);
    ASSERT_TRUE(file.Ascend(hdrl));
    RiffChunk movi;
    movi.formType = FourCC("movi");
    ASSERT_TRUE(file.CreateChunk(movi, RiffFile::Find::List));
    PutChunk(file, "00dc", "vvvv", 4);
    RiffChunk rec;
    rec.formType = FourCC("rec ");
    ASSERT_TRUE(file.CreateChunk(rec, RiffFile::Find::List));
    PutChunk(file, "01wb", "\x01\x02\x03", 3);
    PutChunk(file, "00dc", "vvvv", 4);
    ASSERT_TRUE(file.Ascend(rec));
    PutChunk(file, "01wb", "\x04\x05\x06\x07\x08", 5);
    if (layout.truncateLastChunk) {
        // A recording cut short: the header promises 100 bytes, 4 reached the disk.
        RiffChunk last;
        last.id = FourCC("01wb");
        last.size = 100;
        // No Ascend follows for this chunk, because Ascend would put the real length of 4 in place
        // of the 100 that the test needs.
        ASSERT_TRUE(file.CreateChunk(last, RiffFile::Find::Chunk));
        ASSERT_EQ(file.Write("\x09\x0a\x0b\x0c", 4), 4);
    } else {
        PutChunk(file, "01wb", "\x09\x0a\x0b\x0c", 4);
    }
    ASSERT_TRUE(file.Ascend(movi));
    ASSERT_TRUE(file.Ascend(riff));
}

}  // namespace

// ffmpeg also decodes the file it made, so the expected bytes come from a reader independent of
// the code under test.
TEST(AviAudioStream, ReadsTheSoundTrackOfAnFfmpegFile) {
    TempFolder folder;
    const std::string path = folder.File("clip.avi");
    RunTool(
        "ffmpeg -v error -f lavfi -i testsrc=size=32x32:rate=5:duration=1 -f lavfi -i "
        "sine=frequency=440:sample_rate=8000:duration=1 -ac 2 -c:v mjpeg -c:a pcm_s16le "
        "'" +
        path + "'");
    const std::vector<uint8_t> expected =
        Bytes(RunTool("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le -"));
    // One second at 8000 Hz with 2 channels of 2 bytes: 8000 x 4 = 32000. A stream sample below is
    // such a 4-byte frame.
    ASSERT_EQ(expected.size(), 32000u);

    AviAudioStream stream;
    ASSERT_TRUE(stream.Open(path));
    EXPECT_EQ(stream.Info().type, FourCC("auds"));
    EXPECT_EQ(stream.Info().sampleSize, 4u);
    EXPECT_EQ(stream.Info().length, 8000u);
    ASSERT_GE(stream.Format().size(), 16u);
    WaveFormatEx format;
    // Sixteen bytes are the part of the structure that a PCM format must have; the assertion above
    // makes sure they are there.
    std::memcpy(static_cast<void*>(&format), stream.Format().data(), 16);
    EXPECT_EQ(format.formatTag, FormatTag::Pcm);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSec, 8000u);
    EXPECT_EQ(stream.SampleCount(), 8000);

    std::vector<uint8_t> all(40000);
    int64_t bytes = 0, samples = 0;
    // Both the sample count and the buffer exceed the track, so the end of the stream is what
    // limits this read.
    ASSERT_TRUE(stream.Read(0, 100000, all.data(), int64_t(all.size()), bytes, samples));
    EXPECT_EQ(samples, 8000);
    all.resize(size_t(bytes));
    EXPECT_EQ(all, expected);

    // Addressed by sample, limited by the buffer to whole samples.
    std::vector<uint8_t> part(10);
    // Ten bytes hold two 4-byte samples with 2 bytes left over, so 8 are delivered out of the 300
    // samples asked for. Sample 1000 starts at byte 4000.
    ASSERT_TRUE(stream.Read(1000, 300, part.data(), 10, bytes, samples));
    EXPECT_EQ(samples, 2);
    EXPECT_EQ(bytes, 8);
    part.resize(8);
    EXPECT_EQ(part, Slice(expected, 4000, 8));
    // Starting exactly at the end is a successful read of nothing, not a failure.
    ASSERT_TRUE(stream.Read(8000, 10, part.data(), 8, bytes, samples));
    EXPECT_EQ(bytes, 0);
}

// Both layouts must give the same 12 samples: the 100 bytes claimed by the last header of the cut
// file must not be counted.
TEST(AviAudioStream, FollowsRecordListsAndOddChunks) {
    struct Case {
        const char* name;
        HandMadeAvi layout;
        int64_t samples;
        std::vector<uint8_t> data;
    } cases[] = {
        {"whole file", {}, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"cut short", {.truncateLastChunk = true}, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is reused, so the second case also relies on Create replacing the earlier
        // file's contents.
        const std::string path = folder.File("hand.avi");
        WriteHandMadeAvi(path, c.layout);
        AviAudioStream stream;
        ASSERT_TRUE(stream.Open(path));
        EXPECT_EQ(stream.SampleCount(), c.samples);
        std::vector<uint8_t> out(64);
        int64_t bytes, samples;
        ASSERT_TRUE(stream.Read(0, 64, out.data(), 64, bytes, samples));
        out.resize(size_t(bytes));
        EXPECT_EQ(out, c.data);
        // Across the boundary of two chunks.
        out.assign(4, 0);
        // Sample 2 is the last byte of the first chunk, inside the record list; the other three
        // come from the chunk after that list.
        ASSERT_TRUE(stream.Read(2, 4, out.data(), 4, bytes, samples));
        EXPECT_EQ(out, (std::vector<uint8_t>{3, 4, 5, 6}));
    }
}

// The chunks hold 3, 5 and 4 bytes, and positions and counts here are in chunks, whatever their
// length.
TEST(AviAudioStream, WithoutASampleSizeEveryChunkIsOneSample) {
    TempFolder folder;
    const std::string path = folder.File("vbr.avi");
    WriteHandMadeAvi(path, {.sampleSize = 0});
    AviAudioStream stream;
    ASSERT_TRUE(stream.Open(path));
    EXPECT_EQ(stream.SampleCount(), 3);
    std::vector<uint8_t> out(9);
    int64_t bytes, samples;
    // Chunk 1 takes 5 of the 8 bytes and the next needs 4, so the read stops rather than split a
    // sample.
    ASSERT_TRUE(stream.Read(1, 5, out.data(), 8, bytes, samples));
    EXPECT_EQ(samples, 1);  // the third chunk does not fit in what is left
    EXPECT_EQ(bytes, 5);
    EXPECT_EQ(out[0], 4);
    // One more byte of room is enough: 5 + 4 = 9. Five samples were asked for, but just two remain
    // from position 1.
    ASSERT_TRUE(stream.Read(1, 5, out.data(), 9, bytes, samples));
    EXPECT_EQ(samples, 2);
    EXPECT_FALSE(stream.Read(-1, 1, out.data(), 9, bytes, samples));
}

// Five reasons for refusal: no audio stream, a format too short, one too long, a RIFF file of
// another form, and no file at all.
TEST(AviAudioStream, RefusesFilesWithoutAUsableSoundTrack) {
    TempFolder folder;
    const std::string noAudio = folder.File("silent.avi");
    WriteHandMadeAvi(noAudio, {.withAudio = false});
    const std::string tinyFormat = folder.File("tiny.avi");
    WriteHandMadeAvi(tinyFormat, {.formatBytes = 12});
    const std::string hugeFormat = folder.File("huge.avi");
    // Two bytes over the limit, the smallest even excess.
    WriteHandMadeAvi(hugeFormat, {.formatBytes = AviAudioStream::kMaxFormatBytes + 2});
    const std::string wave = folder.File("sound.wav");
    RunTool("sox -n -r 8000 -c 1 '" + wave + "' synth 0.01 sine 440");

    for (const std::string& path :
         {noAudio, tinyFormat, hugeFormat, wave, folder.File("missing.avi")}) {
        SCOPED_TRACE(path);
        AviAudioStream stream;
        EXPECT_FALSE(stream.Open(path));
        EXPECT_FALSE(stream.IsOpen());
        uint8_t byte;
        int64_t bytes, samples;
        // A failed Open must leave the stream unusable, so even a one-byte read is refused.
        EXPECT_FALSE(stream.Read(0, 1, &byte, 1, bytes, samples));
    }
}
