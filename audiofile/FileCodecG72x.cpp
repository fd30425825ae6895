// G.726, G.721 and G.723 ADPCM of headerless files, whatever their record says; the code width
// is the kind's.
#include "audiofile/codecs/CG72x.h"
#include "audiofile/FileCodec.h"
#include "audiofile/FileEngine.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// One codec serves the three kinds, and the code width is all that tells them apart; Open sets
// that width, and both Unit and CodeUnits depend on it, so an open has to come first.
class FileCodecG72x final : public FileCodec {
public:
    bool OpenDecoder(const mmsystem::WaveFormatRecord&, const CodecSetup& setup) override {
        return Open(setup);
    }
    bool OpenEncoder(mmsystem::WaveFormatRecord&, const CodecSetup& setup) override {
        return Open(setup);
    }
    // A group of 8 codes fills `bits` bytes.
    CodecUnit Unit() const override {
        // The 16 PCM bytes are eight 16-bit samples: at a width of 4 they take 4 coded bytes, at 3
        // they take 3. Without a valid width the unit is empty.
        return CG72x::ValidBits(bits_) ? CodecUnit{uint32_t(bits_), 16} : CodecUnit{};
    }

protected:
    int CodeUnits(bool decode, const uint8_t* source, uint8_t* destination, int n,
                  int& made) override {
        return decode
                   ? codec_.Decode(bits_, source, reinterpret_cast<int16_t*>(destination), n, made)
                   : codec_.Encode(bits_, reinterpret_cast<const int16_t*>(source), destination, n,
                                   made);
    }

private:
    // The G.726 width is passed on unchecked for Open to judge, while G.723 accepts 3 or 5 and
    // turns other settings, 4 included, into 0.
    static int BitsOf(const CodecSetup& setup) {
        const EngineSettings& s = *setup.settings;
        switch (setup.kind) {
            case FileKind::G726:
                return s.g726Bits;
            case FileKind::G721:
                return 4;
            case FileKind::G723:
                return s.g723Bits == 3 || s.g723Bits == 5 ? s.g723Bits : 0;
            default:
                return 0;
        }
    }
    bool Open(const CodecSetup& setup) {
        bits_ = BitsOf(setup);
        codec_.Reset();
        return CG72x::ValidBits(bits_);
    }

    CG72x codec_;
    int bits_ = 0;
};

constexpr FileKind kKinds[] = {FileKind::G726, FileKind::G721, FileKind::G723};

[[maybe_unused]] const bool kInstalled =
    InstallCodec({.name = "G.72x", .kinds = kKinds, .make = NewCodec<FileCodecG72x>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
