// MPEG audio Layer II, written frame by frame at the settings' rate, mode and bit rate; a
// Layer II file is read as MPEG audio.
#include <cstring>
#include <vector>

#include "audiofile/codecs/CMp2Encoder.h"
#include "audiofile/FileCodec.h"
#include "audiofile/FileEngine.h"

namespace HlvAUDIOFILE2Lib {

namespace {

class FileCodecMp2 final : public FileCodec {
public:
    ~FileCodecMp2() override {
        if (open_) encoder_.Close();
    }
    bool OpenDecoder(const mmsystem::WaveFormatRecord&, const CodecSetup&) override {
        return false;
    }
    bool OpenEncoder(mmsystem::WaveFormatRecord& record, const CodecSetup& setup) override {
        const EngineSettings& s = *setup.settings;
        // The channel codes 1 to 4 are single channel, stereo, joint stereo and dual channel.
        static const int kModeOfCode[5] = {-1, 3, 0, 1, 2};
        const int code = s.mp2Mode;
        if (code < 1 || code > 4 || encoder_.Init(s.mp2Rate, kModeOfCode[code], s.mp2Bitrate) != 0)
            return false;
        open_ = true;
        frame_.assign(size_t(encoder_.OutputBufferSize), 0);
        mmsystem::WaveFormatEx& f = record.format;
        f = {};
        f.formatTag = mmsystem::FormatTag::Mpeg;
        f.channels = code == 1 ? 1 : 2;
        f.samplesPerSec = uint32_t(s.mp2Rate);
        f.avgBytesPerSec = uint32_t(s.mp2Bitrate) * 125;
        f.blockAlign = 1;
        return true;
    }
    // A Layer II frame is at most 1728 bytes (384 kbit/s at 32 kHz).
    CodecUnit Unit() const override {
        return open_ ? CodecUnit{1728, uint32_t(encoder_.FrameSamples) * 2} : CodecUnit{};
    }

protected:
    // Whole frames, each coded into the encoder's own frame buffer.
    int CodeUnits(bool decode, const uint8_t* source, uint8_t* destination, int n,
                  int& made) override {
        made = 0;
        if (decode) return kCodecError;
        const int pcm = encoder_.FrameSamples * 2;
        int taken = 0;
        for (; n - taken >= pcm; taken += pcm) {
            int frame = 0;
            encoder_.EncodeFrame(encoder_.FrameSamples,
                                 reinterpret_cast<const int16_t*>(source + taken), frame_.data(),
                                 frame);
            if (frame < 0 || frame > 1728) return kCodecError;
            std::memcpy(destination + made, frame_.data(), size_t(frame));
            made += frame;
        }
        return taken;
    }

private:
    CMp2Encoder encoder_;
    std::vector<uint8_t> frame_;
    bool open_ = false;
};

constexpr FileKind kKinds[] = {FileKind::Mp2};

[[maybe_unused]] const bool kInstalled =
    InstallCodec({.name = "MPEG Layer II", .kinds = kKinds, .make = NewCodec<FileCodecMp2>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
