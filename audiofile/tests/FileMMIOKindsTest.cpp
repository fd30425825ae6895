/*
 * Takes the engine's kinds of file from end to end: AIFF, AU, raw, VOX, G.726, G.721, G.723, split
 * left and right pairs, and Ogg Vorbis. Files come from SoX, FFmpeg, bytes laid out by hand or
 * EngineWrite; EngineRead reads them back, and the samples are held against another decoder or the
 * signal that went in. Headerless files say nothing of their format, so the engine that reads
 * needs the same EngineSettings as the one that wrote, set before Open. The tests that go through
 * the CAudioFile2 component leave the type to the file's extension.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// spandsp's headers need telephony.h first.
// clang-format off
extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/g726.h>
}
// clang-format on

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/CAudioFile2.h"
#include "platform/component/model/Text.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "audiofile/tests/EngineIO.h"
#include "audiofile/FileMMIO.h"

using namespace HlvAUDIOFILE2Lib;
using namespace codec_test;
using std::filesystem::path;

namespace {

// FFmpeg goes on from its running IMA predictor where a packet header is within 127 of it; our
// decoder restarts at every header, so packets after the first may differ by that much.
void ExpectAlike(const std::vector<int16_t>& reference, const std::vector<int16_t>& ours,
                 bool ima, int channels, const std::string& what) {
    // The loop below indexes both vectors by one counter, so unequal lengths have to end the
    // comparison here. The ASSERT returns from this helper only, not from the test.
    ASSERT_EQ(reference.size(), ours.size()) << what;
    if (!ima) {
        EXPECT_EQ(Difference(reference, ours), "") << what;
        return;
    }
    // The exact stretch is the first packet, 64 samples of each channel: 64 values in mono, 128
    // interleaved ones in stereo.
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_LE(std::abs(ours[i] - reference[i]), i < 64u * channels ? 0 : 127) << what << i;
}

// The common ground of the tests: 8 kHz for each headerless kind and one raw channel. Code widths,
// raw bits and raw compression keep their defaults until a test sets them.
EngineSettings Telephony() {
    EngineSettings s;
    s.rawRate = s.voxRate = s.g726Rate = s.g721Rate = s.g723Rate = 8000;
    s.rawChannels = 1;
    return s;
}

// The file types the component passes for the engine's headerless kinds.
constexpr int16_t kVoxType = 3, kRawType = 4, kG726Type = 5, kG721Type = 7, kG723Type = 8,
                  kAiffType = 16, kSplitType = 17, kAuType = 18;

// The comparison is case-sensitive and AIFF is the fallback, so a new case with another ending
// would be opened as AIFF.
int16_t TypeOf(const std::string& name) {
    return name.ends_with(".au") ? kAuType : kAiffType;
}

TEST(FileMMIOKinds, ReadsAiffAndAuFilesAsFfmpegDecodesThem) {
    ASSERT_TRUE(HaveTool("sox"));
    ASSERT_TRUE(HaveTool("ffmpeg"));
    struct Case {
        const char* name;
        int channels;
        std::vector<std::string> options;  // given to the tool before the output
        bool sox;
    } cases[] = {
        {"s8.aiff", 2, {"-b", "8"}, true},
        {"s16.aifc", 1, {}, true},
        {"s24.aiff", 1, {"-b", "24"}, true},
        {"u.au", 2, {"-e", "u-law"}, true},
        {"alaw.aifc", 1, {"-c:a", "pcm_alaw"}, false},
        {"ulaw.aifc", 2, {"-c:a", "pcm_mulaw"}, false},
        {"ima4.aifc", 2, {"-c:a", "adpcm_ima_qt", "-f", "aiff"}, false},
        {"s16.au", 1, {"-c:a", "pcm_s16be"}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WaveFormat wf;
        wf.channels = c.channels;
        wf.blockAlign = 2 * c.channels;
        // The length is a whole number of IMA packets, 100 of 64 frames, so the ima4 case needs no
        // completion and can be compared at full length.
        const std::vector<int16_t> signal = TestSignal(6400, c.channels);
        std::vector<uint8_t> bytes(signal.size() * 2);
        std::memcpy(bytes.data(), signal.data(), bytes.size());
        WriteWave(dir / "in.wav", wf, bytes);
        std::vector<std::string> argv;
        if (c.sox) {
            argv = {"sox", (dir / "in.wav").string()};
        } else {
            argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "in.wav").string()};
        }
        // Both tools take the options of the output just before its name, so one sequence serves
        // for either.
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back((dir / c.name).string());
        ASSERT_EQ(RunTool(argv), 0) << c.name;
        FileMMIO engine;
        const std::vector<int16_t> ours = EngineRead(dir / c.name, TypeOf(c.name), engine);
        // The kind is asked after reading; it shows that the file was taken as the type passed in
        // and not as some other.
        EXPECT_EQ(engine.Kind(), TypeOf(c.name)) << c.name;
        ExpectAlike(DecodeWithFfmpeg(dir / c.name), ours, std::string(c.name) == "ima4.aifc",
                    c.channels, c.name);
    }
}

TEST(FileMMIOKinds, MaceIsReadAtTheFilesOwnRateAsFfmpegDecodesIt) {
    ASSERT_TRUE(HaveTool("ffmpeg"));
    struct Case {
        const char* id;
        int channels;
        int samplesPerByte;
    };
    for (const Case& c : {Case{"MAC3", 1, 3}, Case{"MAC3", 2, 3}, Case{"MAC6", 1, 6},
                          Case{"MAC6", 2, 6}}) {
        TempDir dir;
        const std::vector<uint8_t> data = RandomBytes(4000, 3);
        WriteMaceAifc(dir / "m.aifc", c.id, c.channels, data);
        FileMMIO engine;
        const std::vector<int16_t> ours = EngineRead(dir / "m.aifc", kAiffType, engine);
        const std::string what = std::string(c.id) + "/" + std::to_string(c.channels);
        // This engine was given no settings, so the rate and the channels can only come from the
        // file.
        EXPECT_EQ(engine.PcmFormat().samplesPerSec, 8000u) << what;
        EXPECT_EQ(engine.PcmFormat().channels, c.channels) << what;
        // The bytes of all channels are counted together, so stereo does not change the result:
        // 4000 bytes make 12000 samples for MAC3, 24000 for MAC6.
        EXPECT_EQ(ours.size(), data.size() * size_t(c.samplesPerByte)) << what;
        std::vector<int16_t> reference = DecodeWithFfmpeg(dir / "m.aifc");
        // 8 bits a sample: FFmpeg repeats them in the low byte.
        for (int16_t& s : reference) s = int16_t(s & 0xFF00);
        EXPECT_EQ(Difference(reference, ours), "") << what;
    }
    // The decoder has state for two channels only.
    TempDir dir;
    WriteMaceAifc(dir / "m.aifc", "MAC3", 3, RandomBytes(60, 3));
    FileMMIO engine;
    // The channel count is refused when the file is opened, before any data reaches the decoder.
    EXPECT_EQ(engine.Open((dir / "m.aifc").string(), kAiffType, 1), FORMATFILE);
}

TEST(FileMMIOKinds, WrittenAiffAndAuFilesHaveTheirLengthForOtherReaders) {
    ASSERT_TRUE(HaveTool("ffprobe"));
    ASSERT_TRUE(HaveTool("ffmpeg"));
    struct Case {
        const char* name;
        uint16_t tag;
        uint16_t channels;
        uint16_t bits;
    } cases[] = {
        {"p16.aif", 1, 2, 16}, {"p8.aiff", 1, 1, 8},  {"alaw.aifc", 6, 2, 8},
        {"ima4.aif", 17, 2, 4}, {"ima4m.aif", 17, 1, 4}, {"p16.au", 1, 1, 16},
        {"p8.au", 1, 2, 8},     {"ulaw.au", 7, 1, 8},
    };
    // Not a whole number of IMA packets: the last is completed with silence.
    const int frames = 6401;
    for (const Case& c : cases) {
        TempDir dir;
        const std::vector<int16_t> signal = TestSignal(frames, c.channels);
        // AIFF and AU files are written in the raw settings' format.
        EngineSettings settings = Telephony();
        settings.rawChannels = c.channels;
        settings.rawBits = c.bits;
        // The cases name WAVE format tags, while the raw settings count their own way: A-law is 6
        // there and 2 here, u-law 7 and 3, IMA 17 and 5, and PCM is 1 in both.
        settings.rawCompression = c.tag == 6 ? 2 : c.tag == 7 ? 3 : c.tag == 17 ? 5 : 1;
        // EngineWrite also closes the file, so 0 means that the file is complete and other
        // programs can read it.
        ASSERT_EQ(EngineWrite(dir / c.name, TypeOf(c.name), settings, signal), 0) << c.name;
        const bool ima = c.tag == 17;
        // For 6401 frames the IMA files hold 101 packets, which is 6464 frames; the other codings
        // add nothing.
        const int expected = ima ? (frames + 63) / 64 * 64 : frames;
        ASSERT_EQ(RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of",
                           "csv=p=0", (dir / c.name).string()},
                          {}, (dir / "probe.txt").string()),
                  0)
            << c.name;
        const std::vector<uint8_t> probe = ReadFile(dir / "probe.txt");
        // The options above make FFprobe print the bare number, and std::stoi stops at the line
        // end behind it.
        EXPECT_EQ(std::stoi(std::string(probe.begin(), probe.end())), expected) << c.name;
        FileMMIO engine;
        const std::vector<int16_t> ours = EngineRead(dir / c.name, TypeOf(c.name), engine);
        EXPECT_EQ(ours.size(), size_t(expected) * c.channels) << c.name;
        ExpectAlike(DecodeWithFfmpeg(dir / c.name), ours, ima, c.channels, c.name);
        // Coding to 8 bits or fewer changes the samples, so equality with the signal itself is
        // asked of 16-bit PCM only.
        if (c.tag == 1 && c.bits == 16) {
            EXPECT_EQ(Difference(signal, ours), "") << c.name;
        }
    }
}

TEST(FileMMIOKinds, RawFilesAreReadAsSoxReadsThem) {
    ASSERT_TRUE(HaveTool("sox"));
    struct Case {
        int compression;
        int channels;
        int bits;
        double minSnr;  // waveform SNR: GSM codes perception, not the waveform
        std::vector<std::string> sox;  // how SoX is told the data, empty: no SoX reads it
    } cases[] = {
        {1, 2, 16, 90, SoxRaw("signed", 16, 2)},
        {1, 1, 8, 30, SoxRaw("unsigned", 8, 1)},
        {0, 1, 8, 30, SoxRaw("unsigned", 8, 1)},
        {2, 2, 8, 30, SoxRaw("a-law", 8, 2)},
        {3, 1, 8, 30, SoxRaw("u-law", 8, 1)},
        {4, 1, 0, 3, {}},
        {5, 2, 4, 12, {}},
        {6, 1, 4, 12, {}},
    };
    for (const Case& c : cases) {
        const std::string what = "compression " + std::to_string(c.compression);
        TempDir dir;
        EngineSettings settings = Telephony();
        settings.rawCompression = c.compression;
        settings.rawChannels = c.channels;
        settings.rawBits = c.bits;
        const std::vector<int16_t> signal = TestSignal(8000, c.channels);
        ASSERT_EQ(EngineWrite(dir / "f.raw", kRawType, settings, signal), 0) << what;
        FileMMIO engine;
        // A raw file has no header: with other settings than the writer's the same bytes would be
        // read as a different sound.
        engine.settings = settings;
        const std::vector<int16_t> ours = EngineRead(dir / "f.raw", kRawType, engine);
        // Block codecs complete their last block with silence.
        EXPECT_GE(ours.size(), signal.size()) << what;
        // The completion is bounded too: with 8000 frames in, fewer than 10100 a channel may come
        // out.
        EXPECT_LT(ours.size(), signal.size() + 2100 * size_t(c.channels)) << what;
        // The samples are cut to the signal's length first, so the silence at the end does not
        // count as noise.
        EXPECT_GT(SnrDb(signal, Truncated(ours, signal.size())), c.minSnr) << what;
        // Rows without SoX options are judged by the signal-to-noise ratio alone.
        if (c.sox.empty()) continue;
        ASSERT_EQ(Sox(c.sox, dir / "f.raw", SoxRaw("signed", 16, c.channels), dir / "sox.raw"), 0);
        // Where SoX can read the coding, both decoders must agree on every sample, however much
        // the coding itself has lost.
        EXPECT_EQ(Difference(ReadSamples(dir / "sox.raw"), ours), "") << what;
    }
    // Settings that describe no sound.
    TempDir dir;
    WriteFile(dir / "f.raw", "abcd", 4);
    // Each pair spoils one setting and leaves the other valid: a rate of 0 with compression 1,
    // then 8000 Hz with compression 7. Both are refused by Open, before any read.
    for (auto [rate, compression] : {std::pair{0, 1}, {8000, 7}}) {
        FileMMIO engine;
        engine.settings = Telephony();
        engine.settings.rawRate = rate;
        engine.settings.rawCompression = compression;
        EXPECT_EQ(engine.Open((dir / "f.raw").string(), kRawType, 1), FORMATFILE);
    }
}

// SoX follows Dialogic's arithmetic without the prediction leak of these files, so the two
// decoders drift apart far below audio: with that removed, each decodes either's stream within
// 1.5 dB of the other.
TEST(FileMMIOKinds, VoxFilesAgreeWithSox) {
    ASSERT_TRUE(HaveTool("sox"));
    TempDir dir;
    // The count is odd on purpose: two 4-bit codes share a byte, so 16001 samples need 8001 bytes
    // with one code to spare.
    const std::vector<int16_t> signal = TestSignal(16001);
    // SoX's coding read by the engine, the engine's read by SoX.
    WriteSamples(dir / "in.raw", signal);
    ASSERT_EQ(Sox(SoxRaw("signed", 16), dir / "in.raw", {"-t", "vox"}, dir / "sox.vox"), 0);
    ASSERT_EQ(EngineWrite(dir / "ours.vox", kVoxType, Telephony(), signal), 0);
    // The odd last sample is completed with silence, not dropped.
    EXPECT_EQ(ReadFile(dir / "ours.vox").size(), 8001u);
    for (const char* name : {"sox.vox", "ours.vox"}) {
        FileMMIO engine;
        engine.settings = Telephony();
        const std::vector<int16_t> ours = EngineRead(dir / name, kVoxType, engine);
        // A VOX file does not carry its rate, so SoX has to be told it, just as the engine is
        // through voxRate.
        ASSERT_EQ(Sox({"-t", "vox", "-r", "8000"}, dir / name, SoxRaw("signed", 16),
                      dir / "dec.raw"),
                  0);
        const std::vector<int16_t> theirs = ReadSamples(dir / "dec.raw");
        ASSERT_EQ(theirs.size(), ours.size()) << name;
        // The signal goes through the same filter as both decodings, so what DcBlocked takes away
        // does not count as a difference.
        const std::vector<int16_t> reference = DcBlocked(Truncated(signal, ours.size()));
        const double ourSnr = SnrDb(reference, DcBlocked(ours));
        const double soxSnr = SnrDb(reference, DcBlocked(theirs));
        EXPECT_GT(ourSnr, 15) << name;
        // The two decoders are compared by their distance from the signal, not sample by sample,
        // because their outputs drift apart.
        EXPECT_LT(std::abs(ourSnr - soxSnr), 1.5) << name;
    }
}

TEST(FileMMIOKinds, G72xFilesAgreeWithSpandsp) {
    struct Case {
        int16_t type;
        int bits;
    } cases[] = {{kG726Type, 2}, {kG726Type, 3}, {kG726Type, 4}, {kG726Type, 5},
                 {kG721Type, 4}, {kG723Type, 3}, {kG723Type, 5}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.type) + "/" + std::to_string(c.bits);
        TempDir dir;
        EngineSettings settings = Telephony();
        // Only the width of the kind under test is set and the other stays 0. G.721 gets none at
        // all and still has to come out at 4 bits.
        settings.g726Bits = c.type == kG726Type ? c.bits : 0;
        settings.g723Bits = c.type == kG723Type ? c.bits : 0;
        // 8003 is no multiple of 8, which leaves the last group of codes incomplete: (8003 + 7) /
        // 8 makes 1001 groups, or 5005 bytes at 5 bits and 2002 at 2 bits.
        const std::vector<int16_t> signal = TestSignal(8003);
        ASSERT_EQ(EngineWrite(dir / "f.g72x", c.type, settings, signal), 0) << what;
        const std::vector<uint8_t> coded = ReadFile(dir / "f.g72x");
        // Groups of 8 codes, the last completed with silence.
        EXPECT_EQ(coded.size(), (signal.size() + 7) / 8 * size_t(c.bits)) << what;
        FileMMIO engine;
        engine.settings = settings;
        const std::vector<int16_t> ours = EngineRead(dir / "f.g72x", c.type, engine);

        // Given a null state, g726_init allocates one, which g726_free releases below. The coder
        // is chosen by bit rate, 8000 times the code width, and the packing has to match the order
        // in which the engine stores its codes.
        g726_state_t* reference =
            g726_init(nullptr, 8000 * c.bits, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
        // Room for each code in the data and 8 to spare: 5005 bytes of 5-bit codes are 8008
        // samples. The vector is then cut to the number g726_decode reports.
        std::vector<int16_t> theirs(coded.size() * 8 / size_t(c.bits) + 8);
        theirs.resize(size_t(g726_decode(reference, theirs.data(), coded.data(), int(coded.size()))));
        g726_free(reference);
        EXPECT_EQ(Difference(theirs, ours), "") << what;
    }
    // A code width the kind does not have.
    TempDir dir;
    WriteFile(dir / "f.g72x", "abcd", 4);
    FileMMIO engine;
    engine.settings = Telephony();
    // Four bits is a width G.726 accepts, but the G.723 cases above have 3 and 5 only, so Open
    // refuses it.
    engine.settings.g723Bits = 4;
    EXPECT_EQ(engine.Open((dir / "f.g72x").string(), kG723Type, 1), FORMATFILE);
}

TEST(FileMMIOKinds, HeaderlessTelephonyFilesDescribeTheirCoding) {
    struct Case {
        int16_t type;
        int32_t rate, bits;
        const char* text;
    } cases[] = {
        {kVoxType, 6000, 4, "Dialogic ADPCM: 6,000 kHz; 4 Bit"},
        {kG726Type, 8000, 4, "CCITT G.726 ADPCM 8000 kHz; Mono; 4 Bit; 32 Kbps"},
        {kG726Type, 8000, 2, "CCITT G.726 ADPCM 8000 kHz; Mono; 2 Bit; 16 Kbps"},
        {kG721Type, 8000, 4, "CCITT G.721 ADPCM 8000 kHz; Mono; 4 Bit; 32 Kbps"},
        {kG723Type, 8000, 3, "CCITT G.723 ADPCM 8000 kHz; Mono; 3 Bit; 24 Kbps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        EngineSettings settings = Telephony();
        // Only the VOX rate follows the case; the other kinds keep the 8000 Hz of Telephony, which
        // is also what their rows expect.
        settings.voxRate = c.rate;
        settings.g726Bits = settings.g723Bits = c.bits;
        ASSERT_EQ(EngineWrite(dir / "f.tel", c.type, settings, TestSignal(800)), 0);
        FileMMIO engine;
        engine.settings = settings;
        ASSERT_EQ(engine.Open((dir / "f.tel").string(), c.type, 1), 0);
        // The text is compared to the letter. Its bit rate is the sample rate times the code
        // width: 8000 at 3 bits is 24 Kbps.
        EXPECT_EQ(engine.FormatText(), c.text);
    }
}

TEST(FileMMIOKinds, SplitPairsOpenAsOneStereoFile) {
    TempDir dir;
    // Big-endian samples: the left file counts up from 0x0102, the right down from 0x7F00.
    const auto bigEndian = [](int first, int step, int count) {
        std::vector<uint8_t> b;
        for (int i = 0; i < count; ++i) {
            const int v = first + step * i;
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        }
        return b;
    };
    // Over 5000 samples the left side climbs from 258 to 15255 and the right falls from 32512 to
    // 7517. Neither leaves the 16-bit range nor repeats a value, so a shifted or swapped sample is
    // noticed.
    const std::vector<uint8_t> left = bigEndian(0x0102, 3, 5000);
    const std::vector<uint8_t> right = bigEndian(0x7F00, -5, 5000);
    WriteFile(dir / "take.l", left.data(), left.size());
    WriteFile(dir / "take.r", right.data(), right.size());
    // Neither this file nor mono.m has a partner in the directory, so both have to open with one
    // channel.
    WriteFile(dir / "alone.L", left.data(), left.size());
    WriteFile(dir / "mono.m", left.data(), left.size());
    WriteFile(dir / "short.l", left.data(), left.size());
    // Two bytes less are one sample less, which is enough to make the pair unequal.
    WriteFile(dir / "short.r", right.data(), right.size() - 2);

    struct Case {
        const char* name;
        int channels;
        // The file that is named becomes channel 0: opening take.r puts the right side first and
        // the left side second.
        int firstChannelStart;  // the first sample of channel 0
    } cases[] = {{"take.l", 2, 0x0102}, {"take.r", 2, 0x7F00}, {"alone.L", 1, 0x0102},
                 {"mono.m", 1, 0x0102}};
    for (const Case& c : cases) {
        FileMMIO engine;
        engine.settings = Telephony();
        const std::vector<int16_t> ours = EngineRead(dir / c.name, kSplitType, engine);
        // The settings ask for one raw channel, so the two channels of a pair come from finding
        // its other half.
        EXPECT_EQ(engine.PcmFormat().channels, c.channels) << c.name;
        ASSERT_EQ(ours.size(), 5000u * size_t(c.channels)) << c.name;
        const int step = c.firstChannelStart == 0x0102 ? 3 : -5;
        for (size_t i = 0; i < 5000; ++i) {
            ASSERT_EQ(ours[i * size_t(c.channels)], int16_t(c.firstChannelStart + step * int(i)))
                << c.name << " sample " << i;
            if (c.channels == 2) {
                // Channel 1 has to run the other file's sequence, so both the start and the step
                // are swapped.
                const int other = c.firstChannelStart == 0x0102 ? 0x7F00 - 5 * int(i)
                                                                : 0x0102 + 3 * int(i);
                ASSERT_EQ(ours[i * 2 + 1], int16_t(other)) << c.name << " sample " << i;
            }
        }
    }
    FileMMIO engine;
    engine.settings = Telephony();
    // A pair of unequal length is a fault of format, while a file that is not there is one of
    // access; the two must stay distinct.
    EXPECT_EQ(engine.Open((dir / "short.l").string(), kSplitType, 1), FORMATFILE);
    EXPECT_EQ(engine.Open((dir / "missing.l").string(), kSplitType, 1), FILEACCESS);
}

TEST(FileMMIOKinds, SeeksLandOnTheSampleAsked) {
    TempDir dir;
    const std::vector<int16_t> signal = TestSignal(6000, 2);
    EngineSettings settings = Telephony();
    settings.rawChannels = 2;
    ASSERT_EQ(EngineWrite(dir / "f.aif", kAiffType, settings, signal), 0);
    ASSERT_EQ(EngineWrite(dir / "f.au", kAuType, settings, signal), 0);
    ASSERT_EQ(EngineWrite(dir / "f.raw", kRawType, settings, signal), 0);
    std::vector<uint8_t> left, right;
    // The interleaved signal is taken apart into one file for each side, high byte first: a sample
    // of -2 is stored as FF FE.
    for (size_t i = 0; i < signal.size(); i += 2) {
        for (auto [to, v] : {std::pair{&left, signal[i]}, {&right, signal[i + 1]}}) {
            to->push_back(uint8_t(uint16_t(v) >> 8));
            to->push_back(uint8_t(v));
        }
    }
    WriteFile(dir / "f.l", left.data(), left.size());
    WriteFile(dir / "f.r", right.data(), right.size());
    for (auto [name, type] : {std::pair{"f.aif", kAiffType}, {"f.au", kAuType},
                              {"f.raw", kRawType}, {"f.l", kSplitType}}) {
        FileMMIO engine;
        engine.settings = settings;
        // Reading everything first leaves the engine at the end, so the seeks that follow have to
        // bring it back from there.
        ASSERT_EQ(Difference(EngineRead(dir / name, type, engine), signal), "") << name;
        // The frames are one in the middle, the very first, and the last of the 6000, where
        // exactly one frame is left to read.
        for (const int frame : {4321, 0, 5999}) {
            // Positions count array bytes, four to a frame of two 16-bit samples, so frame 4321
            // starts at byte 17284.
            ASSERT_EQ(engine.Seek(frame * 4, 0), 0) << name;
            std::vector<uint8_t> buffer(4096 + 40960);
            uint8_t* out = buffer.data();
            ASSERT_EQ(engine.Read(&out, 4, false), 4) << name << " " << frame;
            int16_t sample[2];
            // The samples are copied out because a byte pointer handed back by the engine need not
            // be aligned for 16-bit access.
            std::memcpy(sample, out, 4);
            EXPECT_EQ(sample[0], signal[size_t(frame) * 2]) << name << " " << frame;
            EXPECT_EQ(sample[1], signal[size_t(frame) * 2 + 1]) << name << " " << frame;
        }
    }
}

TEST(FileMMIOKinds, TheComponentReadsAndWritesAiffAndAuByExtension) {
    ASSERT_TRUE(HaveTool("sox"));
    TempDir dir;
    const std::vector<int16_t> signal = TestSignal(4000, 2);
    WriteSamples(dir / "in.raw", signal);
    ASSERT_EQ(Sox(SoxRaw("signed", 16, 2), dir / "in.raw", {}, dir / "sox.aiff"), 0);
    auto component = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    ASSERT_EQ(component->OpenFile(com::FromUtf8((dir / "sox.aiff").string()), DEFAULT, READ),
              com::S_OK);
    SafeArray all;
    // The request is far beyond the 4000 frames in the file; one call returns all there are.
    ASSERT_EQ(component->ReadFile(100000, &all), com::S_OK);
    EXPECT_EQ(Difference(all.values, signal), "");
    ASSERT_EQ(component->CloseFile(), com::S_OK);

    // AIFF and AU files are written in the format of the raw settings.
    ASSERT_EQ(component->SetFormatRAW(PCM, 8000, 2, 16), com::S_OK);
    ASSERT_EQ(component->CreateFile(com::FromUtf8((dir / "ours.au").string()), DEFAULT),
              com::S_OK);
    ASSERT_EQ(component->WriteFile(all), com::S_OK);
    ASSERT_EQ(component->CloseFile(), com::S_OK);
    // SoX gets no options for its input here, so the header of the AU file alone has to describe
    // the sound.
    ASSERT_EQ(Sox({}, dir / "ours.au", SoxRaw("signed", 16, 2), dir / "back.raw"), 0);
    EXPECT_EQ(Difference(ReadSamples(dir / "back.raw"), signal), "");
}

TEST(FileMMIOKinds, ShortReadsAtAnotherRateFromBlockCodedFilesGoOnToTheEnd) {
    ASSERT_TRUE(HaveTool("sox"));
    ASSERT_TRUE(HaveTool("ffmpeg"));
    struct Case {
        const char* name;
        std::vector<std::string> options;  // given to sox, or to ffmpeg when it starts with -c
    } cases[] = {
        {"ima.wav", {"-e", "ima-adpcm"}},
        {"gsm.wav", {"-e", "gsm-full-rate"}},
        {"ms.wav", {"-e", "ms-adpcm"}},
        {"ima4.aifc", {"-c:a", "adpcm_ima_qt", "-f", "aiff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteSamples(dir / "in.raw", TestSignal(8000));
        // The first option decides the tool: SoX makes the WAVE files, FFmpeg the AIFF-C one.
        if (c.options[0] == "-c:a") {
            std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error",
                                             "-f", "s16le", "-ar", "8000", "-ac", "1", "-i",
                                             (dir / "in.raw").string()};
            argv.insert(argv.end(), c.options.begin(), c.options.end());
            argv.push_back((dir / c.name).string());
            ASSERT_EQ(RunTool(argv), 0);
        } else {
            ASSERT_EQ(Sox(SoxRaw("signed", 16), dir / "in.raw", c.options, dir / c.name), 0);
        }
        // Opens the file afresh for each run and reads it as 44.1 kHz stereo in steps of the given
        // number of frames. The calls it reports are those that brought samples, as the loop ends
        // before counting the empty one.
        const auto readIn = [&](int32_t frames, int& calls) {
            auto component = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
            EXPECT_EQ(component->OpenFile(com::FromUtf8((dir / c.name).string()), DEFAULT, READ),
                      com::S_OK);
            // The array format is set between opening and the first read, so the whole file passes
            // through the rate conversion.
            EXPECT_EQ(component->SetFormatArray(44100, 2), com::S_OK);
            std::vector<int16_t> all;
            for (calls = 0;; ++calls) {
                SafeArray out;
                if (component->ReadFile(frames, &out) != com::S_OK || out.values.empty()) break;
                all.insert(all.end(), out.values.begin(), out.values.end());
            }
            return all;
        };
        int calls = 0;
        const std::vector<int16_t> whole = readIn(100000, calls);
        // A second of sound, at the least.
        ASSERT_GE(whole.size(), 2u * 44100);
        // At 44.1 kHz one frame is less than a fifth of an 8 kHz sample, so many reads need no new
        // data from the file. Such a read must not be mistaken for the end.
        for (int32_t frames : {1, 2, 5}) {
            SCOPED_TRACE(frames);
            const std::vector<int16_t> pieces = readIn(frames, calls);
            // Equality with the single large read shows that neither the decoder nor the
            // conversion loses its place between calls.
            EXPECT_EQ(Difference(pieces, whole), "");
            // Each call but the last has to be full, so the number is the frames divided by the
            // step and rounded up: 44100 frames in fives take 8820 calls, 44101 take 8821.
            EXPECT_EQ(size_t(calls), (whole.size() / 2 + size_t(frames) - 1) / size_t(frames));
        }
    }
}

}  // namespace

TEST(FileMMIOKinds, AnOggStreamWithLargeCommentsIsRead) {
    ASSERT_TRUE(HaveTool("ffmpeg"));
    TempDir dir;
    // 100 KB of comments put the audio far beyond the first read of the headers.
    ASSERT_EQ(RunTool({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                       "aevalsrc=0.3*sin(2*PI*440*t):s=44100:d=1", "-c:a", "libvorbis", "-metadata",
                       "comment=" + std::string(100000, 'c'), (dir / "tagged.ogg").string()}),
              0);
    FileMMIO engine;
    const std::vector<int16_t> ours = EngineRead(dir / "tagged.ogg", OGG, engine);
    EXPECT_EQ(engine.Kind(), OGG);
    // One second of mono sound at 44100 Hz, to the sample, so the length comes out without any
    // padding of the codec.
    ASSERT_EQ(ours.size(), 44100u);
    // A sine at 0.3 of full scale peaks near 9830; a peak above 9000 shows that sound was decoded
    // and not silence of the right length.
    EXPECT_GT(*std::max_element(ours.begin(), ours.end()), 9000);
}

TEST(FileMMIOKinds, AnOgaFileOpensAsOggVorbisByItsExtension) {
    ASSERT_TRUE(HaveTool("ffmpeg"));
    TempDir dir;
    // The desktop's sound themes name their Ogg Vorbis files so.
    ASSERT_EQ(RunTool({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                       "aevalsrc=0.3*sin(2*PI*440*t):s=44100:d=0.5", "-c:a", "libvorbis", "-f",
                       "ogg", (dir / "bell.oga").string()}),
              0);
    auto component = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    // DEFAULT names no type, so the .oga ending alone has to lead to the Ogg reader.
    ASSERT_EQ(component->OpenFile(com::FromUtf8((dir / "bell.oga").string()), DEFAULT, READ),
              com::S_OK);
    SafeArray all;
    ASSERT_EQ(component->ReadFile(100000, &all), com::S_OK);
    // Half a second at 44100 Hz in one channel; the request of 100000 frames covers it in a single
    // call.
    EXPECT_EQ(all.values.size(), 22050u);
    ASSERT_EQ(component->CloseFile(), com::S_OK);
}
