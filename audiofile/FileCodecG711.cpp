// G.711 A-law and u-law: one code byte for each 16-bit sample.
#include "audiofile/codecs/CAlaw.h"
#include "audiofile/codecs/CUlaw.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// One code byte for each sample of each channel, at every rate.
bool G711Blocks(mmsystem::WaveFormatRecord& record, uint32_t) {
    mmsystem::WaveFormatEx& f = record.format;
    f.bitsPerSample = 8;
    f.blockAlign = f.channels;
    f.avgBytesPerSec = f.samplesPerSec * f.channels;
    f.extraSize = 0;
    return true;
}

template <typename Codec>
class FileCodecG711 final : public FileCodecOf<Codec> {
public:
    bool OpenDecoder(const mmsystem::WaveFormatRecord& record, const CodecSetup&) override {
        channels_ = record.format.channels;
        return true;
    }
    bool OpenEncoder(mmsystem::WaveFormatRecord& record, const CodecSetup&) override {
        channels_ = record.format.channels;
        return G711Blocks(record, record.format.samplesPerSec);
    }
    CodecUnit Unit() const override { return {channels_, 2 * channels_}; }

private:
    uint32_t channels_ = 0;
};

// A law's tag: the words, the AIFF-C identifier it is read and written by and the name written.
constexpr CodecTag G711Tag(uint16_t tag, const char* name, const char* formatText,
                           const char* aiffId, const char* aiffName) {
    return {.tag = tag,
            .name = name,
            .details = " %d Hz; %s; ",
            .plainRecord = true,
            .managerChannels = 2,
            .blocks = G711Blocks,
            .formatText = formatText,
            .aiffId = aiffId,
            .aiffWritten = aiffId,
            .aiffName = aiffName,
            .aiffFrameBytes = 1};
}

constexpr CodecTag kAlawTags[] = {G711Tag(mmsystem::FormatTag::Alaw, "CCUIT A-law 2:1",
                                          "A-law 2:1  %d Hz; %s; ", "alaw", "ALaw 2:1 ")};
constexpr CodecTag kMulawTags[] = {G711Tag(mmsystem::FormatTag::Mulaw, "CCUIT u-law 2:1",
                                           "u-law 2:1  %d Hz; %s; ", "ulaw", "\xB5Law 2:1 ")};

[[maybe_unused]] const bool kInstalled =
    InstallCodec({.name = "A-law", .tags = kAlawTags, .make = NewCodec<FileCodecG711<CAlaw>>}) &&
    InstallCodec({.name = "u-law", .tags = kMulawTags, .make = NewCodec<FileCodecG711<CUlaw>>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
