// The compression manager converts each format tag a codec's row offers it with that codec:
// what it decodes of a file is what the engine reads, and what it encodes is what the engine
// writes; a tag no row offers it, it does not serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileCodec.h"
#include "audiofile/FileMMIO.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "audiofile/tests/EngineIO.h"

using namespace HlvAUDIOFILE2Lib;
using namespace codec_test;

namespace {

std::vector<uint8_t> Convert(mmsystem::acm::Stream& stream, const void* bytes, size_t size) {
    std::vector<uint8_t> out(stream.DestinationSize(uint32_t(size)) + 1024);
    uint32_t used = 0;
    uint32_t made = 0;
    EXPECT_TRUE(stream.Convert(static_cast<const uint8_t*>(bytes), uint32_t(size), out.data(),
                               uint32_t(out.size()), used, made));
    out.resize(made);
    return out;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<uint8_t*>(samples.data()));
    return samples;
}

}  // namespace

TEST(CompressionManager, ConvertsTheTagsTheCodecsOfferAsTheEngineCodesThem) {
    TempDir dir;
    // The codecs are offered to the manager as the first engine is made.
    const FileMMIO first;
    int offered = 0;
    for (const CodecRow& row : InstalledCodecs()) {
        for (const CodecTag& tag : row.tags) {
            SCOPED_TRACE(tag.name);
            EXPECT_EQ(mmsystem::acm::FindDriver(tag.tag) != 0, tag.managerChannels > 0);
            if (tag.managerChannels == 0) continue;
            ++offered;
            // A WAVE file of the most channels the manager takes, as the engine writes it.
            const uint16_t channels = tag.managerChannels;
            const std::vector<int16_t> signal = TestSignal(4000, channels);
            mmsystem::WaveFormatRecord asked;
            asked.format = mmsystem::MakePcmFormat(8000, channels, 16);
            asked.format.formatTag = tag.tag;
            const auto file = dir / "coded.wav";
            ASSERT_EQ(EngineWrite(file, WAV, EngineSettings{}, signal, &asked), 0);
            FileMMIO engine;
            const std::vector<int16_t> read = EngineRead(file, WAV, engine);
            const mmsystem::WaveFormatRecord written = engine.FileFormat();
            WaveFormat format;
            std::vector<uint8_t> data;
            ASSERT_TRUE(ReadWave(file, format, data));

            const mmsystem::WaveFormatRecord pcm =
                mmsystem::acm::RecordOf(mmsystem::MakePcmFormat(8000, channels, 16));
            mmsystem::acm::Stream decoder;
            ASSERT_TRUE(decoder.Open(written, pcm));
            ASSERT_FALSE(read.empty());
            EXPECT_EQ(Samples(Convert(decoder, data.data(), data.size())), read);

            mmsystem::acm::Stream encoder;
            ASSERT_TRUE(encoder.Open(pcm, written));
            const std::vector<uint8_t> coded = Convert(encoder, signal.data(), signal.size() * 2);
            ASSERT_FALSE(coded.empty());
            ASSERT_LE(coded.size(), data.size());
            EXPECT_TRUE(std::equal(coded.begin(), coded.end(), data.begin()));

            // One channel more than the codec takes there is refused.
            mmsystem::WaveFormatRecord wider = written;
            wider.format.channels = uint16_t(channels + 1);
            EXPECT_FALSE(decoder.Open(
                wider, mmsystem::acm::RecordOf(mmsystem::MakePcmFormat(8000, channels + 1, 16))));
        }
    }
    EXPECT_GT(offered, 0);
}
