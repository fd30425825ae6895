// GSM 06.10 in 65-byte WAVE blocks of 320 mono samples.
#include "audiofile/codecs/CGsm.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

class GsmCodec final : public FileCodecOf<CGsm> {
public:
    bool OpenDecoder(const mmsystem::WaveFormatRecord&, const CodecSetup&) override { return true; }
    bool OpenEncoder(mmsystem::WaveFormatRecord& record, const CodecSetup&) override {
        if (record.format.channels != 1) return false;
        record.format.extraSize = 2;
        DescribeBlocks(record, CGsm::kBlockBytes, CGsm::kBlockSamples);
        record.format.bitsPerSample = 0;
        return true;
    }
    CodecUnit Unit() const override { return {CGsm::kBlockBytes, CGsm::kBlockSamples * 2}; }
};

constexpr CodecTag kTags[] = {{mmsystem::FormatTag::Gsm610, "MS GSM 6.10", " %d Hz; Mono"}};

[[maybe_unused]] const bool kInstalled =
    InstallCodec({.name = "GSM 6.10", .tags = kTags, .make = NewCodec<GsmCodec>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
