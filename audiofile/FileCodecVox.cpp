// Dialogic ADPCM of headerless VOX files, whatever their record says.
#include "audiofile/codecs/CVox.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

class FileCodecVox final : public FileCodecOf<CVox> {
public:
    bool OpenDecoder(const mmsystem::WaveFormatRecord&, const CodecSetup&) override {
        codec_.Reset();
        return true;
    }
    bool OpenEncoder(mmsystem::WaveFormatRecord&, const CodecSetup&) override {
        codec_.Reset();
        return true;
    }
    // A byte holds two samples.
    CodecUnit Unit() const override { return {1, 4}; }
    // The predictor starts afresh where decoding goes on.
    void Restart() override { codec_.Reset(); }
};

constexpr FileKind kKinds[] = {FileKind::Vox};

[[maybe_unused]] const bool kInstalled =
    InstallCodec({.name = "VOX", .kinds = kKinds, .make = NewCodec<FileCodecVox>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
