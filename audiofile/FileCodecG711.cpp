// G.711 A-law and u-law: one code byte for each 16-bit sample.
#include "audiofile/codecs/CAlaw.h"
#include "audiofile/codecs/CUlaw.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

template <typename Codec>
class FileCodecG711 final : public FileCodecOf<Codec> {
public:
    bool OpenDecoder(const mmsystem::WaveFormatRecord& record, const CodecSetup&) override {
        channels_ = record.format.channels;
        return true;
    }
    bool OpenEncoder(mmsystem::WaveFormatRecord& record, const CodecSetup&) override {
        mmsystem::WaveFormatEx& f = record.format;
        f.bitsPerSample = 8;
        f.blockAlign = f.channels;
        f.avgBytesPerSec = f.samplesPerSec * f.channels;
        f.extraSize = 0;
        channels_ = f.channels;
        return true;
    }
    CodecUnit Unit() const override { return {channels_, 2 * channels_}; }

private:
    uint32_t channels_ = 0;
};

constexpr CodecTag kAlawTags[] = {{.tag = mmsystem::FormatTag::Alaw,
                                   .name = "CCUIT A-law 2:1",
                                   .details = " %d Hz; %s; ",
                                   .managerChannels = 2,
                                   .formatText = "A-law 2:1  %d Hz; %s; "}};
constexpr CodecTag kMulawTags[] = {{.tag = mmsystem::FormatTag::Mulaw,
                                    .name = "CCUIT u-law 2:1",
                                    .details = " %d Hz; %s; ",
                                    .managerChannels = 2,
                                    .formatText = "u-law 2:1  %d Hz; %s; "}};

[[maybe_unused]] const bool kInstalled =
    InstallCodec({.name = "A-law", .tags = kAlawTags, .make = NewCodec<FileCodecG711<CAlaw>>}) &&
    InstallCodec({.name = "u-law", .tags = kMulawTags, .make = NewCodec<FileCodecG711<CUlaw>>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
