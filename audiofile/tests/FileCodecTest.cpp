// The engine's codecs as it finds them: by the file's kind or by its format tag, each claimed
// by one installed codec; every codec that writes gives back, through the engine, the signal
// written; formats no codec serves are refused as the compression manager refuses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "audiofile/tests/EngineIO.h"
#include "audiofile/FileCodec.h"
#include "audiofile/FileMMIO.h"

using namespace HlvAUDIOFILE2Lib;
using namespace codec_test;
namespace Tag = mmsystem::FormatTag;

namespace {

// A tag no codec and no driver of the compression manager serves.
constexpr uint16_t kUnknownTag = 0x1234;

struct RoundTrip {
    const char* codec;  // the installed codec's name
    int16_t type;       // the file type given to Create and Open
    uint16_t tag;       // WAVE files: the record's tag; AIFF and raw files: raw compression
    uint16_t channels;
    uint32_t rate;
    int bits;      // G.72x code width
    double snr;    // the least signal-to-noise ratio, dB, of what reads back
    int maxDelay;  // samples a codec's filters may delay the signal by
};

// clang-format off
const RoundTrip kRoundTrips[] = {
    {"A-law", WAV, Tag::Alaw, 2, 8000, 0, 35, 0},
    {"u-law", WAV, Tag::Mulaw, 1, 8000, 0, 35, 0},
    {"u-law", RAW, ULAW, 1, 8000, 0, 35, 0},
    {"IMA ADPCM", WAV, Tag::ImaAdpcm, 2, 22050, 0, 15, 0},
    {"IMA ADPCM", FileMMIO::kTypeAiff, IMA_ADPCM, 1, 8000, 0, 15, 0},
    {"MS ADPCM", WAV, Tag::MsAdpcm, 2, 11025, 0, 18, 0},
    {"GSM 6.10", WAV, Tag::Gsm610, 1, 8000, 0, 5, 0},
    {"VOX", VOX, 0, 1, 8000, 0, 15, 0},
    {"G.72x", G726, 0, 1, 8000, 2, 18, 0},
    {"G.72x", G726, 0, 1, 8000, 5, 30, 0},
    {"G.72x", G721, 0, 1, 8000, 4, 28, 0},
    {"G.72x", G723, 0, 1, 8000, 3, 24, 0},
    {"MPEG Layer II", MP2, 0, 1, 32000, 0, 20, 1200},
};
// clang-format on

std::string Name(const RoundTrip& c) {
    return std::string(c.codec) + " in type " + std::to_string(c.type) + " tag " +
           std::to_string(c.tag) + " bits " + std::to_string(c.bits);
}

EngineSettings SettingsOf(const RoundTrip& c) {
    EngineSettings s;
    s.rawCompression = c.tag;
    s.rawRate = s.voxRate = s.g726Rate = s.g721Rate = s.g723Rate = int32_t(c.rate);
    s.rawChannels = c.channels;
    s.g726Bits = s.g723Bits = c.bits;
    s.mp2Rate = int32_t(c.rate);
    s.mp2Mode = c.channels == 1 ? 1 : 2;
    s.mp2Bitrate = 96;
    return s;
}

// Writes `signal` as the engine's callers do; the result of the close, or of what failed.
int16_t Write(const std::filesystem::path& file, const RoundTrip& c,
              const std::vector<int16_t>& signal) {
    mmsystem::WaveFormatRecord record;
    record.format = mmsystem::MakePcmFormat(c.rate, c.channels, 16);
    record.format.formatTag = c.tag;
    return EngineWrite(file, c.type, SettingsOf(c), signal, c.type == WAV ? &record : nullptr);
}

std::vector<int16_t> Read(const std::filesystem::path& file, const RoundTrip& c) {
    FileMMIO engine;
    engine.SetSettings(SettingsOf(c));
    return EngineRead(file, c.type, engine);
}

// The best ratio of `decoded` to the signal over the delays a codec may have.
double BestSnr(const std::vector<int16_t>& signal, const std::vector<int16_t>& decoded,
               int maxDelay, int channels) {
    double best = -1e9;
    for (int delay = 0; delay <= maxDelay; ++delay) {
        const size_t skip = size_t(delay) * size_t(channels);
        if (decoded.size() < skip + signal.size() / 2) break;
        const size_t n = std::min(signal.size(), decoded.size() - skip);
        const std::vector<int16_t> reference(signal.begin(), signal.begin() + ptrdiff_t(n));
        const std::vector<int16_t> shifted(decoded.begin() + ptrdiff_t(skip),
                                           decoded.begin() + ptrdiff_t(skip + n));
        best = std::max(best, SnrDb(reference, shifted));
    }
    return best;
}

TEST(FileCodec, InstalledCodecsClaimEachKindAndTagOnce) {
    // Codecs install themselves in no fixed order: a second claim would make the choice of
    // codec depend on it.
    std::set<FileKind> kinds;
    std::set<uint16_t> tags;
    for (const CodecRow& row : InstalledCodecs()) {
        ASSERT_NE(row.make, nullptr) << row.name;
        for (const FileKind kind : row.kinds)
            EXPECT_TRUE(kinds.insert(kind).second) << row.name << " kind " << int(kind);
        for (const CodecTag& tag : row.tags)
            EXPECT_TRUE(tags.insert(tag.tag).second) << row.name << " tag " << tag.tag;
    }
    EXPECT_FALSE(InstalledCodecs().empty());
}

TEST(FileCodec, EveryCodecThatWritesHasARoundTrip) {
    for (const CodecRow& row : InstalledCodecs()) {
        const bool tried = std::ranges::any_of(
            kRoundTrips, [&](const RoundTrip& c) { return std::string(c.codec) == row.name; });
        EXPECT_EQ(tried, row.encodes) << row.name;
    }
}

TEST(FileCodec, EachCodecGivesBackTheSignalWrittenThroughTheEngine) {
    TempDir dir;
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(Name(c));
        const std::vector<int16_t> signal = TestSignal(int(c.rate), c.channels);
        ASSERT_EQ(Write(dir / "coded", c, signal), 0);
        // Coded, not left to the compression manager as PCM.
        EXPECT_LT(std::filesystem::file_size(dir / "coded"), signal.size() * 2 * 3 / 4);
        const std::vector<int16_t> decoded = Read(dir / "coded", c);
        // Block coders add silence to complete the last block; nothing is lost.
        ASSERT_GE(decoded.size() + size_t(c.maxDelay) * c.channels, signal.size());
        EXPECT_GE(BestSnr(signal, decoded, c.maxDelay, c.channels), c.snr);
    }
}

TEST(FileCodec, FormatsNoCodecWritesAreRefusedAsTheCompressionManagerRefusesThem) {
    EXPECT_EQ(CodecFor(FileKind::Wave, kUnknownTag), nullptr);
    EXPECT_EQ(CodecTagOf(kUnknownTag), nullptr);
    TempDir dir;
    // clang-format off
    const struct { const char* name; uint16_t tag; int16_t expected; } cases[] = {
        {"an unknown tag", kUnknownTag, ACMDRIVER},
        {"MACE, decoded only", Tag::Mace3, ACMDRIVER},
        {"G.723.1, decoded only", Tag::Msg723, ACMDRIVER},
        {"GSM of two channels", Tag::Gsm610, FORMATNOTSUPPORT},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RoundTrip wave{"", WAV, c.tag, 2, 8000, 0, 0, 0};
        EXPECT_EQ(Write(dir / "refused.wav", wave, TestSignal(800, 2)), c.expected);
    }
    // A file of the unknown tag is not opened either.
    WaveFormat format;
    format.tag = kUnknownTag;
    WriteWave(dir / "unknown.wav", format, RandomBytes(4000));
    FileMMIO engine;
    EXPECT_EQ(engine.Open((dir / "unknown.wav").string(), WAV, READ), ACMDRIVER);
    EXPECT_EQ(engine.Close(), 0);
}

}  // namespace
