// Microsoft ADPCM in WAVE blocks, with the seven standard predictors.
#include "audiofile/codecs/CMsAdpcm.h"
#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

void PutLe16(uint8_t* p, int value) {
    // Low byte first, whatever the machine's byte order; a negative value keeps its two's
    // complement form, so -256 is stored as 00 FF.
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

// The record of the blocks `codec` codes: their samples and the predictor pairs they use.
void DescribeCodec(mmsystem::WaveFormatRecord& record, const CMsAdpcm& codec) {
    // The 32 bytes are 2 for the samples in a block, 2 for the number of predictors and 7 pairs of
    // 4 bytes.
    record.format.extraSize = 32;
    DescribeBlocks(record, uint32_t(codec.blockBytes()), uint32_t(codec.samplesPerBlock()));
    PutLe16(record.extension + 2, CMsAdpcm::kPredictors);
    for (int i = 0; i < CMsAdpcm::kPredictors; ++i) {
        // Pair i starts at byte 4 + 4 * i, with its second coefficient 2 bytes later. The last
        // pair, i = 6, occupies bytes 28 to 31 and exactly fills the extension.
        PutLe16(record.extension + 4 + 4 * i, CMsAdpcm::kCoefficient1[i]);
        PutLe16(record.extension + 6 + 4 * i, CMsAdpcm::kCoefficient2[i]);
    }
}

bool MsAdpcmBlocks(mmsystem::WaveFormatRecord& record, uint32_t blockRate) {
    mmsystem::WaveFormatEx& f = record.format;
    CMsAdpcm codec;
    // A refused rate or channel count leaves the record as it was, since only the local codec has
    // been touched.
    if (!codec.Configure(blockRate, f.channels)) return false;
    f.formatTag = mmsystem::FormatTag::MsAdpcm;
    DescribeCodec(record, codec);
    // The average the tables of the format give stereo at 8000 Hz.
    if (f.samplesPerSec == 8000 && f.channels == 2) f.avgBytesPerSec = 8152;
    return true;
}

class FileCodecMsAdpcm final : public FileCodecOf<CMsAdpcm> {
public:
    bool OpenDecoder(const mmsystem::WaveFormatRecord& record, const CodecSetup&) override {
        const mmsystem::WaveFormatEx& f = record.format;
        // The file's own block size is handed over so that blocks are split where its writer ended
        // them; the encoder leaves the size to the codec.
        return codec_.Configure(f.samplesPerSec, f.channels, f.blockAlign);
    }
    bool OpenEncoder(mmsystem::WaveFormatRecord& record, const CodecSetup&) override {
        const mmsystem::WaveFormatEx& f = record.format;
        if (!codec_.Configure(f.samplesPerSec, f.channels)) return false;
        // The description is taken from the same codec that will write the blocks, so the record
        // and the data agree on block size and predictors.
        DescribeCodec(record, codec_);
        return true;
    }
    CodecUnit Unit() const override {
        // A unit is one whole block, covering all its channels on both the coded and the PCM side.
        return {uint32_t(codec_.blockBytes()), uint32_t(codec_.pcmBytesPerBlock())};
    }
};

constexpr CodecTag kTags[] = {{.tag = mmsystem::FormatTag::MsAdpcm,
                               .name = "MS ADPCM 4:1",
                               .details = " %d Hz; 4bit; %s; ",
                               .managerChannels = CMsAdpcm::kMaxChannels,
                               .blocks = MsAdpcmBlocks,
                               .rawType = MS_ADPCM,
                               .rawAnyRate = false,
                               .aiffId = "adpm",
                               .aiffWritten = "adpm",
                               .aiffName = "4:1 MS ADPCM"}};

[[maybe_unused]] const bool kInstalled =
    InstallCodec({.name = "MS ADPCM", .tags = kTags, .make = NewCodec<FileCodecMsAdpcm>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
