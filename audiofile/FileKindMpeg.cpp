// MPEG audio files: opened through the frame scan and decoded through the decoder bridge, their
// read sizes estimated from the stream's bit rates (its length and positions are counted in its
// frames); MP3 files written through the encoder, or the compression manager without it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileKindStream.h"
#include "audiofile/Mp3Encoder.h"
#include "audiofile/MpegAudio.h"

namespace HlvAUDIOFILE2Lib {

namespace {

std::string RateWithComma(uint32_t rate) {
    std::string digits = std::to_string(rate);
    if (digits.size() > 3) digits.insert(digits.size() - 3, ",");
    return digits;
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

class FileKindMpeg final : public FileKindStream {
public:
    using FileKindStream::FileKindStream;

    int16_t Open(const std::string& path) override;
    int16_t FindData() override {
        return e.file.Seek(e.dataStart, mmsystem::RiffFile::Origin::Begin) < 0 ? FILEACCESS : 0;
    }
    int16_t PrepareDecoder() override { return decoder_.Open() ? 0 : FORMATFILE; }
    int32_t Decode(const uint8_t* source, uint32_t bytes, uint8_t* destination, uint32_t capacity,
                   uint32_t& produced) override;
    bool Holds() const override { return decoder_.Holds(); }
    std::optional<uint32_t> DecodedLength(uint32_t bytes) const override;
    std::optional<uint32_t> ReadBytes(uint32_t pcmBytes) const override;
    std::optional<int32_t> RequestSize(uint32_t bytes, bool toEnd) const override;
    std::optional<std::string> Describe() const override;

    int16_t Create(const std::string& path) override;
    bool EncodesStream() const override { return true; }
    // Without the encoder the stream is coded by the compression manager, in its units.
    bool EncodeStream(const uint8_t* pcm, uint32_t bytes, bool last, int32_t& result) override {
        if (!encoder_) return false;
        finished_ = finished_ || last;
        result = EncodeAndWrite(pcm, bytes, last);
        return true;
    }
    uint32_t StreamChunk() const override {
        return encoder_ ? std::max<uint32_t>(encoder_->ChunkBytes(), 1) : 0;
    }
    bool Finishes() const override { return encoder_ && !finished_; }
    // The stream's tag goes over its first frame once the file is complete.
    bool CompleteClosed() override { return !encoder_ || encoder_->WriteVbrHeader(path_); }

protected:
    int16_t SeekTo(int64_t arrayTarget, uint64_t pcmTarget) override;

private:
    // The MP3 encoder is linked in.
    static constexpr bool kLameAvailable = true;

    // The MPEG settings' bit rate the sizes are estimated from: the lowest, or halfway to the
    // highest when the rate varies.
    uint32_t EstimateRate() const {
        const int32_t b = std::max<int32_t>(e.settings.mpeg.bitrate, 8);
        const int32_t v = e.settings.mpeg.vbrBitrate;
        return uint32_t(v > b ? b + (v - b) / 2 : b);
    }
    uint32_t Decoded(uint32_t bytes) const {
        const uint64_t perSecond = uint64_t(e.pcmFormat.samplesPerSec) * e.pcmFormat.channels * 8;
        return e.Held(perSecond * bytes / (uint64_t(EstimateRate()) * 125) + 4608);
    }
    void SetMp3WaveFormat(uint16_t channels, uint32_t rate, uint32_t kbps);
    int32_t EncodeAndWrite(const uint8_t* pcm, uint32_t bytes, bool last);

    CMpegXAudioDecoder decoder_;
    std::unique_ptr<CMp3Encoder> encoder_;
    bool finished_ = false;
    std::string path_;
};

int16_t FileKindMpeg::Open(const std::string& path) {
    {
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        if (probe == nullptr) return FILEACCESS;
        std::fclose(probe);
    }
    CMpegInfo info;
    if (!info.Analyse(path, 1) || info.sampleRate == 0 || info.channelCode == 0) return FORMATFILE;
    const uint16_t channels = info.channelCode == 1 ? 1 : 2;
    LameParams& mpeg = e.settings.mpeg;
    mpeg.channels = int16_t(channels);
    mpeg.typeStereo = int16_t(info.channelCode == 1 ? 0 : info.channelCode - 1);
    mpeg.frequency = int32_t(info.sampleRate);
    mpeg.bitrate = info.minBitrate;
    mpeg.vbrBitrate = info.maxBitrate;
    mpeg.abrBitrate = int16_t(info.averageBitrate);
    mpeg.vbrCodingMethod = 0;
    mpeg.layer = info.layer;
    mpeg.mpegVersion = info.versionCode;
    e.dataStart = uint32_t(info.firstFrameOffset);
    // The data ends with the last whole frame: tags and junk after it are not fed.
    e.dataBytes = e.Held(uint64_t(std::max<int64_t>(info.streamEnd - info.firstFrameOffset, 0)));
    // The frames counted one by one, less the encoder's delay and padding where the stream's
    // tag tells them.
    decoder_.SetStream(info, channels * 2u);
    e.pcmTotal = e.Held(decoder_.Samples() * channels * 2);
    e.fileFormat = {};
    e.fileFormat.format = mmsystem::MakePcmFormat(info.sampleRate, channels, 16);
    return 0;
}

int32_t FileKindMpeg::Decode(const uint8_t* source, uint32_t bytes, uint8_t* destination,
                         uint32_t capacity, uint32_t& produced) {
    produced = 0;
    if (!decoder_.IsOpen() && !decoder_.Open()) return -1;
    const uint32_t fed = decoder_.Decode(source, bytes, destination, capacity, produced, true);
    // Whole sample frames only; the decoder never splits one.
    produced -= produced % std::max<uint32_t>(e.pcmFormat.blockAlign, 1);
    return int32_t(fed);
}

std::optional<uint32_t> FileKindMpeg::DecodedLength(uint32_t bytes) const { return Decoded(bytes); }

std::optional<uint32_t> FileKindMpeg::ReadBytes(uint32_t pcmBytes) const {
    const uint64_t b = uint64_t(std::max<int16_t>(e.settings.mpeg.bitrate, 8));
    const uint64_t perSecond = std::max<uint64_t>(uint64_t(e.pcmFormat.avgBytesPerSec), 1);
    const uint64_t d = uint64_t(pcmBytes / 2) * b * 125 / perSecond;
    return e.Held(std::max<uint64_t>(d > 1024 ? d - 1024 : 0, 1800));
}

std::optional<int32_t> FileKindMpeg::RequestSize(uint32_t bytes, bool toEnd) const {
    constexpr uint32_t kMaxRequest = INT32_MAX - EngineState::kReadSlack;
    const CPcmConvert& converter = e.readConverter;
    if (toEnd) {
        const uint32_t rest = e.dataPos < e.dataBytes ? e.dataBytes - e.dataPos : 0;
        return int32_t(std::min<uint32_t>(converter.OutputSize(Decoded(rest)), kMaxRequest));
    }
    uint64_t x = std::max<uint64_t>(4ull * converter.InputSize(bytes), 147456);
    uint32_t r = converter.OutputSize(e.Held(x));
    for (int i = 0; r < bytes && i < 1 << 20; ++i) {
        x += 1152;
        r = converter.OutputSize(e.Held(x));
    }
    return int32_t(std::min(r, kMaxRequest));
}

// Exactly at the sample asked: the decoder starts at a frame before it and drops what comes
// first.
int16_t FileKindMpeg::SeekTo(int64_t, uint64_t pcmTarget) {
    const uint64_t q = std::min<uint64_t>(pcmTarget, e.pcmTotal);
    uint32_t off = 0;
    if (!decoder_.OpenAt(q / e.pcmFormat.blockAlign, off)) return FILEACCESS;
    const int64_t at =
        e.file.Seek(int64_t(e.dataStart) + int64_t(off), mmsystem::RiffFile::Origin::Begin);
    if (at < int64_t(e.dataStart)) return FILEACCESS;
    e.dataPos = uint32_t(at - e.dataStart);
    Restarted(q);
    return 0;
}

std::optional<std::string> FileKindMpeg::Describe() const {
    const LameParams& p = e.settings.mpeg;
    char head[64];
    std::snprintf(head, sizeof head, "MPEG %d.0 layer-%d: ", int(p.mpegVersion), int(p.layer));
    std::string text = head + RateWithComma(uint32_t(p.frequency)) + " kHz;";
    std::string mode;
    if (p.channels == 1) {
        mode = "Mono";
    } else if (p.channels == 2) {
        mode = p.typeStereo == 2 ? "Joint Stereo" : p.typeStereo == 3 ? "Dual Stereo" : "Stereo";
    }
    char tail[96];
    if (p.vbrCodingMethod >= 0 && p.vbrCodingMethod <= 3 && p.bitrate != p.vbrBitrate)
        std::snprintf(tail, sizeof tail, " %s; %d-%d Kbps; ", mode.c_str(), int(p.bitrate),
                      int(p.vbrBitrate));
    else if (p.vbrCodingMethod == 4)
        std::snprintf(tail, sizeof tail, " %s; ABR %d Kbps; ", mode.c_str(), int(p.abrBitrate));
    else
        std::snprintf(tail, sizeof tail, " %s; %d Kbps; ", mode.c_str(), int(p.bitrate));
    return text + tail;
}

// The compression manager's record of an MP3 stream; the file PCM is 16 bits at its rate.
void FileKindMpeg::SetMp3WaveFormat(uint16_t channels, uint32_t rate, uint32_t kbps) {
    e.fileFormat = {};
    mmsystem::WaveFormatEx& f = e.fileFormat.format;
    f.formatTag = mmsystem::FormatTag::MpegLayer3;
    f.channels = std::min<uint16_t>(channels, 2);
    f.samplesPerSec = rate;
    f.avgBytesPerSec = kbps * 125;
    f.blockAlign = 1;
    f.bitsPerSample = 0;
    f.extraSize = 12;
    uint8_t* x = e.fileFormat.extension;
    Put16(x, 1);
    Put32(x + 2, 2);
    uint32_t block = rate == 0 ? 0 : uint32_t(uint64_t(144000) * kbps / rate);
    if (rate < 32000) block /= 2;
    Put16(x + 6, block);
    Put16(x + 8, 1);
    Put16(x + 10, 1393);
    e.pcmFormat = mmsystem::MakePcmFormat(rate, f.channels, 16);
}

int16_t FileKindMpeg::Create(const std::string& path) {
    path_ = path;
    const LameParams& p = e.settings.mpeg;
    SetMp3WaveFormat(uint16_t(std::clamp<int32_t>(p.channels, 0, 2)),
                     uint32_t(std::max(p.frequency, 0)), uint32_t(std::max<int16_t>(p.bitrate, 0)));
    if (e.fileFormat.format.channels == 0 || e.fileFormat.format.samplesPerSec == 0)
        return FORMATNOTSUPPORT;
    if (kLameAvailable && e.settings.mp3EncoderType == 2) {
        encoder_ = std::make_unique<CMp3Encoder>();
        if (!encoder_->Init(p)) {
            encoder_.reset();
            return FORMATNOTSUPPORT;
        }
    }
    // Without the encoder the compression manager codes the stream, when it can.
    if (!e.file.Open(path, mmsystem::RiffFile::Access::Create)) return FILEACCESS;
    return 0;
}

// Whole encoder chunks only, or everything with the stream's end.
int32_t FileKindMpeg::EncodeAndWrite(const uint8_t* pcm, uint32_t bytes, bool last) {
    const uint32_t chunk = encoder_->ChunkBytes();
    const uint32_t frameBytes = std::max<uint32_t>(e.pcmFormat.blockAlign, 1);
    const uint32_t taken = last         ? bytes - bytes % frameBytes
                           : chunk == 0 ? 0
                                        : bytes / chunk * chunk;
    std::vector<int16_t> samples(taken / 2);
    std::memcpy(samples.data(), pcm, samples.size() * 2);
    std::vector<uint8_t> frames;
    if (encoder_->Encode(samples.data(), uint32_t(samples.size()), frames) < 0) return -1;
    if (last && !encoder_->Flush(frames)) return FORMATFILE;
    if (!e.WriteData(frames.data(), uint32_t(frames.size()))) return FILEACCESS;
    e.pcmPos += taken;
    return int32_t(taken);
}

[[maybe_unused]] const bool kInstalled = InstallKind(
    {.kind = FileKind::Mpeg, .types = {MP3, MP2}, .createType = MP3, .make = NewKind<FileKindMpeg>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
