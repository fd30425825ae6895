/*
 * Checks format conversion and the codec registry through what a caller sees: results, byte counts
 * and texts. PCM comes first, with record checks, conversions, refusals and descriptions.
 * Compressed tags follow, and they need a registered codec, which ByteCodec and ByteCodecDriver
 * supply in a form simple enough to work out by hand. The registry outlives a single test, so the
 * tests that register a codec remove it again at their end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/mmsystem/Acm.h"

using namespace mmsystem;
using namespace mmsystem::acm;

namespace {

// Takes the derived fields as given, where MakePcmFormat computes them, so a record can be made to
// contradict itself. extraSize stays 0.
WaveFormatEx Record(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t average,
                    uint16_t align, uint16_t bits) {
    WaveFormatEx f;
    f.formatTag = tag;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.avgBytesPerSec = average;
    f.blockAlign = align;
    f.bitsPerSample = bits;
    return f;
}

// A codec of the kind the format engine registers: 8-bit A-law-like bytes, one per sample,
// decoded here by shifting them into 16-bit PCM.
class ByteCodec final : public StreamConverter {
public:
    explicit ByteCodec(bool decode, bool overclaim = false)
        : decode_(decode), overclaim_(overclaim) {}
    // One compressed byte corresponds to one 16-bit sample, so decoding doubles the byte count and
    // encoding halves it.
    uint32_t DestinationSize(uint32_t n) const override { return decode_ ? n * 2 : n / 2; }
    uint32_t SourceSize(uint32_t n) const override { return decode_ ? n / 2 : n * 2; }
    bool Convert(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t capacity, uint32_t& used,
                 uint32_t& produced) override {
        used = produced = 0;
        // The encoder exists to be opened; it converts nothing and reports zero counts.
        if (!decode_) return false;
        // Stops at whichever runs out first, the source or the room at two bytes a sample. An odd
        // last byte of room stays unused.
        const uint32_t count = std::min(n, capacity / 2);
        for (uint32_t i = 0; i < count; ++i) {
            // The byte is taken as signed: 0xFF is -1 and becomes -256, stored as 00 FF. The copy
            // goes through memcpy because dst need not be aligned for 16-bit access.
            const int16_t sample = int16_t(int8_t(src[i]) * 256);
            std::memcpy(dst + 2 * i, &sample, 2);
        }
        // With overclaim set, 2 source bytes are reported as 3, a count that Stream must not pass
        // on.
        used = overclaim_ ? n + 1 : count;
        produced = count * 2;
        return true;
    }

private:
    bool decode_;
    bool overclaim_;
};

// The flag is captured by value because the factory runs after this function has returned.
CodecDriver ByteCodecDriver(uint16_t tag, bool overclaim = false) {
    CodecDriver driver;
    driver.formatTag = tag;
    driver.decoder = [overclaim](const WaveFormatRecord& from,
                                 const WaveFormatRecord& to) -> std::unique_ptr<StreamConverter> {
        // A null converter turns the pair of formats down; this codec yields 16-bit samples with
        // the channel count of the source.
        if (to.format.bitsPerSample != 16 || to.format.channels != from.format.channels)
            return nullptr;
        return std::make_unique<ByteCodec>(true, overclaim);
    };
    driver.encoder = [](const WaveFormatRecord&, const WaveFormatRecord&) {
        return std::make_unique<ByteCodec>(false);
    };
    return driver;
}

}  // namespace

TEST(Acm, PcmRecordsAreCheckedForConsistency) {
    struct Case {
        const char* name;
        WaveFormatEx format;
        bool valid;
    } cases[] = {
        {"16-bit stereo", Record(1, 2, 44100, 176400, 4, 16), true},
        {"8-bit mono", Record(1, 1, 8000, 8000, 1, 8), true},
        {"24-bit mono", Record(1, 1, 48000, 144000, 3, 24), true},
        {"32-bit stereo", Record(1, 2, 96000, 768000, 8, 32), true},
        {"no channels", Record(1, 0, 44100, 0, 0, 16), false},
        {"no rate", Record(1, 2, 0, 0, 4, 16), false},
        {"12 bits", Record(1, 1, 8000, 12000, 2, 12), false},
        {"no bits", Record(1, 1, 8000, 0, 0, 0), false},
        {"block align disagrees", Record(1, 2, 44100, 176400, 2, 16), false},
        {"zero block align", Record(1, 2, 44100, 0, 0, 16), false},
        {"average disagrees", Record(1, 2, 44100, 88200, 4, 16), false},
        {"average overflows", Record(1, 65535, 4000000000u, 0, 0xFFFE, 16), false},
        {"not PCM", Record(3, 2, 44100, 352800, 8, 32), false},
    };
    // In "average overflows", 65535 * 16 / 8 is 0x1FFFE, whose low 16 bits are the stored 0xFFFE,
    // so a block align compared in 16 bits would agree. "12 bits" has a rate and average that fit
    // together and fails on the sample size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsValidPcmFormat(c.format), c.valid);
        // A malformed record opens no stream and gets no description.
        const WaveFormatEx pcm16 = MakePcmFormat(c.format.samplesPerSec, 2, 16);
        Stream stream;
        // The destination takes its rate from the case, because PCM streams do not change the
        // rate.
        EXPECT_EQ(stream.Open(RecordOf(c.format), RecordOf(pcm16)), c.valid);
        std::string text;
        // 16 is the size FormatRecordSize gives for a PCM record.
        EXPECT_EQ(FormatDetails(FindDriver(1), RecordOf(c.format), 16, text), c.valid);
    }
}

TEST(Acm, PcmStreamsConvertSampleSizeAndChannels) {
    // Two frames. Their means are -1000, stored as 18 FC, and -0.5, which must round down to -1,
    // or FF FF. In 8 bits 1000 keeps the top byte 3 and gives 3 + 128 = 0x83, while -3000 keeps
    // -12 and gives 116 = 0x74.
    const int16_t stereo[] = {1000, -3000, 32767, -32768};
    const WaveFormatRecord from = RecordOf(MakePcmFormat(22050, 2, 16));

    struct Case {
        const char* name;
        WaveFormatEx to;
        std::vector<uint8_t> expected;
    } cases[] = {
        // Mono is the mean of the pair.
        {"to mono", MakePcmFormat(22050, 1, 16), {0x18, 0xFC, 0xFF, 0xFF}},
        // 8-bit keeps the top byte, offset by 128.
        {"to 8 bits", MakePcmFormat(22050, 2, 8), {0x83, 0x74, 0xFF, 0x00}},
        // 24-bit puts the 16 bits on top.
        {"to 24 bits",
         MakePcmFormat(22050, 2, 24),
         {0x00, 0xE8, 0x03, 0x00, 0x48, 0xF4, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        ASSERT_TRUE(stream.Open(from, RecordOf(c.to)));
        EXPECT_EQ(stream.Driver(), 1u);
        // The size queries must agree with the conversion in both directions: 8 source bytes
        // correspond to 4, 4 and 12 bytes in the three cases.
        EXPECT_EQ(stream.DestinationSize(8), c.expected.size());
        EXPECT_EQ(stream.SourceSize(uint32_t(c.expected.size())), 8u);
        std::vector<uint8_t> out(64);
        uint32_t used = 0, produced = 0;
        // 9 bytes offered: only whole frames are taken.
        std::vector<uint8_t> in(9);
        std::memcpy(in.data(), stereo, 8);
        ASSERT_TRUE(stream.Convert(in.data(), 9, out.data(), uint32_t(out.size()), used, produced));
        // A source frame is 2 * 16 / 8 = 4 bytes, so 9 bytes hold two frames and leave one byte
        // over.
        EXPECT_EQ(used, 8u);
        out.resize(produced);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(Acm, PcmStreamsKeepTheRateAndTheChannelLayout) {
    const WaveFormatRecord stereo = RecordOf(MakePcmFormat(44100, 2, 16));
    // A new rate and a mix of six channels down to two are refused, while a change of sample size
    // with six channels is accepted.
    EXPECT_FALSE(Stream::CanConvert(stereo, RecordOf(MakePcmFormat(22050, 2, 16))));
    EXPECT_FALSE(Stream::CanConvert(RecordOf(MakePcmFormat(44100, 6, 16)), stereo));
    EXPECT_TRUE(Stream::CanConvert(RecordOf(MakePcmFormat(44100, 6, 24)),
                                   RecordOf(MakePcmFormat(44100, 6, 16))));
    Stream closed;
    // Both counts start at 1, so the zero sum at the end proves that a refused call clears them.
    uint32_t used = 1, produced = 1;
    uint8_t byte = 0;
    EXPECT_FALSE(closed.Convert(&byte, 1, &byte, 1, used, produced));
    EXPECT_EQ(closed.DestinationSize(100), 0u);
    EXPECT_EQ(used + produced, 0u);
}

TEST(Acm, PcmNamesAndDescriptions) {
    struct Case {
        WaveFormatEx format;
        const char* details;
    } cases[] = {
        {MakePcmFormat(44100, 2, 16), "44.100 kHz, 16 Bit, Stereo"},
        {MakePcmFormat(8000, 1, 8), "8.000 kHz, 8 Bit, Mono"},
        {MakePcmFormat(22050, 6, 24), "22.050 kHz, 24 Bit, 6 Channels"},
    };
    std::string name;
    ASSERT_TRUE(FormatTagName(FindDriver(FormatTag::Pcm), FormatTag::Pcm, name));
    EXPECT_EQ(name, "PCM");
    // The rate appears in kHz with three decimals. One and two channels are named by a word, six
    // by their number.
    for (const Case& c : cases) {
        std::string text;
        EXPECT_TRUE(FormatDetails(FindDriver(1), RecordOf(c.format), 16, text));
        EXPECT_EQ(text, c.details);
    }
    WaveFormatEx pcm;
    ASSERT_TRUE(SuggestPcmFormat(RecordOf(MakePcmFormat(8000, 1, 8)), pcm));
    // A PCM source keeps its sample size in the suggestion, 8 bits here; the compressed record in
    // the next test gets 16.
    EXPECT_EQ(pcm.bitsPerSample, 8);
}

TEST(Acm, CompressedTagsGoToTheRegisteredCodec) {
    const WaveFormatEx adpcm = Record(FormatTag::MsAdpcm, 1, 22050, 11155, 512, 4);
    WaveFormatRecord record = RecordOf(adpcm);
    // Makes the full record 18 + 32 = 50 bytes, the size passed to FormatDetails below. 49 is one
    // byte short of it, and 181 is one more than sizeof(WaveFormatRecord).
    record.format.extraSize = 32;
    const WaveFormatRecord pcm = RecordOf(MakePcmFormat(22050, 1, 16));

    // Nothing registered: no driver, no name, no stream, no suggestion.
    UnregisterCodec(FormatTag::MsAdpcm);
    std::string text;
    WaveFormatEx suggested;
    // Id 0 means that no driver handles the tag.
    EXPECT_EQ(FindDriver(FormatTag::MsAdpcm), 0u);
    EXPECT_FALSE(FormatTagName(0, FormatTag::MsAdpcm, text));
    EXPECT_FALSE(FormatDetails(0, record, 50, text));
    EXPECT_FALSE(Stream::CanConvert(record, pcm));
    EXPECT_FALSE(SuggestPcmFormat(record, suggested));

    ASSERT_TRUE(RegisterCodec(ByteCodecDriver(FormatTag::MsAdpcm)));
    const DriverId driver = FindDriver(FormatTag::MsAdpcm);
    EXPECT_NE(driver, 0u);
    ASSERT_TRUE(FormatTagName(driver, FormatTag::MsAdpcm, text));
    EXPECT_EQ(text, "Microsoft ADPCM");
    ASSERT_TRUE(FormatDetails(driver, record, 50, text));
    EXPECT_EQ(text, "22.050 kHz, 4 Bit, Mono");
    EXPECT_FALSE(FormatDetails(driver, record, 49, text));   // extension cut off
    EXPECT_FALSE(FormatDetails(driver, record, 181, text));  // larger than any record
    ASSERT_TRUE(SuggestPcmFormat(record, suggested));
    // The record is packed and has no padding, so memcmp compares just the fields, extraSize = 0
    // included.
    EXPECT_EQ(std::memcmp(&suggested, &pcm.format, sizeof suggested), 0);

    Stream decode;
    ASSERT_TRUE(decode.Open(record, pcm));
    EXPECT_EQ(decode.Driver(), driver);
    EXPECT_EQ(decode.DestinationSize(10), 20u);
    const uint8_t in[] = {1, 0xFF};
    uint8_t out[4];
    uint32_t used, produced;
    // 1 becomes 256 and 0xFF becomes -256, so the low bytes are 0 and the high bytes, out[1] and
    // out[3], hold the input.
    ASSERT_TRUE(decode.Convert(in, 2, out, 4, used, produced));
    EXPECT_EQ(produced, 4u);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[3], 0xFF);
    Stream encode;
    // Just the opening is tested, as ByteCodec fails when asked to encode.
    EXPECT_TRUE(encode.Open(pcm, record));
    // Compressed to compressed, and a malformed PCM side, are refused.
    EXPECT_FALSE(Stream::CanConvert(record, record));
    // Mono 16-bit PCM at 22050 Hz needs an average of 44100, so the 0 makes this record malformed.
    EXPECT_FALSE(Stream::CanConvert(record, RecordOf(Record(1, 1, 22050, 0, 2, 16))));
    // A codec left in place would change what later tests in the same process find.
    UnregisterCodec(FormatTag::MsAdpcm);
}

TEST(Acm, ACodecCannotClaimMoreThanItWasGiven) {
    ASSERT_TRUE(RegisterCodec(ByteCodecDriver(FormatTag::Alaw, /*overclaim=*/true)));
    Stream stream;
    ASSERT_TRUE(stream.Open(RecordOf(Record(FormatTag::Alaw, 1, 8000, 8000, 1, 8)),
                            RecordOf(MakePcmFormat(8000, 1, 16))));
    const uint8_t in[] = {1, 2};
    uint8_t out[4];
    uint32_t used, produced;
    // ByteCodec itself returns true with 3 of 2 bytes used and 4 produced, so the refusal and the
    // cleared counts must come from Stream.
    EXPECT_FALSE(stream.Convert(in, 2, out, 4, used, produced));
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(produced, 0u);
    UnregisterCodec(FormatTag::Alaw);
    // PCM has its own driver without registration, and a codec may not take over its tag.
    EXPECT_FALSE(RegisterCodec(ByteCodecDriver(FormatTag::Pcm)));
}
