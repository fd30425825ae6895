/*
 * Exercises the WAVE engine FileMMIO and the component CAudioFile2 by writing small files, reading
 * them back, and comparing the samples with the input, with hand-made bytes, or with what SoX and
 * FFmpeg decode from the same file. Helpers build formats, test tones and raw chunks.
 * WriteWaveFile drives the engine directly, while OpenForReading and ReadAll go through the
 * component. Writing follows a fixed order: file format, create, optional array format, writes,
 * finish, close. "Arrays" are the caller's 16-bit samples in memory, which may differ from the
 * file in rate and channels, and a frame is one sample for each channel.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/CAudioFile2.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "audiofile/FileMMIO.h"
#include "platform/component/model/Text.h"

using namespace HlvAUDIOFILE2Lib;
using namespace codec_test;
using mmsystem::WaveFormatEx;
using mmsystem::WaveFormatRecord;
using std::filesystem::path;

namespace {

// An independent reader's decoding of a file.
using Decoder = std::vector<int16_t> (*)(const path&);

// Builds a plain PCM record and then overwrites its tag, so for a compressed tag the block size
// and byte rate are still those of PCM. The record is a request: the one to use with a codec is
// what the engine's FileFormat() returns after Create. Channels come before the rate here, the
// reverse of MakePcmFormat.
WaveFormatRecord Record(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits = 16) {
    WaveFormatRecord record;
    record.format = mmsystem::MakePcmFormat(rate, channels, bits);
    record.format.formatTag = tag;
    return record;
}

// Copies the samples in host byte order, which matches the little-endian order of WAVE data on the
// machines that run these tests.
std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// Writes through the engine as the component does: bytes a call leaves are offered again
// first, and what is left at the end is handed over before the close.
int16_t WriteWaveFile(const path& file, const WaveFormatRecord& format,
                      const std::vector<int16_t>& samples, const WaveFormatEx* arrays = nullptr,
                      size_t chunkBytes = 4002) {
    // The default chunk of 4002 bytes ends inside a 16-bit stereo frame (1000 frames of 4 bytes,
    // plus 2), so the engine is offered split frames and may take fewer bytes than it was given.
    // Negative results are errors and end the write with that code.
    FileMMIO engine;
    engine.SetFileFormat(format);
    if (const int16_t created = engine.Create(file.string(), 1); created < 0) return created;
    // The array format is set after Create and before the first Write. Without it the samples are
    // taken to have the rate and channels of the file.
    if (arrays != nullptr) engine.SetArrayFormat(*arrays);
    const std::vector<uint8_t> bytes = Bytes(samples);
    std::vector<uint8_t> held;
    for (size_t at = 0; at < bytes.size(); at += chunkBytes) {
        held.insert(held.end(), bytes.begin() + long(at),
                    bytes.begin() + long(std::min(bytes.size(), at + chunkBytes)));
        // The result counts bytes taken from the arrays, not bytes put in the file. Only that many
        // are dropped from the front of held, so the rest leads the next offer and no sample is
        // lost or sent twice.
        const int32_t taken = engine.Write(held.data(), int32_t(held.size()));
        if (taken < 0) return int16_t(taken);
        held.erase(held.begin(), held.begin() + taken);
    }
    // This runs for WAVE formats too, with a length of 0 when nothing is left over. It has to come
    // before Close, which completes the file.
    engine.FinishOgg(held.data(), int32_t(held.size()));
    // Returning the result of Close lets a caller's comparison with 0 also cover the completion of
    // the header.
    return engine.Close();
}

// Returns the component even when the open failed. EXPECT is used because the ASSERT macros return
// without a value and so cannot stand in a function that returns one.
com::ComPtr<CAudioFile2> OpenForReading(const path& file, int32_t type = DEFAULT) {
    auto component = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    EXPECT_EQ(component->OpenFile(com::FromUtf8(file.string()), type, READ), com::S_OK) << file;
    return component;
}

// Everything the component hands out, `frames` at a time.
std::vector<int16_t> ReadAll(CAudioFile2& component, int32_t frames = 3000) {
    // An empty block is the only end condition, so the component must deliver at least one sample
    // for each request until the file is used up. The count requested is in frames, whereas the
    // values collected are interleaved samples: 3000 stereo frames make up to 6000 values.
    std::vector<int16_t> all;
    for (;;) {
        SafeArray block;
        EXPECT_EQ(component.ReadFile(frames, &block), com::S_OK);
        if (block.values.empty()) return all;
        all.insert(all.end(), block.values.begin(), block.values.end());
    }
}

std::vector<int16_t> ReadAll(const path& file, int32_t type = DEFAULT) {
    // The temporary pointer lives until the end of the full expression, so the component outlasts
    // the read.
    return ReadAll(*OpenForReading(file, type).Get());
}

// Assembles the value byte by byte, independent of alignment and host order. The caller must make
// sure that four bytes exist from `at` on, as nothing is checked here.
uint32_t LoadLe32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The "fact" value of a WAVE file written by the engine; -1 without one.
int64_t FactFrames(const path& file) {
    // Walks the chunks from offset 12, just after "RIFF", the size and "WAVE". Each step is the
    // 8-byte chunk header plus the body, rounded up to an even length. With an 18-byte "fmt " body
    // the walk goes from 12 to 38, finds "fact" there and reads its value at 46. The loop
    // condition keeps the id, the size and the first four body bytes inside the file.
    const std::vector<uint8_t> bytes = ReadFile(file);
    for (size_t at = 12; at + 12 <= bytes.size();
         at += 8 + LoadLe32(bytes, at + 4) + (LoadLe32(bytes, at + 4) & 1)) {
        if (std::memcmp(&bytes[at], "fact", 4) == 0) return LoadLe32(bytes, at + 8);
    }
    return -1;
}

// How closely a tone of `frequency` fits samples `skip` up to `end` (all that follow by
// default): 10 log of the fitted tone's energy over what remains, the tone's phase and level
// being free.
double ToneSnr(const std::vector<int16_t>& samples, double frequency, double rate, size_t skip,
               size_t end = SIZE_MAX) {
    // Least-squares fit of a*sin + b*cos to the samples. The sums are the terms of the two normal
    // equations, which are then solved by Cramer's rule. The angle uses the absolute index i, so
    // skipping the start changes the range but not the phase reference. At least two samples in
    // range are needed, or the determinant is zero and the result is not a number.
    end = std::min(end, samples.size());
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = skip; i < end; ++i) {
        const double s = std::sin(2 * M_PI * frequency * double(i) / rate);
        const double c = std::cos(2 * M_PI * frequency * double(i) / rate);
        ss += s * s, sc += s * c, cc += c * c, ys += samples[i] * s, yc += samples[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    // The second pass splits the samples into the fitted tone and the remainder. A tone with 1000
    // times the energy of the remainder gives 30 dB.
    double tone = 0, rest = 0;
    for (size_t i = skip; i < end; ++i) {
        const double fit = a * std::sin(2 * M_PI * frequency * double(i) / rate) +
                           b * std::cos(2 * M_PI * frequency * double(i) / rate);
        tone += fit * fit;
        rest += (samples[i] - fit) * (samples[i] - fit);
    }
    // The floor under the remainder avoids a division by zero when the fit is exact.
    return 10 * std::log10(tone / std::max(rest, 1e-9));
}

// A sine of amplitude 12000 with the same value in all channels of a frame, so mixing down to mono
// or duplicating to stereo leaves the expected tone unchanged.
std::vector<int16_t> Tone(int frames, int channels, double frequency, double rate) {
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lrint(12000 * std::sin(2 * M_PI * frequency * i / rate)));
        out.insert(out.end(), size_t(channels), v);
    }
    return out;
}

// Picks one channel out of interleaved samples: for stereo and which = 1 it takes indexes 1, 3, 5
// and so on.
std::vector<int16_t> Channel(const std::vector<int16_t>& samples, int channels, int which) {
    std::vector<int16_t> out;
    for (size_t i = size_t(which); i < samples.size(); i += size_t(channels))
        out.push_back(samples[i]);
    return out;
}

// What 8-bit PCM keeps of a 16-bit sample.
// To the nearest 8-bit step, as the reference tools write 8-bit files.
int16_t Through8Bits(int16_t sample) {
    // Adding half a step before the shift rounds to the nearest step: 127 becomes 0, 128 becomes
    // 256 and -129 becomes -256. The limit is needed only at the top, where 32767 would give step
    // 128; it is held at 127 and comes back as 32512. The lowest sample, -32768, gives step -128
    // and fits.
    return int16_t(std::min((int32_t(sample) + 128) >> 8, 127) * 256);
}

// Assembles RIFF chunks by hand, so that tests can make headers the engine would not write itself.
// Chunks are appended in call order, and Save wraps them in the outer form.
struct ChunkBytes {
    std::vector<uint8_t> bytes;
    void Add(const char* id, const std::vector<uint8_t>& data) {
        bytes.insert(bytes.end(), id, id + 4);
        // The size is stored low byte first and counts the data alone. The pad byte that keeps the
        // next chunk on an even offset is added afterwards and is not part of it.
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(data.size() >> (8 * i)));
        bytes.insert(bytes.end(), data.begin(), data.end());
        if (data.size() & 1) bytes.push_back(0);
    }
    void Add(const char* id, const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        Add(id, std::vector<uint8_t>(p, p + size));
    }
    // The chunks inside "RIFF"/"WAVE".
    void Save(const path& file) const {
        // The outer form is itself a chunk whose body starts with "WAVE", so the same Add writes
        // its size, which comes to the file length minus 8. The body has an even length because
        // the inner chunks are already padded.
        ChunkBytes riff;
        std::vector<uint8_t> form = {'W', 'A', 'V', 'E'};
        form.insert(form.end(), bytes.begin(), bytes.end());
        riff.Add("RIFF", form);
        WriteFile(file, riff.bytes.data(), riff.bytes.size());
    }
};

}  // namespace

// No format is set, so this also fixes the component's defaults: 44100 Hz, stereo, 16 bits. The
// 2000 values go out in blocks of 700, 700 and 600, which must leave no trace in the file.
TEST(FileMMIO, APcmFileHasItsDataAtByte58AndItsFrameCountInFact) {
    TempDir dir;
    auto component = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    const path file = dir / "pcm.wav";
    ASSERT_EQ(component->CreateFile(com::FromUtf8(file.string()), DEFAULT), com::S_OK);
    const std::vector<int16_t> samples = TestSignal(1000, 2);
    for (size_t at = 0; at < samples.size(); at += 700) {
        SafeArray block;
        block.values.assign(samples.begin() + long(at),
                            samples.begin() + long(std::min(samples.size(), at + 700)));
        ASSERT_EQ(component->WriteFile(block), com::S_OK);
    }
    ASSERT_EQ(component->CloseFile(), com::S_OK);

    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), 58u + 4000u);
    // The sizes follow from 1000 stereo frames: the data holds 4000 bytes (0x0FA0), the RIFF size
    // is 4058 - 8 = 4050 (0x0FD2), and "fact" holds 1000 (0x03E8). The "fmt " body is 18 bytes
    // long, with an extra size of 0.
    const uint8_t header[58] = {'R',  'I',  'F', 'F', 0xD2, 0x0F, 0,    0,    'W', 'A', 'V',  'E',
                                'f',  'm',  't', ' ', 18,   0,    0,    0,    1,   0,   2,    0,
                                0x44, 0xAC, 0,   0,   0x10, 0xB1, 0x02, 0,    4,   0,   16,   0,
                                0,    0,    'f', 'a', 'c',  't',  4,    0,    0,   0,   0xE8, 0x03,
                                0,    0,    'd', 'a', 't',  'a',  0xA0, 0x0F, 0,   0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, 58), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 58, samples.data(), 4000), 0);
}

// Checks each format in two ways: our decoding must equal an independent decoder's sample for
// sample, and it must be close enough to the input. The first catches a wrong reader, the second a
// writer whose wrong output both decoders would read alike.
TEST(FileMMIO, EveryWaveFormatIsWrittenReadBackAndReadAlikeBySox) {
    ASSERT_TRUE(HaveTool("sox"));
    ASSERT_TRUE(HaveTool("ffmpeg"));
    // SoX predicts Microsoft ADPCM with a shift that drifts by one: FFmpeg decodes it exactly.
    struct Case {
        const char* name;
        WaveFormatRecord format;
        double minSnr;  // of what is read back against what was written; 0: exact
        Decoder reference;
    } cases[] = {
        {"PCM 8-bit mono", Record(1, 1, 8000, 8), 0, DecodeWithSox},
        {"PCM 16-bit stereo", Record(1, 2, 22050, 16), 0, DecodeWithSox},
        {"PCM 24-bit stereo", Record(1, 2, 8000, 24), 0, DecodeWithSox},
        {"PCM 32-bit mono", Record(1, 1, 48000, 32), 0, DecodeWithSox},
        {"A-law stereo", Record(6, 2, 8000), 35, DecodeWithSox},
        {"u-law mono", Record(7, 1, 8000), 35, DecodeWithSox},
        {"IMA ADPCM stereo", Record(17, 2, 8000), 15, DecodeWithSox},
        {"IMA ADPCM mono at 44100 Hz", Record(17, 1, 44100), 15, DecodeWithSox},
        {"MS ADPCM mono", Record(2, 1, 8000), 12, DecodeWithFfmpeg},
        {"MS ADPCM stereo at 22050 Hz", Record(2, 2, 22050), 12, DecodeWithFfmpeg},
        {"GSM 6.10", Record(49, 1, 8000), 5, DecodeWithSox},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int channels = c.format.format.channels;
        // No codec unit divides 4321 frames: every file ends in a part of one.
        const int frames = 4321;
        const std::vector<int16_t> input = TestSignal(frames, channels);
        const path file = dir / (std::string(c.name) + ".wav");
        ASSERT_EQ(WriteWaveFile(file, c.format, input), 0);
        // "fact" gives the frames really written, without the silence that fills the last codec
        // unit. The decoded length may therefore be larger.
        EXPECT_EQ(FactFrames(file), frames);

        const std::vector<int16_t> ours = ReadAll(file);
        // Compared in full length, so the filling at the end of the last unit has to match as
        // well.
        EXPECT_EQ(c.reference(file), ours);
        // The file keeps its end: the last unit was completed with silence, not dropped.
        ASSERT_GE(ours.size(), input.size());
        // Only the part that lines up with the input is judged, since a block codec may return
        // more frames than were written.
        const std::vector<int16_t> kept = Truncated(ours, input.size());
        if (c.minSnr == 0) {
            std::vector<int16_t> expected = input;
            // The 16-, 24- and 32-bit files return the 16-bit input exactly. With 8 bits the lower
            // byte is lost, so the input is rounded the same way before comparing.
            if (c.format.format.bitsPerSample == 8)
                for (int16_t& s : expected) s = Through8Bits(s);
            EXPECT_EQ(kept, expected);
        } else {
            EXPECT_GT(SnrDb(input, kept), c.minSnr);
            // The last frames hold the signal, not the silence after it.
            const size_t tail = size_t(100 * channels);
            EXPECT_GT(SnrDb(std::vector<int16_t>(input.end() - long(tail), input.end()),
                            std::vector<int16_t>(kept.end() - long(tail), kept.end())),
                      1);
        }
    }
}

// The files come from other encoders, so block sizes and header layouts are not those of our
// writer. Only the decodings are compared with each other, not with the source, because the loss
// belongs to the foreign encoder.
TEST(FileMMIO, ReadsWhatOtherWritersWriteAsTheyDecodeIt) {
    ASSERT_TRUE(HaveTool("sox"));
    ASSERT_TRUE(HaveTool("ffmpeg"));
    struct Case {
        const char* name;
        int channels;
        std::vector<std::string> command;  // IN and OUT stand for the files
        Decoder reference = DecodeWithSox;
    } cases[] = {
        {"sox PCM 8-bit",
         2,
         {"sox", "-D", "IN", "-t", "wavpcm", "-e", "unsigned", "-b", "8", "OUT"}},
        {"sox PCM 24-bit",
         1,
         {"sox", "-D", "IN", "-t", "wavpcm", "-e", "signed", "-b", "24", "OUT"}},
        {"sox A-law", 1, {"sox", "-D", "IN", "-e", "a-law", "OUT"}},
        {"sox u-law", 2, {"sox", "-D", "IN", "-e", "u-law", "OUT"}},
        {"sox IMA ADPCM", 2, {"sox", "-D", "IN", "-e", "ima-adpcm", "OUT"}},
        {"sox MS ADPCM", 1, {"sox", "-D", "IN", "-e", "ms-adpcm", "OUT"}, DecodeWithFfmpeg},
        {"sox GSM 6.10", 1, {"sox", "-D", "IN", "-e", "gsm-full-rate", "OUT"}},
        // Blocks of 1024 bytes at 8000 Hz, four times what the rate would give.
        {"ffmpeg MS ADPCM",
         1,
         {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", "IN", "-c:a", "adpcm_ms", "-block_size",
          "1024", "OUT"},
         DecodeWithFfmpeg},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const path source = dir / "source.wav";
        ASSERT_EQ(WriteWaveFile(source, Record(1, uint16_t(c.channels), 8000),
                                TestSignal(5000, c.channels)),
                  0);
        const path file = dir / (std::string(c.name) + ".wav");
        // The command is copied because the cases are const. IN and OUT are replaced only where
        // they form a whole argument.
        std::vector<std::string> argv = c.command;
        for (std::string& arg : argv)
            arg = arg == "IN" ? source.string() : arg == "OUT" ? file.string() : arg;
        ASSERT_EQ(RunTool(argv), 0);
        const std::vector<int16_t> ours = ReadAll(file);
        // Two empty results would compare equal, so a file that yields nothing is caught here.
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, c.reference(file));
    }
}

TEST(FileMMIO, ReadsTheSoundTrackOfAnAviFile) {
    ASSERT_TRUE(HaveTool("ffmpeg"));
    struct Case {
        const char* name;
        std::vector<std::string> codec;
    } cases[] = {
        {"PCM", {"-c:a", "pcm_s16le", "-ac", "2"}},
        {"MS ADPCM", {"-c:a", "adpcm_ms", "-ac", "1"}},
        {"A-law", {"-c:a", "pcm_alaw", "-ac", "2"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // FFmpeg chooses the container from the file extension, so the name makes this an AVI
        // file.
        const path file = dir / (std::string(c.name) + ".avi");
        std::vector<std::string> argv = {
            "ffmpeg", "-nostdin", "-loglevel", "error",
            "-f",     "lavfi",    "-i",        "sine=frequency=440:sample_rate=22050:duration=0.5"};
        argv.insert(argv.end(), c.codec.begin(), c.codec.end());
        argv.push_back(file.string());
        ASSERT_EQ(RunTool(argv), 0);
        const std::vector<int16_t> ours = ReadAll(file);
        const std::vector<int16_t> reference = DecodeWithFfmpeg(file);
        ASSERT_FALSE(ours.empty());
        // Both sides are cut to the shorter length, so the samples must agree wherever both
        // decoders deliver some. The next check limits how much may be missing at the end: of
        // 22050 reference values for the stereo cases at least 20947 must be there.
        EXPECT_EQ(Truncated(ours, reference.size()), Truncated(reference, ours.size()));
        EXPECT_GE(ours.size(), reference.size() * 95 / 100);
    }
}

TEST(FileMMIO, ASixteenByteFmtChunkAndAnOverlongExtensionAreReadAsNone) {
    TempDir dir;
    const std::vector<int16_t> samples = TestSignal(600, 1);
    // PCM described by the 16-byte record that has no extra-size field.
    ChunkBytes pcm;
    const WaveFormatEx record = mmsystem::MakePcmFormat(8000, 1, 16);
    // Only the first 16 bytes of the record go into the chunk, which leaves off the trailing
    // extra-size field.
    pcm.Add("fmt ", &record, 16);
    pcm.Add("data", Bytes(samples));
    pcm.Save(dir / "short-fmt.wav");
    EXPECT_EQ(ReadAll(dir / "short-fmt.wav"), samples);

    // IMA ADPCM whose record claims 170 extension bytes (and holds them, all wrong): read with
    // none, the block size gives the samples per block.
    ASSERT_EQ(WriteWaveFile(dir / "ima.wav", Record(17, 1, 8000), samples), 0);
    WaveFormat format;
    std::vector<uint8_t> data;
    ASSERT_TRUE(ReadWave(dir / "ima.wav", format, data));
    std::vector<uint8_t> fmt(18 + 170, 0xEE);
    // The "fmt " body starts at offset 20 of a file written by the engine. The 16 bytes copied run
    // from the tag to the bits per sample, and the extra size is then set to 170, low byte first.
    // If the extension were believed, its first word would give 0xEEEE samples per block.
    std::memcpy(fmt.data(), ReadFile(dir / "ima.wav").data() + 20, 16);
    fmt[16] = 170;
    fmt[17] = 0;
    ChunkBytes ima;
    ima.Add("fmt ", fmt);
    ima.Add("data", data);
    ima.Save(dir / "long-extension.wav");
    EXPECT_EQ(ReadAll(dir / "long-extension.wav"), ReadAll(dir / "ima.wav"));
}

// Separates two kinds of refusal: FORMATFILE for headers that are missing parts or contradict
// themselves, and ACMDRIVER for headers that are well formed but that no codec can convert.
TEST(FileMMIO, HeadersThatCannotDescribeTheirFramesAreRefused) {
    TempDir dir;
    const auto fmtOf = [](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                          uint16_t align) {
        // The byte rate is derived from rate and block size, so a case goes wrong just in the
        // field it names.
        WaveFormatEx f{tag, channels, rate, rate * align, align, bits, 0};
        const auto* p = reinterpret_cast<const uint8_t*>(&f);
        return std::vector<uint8_t>(p, p + sizeof f);
    };
    const std::vector<uint8_t> data(400, 0x11);
    struct Case {
        const char* name;
        std::vector<uint8_t> fmt;  // none: no "fmt " chunk
        bool withData;
        int16_t expected;
    } cases[] = {
        {"no fmt chunk", {}, true, FORMATFILE},
        {"no data chunk", fmtOf(1, 1, 8000, 16, 2), false, FORMATFILE},
        {"no channels", fmtOf(1, 0, 8000, 16, 2), true, FORMATFILE},
        {"no rate", fmtOf(1, 1, 0, 16, 2), true, FORMATFILE},
        {"PCM of 0 bits", fmtOf(1, 1, 8000, 0, 2), true, FORMATFILE},
        {"a PCM frame beyond 64 KiB", fmtOf(1, 65535, 8000, 32, 4), true, FORMATFILE},
        {"PCM of 12 bits", fmtOf(1, 1, 8000, 12, 2), true, ACMDRIVER},
        {"IMA ADPCM of three channels", fmtOf(17, 3, 8000, 4, 768), true, FORMATFILE},
        {"a tag no codec serves", fmtOf(34, 1, 8000, 1, 32), true, ACMDRIVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkBytes chunks;
        if (!c.fmt.empty()) chunks.Add("fmt ", c.fmt);
        if (c.withData) chunks.Add("data", data);
        chunks.Save(dir / "bad.wav");
        FileMMIO engine;
        EXPECT_EQ(engine.Open((dir / "bad.wav").string(), 1, 1), c.expected);
        // Closing after a refused open succeeds, so a caller may close without checking whether
        // the open worked.
        EXPECT_EQ(engine.Close(), 0);
    }
    FileMMIO engine;
    WriteFile(dir / "garbage.wav", data.data(), data.size());
    // These bytes do not start with "RIFF". The same engine is then opened again without a Close
    // in between, so a refused open must leave it ready for another.
    EXPECT_EQ(engine.Open((dir / "garbage.wav").string(), 1, 1), FORMATFILE);
    EXPECT_EQ(engine.Open((dir / "missing.wav").string(), 1, 1), FILEACCESS);
    EXPECT_EQ(engine.Close(), 0);
}

TEST(FileMMIO, ADataSizeBeyondTheEndOfTheFileCountsOnlyWhatIsThere) {
    TempDir dir;
    const std::vector<int16_t> samples = TestSignal(200, 1);
    ASSERT_EQ(WriteWaveFile(dir / "cut.wav", Record(1, 1, 8000), samples), 0);
    std::vector<uint8_t> bytes = ReadFile(dir / "cut.wav");
    const uint32_t claimed = 1000000;
    // Offset 54 is the data size in the 58-byte header. It now claims 500000 mono frames where 200
    // are present, and both the frame count and the reading must go by the latter.
    std::memcpy(&bytes[54], &claimed, 4);
    WriteFile(dir / "cut.wav", bytes.data(), bytes.size());
    auto component = OpenForReading(dir / "cut.wav");
    int32_t frames = 0;
    component->nSamples(&frames);
    EXPECT_EQ(frames, 200);
    EXPECT_EQ(ReadAll(*component.Get()), samples);
}

// Each file holds one second of sound, so the number of samples read should be close to the array
// rate. Frequency still reports the file's own rate, and ArrayFrequency the one delivered.
TEST(FileMMIO, FilesBelow8000HzAndNear11025HzAreReadAtTheTelephoneRates) {
    struct Case {
        uint32_t fileRate;
        uint32_t arrayRate;
    } cases[] = {{6000, 8000}, {11127, 11025}, {12000, 12000}, {22050, 22050}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileRate);
        const path file = dir / "rate.wav";
        ASSERT_EQ(WriteWaveFile(file, Record(1, 1, c.fileRate),
                                Tone(int(c.fileRate), 1, 440, c.fileRate)),
                  0);
        auto component = OpenForReading(file);
        int32_t value = 0;
        component->ArrayFrequency(&value);
        EXPECT_EQ(uint32_t(value), c.arrayRate);
        component->Frequency(&value);
        EXPECT_EQ(uint32_t(value), c.fileRate);
        const std::vector<int16_t> samples = ReadAll(*component.Get());
        EXPECT_NEAR(double(samples.size()), c.arrayRate, 12);
        // Shows that the samples were converted and not merely relabelled: 6000 Hz samples passed
        // on as 8000 Hz would put the 440 Hz tone at about 587 Hz, and the fit would fail.
        EXPECT_GT(ToneSnr(samples, 440, c.arrayRate, 100), 30);
    }
}

TEST(FileMMIO, OpeningReadingAndClosingAtTheEdges) {
    TempDir dir;
    const path file = dir / "edges.wav";
    ASSERT_EQ(WriteWaveFile(file, Record(1, 2, 8000), TestSignal(100, 2)), 0);
    FileMMIO engine;
    // Access other than read (1) or read and write (2) opens nothing.
    for (int16_t access : {0, 3}) {
        // The result 0 does not mean that a file is open here. Mode() is what tells, with -1 for
        // no open file.
        EXPECT_EQ(engine.Open(file.string(), 1, access), 0);
        EXPECT_EQ(engine.Mode(), -1);
    }
    ASSERT_EQ(engine.Open(file.string(), 1, 1), 0);
    EXPECT_EQ(engine.DataStart(), 58u);
    EXPECT_EQ(engine.DataBytes(), 400u);
    std::vector<uint8_t> buffer(40960 + 400);
    uint8_t* p = buffer.data();
    // A request for zero bytes succeeds and moves neither position. Reading all 400 bytes then
    // leaves the engine at the end, where a further read returns 0 and not an error.
    EXPECT_EQ(engine.Read(&p, 0, false), 0);
    EXPECT_EQ(engine.DataPosition(), 0u);
    EXPECT_EQ(engine.ArrayPosition(), 0u);
    EXPECT_EQ(engine.Read(&p, 400, false), 400);
    EXPECT_EQ(engine.Read(&p, 400, false), 0);
    EXPECT_EQ(engine.Close(), 0);
    // A second Close has nothing to do and still succeeds.
    EXPECT_EQ(engine.Close(), 0);
    EXPECT_EQ(engine.Mode(), -1);
    // Types whose readers are not part of the WAVE engine are refused.
    EXPECT_EQ(engine.Open(file.string(), 13, 1), FORMATNOTSUPPORT);
    EXPECT_EQ(engine.Close(), 0);
}

TEST(FileMMIO, RatesAndChannelsAreConvertedOnTheWayInAndOut) {
    ASSERT_TRUE(HaveTool("sox"));
    TempDir dir;
    const path file = dir / "converted.wav";
    // One second of 44100 Hz stereo arrays into an 8000 Hz mono IMA ADPCM file.
    const WaveFormatEx arrays = mmsystem::MakePcmFormat(44100, 2, 16);
    // The writes are 3000 bytes, or 750 stereo frames. One second must arrive as about 8000 mono
    // frames, whatever the resampler holds between writes.
    ASSERT_EQ(WriteWaveFile(file, Record(17, 1, 8000), Tone(44100, 2, 440, 44100), &arrays, 3000),
              0);
    EXPECT_NEAR(double(FactFrames(file)), 8000, 8);
    const std::vector<int16_t> decoded = DecodeWithSox(file);
    EXPECT_GT(ToneSnr(decoded, 440, 8000, 100), 15);

    // Read back as 22050 Hz stereo arrays, a few frames at a time.
    auto component = OpenForReading(file);
    // The array format has to be set before the first read. From then on nSamples counts frames at
    // 22050 Hz, not those of the file.
    ASSERT_EQ(component->SetFormatArray(22050, 2), com::S_OK);
    int32_t frames = 0;
    component->nSamples(&frames);
    const std::vector<int16_t> samples = ReadAll(*component.Get(), 777);
    EXPECT_NEAR(double(samples.size()) / 2, frames, 4);
    // The expected count is derived from SoX's decoded length, because that includes the silence
    // that fills the last ADPCM block, which the component delivers too.
    EXPECT_NEAR(frames, 22050 * double(decoded.size()) / 8000, 4);
    // The file is mono, so both array channels must carry the same samples.
    EXPECT_EQ(Channel(samples, 2, 0), Channel(samples, 2, 1));
    EXPECT_GT(ToneSnr(Channel(samples, 2, 0), 440, 22050, 300), 15);
}

// A compressed file is decoded in whole blocks, while the caller asks for any number of frames.
// What a request leaves of a block has to be kept for the next one, from single frames up to
// requests longer than the 3000 used for the reference.
TEST(FileMMIO, ReadsServedInSmallPiecesJoinToTheWholeFile) {
    TempDir dir;
    const path file = dir / "pieces.wav";
    ASSERT_EQ(WriteWaveFile(file, Record(17, 2, 22050), TestSignal(9000, 2)), 0);
    const std::vector<int16_t> whole = ReadAll(file, WAV);
    for (int32_t frames : {1, 100, 1017, 5000}) {
        SCOPED_TRACE(frames);
        auto component = OpenForReading(file);
        EXPECT_EQ(ReadAll(*component.Get(), frames), whole);
        // Asked after the last read, so the total must not depend on how far the file has been
        // read.
        int32_t total = 0;
        component->nSamples(&total);
        EXPECT_EQ(size_t(total) * 2, whole.size());
    }
}

TEST(FileMMIO, AFileThatCannotBeWrittenOrFinishedIsReportedSo) {
    TempDir dir;
    const path file = dir / "limited.wav";
    // Files of this process may not grow beyond 61 bytes: the header (58) and three more.
    struct Limit {
        rlimit saved{};
        Limit(rlim_t bytes) {
            // By default this signal ends the process when a write passes the limit. With it
            // ignored the write fails with an error instead, which is what the engine has to
            // report.
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit limit = saved;
            // Only the soft limit is lowered. The hard limit stays, so the old value can be
            // restored without special rights.
            limit.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Restores the limit even when an ASSERT leaves the test early, as it would otherwise hold
        // for the tests that follow in this process.
        ~Limit() { setrlimit(RLIMIT_FSIZE, &saved); }
    } limit(61);

    FileMMIO engine;
    engine.SetFileFormat(Record(1, 1, 8000, 8));
    ASSERT_EQ(engine.Create(file.string(), 1), 0);
    const int16_t three[3] = {1000, 2000, 3000};
    const auto* bytes = reinterpret_cast<const uint8_t*>(three);
    // Six array bytes are three 16-bit samples, which become three bytes in the 8-bit file and
    // fill it to the limit. The result counts the array bytes taken, so it is 6 and not 3.
    EXPECT_EQ(engine.Write(bytes, 6), 6);
    EXPECT_EQ(engine.Write(bytes, 6), FILEACCESS);
    // The odd data length needs a pad byte the file cannot take.
    EXPECT_EQ(engine.Close(), FORMATFILE);
}

TEST(FileMMIO, AFileOpenForReadingAndWritingIsOverwrittenAndExtendedInPlace) {
    TempDir dir;
    const path file = dir / "in-place.wav";
    const std::vector<int16_t> original = TestSignal(100, 1);
    ASSERT_EQ(WriteWaveFile(file, Record(1, 1, 8000), original), 0);

    auto component = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    ASSERT_EQ(component->OpenFile(com::FromUtf8(file.string()), DEFAULT, READWRITE), com::S_OK);
    SafeArray head;
    // Reading and writing share one position: after 60 frames are read, the write starts at frame
    // 60.
    ASSERT_EQ(component->ReadFile(60, &head), com::S_OK);
    ASSERT_EQ(head.values.size(), 60u);
    // 80 frames from frame 60: 40 over the old data, 40 beyond its end.
    SafeArray replacement;
    replacement.values = TestSignal(80, 1, 9);
    ASSERT_EQ(component->WriteFile(replacement), com::S_OK);
    ASSERT_EQ(component->CloseFile(), com::S_OK);

    std::vector<int16_t> expected(original.begin(), original.begin() + 60);
    expected.insert(expected.end(), replacement.values.begin(), replacement.values.end());
    EXPECT_EQ(ReadAll(file), expected);
    // SoX goes by the sizes in the header, so it sees all 140 frames only if the data size was
    // updated on closing. The RIFF size is checked below: 58 + 280 - 8 = 330.
    EXPECT_EQ(DecodeWithSox(file), expected);
    const std::vector<uint8_t> bytes = ReadFile(file);
    EXPECT_EQ(LoadLe32(bytes, 4), bytes.size() - 8);
}

// Runs the codecs through the conversion streams, without any file, using format records that the
// engine has completed. One conversion in each direction must fill exactly the space announced by
// DestinationSize.
TEST(FileMMIO, TheCompressionManagerConvertsWithTheEngineCodecs) {
    struct Case {
        const char* name;
        WaveFormatRecord format;
        const char* tagName;
        double minSnr;
    } cases[] = {
        {"A-law", Record(6, 2, 8000, 8), "CCITT A-Law", 35},
        {"u-law", Record(7, 1, 8000, 8), "CCITT u-Law", 35},
        {"GSM 6.10", Record(49, 1, 8000, 0), "GSM 6.10", 5},
        {"IMA ADPCM", Record(17, 2, 22050, 4), "IMA ADPCM", 15},
        {"MS ADPCM", Record(2, 1, 11025, 4), "Microsoft ADPCM", 12},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record as the engine writes it, block sizes and extension included.
        TempDir dir;
        {
            FileMMIO engine;
            engine.SetFileFormat(c.format);
            ASSERT_EQ(engine.Create((dir / "probe.wav").string(), 1), 0);
            // Replaces the request in the case with the completed record, which is why the loop
            // takes the cases by non-const reference. Both streams below depend on it.
            c.format = engine.FileFormat();
            EXPECT_EQ(engine.ProbeAcm(), 0);
            EXPECT_EQ(engine.Close(), 0);
        }
        WaveFormatEx pcm;
        ASSERT_TRUE(mmsystem::acm::SuggestPcmFormat(c.format, pcm));
        EXPECT_EQ(pcm.bitsPerSample, 16);
        EXPECT_EQ(pcm.channels, c.format.format.channels);
        std::string name;
        EXPECT_TRUE(mmsystem::acm::FormatTagName(
            mmsystem::acm::FindDriver(c.format.format.formatTag), c.format.format.formatTag, name));
        EXPECT_EQ(name, c.tagName);

        const std::vector<int16_t> input = TestSignal(4000, pcm.channels);
        mmsystem::acm::Stream encoder;
        mmsystem::acm::Stream decoder;
        ASSERT_TRUE(encoder.Open(mmsystem::acm::RecordOf(pcm), c.format));
        ASSERT_TRUE(decoder.Open(c.format, mmsystem::acm::RecordOf(pcm)));
        const std::vector<uint8_t> bytes = Bytes(input);
        std::vector<uint8_t> coded(encoder.DestinationSize(uint32_t(bytes.size())));
        uint32_t used = 0, made = 0;
        ASSERT_TRUE(encoder.Convert(bytes.data(), uint32_t(bytes.size()), coded.data(),
                                    uint32_t(coded.size()), used, made));
        EXPECT_EQ(made, coded.size());
        // DestinationSize is in bytes, so it is halved to give the number of 16-bit samples.
        std::vector<int16_t> decoded(decoder.DestinationSize(made) / 2);
        ASSERT_TRUE(decoder.Convert(coded.data(), made, reinterpret_cast<uint8_t*>(decoded.data()),
                                    uint32_t(decoded.size() * 2), used, made));
        EXPECT_EQ(used, coded.size());
        EXPECT_EQ(made, decoded.size() * 2);
        EXPECT_GT(SnrDb(Truncated(input, decoded.size()), decoded), c.minSnr);
    }
    FileMMIO engine;
    // ProbeAcm needs no open file: it judges the format that was set, and gives -1 for a tag
    // without a codec.
    engine.SetFileFormat(Record(34, 1, 8000, 1));
    EXPECT_EQ(engine.ProbeAcm(), -1);
}

// Writers that stream cannot go back to fill in their sizes: the RIFF size is left 0 or
// 0xFFFFFFFF, the data size 0xFFFFFFFF (or 0 beside a RIFF size of 0); and a cut file claims
// more than it holds. Each reads the samples it holds.
TEST(FileMMIO, SizesLeftByStreamingWritersOrCutFilesReadWhatTheFileHolds) {
    const std::vector<int16_t> samples = TestSignal(1000, 1);
    const WaveFormatEx f = mmsystem::MakePcmFormat(8000, 1, 16);
    struct Case {
        const char* name;
        uint32_t riffSize;  // 1: the true one
        uint32_t dataSize;  // 1: the true one
    } cases[] = {
        {"RIFF size 0, data size 0", 0, 0},
        {"RIFF size 0, data size true", 0, 1},
        {"RIFF and data sizes 0xFFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"RIFF size beyond the file", 1000000, 1},
        {"data size beyond the file", 1, 1000000},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkBytes chunks;
        chunks.Add("fmt ", &f, 16);
        chunks.Add("data", samples.data(), samples.size() * 2);
        const path file = dir / "streamed.wav";
        chunks.Save(file);
        std::vector<uint8_t> bytes = ReadFile(file);
        const auto put = [&](size_t at, uint32_t value) {
            for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
        };
        if (c.riffSize != 1) put(4, c.riffSize);
        // The offset is that of the data size: 12 bytes of RIFF header, 8 of "fmt " header, 16 of
        // format and 4 for the "data" id, 40 in all. It differs from the engine's own files
        // because this format chunk is shorter and there is no "fact".
        if (c.dataSize != 1) put(12 + 8 + 16 + 4, c.dataSize);
        WriteFile(file, bytes.data(), bytes.size());
        EXPECT_EQ(ReadAll(file), samples);
    }
}

namespace {

// Mono overload with amplitude 16000. The number of arguments tells it apart from the
// four-argument Tone, which has channels as its second parameter.
std::vector<int16_t> Tone(int frames, double frequency, double rate) {
    std::vector<int16_t> out(size_t(frames), 0);
    for (int i = 0; i < frames; ++i)
        out[size_t(i)] = int16_t(std::lrint(16000 * std::sin(2 * M_PI * frequency * i / rate)));
    return out;
}

// Signal to noise and distortion of a tone at `frequency`, over the middle of `samples`.
double SinadDb(const std::vector<int16_t>& samples, double frequency, double rate) {
    // Leaves out the first and last eighth, so that the start and end of a conversion do not
    // count. For 132300 samples the range is 16537 up to 115762.
    return ToneSnr(samples, frequency, rate, samples.size() / 8, samples.size() * 7 / 8);
}

}  // namespace

// However a caller cuts its arrays, a rate change through the component gives the exact length
// and a clean tone: writing 22050 Hz arrays into a 44100 Hz file and reading a 22050 Hz file as
// 44100 Hz or a 44100 Hz one as 48000 Hz arrays.
TEST(FileMMIO, ARateChangeKeepsLengthAndSoundWhateverTheBlockSize) {
    TempDir dir;
    // Three seconds at 22050 Hz. Doubling the rate must give exactly 132300 frames, with no
    // tolerance for samples held back or added at block edges.
    const std::vector<int16_t> tone = Tone(66150, 1000, 22050);
    const path low = dir / "low.wav";
    {
        auto writer = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
        ASSERT_EQ(writer->SetFormatPCM(22050, 1, 16), com::S_OK);
        ASSERT_EQ(writer->CreateFile(com::FromUtf8(low.string()), DEFAULT), com::S_OK);
        SafeArray all;
        all.values = tone;
        ASSERT_EQ(writer->WriteFile(all), com::S_OK);
        ASSERT_EQ(writer->CloseFile(), com::S_OK);
    }
    for (int32_t block : {200, 441, 4096}) {
        SCOPED_TRACE(block);
        const path high = dir / "high.wav";
        auto writer = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
        ASSERT_EQ(writer->SetFormatPCM(44100, 1, 16), com::S_OK);
        ASSERT_EQ(writer->CreateFile(com::FromUtf8(high.string()), DEFAULT), com::S_OK);
        // The file rate is fixed before CreateFile, and the array rate is set after it. The
        // difference between the two is what turns the conversion on.
        ASSERT_EQ(writer->SetFormatArray(22050, 1), com::S_OK);
        // 66150 frames divide evenly by 441 but not by 200 or 4096, so the last block is full in
        // one case and short in the others.
        for (size_t at = 0; at < tone.size(); at += size_t(block)) {
            SafeArray part;
            part.values.assign(tone.begin() + long(at),
                               tone.begin() + long(std::min(tone.size(), at + size_t(block))));
            ASSERT_EQ(writer->WriteFile(part), com::S_OK);
        }
        ASSERT_EQ(writer->CloseFile(), com::S_OK);
        // The frame count in the header must match the samples read back, so what the converter
        // still holds after the last block has to be written out on closing.
        EXPECT_EQ(FactFrames(high), 132300);
        const std::vector<int16_t> written = ReadAll(high);
        EXPECT_EQ(written.size(), 132300u);
        EXPECT_GT(SinadDb(written, 1000, 44100), 60);

        auto reader = OpenForReading(low);
        ASSERT_EQ(reader->SetFormatArray(44100, 1), com::S_OK);
        int32_t frames = 0;
        reader->nSamples(&frames);
        EXPECT_EQ(frames, 132300);
        const std::vector<int16_t> read = ReadAll(*reader.Get(), block);
        EXPECT_EQ(read.size(), 132300u);
        EXPECT_GT(SinadDb(read, 1000, 44100), 60);
    }
    const path cd = dir / "cd.wav";
    {
        auto writer = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
        ASSERT_EQ(writer->SetFormatPCM(44100, 1, 16), com::S_OK);
        ASSERT_EQ(writer->CreateFile(com::FromUtf8(cd.string()), DEFAULT), com::S_OK);
        SafeArray all;
        all.values = Tone(22050, 1000, 44100);
        ASSERT_EQ(writer->WriteFile(all), com::S_OK);
        ASSERT_EQ(writer->CloseFile(), com::S_OK);
    }
    // Very small requests are the hard case for this ratio: 160 output frames use 147 input
    // frames, so some requests need no new input at all. They must still return a frame, because
    // an empty block would end ReadAll early. Half a second gives 22050 * 160 / 147 = 24000
    // frames.
    for (int32_t block : {1, 7, 32}) {
        SCOPED_TRACE(block);
        auto reader = OpenForReading(cd);
        ASSERT_EQ(reader->SetFormatArray(48000, 1), com::S_OK);
        const std::vector<int16_t> read = ReadAll(*reader.Get(), block);
        EXPECT_EQ(read.size(), 24000u);
        EXPECT_GT(SinadDb(read, 1000, 48000), 60);
    }
}

// 16-bit arrays written to an 8-bit file take the nearest step, byte for byte as sox writes them.
TEST(FileMMIO, EightBitFilesAreWrittenAsSoxWritesThem) {
    ASSERT_TRUE(HaveTool("sox"));
    TempDir dir;
    std::vector<int16_t> input(65536);
    // Covers all 16-bit values in ascending order, from -32768 to 32767, so every rounding
    // boundary and the limit at the top are compared.
    for (size_t i = 0; i < input.size(); ++i) input[i] = int16_t(int(i) - 32768);
    const path ours = dir / "ours.wav";
    ASSERT_EQ(WriteWaveFile(ours, Record(1, 1, 8000, 8), input), 0);
    WriteSamples(dir / "in.raw", input);
    const path theirs = dir / "sox.wav";
    ASSERT_EQ(Sox(SoxRaw("signed", 16), dir / "in.raw", {"-e", "unsigned", "-b", "8"}, theirs), 0);
    WaveFormat format;
    std::vector<uint8_t> ourData, soxData;
    ASSERT_TRUE(ReadWave(ours, format, ourData));
    ASSERT_TRUE(ReadWave(theirs, format, soxData));
    // Only the contents of the data chunks are compared, as the two writers may lay out their
    // headers differently.
    EXPECT_TRUE(ourData == soxData);
}
