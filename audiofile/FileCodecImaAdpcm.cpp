// IMA ADPCM: WAVE blocks, or Apple's packets in AIFF-C files.
#include "audiofile/codecs/CImaAdpcm.h"
#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// The WAVE blocks the codec writes at `blockRate`, with each channel's average as the tables
// of the format give it.
bool ImaBlocks(mmsystem::WaveFormatRecord& record, uint32_t blockRate) {
    mmsystem::WaveFormatEx& f = record.format;
    // A local codec works out the block layout; if it refuses the rate or channel count, the
    // record has not been changed yet.
    CImaAdpcm codec;
    if (!codec.Configure(CImaAdpcm::kWaveBlocks, int(blockRate), f.channels, 4, 0, 0))
        return false;
    const uint32_t samples = uint32_t(codec.samplesPerBlock());
    // The size of the block depends on `blockRate`, but the average below uses the record's own
    // rate, so the two rates may differ.
    const uint32_t channelBlock = uint32_t(codec.inBytesPerUnit()) / f.channels;
    f.formatTag = mmsystem::FormatTag::ImaAdpcm;
    f.extraSize = 2;
    DescribeBlocks(record, uint32_t(codec.inBytesPerUnit()), samples);
    // The division is rounded down for one channel and only then multiplied. With 256 bytes and
    // 505 samples a channel at 22050 Hz, one channel gives 11177 and stereo 22354; dividing the
    // whole block at once would give 22355. The 64-bit product keeps high rates from wrapping.
    f.avgBytesPerSec =
        uint32_t(uint64_t(f.samplesPerSec) * channelBlock / samples) * uint32_t(f.channels);
    return true;
}

class FileCodecImaAdpcm final : public FileCodecOf<CImaAdpcm> {
public:
    bool OpenDecoder(const mmsystem::WaveFormatRecord& record, const CodecSetup& setup) override {
        const mmsystem::WaveFormatEx& f = record.format;
        // AIFF-C holds Apple's packets; the record describes the WAVE equivalent.
        return setup.applePackets ? ConfigurePackets(f) : ConfigureBlocks(record, f.bitsPerSample);
    }
    bool OpenEncoder(mmsystem::WaveFormatRecord& record, const CodecSetup& setup) override {
        mmsystem::WaveFormatEx& f = record.format;
        // The codec is first set to WAVE blocks even for Apple's packets, because the record is
        // filled from its sizes. Switching to packets must come last, since it replaces those
        // sizes.
        if (!codec_.Configure(CImaAdpcm::kWaveBlocks, int(f.samplesPerSec), f.channels, 4, 0, 0))
            return false;
        f.extraSize = 2;
        DescribeBlocks(record, uint32_t(codec_.inBytesPerUnit()),
                       uint32_t(codec_.samplesPerBlock()));
        // The record written keeps the WAVE blocks' description whatever the framing.
        return !setup.applePackets || ConfigurePackets(f);
    }
    // The compression manager takes a record without bits per sample as 4-bit.
    bool OpenConverter(const mmsystem::WaveFormatRecord& record) override {
        // Only a zero is replaced; another width goes to Configure as it stands. OpenDecoder makes
        // no such substitution.
        const uint16_t bits = record.format.bitsPerSample;
        return ConfigureBlocks(record, bits == 0 ? 4 : bits);
    }
    CodecUnit Unit() const override {
        // The sizes follow the latest Configure, so with Apple's packets the unit is a packet
        // although the record describes a WAVE block.
        return {uint32_t(codec_.inBytesPerUnit()), uint32_t(codec_.outBytesPerUnit())};
    }

private:
    bool ConfigureBlocks(const mmsystem::WaveFormatRecord& record, int bits) {
        const mmsystem::WaveFormatEx& f = record.format;
        // Existing data dictates its own layout, so the block size and sample count come from the
        // record, where the encoder passes zeros and uses the sizes the codec reports.
        return codec_.Configure(CImaAdpcm::kWaveBlocks, int(f.samplesPerSec), f.channels, bits,
                                f.blockAlign, SamplesPerBlockOf(record));
    }
    bool ConfigurePackets(const mmsystem::WaveFormatEx& f) {
        return codec_.Configure(CImaAdpcm::kIma4Packets, int(f.samplesPerSec), f.channels, 4, 0, 0);
    }
};

constexpr CodecTag kTags[] = {{.tag = mmsystem::FormatTag::ImaAdpcm,
                               .name = "IMA ADPCM 4:1",
                               .details = " %d Hz; 4bit; %s; ",
                               .managerChannels = CImaAdpcm::kMaxChannels,
                               .blocks = ImaBlocks,
                               .formatText = "IMA ADPCM 4:1  %d Hz; %s; ",
                               .rawType = IMA_ADPCM,
                               .aiffId = "ima4",
                               .aiffWritten = "ima4",
                               .aiffName = "IMA 4:1",
                               .aiffFrameBytes = CImaAdpcm::kPacketBytes}};

[[maybe_unused]] const bool kInstalled =
    InstallCodec({.name = "IMA ADPCM", .tags = kTags, .make = NewCodec<FileCodecImaAdpcm>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
