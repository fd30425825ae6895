// MPEG audio files in the format engine: opening through the frame scan, decoding through the
// decoder bridge, and the sizes of reads, estimated from the stream's bit rates (its length and
// positions are counted in its frames).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileMMIO.h"
#include "audiofile/MpegAudio.h"
#include "audiofile/Mp3Encoder.h"

namespace HlvAUDIOFILE2Lib {

namespace {

std::string RateWithComma(uint32_t rate) {
    std::string digits = std::to_string(rate);
    if (digits.size() > 3) digits.insert(digits.size() - 3, ",");
    return digits;
}

}  // namespace

int16_t FileMMIO::OpenMpeg(const std::string& filePath) {
    {
        std::FILE* probe = std::fopen(filePath.c_str(), "rb");
        if (probe == nullptr) return FILEACCESS;
        std::fclose(probe);
    }
    CMpegInfo info;
    if (!info.Analyse(filePath, 1) || info.sampleRate == 0 || info.channelCode == 0)
        return FORMATFILE;
    const uint16_t channels = info.channelCode == 1 ? 1 : 2;
    LameParams& mpeg = settings.mpeg;
    mpeg.channels = int16_t(channels);
    mpeg.typeStereo = int16_t(info.channelCode == 1 ? 0 : info.channelCode - 1);
    mpeg.frequency = int32_t(info.sampleRate);
    mpeg.bitrate = info.minBitrate;
    mpeg.vbrBitrate = info.maxBitrate;
    mpeg.abrBitrate = int16_t(info.averageBitrate);
    mpeg.vbrCodingMethod = 0;
    mpeg.layer = info.layer;
    mpeg.mpegVersion = info.versionCode;
    dataStart = uint32_t(info.firstFrameOffset);
    // The data ends with the last whole frame: tags and junk after it are not fed.
    dataBytes = Held(uint64_t(std::max<int64_t>(info.streamEnd - info.firstFrameOffset, 0)));
    // The frames counted one by one, less the encoder's delay and padding where the stream's
    // tag tells them.
    mpegDecoder.SetStream(info, channels * 2u);
    pcmTotal = Held(mpegDecoder.Samples() * channels * 2);
    fileFormat = {};
    fileFormat.format = mmsystem::MakePcmFormat(info.sampleRate, channels, 16);
    kind = FileKind::Mpeg;
    return 0;
}

int32_t FileMMIO::DecodeMpeg(const uint8_t* source, uint32_t bytes, uint8_t* destination,
                             uint32_t capacity, uint32_t& produced) {
    produced = 0;
    if (!mpegDecoder.IsOpen() && !mpegDecoder.Open()) return -1;
    const uint32_t fed = mpegDecoder.Decode(source, bytes, destination, capacity, produced, true);
    // Whole sample frames only; the decoder never splits one.
    produced -= produced % std::max<uint32_t>(pcmFormat.blockAlign, 1);
    return int32_t(fed);
}

// The MPEG settings' bit rate the sizes are estimated from: the lowest, or halfway to the
// highest when the rate varies.
uint32_t FileMMIO::MpegEstimateRate() const {
    const int32_t b = std::max<int32_t>(settings.mpeg.bitrate, 8);
    const int32_t v = settings.mpeg.vbrBitrate;
    return uint32_t(v > b ? b + (v - b) / 2 : b);
}

uint32_t FileMMIO::MpegDecodedLength(uint32_t bytes) const {
    const uint64_t perSecond = uint64_t(pcmFormat.samplesPerSec) * pcmFormat.channels * 8;
    return Held(perSecond * bytes / (uint64_t(MpegEstimateRate()) * 125) + 4608);
}

uint32_t FileMMIO::MpegReadBytes(uint32_t pcmBytes) const {
    const uint64_t b = uint64_t(std::max<int16_t>(settings.mpeg.bitrate, 8));
    const uint64_t perSecond = std::max<uint64_t>(uint64_t(pcmFormat.avgBytesPerSec), 1);
    const uint64_t d = uint64_t(pcmBytes / 2) * b * 125 / perSecond;
    return Held(std::max<uint64_t>(d > 1024 ? d - 1024 : 0, 1800));
}

int32_t FileMMIO::MpegRequestSize(uint32_t bytes, bool toEnd) const {
    constexpr uint32_t kMaxRequest = INT32_MAX - kReadSlack;
    if (toEnd) {
        const uint32_t rest = dataPos < dataBytes ? dataBytes - dataPos : 0;
        return int32_t(
            std::min<uint32_t>(readConverter.OutputSize(MpegDecodedLength(rest)), kMaxRequest));
    }
    uint64_t x = std::max<uint64_t>(4ull * readConverter.InputSize(bytes), 147456);
    uint32_t r = readConverter.OutputSize(Held(x));
    for (int i = 0; r < bytes && i < 1 << 20; ++i) {
        x += 1152;
        r = readConverter.OutputSize(Held(x));
    }
    return int32_t(std::min(r, kMaxRequest));
}

std::string FileMMIO::MpegText() const {
    const LameParams& p = settings.mpeg;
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

}  // namespace HlvAUDIOFILE2Lib

namespace HlvAUDIOFILE2Lib {

namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

}  // namespace

// The compression manager's record of an MP3 stream; the file PCM is 16 bits at its rate.
void FileMMIO::SetMp3WaveFormat(uint16_t channels, uint32_t rate, uint32_t kbps) {
    fileFormat = {};
    mmsystem::WaveFormatEx& f = fileFormat.format;
    f.formatTag = mmsystem::FormatTag::MpegLayer3;
    f.channels = std::min<uint16_t>(channels, 2);
    f.samplesPerSec = rate;
    f.avgBytesPerSec = kbps * 125;
    f.blockAlign = 1;
    f.bitsPerSample = 0;
    f.extraSize = 12;
    uint8_t* e = fileFormat.extension;
    Put16(e, 1);
    Put32(e + 2, 2);
    uint32_t block = rate == 0 ? 0 : uint32_t(uint64_t(144000) * kbps / rate);
    if (rate < 32000) block /= 2;
    Put16(e + 6, block);
    Put16(e + 8, 1);
    Put16(e + 10, 1393);
    pcmFormat = mmsystem::MakePcmFormat(rate, f.channels, 16);
}

int16_t FileMMIO::FindMpegData() {
    return file.Seek(dataStart, mmsystem::RiffFile::Origin::Begin) < 0 ? FILEACCESS : 0;
}

int16_t FileMMIO::PrepareMpegDecoder() { return mpegDecoder.Open() ? 0 : FORMATFILE; }

int16_t FileMMIO::CreateMp3(const std::string& filePath) {
    const LameParams& p = settings.mpeg;
    SetMp3WaveFormat(uint16_t(std::clamp<int32_t>(p.channels, 0, 2)),
                     uint32_t(std::max(p.frequency, 0)), uint32_t(std::max<int16_t>(p.bitrate, 0)));
    if (fileFormat.format.channels == 0 || fileFormat.format.samplesPerSec == 0)
        return FORMATNOTSUPPORT;
    if (lameAvailable && settings.mp3EncoderType == 2) {
        mp3Encoder = std::make_unique<CMp3Encoder>();
        if (!mp3Encoder->Init(p)) {
            mp3Encoder.reset();
            return FORMATNOTSUPPORT;
        }
    }
    // Without the encoder the compression manager codes the stream, when it can.
    if (!file.Open(filePath, mmsystem::RiffFile::Access::Create)) return FILEACCESS;
    kind = FileKind::Mpeg;
    return 0;
}

// Without the encoder the stream is coded by the compression manager, in its units.
bool FileMMIO::Mp3Stream(const uint8_t* pcm, uint32_t bytes, bool last, int32_t& result) {
    if (!mp3Encoder) return false;
    mp3Finished = mp3Finished || last;
    result = EncodeMp3AndWrite(pcm, bytes, last);
    return true;
}

// The stream's tag goes over its first frame once the file is complete.
bool FileMMIO::WriteMp3Tag() { return !mp3Encoder || mp3Encoder->WriteVbrHeader(path); }

// Whole encoder chunks only, or everything with the stream's end.
int32_t FileMMIO::EncodeMp3AndWrite(const uint8_t* pcm, uint32_t bytes, bool last) {
    const uint32_t chunk = mp3Encoder->ChunkBytes();
    const uint32_t frameBytes = std::max<uint32_t>(pcmFormat.blockAlign, 1);
    const uint32_t taken =
        last ? bytes - bytes % frameBytes : chunk == 0 ? 0 : bytes / chunk * chunk;
    std::vector<int16_t> samples(taken / 2);
    std::memcpy(samples.data(), pcm, samples.size() * 2);
    std::vector<uint8_t> frames;
    if (mp3Encoder->Encode(samples.data(), uint32_t(samples.size()), frames) < 0) return -1;
    if (last && !mp3Encoder->Flush(frames)) return FORMATFILE;
    if (!WriteData(frames.data(), uint32_t(frames.size()))) return FILEACCESS;
    pcmPos += taken;
    return int32_t(taken);
}

}  // namespace HlvAUDIOFILE2Lib
