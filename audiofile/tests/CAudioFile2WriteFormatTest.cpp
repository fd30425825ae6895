// The write formats a caller chooses before CreateFile: records, descriptions, what is refused,
// and the availability tests.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

#include "audiofile/CAudioFile2.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "audiofile/tests/ComponentReading.h"
#include "platform/component/model/Text.h"

using namespace HlvAUDIOFILE2Lib;
using codec_test::TempDir;

namespace {

com::ComPtr<CAudioFile2> NewFile() { return com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2()); }
}  // namespace

TEST(CAudioFile2WriteFormat, EachMemberTakesItsRecordAndDescription) {
    // A bitrate of 0 in a row means that it is not compared. Some choices change only the
    // description: after G.721, G.723 and MP3 the properties still read tag 1, 44100 Hz and two
    // channels, and MP2 at 32000 Hz still reads 44100. The row by range shows that the lower
    // bound, 64, becomes the reported bit rate, and the row by quality that 1500 is described as
    // 10.00.
    struct Case {
        const char* name;
        std::function<com::HRESULT(CAudioFile2&)> set;
        const char* text;
        int32_t tag, rate, channels, bitrate;  // what the properties read after it
    } cases[] = {
        {"A-law", [](CAudioFile2& f) { return f.SetFormatALAW(8000, 1); },
         "A-law 2:1  8000 Hz; Mono; ", 6, 8000, 1, 64000},
        {"u-law", [](CAudioFile2& f) { return f.SetFormatULAW(8000, 1); },
         "u-law 2:1  8000 Hz; Mono; ", 7, 8000, 1, 64000},
        {"GSM", [](CAudioFile2& f) { return f.SetFormatGSM(8000); },
         "MS GSM 6.10  8000 Hz; Mono", 49, 8000, 1, 13000},
        {"GSM at an unlisted rate", [](CAudioFile2& f) { return f.SetFormatGSM(16000); },
         "MS GSM 6.10  16000 Hz; Mono", 49, 16000, 1, 8957 * 8},
        {"raw IMA ADPCM", [](CAudioFile2& f) { return f.SetFormatRAW(IMA_ADPCM, 8000, 1, 4); },
         // The raw kind reports the tag of the WAVE format, which a raw choice leaves.
         "RAW: IMA ADPCM 4:1  8000 Hz; Mono; ", 30001, 8000, 1, 4055 * 8},
        {"VOX", [](CAudioFile2& f) { return f.SetFormatVOX(8000); },
         "Dialogic ADPCM 8,000 kHz; Mono; 4 Bit", 23, 8000, 1, 4 * 176400},
        {"G.721", [](CAudioFile2& f) { return f.SetFormatG721(8000); },
         "CCITT G.721 ADPCM 8000 kHz; Mono; 4 Bit; 32 Kbps", 1, 44100, 2, 0},
        {"G.723", [](CAudioFile2& f) { return f.SetFormatG723(8000, 3); },
         "CCITT G.723 ADPCM 8000 kHz; Mono; 3 Bit; 24 Kbps", 1, 44100, 2, 0},
        {"G.726", [](CAudioFile2& f) { return f.SetFormatG726(8000, 4); },
         "CCITT G.726 ADPCM 8000 kHz; Mono; 4 Bit; 32 Kbps", 1, 8000, 1, 0},
        {"MP2 defaults", [](CAudioFile2& f) { return f.SetFormatMP2(44100, 128, 2); },
         "MP2 44,100 kHz; Stereo;  128 Kbps; ", 80, 44100, 2, 128000},
        {"MP2 joint stereo", [](CAudioFile2& f) { return f.SetFormatMP2(32000, 0, 3); },
         "MP2 32,000 kHz; Joint Stereo;  128 Kbps; ", 80, 44100, 2, 128000},
        {"MP3 defaults", [](CAudioFile2& f) { return f.SetFormatMP3(44100, 128, 2); },
         "MP3 44,100 kHz; Stereo;  128 Kbps; ", 1, 44100, 2, 0},
        {"Ogg Vorbis defaults", [](CAudioFile2& f) { return f.SetFormatOggVorbis(44100, 2, 0, 0, 0, -1); },
         "Ogg Vorbis 44100 Hz; Stereo; 128 Kbps;", 65535, 44100, 2, 128000},
        {"Ogg Vorbis by quality",
         [](CAudioFile2& f) { return f.SetFormatOggVorbis(44100, 2, 0, 0, 0, 1500); },
         "Ogg Vorbis 44100 Hz; Stereo; Quality - 10.00 ;", 65535, 44100, 2, 128000},
        {"Ogg Vorbis by range",
         [](CAudioFile2& f) { return f.SetFormatOggVorbis(44100, 1, 0, 64, 128, -1); },
         "Ogg Vorbis 44100 Hz; Mono; 64-128 Kbps;", 65535, 44100, 2, 64000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row keeps one choice from leaving its record behind for the next,
        // which matters for the rows whose setter changes only the text.
        auto file = NewFile();
        ASSERT_EQ(c.set(*file.Get()), com::S_OK);
        const Opened r = Properties(*file.Get());
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.tag, c.tag);
        EXPECT_EQ(r.rate, c.rate);
        EXPECT_EQ(r.channels, c.channels);
        if (c.bitrate != 0) {
            EXPECT_EQ(r.bitrate, c.bitrate);
        }
    }
}

TEST(CAudioFile2WriteFormat, PcmAndMicrosoftAdpcmAreDescribedByTheirCodec) {
    auto file = NewFile();
    ASSERT_EQ(file->SetFormatPCM(22050, 1, 8), com::S_OK);
    Opened r = Properties(*file.Get());
    EXPECT_EQ(r.tag, 1);
    EXPECT_EQ(r.rate, 22050);
    EXPECT_EQ(r.bitrate, 22050 * 8);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; a miss gives npos, which differs from 0.
    EXPECT_EQ(r.text.rfind("PCM ", 0), 0u) << r.text;

    // The same object is used on purpose: a later choice has to replace the tag, the channels and
    // the bit rate of the PCM choice before it.
    ASSERT_EQ(file->SetFormatADPCM(8000, 2), com::S_OK);
    r = Properties(*file.Get());
    EXPECT_EQ(r.tag, 2);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(r.bitrate, 8152 * 8);
    EXPECT_FALSE(r.text.empty());

    // A raw choice keeps its compression type apart from the WAVE tag, so it is read back through
    // RawTypeCompress. The expected rate is in bits: 11155 bytes a second times 8 is 89240.
    ASSERT_EQ(file->SetFormatRAW(MS_ADPCM, 22050, 1, 4), com::S_OK);
    int32_t raw = 0;
    file->RawTypeCompress(&raw);
    EXPECT_EQ(raw, MS_ADPCM);
    r = Properties(*file.Get());
    EXPECT_EQ(r.text.rfind("RAW: ", 0), 0u) << r.text;
    EXPECT_EQ(r.bitrate, 11155 * 8);
}

// A value a member cannot take leaves the previous write format, and the caller sees it by the
// empty description.
TEST(CAudioFile2WriteFormat, ValuesThatCannotBeTakenLeaveThePreviousFormatAndNoText) {
    struct Case {
        const char* name;
        std::function<com::HRESULT(CAudioFile2&)> set;
    } cases[] = {
        {"24-bit PCM", [](CAudioFile2& f) { return f.SetFormatPCM(44100, 2, 24); }},
        {"MS ADPCM at 48000 Hz", [](CAudioFile2& f) { return f.SetFormatADPCM(48000, 2); }},
        {"TrueSpeech, which no codec serves", [](CAudioFile2& f) { return f.SetFormatDSP(); }},
        {"raw type 7", [](CAudioFile2& f) { return f.SetFormatRAW(7, 8000, 1, 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = NewFile();
        // A-law at 8000 Hz goes in first because it differs from a new object's tag 1 and 44100
        // Hz. Tag 6 and 8000 Hz afterwards therefore mean that the earlier choice was kept, not
        // that the object went back to its defaults.
        ASSERT_EQ(file->SetFormatALAW(8000, 1), com::S_OK);
        // The setter returns S_OK even for a value it does not take, so the status alone does not
        // tell a caller that nothing was chosen.
        ASSERT_EQ(c.set(*file.Get()), com::S_OK);
        const Opened r = Properties(*file.Get());
        EXPECT_EQ(r.text, "");
        EXPECT_EQ(r.tag, 6);
        EXPECT_EQ(r.rate, 8000);
    }
}

TEST(CAudioFile2WriteFormat, Mp2RefusesWhatItCannotEncodeAndKeepsTheFormatBefore) {
    // Four rows have a sampling rate that Layer II lacks. Then come 24 Kbps, which is no Layer II
    // bit rate at 44100 Hz, and 192 Kbps, above the 160 that the lower rates allow. The last two
    // have channel codes on either side of the valid 1 to 4.
    struct {
        int32_t rate, bitrate, channels;
    } refused[] = {{11025, 128, 2}, {8000, 32, 1},   {12000, 64, 1},  {96000, 128, 2},
                   {44100, 24, 2},  {22050, 192, 2}, {48000, 128, 0}, {48000, 128, 5}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.rate);
        auto file = NewFile();
        ASSERT_EQ(file->SetFormatALAW(8000, 1), com::S_OK);
        EXPECT_NE(file->SetFormatMP2(c.rate, c.bitrate, c.channels), com::S_OK);
        int32_t error = 0;
        EXPECT_EQ(file->LastErrorNum(&error), com::S_OK);
        EXPECT_EQ(error, FORMATNOTSUPPORT);
        // Unlike the setters in the test before, a refused SetFormatMP2 returns a failure and
        // leaves the description in place as well as the record.
        EXPECT_EQ(Properties(*file.Get()).text, "A-law 2:1  8000 Hz; Mono; ");
    }
    // The lower sampling frequencies the encoder codes are taken, 16 kHz included.
    auto file = NewFile();
    ASSERT_EQ(file->SetFormatMP2(16000, 64, 1), com::S_OK);
    EXPECT_EQ(Properties(*file.Get()).text, "MP2 16,000 kHz; Mono; 64 Kbps; ");
}

TEST(CAudioFile2WriteFormat, AvailabilityFollowsTheRateAndBitRateWindows) {
    auto file = NewFile();
    // The first two rows differ only in channels: 64 Kbps at 44100 Hz is available in mono but not
    // in stereo, so the bit rate cannot be judged without the channel count.
    struct Mpeg {
        int32_t rate, bitrate, channels;
        bool available;
    } mpeg[] = {
        {44100, 64, 2, false}, {44100, 64, 1, true},  {11025, 96, 1, false},
        {32000, 24, 1, false}, {24000, 192, 1, false}, {44100, 128, 2, true},
    };
    for (const Mpeg& c : mpeg) {
        VariantBool result = 5;
        // The status is S_OK for both answers; availability is told only through `result`, whose
        // start value 5 is neither of them and so exposes a call that writes nothing.
        EXPECT_EQ(file->IsFormatMpegAvailable(c.rate, c.bitrate, c.channels, &result), com::S_OK);
        EXPECT_EQ(result, c.available ? com::VariantTrue : com::VariantFalse)
            << c.rate << " " << c.bitrate << " " << c.channels;
    }
    // A nominal 56 at 11025 Hz is refused for one channel and taken for two. At 96000 Hz a nominal
    // of 0 passes where 128 does not, and at 44100 Hz a minimum of 48 passes with a maximum of 256
    // where 32 with a maximum of 0 fails.
    struct Ogg {
        int32_t rate, channels, nominal, min, max;
        bool available;
    } ogg[] = {
        {11025, 1, 56, 0, 0, false}, {11025, 2, 56, 0, 0, true},  {44100, 2, 128, 48, 256, true},
        {44100, 2, 128, 32, 0, false}, {8000, 1, 24, 8, 24, true}, {96000, 2, 0, 0, 0, true},
        {96000, 2, 128, 0, 0, false},
    };
    for (const Ogg& c : ogg) {
        VariantBool result = 5;
        EXPECT_EQ(file->IsFormatOggVorbisAvailable(c.rate, c.channels, c.nominal, c.min, c.max,
                                                   &result),
                  com::S_OK);
        EXPECT_EQ(result, c.available ? com::VariantTrue : com::VariantFalse)
            << c.rate << " " << c.channels << " " << c.nominal;
    }
}

// Without a write format a new file is 44100 Hz 16-bit stereo PCM, whatever was opened before;
// a chosen format is written as chosen, also after an open.
TEST(CAudioFile2WriteFormat, CreateFileWritesTheChosenFormatNeverTheLastOpened) {
    TempDir dir;
    const std::filesystem::path sample = dir / "sample.wav";
    // The sample differs from a new file's format in tag, channels and rate, so a format that
    // leaked from the open into the write would show in the first two rows.
    codec_test::WaveFormat alaw;
    alaw.tag = 6;
    alaw.blockAlign = 1;
    alaw.bitsPerSample = 8;
    codec_test::WriteWave(sample, alaw, std::vector<uint8_t>(800, 0xD5));

    struct Case {
        const char* name;
        std::function<void(CAudioFile2&)> choose;
        int tag, channels, rate;
    } cases[] = {
        {"nothing chosen", [](CAudioFile2&) {}, 1, 2, 44100},
        {"u-law chosen", [](CAudioFile2& f) { f.SetFormatULAW(11025, 2); }, 7, 2, 11025},
        {"like the sample",
         [&](CAudioFile2& f) { EXPECT_EQ(f.SetFormatLikeSample(com::FromUtf8(sample.string())), com::S_OK); },
         6, 1, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = NewFile();
        c.choose(*file.Get());
        // The open comes after the choice and before CreateFile, the order in which the opened
        // file's A-law format could displace the chosen one.
        ASSERT_EQ(file->OpenFile(com::FromUtf8(sample.string()), DEFAULT, READ), com::S_OK);
        ASSERT_EQ(file->CloseFile(), com::S_OK);
        const std::filesystem::path out = dir / "out.wav";
        ASSERT_EQ(file->CreateFile(com::FromUtf8(out.string()), DEFAULT), com::S_OK);
        SafeArray block;
        block.values.assign(4000, 1000);
        ASSERT_EQ(file->WriteFile(block), com::S_OK);
        ASSERT_EQ(file->CloseFile(), com::S_OK);
        codec_test::WaveFormat written;
        std::vector<uint8_t> data;
        // The header is read from the disk after CloseFile rather than asked of the object, so the
        // check is on what was written and not on what the properties say.
        ASSERT_TRUE(codec_test::ReadWave(out, written, data));
        EXPECT_EQ(written.tag, c.tag);
        EXPECT_EQ(written.channels, c.channels);
        EXPECT_EQ(written.rate, c.rate);
    }
}

TEST(CAudioFile2WriteFormat, Mp2FilesAreLayerTwoFramesReadByTheTools) {
    // A machine without either tool fails this test instead of skipping it, since the checks below
    // rest on both.
    for (const char* tool : {"ffprobe", "mpg123"}) ASSERT_TRUE(codec_test::HaveTool(tool)) << tool;
    // The 22050 Hz mono row is given stereo arrays at 44100 Hz, so both the rate and the channels
    // are converted on the way to the encoder; the other rows need no conversion.
    struct {
        int32_t rate, bitrate, code;  // code: 1 mono, 2 stereo, 3 joint, 4 dual
        int32_t arrayRate, arrayChannels;
        const char* text;
    } cases[] = {
        {44100, 128, 2, 44100, 2, "MPEG2 44,100 kHz; Stereo; 128 Kbps; "},
        {48000, 192, 3, 48000, 2, "MPEG2 48,000 kHz; Joint Stereo; 192 Kbps; "},
        {22050, 64, 1, 44100, 2, "MPEG2 22,050 kHz; Mono; 64 Kbps; "},
        {16000, 32, 4, 16000, 2, "MPEG2 16,000 kHz; Dual Stereo; 32 Kbps; "},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Joint and dual stereo are two channels in the file just as plain stereo is; only code 1
        // makes one.
        const int channels = c.code == 1 ? 1 : 2;
        auto file = NewFile();
        ASSERT_EQ(file->SetFormatMP2(c.rate, c.bitrate, c.code), com::S_OK);
        const std::filesystem::path out = dir / ("out" + std::to_string(c.rate) + ".mp2");
        ASSERT_EQ(file->CreateFile(com::FromUtf8(out.string()), MP2), com::S_OK);
        // Once the file is created the text describes the open file and begins with "MPEG2", where
        // the chosen format alone is described with "MP2".
        EXPECT_EQ(Properties(*file.Get()).text, c.text);
        ASSERT_EQ(file->SetFormatArray(c.arrayRate, c.arrayChannels), com::S_OK);
        // One second of a tone in blocks that never match a frame.
        const int frames = c.arrayRate;
        // Sums the squares of one channel only, once per array frame, so that `level / frames` is
        // the mean power of a channel whatever `arrayChannels` is.
        double level = 0;
        // Layer II codes 1152 frames at a time, so blocks of 1000 make the writer carry a
        // remainder from call to call. The inner bound cuts the last block, to 100 frames at 44100
        // Hz.
        for (int at = 0; at < frames; at += 1000) {
            SafeArray block;
            for (int i = at; i < std::min(at + 1000, frames); ++i) {
                const auto v = int16_t(8000 * std::sin(2 * M_PI * 440.0 * i / c.arrayRate));
                level += double(v) * v;
                block.values.insert(block.values.end(), size_t(c.arrayChannels), v);
            }
            ASSERT_EQ(file->WriteFile(block), com::S_OK);
        }
        ASSERT_EQ(file->CloseFile(), com::S_OK);

        std::ostringstream probed;
        probed << "codec_name=mp2|sample_rate=" << c.rate << "|channels=" << channels
               << "|bit_rate=" << c.bitrate * 1000;
        // Position 0 requires the probe's text to begin with these fields in this order; anything
        // after them is ignored.
        EXPECT_EQ(codec_test::ProbeStream(out).find(probed.str()), 0u)
            << codec_test::ProbeStream(out);
        // Every frame decodes; the last one, completed with silence, holds the end.
        const std::vector<int16_t> decoded = codec_test::DecodeWithMpg123(out);
        const size_t fileFrames = size_t(c.rate);
        // Rounds the second up to whole frames of 1152: 44100 gives 39 frames, which is 44928
        // samples per channel or 89856 in stereo.
        EXPECT_EQ(decoded.size(), (fileFrames + 1151) / 1152 * 1152 * channels);
        double decodedLevel = 0;
        for (int16_t v : decoded) decodedLevel += double(v) * v;
        // The decoded power is divided by the frames put in, not by the padded count, because the
        // silence at the end adds nothing to the sum. Both sides are mean powers per channel, so
        // arrays and files of different rates can be compared.
        const double ratioDb =
            10 * std::log10(decodedLevel / channels / fileFrames / (level / frames));
        EXPECT_NEAR(ratioDb, 0, 0.5);
    }
}
