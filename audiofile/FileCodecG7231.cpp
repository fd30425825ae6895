// G.723.1 speech frames: headerless files, whose record says PCM, and data of its format tag;
// decoded only, to 8 kHz mono.
#include <algorithm>

#include "audiofile/codecs/CG723_1.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

class FileCodecG7231 final : public FileCodec {
public:
    bool OpenDecoder(const mmsystem::WaveFormatRecord&, const CodecSetup&) override {
        codec_.Reset();
        return true;
    }
    bool OpenEncoder(mmsystem::WaveFormatRecord&, const CodecSetup&) override { return false; }
    // Counted by the size of the last frame read (24 bytes until one is read).
    CodecUnit Unit() const override {
        return {uint32_t(codec_.LastFrameBytes()), CG723_1::kFrameBytes};
    }
    // Frames of three sizes, told by their headers: each is decoded from a whole frame buffer,
    // so that after a 4-byte frame a smaller read still reaches the next one.
    int32_t Code(bool decode, const uint8_t* source, uint32_t bytes, uint8_t* destination,
                 uint32_t capacity, uint32_t& produced) override {
        produced = 0;
        if (!decode) return kCodecError;
        int made = 0;
        const int taken = codec_.Decode(source, int(std::min<uint32_t>(bytes, INT32_MAX)),
                                        reinterpret_cast<int16_t*>(destination),
                                        int(std::min<uint32_t>(capacity, INT32_MAX)), made);
        produced = uint32_t(made);
        return taken;
    }
    uint32_t LeastRead() const override {
        return std::max<uint32_t>(Unit().coded, CG723_1::kFrameBufferBytes);
    }
    // Every frame size divides 480: the position in the frames' own units.
    uint64_t PcmBefore(uint64_t dataBytes) const override {
        const CodecUnit unit = Unit();
        return dataBytes * unit.pcm / unit.coded;
    }

protected:
    int CodeUnits(bool, const uint8_t*, uint8_t*, int, int&) override { return kCodecError; }

private:
    CG723_1 codec_;
};

constexpr FileKind kKinds[] = {FileKind::G7231};
constexpr CodecTag kTags[] = {{.tag = mmsystem::FormatTag::Msg723,
                               .name = "CCUIT G.723.1",
                               .details = " %d Hz; %s; ",
                               .pcmRate = 8000,
                               .pcmChannels = 1,
                               .formatText = "CCUIT G.723.1  %d Hz; %s; "}};

[[maybe_unused]] const bool kInstalled = InstallCodec({.name = "G.723.1",
                                                       .kinds = kKinds,
                                                       .tags = kTags,
                                                       .encodes = false,
                                                       .make = NewCodec<FileCodecG7231>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
