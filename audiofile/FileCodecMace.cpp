// MACE 3:1 and 6:1 of AIFF-C files; decoded only.
#include "audiofile/codecs/CMace.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// The records of AIFF-C files: a byte for each sample of each channel, as the rate goes; the
// decoder keeps state for two channels.
bool MaceBlocks(mmsystem::WaveFormatRecord& record, uint32_t) {
    mmsystem::WaveFormatEx& f = record.format;
    if (f.channels > 2) return false;
    f.bitsPerSample = 8;
    f.blockAlign = f.channels;
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    return true;
}

class FileCodecMace final : public FileCodec {
public:
    bool OpenDecoder(const mmsystem::WaveFormatRecord& record, const CodecSetup&) override {
        const mmsystem::WaveFormatEx& f = record.format;
        const bool three = f.formatTag == mmsystem::FormatTag::Mace3;
        // A packet group: two bytes a channel for 3:1, one for 6:1, six samples each.
        unit_ = {(three ? 2u : 1u) * f.channels, 12u * f.channels};
        return codec_.Configure(three ? CMace::Mace3 : CMace::Mace6, f.channels);
    }
    bool OpenEncoder(mmsystem::WaveFormatRecord&, const CodecSetup&) override { return false; }
    CodecUnit Unit() const override { return unit_; }

protected:
    int CodeUnits(bool decode, const uint8_t* source, uint8_t* destination, int n,
                  int& made) override {
        return decode ? codec_.Decode(source, reinterpret_cast<int16_t*>(destination), n, made)
                      : kCodecError;
    }

private:
    CMace codec_;
    CodecUnit unit_;
};

constexpr CodecTag kTags[] = {{.tag = mmsystem::FormatTag::Mace3,
                               .name = "MACE 3:1",
                               .details = " %d Hz; %s; ",
                               .blocks = MaceBlocks,
                               .formatText = "MACE 3:1  %d Hz; %s; ",
                               .aiffId = "mac3"},
                              {.tag = mmsystem::FormatTag::Mace6,
                               .name = "MACE 6:1",
                               .details = " %d Hz; %s; ",
                               .blocks = MaceBlocks,
                               .formatText = "MACE 6:1  %d Hz; %s; ",
                               .aiffId = "mac6"}};

[[maybe_unused]] const bool kInstalled = InstallCodec(
    {.name = "MACE", .tags = kTags, .encodes = false, .make = NewCodec<FileCodecMace>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
