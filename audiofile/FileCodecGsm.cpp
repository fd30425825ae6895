// GSM 06.10 in 65-byte WAVE blocks of 320 mono samples.
#include "audiofile/codecs/CGsm.h"
#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// The blocks are the same at every rate; a record of more channels is taken as mono.
bool GsmBlocks(mmsystem::WaveFormatRecord& record, uint32_t) {
    mmsystem::WaveFormatEx& f = record.format;
    f.formatTag = mmsystem::FormatTag::Gsm610;
    f.channels = 1;
    f.extraSize = 2;
    DescribeBlocks(record, CGsm::kBlockBytes, CGsm::kBlockSamples);
    // Cleared after DescribeBlocks, so that the record ends up with no sample width: the 65 bytes
    // describe a block, not single samples.
    f.bitsPerSample = 0;
    return true;
}

class FileCodecGsm final : public FileCodecOf<CGsm> {
public:
    // Nothing in the record changes how blocks are decoded, so there is nothing to set up or
    // refuse.
    bool OpenDecoder(const mmsystem::WaveFormatRecord&, const CodecSetup&) override { return true; }
    bool OpenEncoder(mmsystem::WaveFormatRecord& record, const CodecSetup&) override {
        // The channel test has to come first: GsmBlocks would turn a stereo record into a mono one
        // and return true, whereas here stereo is refused with the record untouched.
        return record.format.channels == 1 && GsmBlocks(record, record.format.samplesPerSec);
    }
    // One block of 65 coded bytes gives 320 samples of 2 bytes, which is 640 PCM bytes.
    CodecUnit Unit() const override { return {CGsm::kBlockBytes, CGsm::kBlockSamples * 2}; }
};

constexpr CodecTag kTags[] = {{.tag = mmsystem::FormatTag::Gsm610,
                               .name = "MS GSM 6.10",
                               .details = " %d Hz; Mono",
                               .managerChannels = 1,
                               .blocks = GsmBlocks,
                               .formatText = "MS GSM 6.10  %d Hz; Mono",
                               .rawType = GSM,
                               .aiffId = "gsm ",
                               .aiffWritten = "GSM ",
                               .aiffName = "GSM"}};

[[maybe_unused]] const bool kInstalled =
    InstallCodec({.name = "GSM 6.10", .tags = kTags, .make = NewCodec<FileCodecGsm>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
