// IMA ADPCM: WAVE blocks, or Apple's packets in AIFF-C files.
#include "audiofile/codecs/CImaAdpcm.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

class ImaAdpcmCodec final : public FileCodecOf<CImaAdpcm> {
public:
    bool OpenDecoder(const mmsystem::WaveFormatRecord& record, const CodecSetup& setup) override {
        const mmsystem::WaveFormatEx& f = record.format;
        // AIFF-C holds Apple's packets; the record describes the WAVE equivalent.
        return setup.applePackets
                   ? ConfigurePackets(f)
                   : codec_.Configure(CImaAdpcm::kWaveBlocks, int(f.samplesPerSec), f.channels,
                                      f.bitsPerSample, f.blockAlign, SamplesPerBlockOf(record));
    }
    bool OpenEncoder(mmsystem::WaveFormatRecord& record, const CodecSetup& setup) override {
        mmsystem::WaveFormatEx& f = record.format;
        if (!codec_.Configure(CImaAdpcm::kWaveBlocks, int(f.samplesPerSec), f.channels, 4, 0, 0))
            return false;
        f.extraSize = 2;
        DescribeBlocks(record, uint32_t(codec_.inBytesPerUnit()),
                       uint32_t(codec_.samplesPerBlock()));
        // The record written keeps the WAVE blocks' description whatever the framing.
        return !setup.applePackets || ConfigurePackets(f);
    }
    CodecUnit Unit() const override {
        return {uint32_t(codec_.inBytesPerUnit()), uint32_t(codec_.outBytesPerUnit())};
    }

private:
    bool ConfigurePackets(const mmsystem::WaveFormatEx& f) {
        return codec_.Configure(CImaAdpcm::kIma4Packets, int(f.samplesPerSec), f.channels, 4, 0, 0);
    }
};

constexpr CodecTag kTags[] = {
    {mmsystem::FormatTag::ImaAdpcm, "IMA ADPCM 4:1", " %d Hz; 4bit; %s; "}};

[[maybe_unused]] const bool kInstalled =
    InstallCodec({.name = "IMA ADPCM", .tags = kTags, .make = NewCodec<ImaAdpcmCodec>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
