// Microsoft ADPCM in WAVE blocks, with the seven standard predictors.
#include "audiofile/codecs/CMsAdpcm.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// The standard Microsoft ADPCM predictor pairs, as the record written lists them.
constexpr int16_t kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                         {240, 0}, {460, -208}, {392, -232}};

void PutLe16(uint8_t* p, int value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

class MsAdpcmCodec final : public FileCodecOf<CMsAdpcm> {
public:
    bool OpenDecoder(const mmsystem::WaveFormatRecord& record, const CodecSetup&) override {
        const mmsystem::WaveFormatEx& f = record.format;
        return codec_.Configure(f.samplesPerSec, f.channels, f.blockAlign);
    }
    bool OpenEncoder(mmsystem::WaveFormatRecord& record, const CodecSetup&) override {
        mmsystem::WaveFormatEx& f = record.format;
        if (!codec_.Configure(f.samplesPerSec, f.channels)) return false;
        f.extraSize = 32;
        DescribeBlocks(record, uint32_t(codec_.blockBytes()), uint32_t(codec_.samplesPerBlock()));
        PutLe16(record.extension + 2, 7);
        for (int i = 0; i < 7; ++i) {
            PutLe16(record.extension + 4 + 4 * i, kCoefficients[i][0]);
            PutLe16(record.extension + 6 + 4 * i, kCoefficients[i][1]);
        }
        return true;
    }
    CodecUnit Unit() const override {
        return {uint32_t(codec_.blockBytes()), uint32_t(codec_.pcmBytesPerBlock())};
    }
};

constexpr CodecTag kTags[] = {{mmsystem::FormatTag::MsAdpcm, "MS ADPCM 4:1", " %d Hz; 4bit; %s; "}};

[[maybe_unused]] const bool kInstalled =
    InstallCodec({.name = "MS ADPCM", .tags = kTags, .make = NewCodec<MsAdpcmCodec>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
