/*
 * Checks the writing and reading of RIFF files at the level of chunks. Written files are compared
 * byte for byte or handed to sox and ffprobe, and reading is tried on bytes laid out by hand and
 * on a file made by sox. Writing follows a fixed pattern of creating a chunk, writing its data and
 * ascending, inner chunks before outer ones; reading descends into a form first and passes it as
 * the parent of later searches. The last test gathers the refusals: short headers, writes to a
 * read-only file and growth past the size limit.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/mmsystem/RiffFile.h"
#include "platform/mmsystem/tests/TestFiles.h"
#include "platform/mmsystem/WaveFormat.h"

using namespace mmsystem;

namespace {

// The step of 37 is odd, so all 256 byte values occur before the pattern repeats (11, 48, 85,
// ...), and a lost or shifted byte changes the result.
std::vector<uint8_t> TestSamples(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(i * 37 + 11);
    return data;
}

// Writes a WAVE file the way the format engine does: RIFF, an 18-byte "fmt ", "fact", "data".
void WriteWave(const std::string& path, const WaveFormatEx& format,
               const std::vector<uint8_t>& data) {
    RiffFile file;
    ASSERT_TRUE(file.Open(path, RiffFile::Access::Create));
    RiffChunk riff;
    riff.formType = FourCC("WAVE");
    ASSERT_TRUE(file.CreateChunk(riff, RiffFile::Find::Riff));
    PutChunk(file, "fmt ", &format, sizeof format);
    // Counts frames, not bytes: 999 bytes of 24-bit mono have a blockAlign of 3 and give 333.
    const uint32_t frames = uint32_t(data.size() / format.blockAlign);
    PutChunk(file, "fact", &frames, 4);
    RiffChunk chunk;
    chunk.id = FourCC("data");
    // The size is still unknown here and stays zero until Ascend fills it in.
    ASSERT_TRUE(file.CreateChunk(chunk, RiffFile::Find::Chunk));
    // Written in two pieces, as a stream of writes would.
    const int64_t half = int64_t(data.size() / 2);
    // With 1001 bytes the pieces are 500 and 501, so the second write also covers an odd length.
    ASSERT_EQ(file.Write(data.data(), half), half);
    ASSERT_EQ(file.Write(data.data() + half, int64_t(data.size()) - half),
              int64_t(data.size()) - half);
    // Flushing in the middle of an open chunk must not disturb the sizes that the two Ascend calls
    // complete afterwards.
    ASSERT_TRUE(file.Flush());
    ASSERT_TRUE(file.Ascend(chunk));
    ASSERT_TRUE(file.Ascend(riff));
    ASSERT_TRUE(file.Close());
}

}  // namespace

// Outside readers must agree on format, frame count and data, which shows that the headers are
// right and not merely readable by the class that wrote them.
TEST(RiffFile, WaveFilesWrittenAreReadBySoxAndFfprobe) {
    struct Case {
        uint32_t rate;
        uint16_t channels;
        uint16_t bits;
        size_t frames;
    } cases[] = {
        {8000, 1, 8, 1001},  // odd data length: pad byte
        {44100, 2, 16, 4410},
        {22050, 1, 24, 333},  // odd again, three-byte samples
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bit");
        const std::string path = folder.File("out" + std::to_string(c.bits) + ".wav");
        const WaveFormatEx format = MakePcmFormat(c.rate, c.channels, c.bits);
        const std::vector<uint8_t> data = TestSamples(c.frames * format.blockAlign);
        WriteWave(path, format, data);

        const std::vector<uint8_t> file = ReadAll(path);
        // The 58 bytes are 12 for the RIFF header and form type, 26 for "fmt ", 12 for "fact" and
        // 8 for the "data" header. With 1001 data bytes and one pad byte the file has 1060.
        ASSERT_EQ(file.size(), 58 + data.size() + (data.size() & 1));
        EXPECT_EQ(file.size() % 2, 0u);

        const std::string probe = RunTool(
            "ffprobe -v error -show_entries stream=sample_rate,channels,bits_per_sample "
            "-of csv=p=0 '" +
            path + "'");
        EXPECT_EQ(probe, std::to_string(c.rate) + "," + std::to_string(c.channels) + "," +
                             std::to_string(c.bits) + "\n");
        EXPECT_EQ(RunTool("sox --i -s '" + path + "'"), std::to_string(c.frames) + "\n");
        // The pad byte must not come back as sound, so the comparison is with the data as it was
        // before padding.
        EXPECT_EQ(Bytes(RunTool("sox '" + path + "' -t raw -")), data);
    }
}

// The pad byte counts in the parent's size but not in the chunk's own: "abc " says 3, while RIFF
// says 4 + 12 + 12 = 28.
TEST(RiffFile, AscendCompletesSizesAndPadsOddChunks) {
    TempFolder folder;
    const std::string path = folder.File("pad.bin");
    RiffFile file;
    ASSERT_TRUE(file.Open(path, RiffFile::Access::Create));
    RiffChunk riff;
    riff.formType = FourCC("TEST");
    ASSERT_TRUE(file.CreateChunk(riff, RiffFile::Find::Riff));
    RiffChunk odd;
    odd.id = FourCC("abc ");
    ASSERT_TRUE(file.CreateChunk(odd, RiffFile::Find::Chunk));
    ASSERT_EQ(file.Write("xyz", 3), 3);
    ASSERT_TRUE(file.Ascend(odd));
    // Ascend also updates the caller's structure, not just the header in the file.
    EXPECT_EQ(odd.size, 3u);
    RiffChunk list;
    list.formType = FourCC("INFO");
    ASSERT_TRUE(file.CreateChunk(list, RiffFile::Find::List));
    // A list without sub-chunks still has size 4, for its form type.
    ASSERT_TRUE(file.Ascend(list));
    ASSERT_TRUE(file.Ascend(riff));
    ASSERT_TRUE(file.Close());

    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 28, 0, 0, 0, 'T', 'E', 'S', 'T',  //
        'a', 'b', 'c', ' ', 3,  0, 0, 0, 'x', 'y', 'z', 0,    // pad byte
        'L', 'I', 'S', 'T', 4,  0, 0, 0, 'I', 'N', 'F', 'O'};
    EXPECT_EQ(ReadAll(path), expected);
}

TEST(RiffFile, DescendFindsChunksInsideTheirParent) {
    TempFolder folder;
    const std::string path = folder.File("find.wav");
    // RIFF WAVE: an odd "junk" chunk with its pad, "fmt ", LIST INFO, "data"; then bytes that
    // lie beyond the RIFF chunk.
    std::vector<uint8_t> bytes = {
        'R', 'I', 'F', 'F', 0,   0,   0,   0,   'W', 'A', 'V', 'E', 'j', 'u', 'n', 'k', 5,
        0,   0,   0,   1,   2,   3,   4,   5,   0,   'f', 'm', 't', ' ', 2,   0,   0,   0,
        7,   7,   'L', 'I', 'S', 'T', 12,  0,   0,   0,   'I', 'N', 'F', 'O', 'I', 'N', 'A',
        'M', 0,   0,   0,   0,   'd', 'a', 't', 'a', 2,   0,   0,   0,   9,   9};
    // Taken before the "cue " bytes are appended, so the 66-byte form gets size 58 and the extra
    // chunk lies outside it.
    const uint32_t riffSize = uint32_t(bytes.size() - 8);
    std::memcpy(&bytes[4], &riffSize, 4);
    const std::vector<uint8_t> outside = {'c', 'u', 'e', ' ', 0, 0, 0, 0};
    bytes.insert(bytes.end(), outside.begin(), outside.end());
    WriteAll(path, bytes);

    RiffFile file;
    ASSERT_TRUE(file.Open(path, RiffFile::Access::Read));
    RiffChunk riff;
    riff.formType = FourCC("WAVE");
    ASSERT_TRUE(file.Descend(riff, nullptr, RiffFile::Find::Riff));
    EXPECT_EQ(riff.size, riffSize);
    // Descending into a form stops after its form type, at the header of the first sub-chunk.
    EXPECT_EQ(file.Position(), 12);

    RiffChunk data;
    data.id = FourCC("data");
    // Finding "data" takes a correct step over the odd "junk" chunk: its 5 bytes end at 25, and
    // the next header is at 26 after the pad.
    ASSERT_TRUE(file.Descend(data, &riff, RiffFile::Find::Chunk));
    EXPECT_EQ(data.size, 2u);
    uint8_t payload[2];
    EXPECT_EQ(file.Read(payload, 2), 2);
    EXPECT_EQ(payload[0], 9);

    // Back to the start of the form: the LIST and its sub-chunk.
    file.Seek(12, RiffFile::Origin::Begin);
    RiffChunk info;
    info.formType = FourCC("INFO");
    ASSERT_TRUE(file.Descend(info, &riff, RiffFile::Find::List));
    RiffChunk name;
    // With Find::Any the empty structure is filled from whatever chunk comes next.
    ASSERT_TRUE(file.Descend(name, &info, RiffFile::Find::Any));
    EXPECT_EQ(name.id, FourCC("INAM"));
    ASSERT_TRUE(file.Ascend(name));
    ASSERT_TRUE(file.Ascend(info));
    // Ascending from the list lands on the next header, 8 bytes before the payload of "data": 64 -
    // 8 = 56.
    EXPECT_EQ(file.Position(), data.dataOffset - 8);

    // A chunk outside the parent is not found, though it is in the file.
    file.Seek(12, RiffFile::Origin::Begin);
    RiffChunk cue;
    cue.id = FourCC("cue ");
    // The parent's end bounds the search; without that limit the "cue " chunk at byte 66 would be
    // found.
    EXPECT_FALSE(file.Descend(cue, &riff, RiffFile::Find::Chunk));
    file.Seek(0, RiffFile::Origin::Begin);
    EXPECT_TRUE(file.Descend(riff, nullptr, RiffFile::Find::Any));
    file.Seek(riff.End(), RiffFile::Origin::Begin);
    // The same chunk is found once no parent is given and the position is past the form.
    EXPECT_TRUE(file.Descend(cue, nullptr, RiffFile::Find::Chunk));
}

TEST(RiffFile, ReadsAFileWrittenBySox) {
    TempFolder folder;
    const std::string path = folder.File("sox.wav");
    RunTool("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 0.1 sine 440");
    RiffFile file;
    ASSERT_TRUE(file.Open(path, RiffFile::Access::Read));
    RiffChunk riff;
    riff.formType = FourCC("WAVE");
    ASSERT_TRUE(file.Descend(riff, nullptr, RiffFile::Find::Riff));
    RiffChunk fmt;
    fmt.id = FourCC("fmt ");
    ASSERT_TRUE(file.Descend(fmt, &riff, RiffFile::Find::Chunk));
    WaveFormatEx format;
    // Reads just the 16 bytes common to PCM formats; Ascend then moves to the chunk's end,
    // whatever its length.
    ASSERT_EQ(file.Read(&format, 16), 16);
    EXPECT_EQ(format.samplesPerSec, 8000u);
    EXPECT_EQ(format.channels, 1);
    ASSERT_TRUE(file.Ascend(fmt));
    RiffChunk data;
    data.id = FourCC("data");
    ASSERT_TRUE(file.Descend(data, &riff, RiffFile::Find::Chunk));
    // 0.1 s at 8000 Hz is 800 samples of 2 bytes.
    EXPECT_EQ(data.size, 1600u);
}

TEST(RiffFile, RefusesWhatItCannotDo) {
    TempFolder folder;
    const std::string path = folder.File("small.bin");
    WriteAll(path, {'R', 'I', 'F', 'F', 2, 0});  // a header cut short
    RiffFile file;
    EXPECT_FALSE(file.Open(folder.File("missing.wav"), RiffFile::Access::Read));
    // An empty name gives the folder's own path with a slash at the end.
    EXPECT_FALSE(file.Open(folder.File(""), RiffFile::Access::Read));  // a folder
    ASSERT_TRUE(file.Open(path, RiffFile::Access::Read));
    RiffChunk chunk;
    // A chunk header takes 8 bytes, and the file has 6.
    EXPECT_FALSE(file.Descend(chunk, nullptr, RiffFile::Find::Any));
    EXPECT_EQ(file.Write("x", 1), -1);  // read-only
    EXPECT_EQ(file.Seek(-1, RiffFile::Origin::Begin), -1);
    uint8_t buffer[8];
    // Getting all 6 bytes also shows that the failed Descend, Write and Seek left the position at
    // the start.
    EXPECT_EQ(file.Read(buffer, 8), 6);
    // The end of the file is reported as 0, distinct from the -1 of a failure.
    EXPECT_EQ(file.Read(buffer, 8), 0);

    // A form whose size cannot hold its form type.
    WriteAll(path, {'R', 'I', 'F', 'F', 2, 0, 0, 0, 'W', 'A', 'V', 'E'});
    // The object still has the earlier file open; opening again has to replace it without a Close
    // in between.
    ASSERT_TRUE(file.Open(path, RiffFile::Access::Read));
    // The size of 2 is less than the 4 bytes of the form type, although "WAVE" itself is present.
    EXPECT_FALSE(file.Descend(chunk, nullptr, RiffFile::Find::Any));

    // All sizes are 32 bits: a written file does not grow past 4 GiB.
    ASSERT_TRUE(file.Open(folder.File("big.wav"), RiffFile::Access::Create));
    // Seeking far past the end is allowed and does not make the file longer.
    ASSERT_EQ(file.Seek(kMaxRiffFileBytes - 4, RiffFile::Origin::Begin), kMaxRiffFileBytes - 4);
    // Eight bytes from here would pass the limit by 4. The write is refused as a whole, not
    // shortened, so the size stays 0.
    EXPECT_EQ(file.Write("12345678", 8), -1);
    EXPECT_EQ(file.Size(), 0);
    EXPECT_TRUE(file.Close());
    // Nothing is open any more, so a second Close reports failure.
    EXPECT_FALSE(file.Close());
}
