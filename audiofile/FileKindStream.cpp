/*
 * Converts between stream bytes, file PCM and the converter's array bytes, so the engine can size
 * its buffers and seek in streams whose length in bytes does not fix their length in samples. The
 * sizes are estimates from `bitrate`; Seek works out exact frame boundaries and leaves the move to
 * the derived kind's SeekTo.
 */
#include "audiofile/FileKindStream.h"

#include <algorithm>

namespace HlvAUDIOFILE2Lib {

// Data bytes for `pcmBytes` of file PCM at the stream's bit rate: half of it, in whole
// 256-sample steps, so that a read rarely decodes more than asked.
std::optional<uint32_t> FileKindStream::ReadBytes(uint32_t pcmBytes) const {
    // One second of 16-bit stereo at 44,100 Hz and 128 kbit/s gives h = 8000, rounded up to 16
    // steps of 512, or 8192. The added step means the result is not 0 for small requests.
    const uint64_t perSecond = std::max<uint64_t>(uint64_t(e.pcmFormat.avgBytesPerSec), 1);
    const uint64_t h = uint64_t(pcmBytes) * bitrate / (perSecond * 16);
    const uint64_t step = uint64_t(e.pcmFormat.channels) * 256;
    return e.Held((h / step + 1) * step);
}

std::optional<uint32_t> FileKindStream::DecodedLength(uint32_t bytes) const {
    return e.Held(uint64_t(bytes) * 8 * e.pcmFormat.avgBytesPerSec / std::max(bitrate, 1u) + 4096);
}

std::optional<int32_t> FileKindStream::RequestSize(uint32_t bytes, bool toEnd) const {
    constexpr uint32_t kMaxRequest = INT32_MAX - EngineState::kReadSlack;
    const CPcmConvert& converter = e.readConverter;
    if (toEnd) {
        const uint32_t rest = e.dataPos < e.dataBytes ? e.dataBytes - e.dataPos : 0;
        return int32_t(std::min<uint32_t>(converter.OutputSize(*FileKindStream::DecodedLength(rest)),
                                          kMaxRequest));
    }
    // Room for at least four seconds of file PCM, however small the request.
    const uint64_t p =
        std::max<uint64_t>(2ull * converter.InputSize(bytes), 4ull * e.pcmFormat.avgBytesPerSec);
    return int32_t(std::min(std::max(converter.OutputSize(e.Held(p)), bytes), kMaxRequest));
}

std::optional<int16_t> FileKindStream::Seek(int32_t position, int16_t origin) {
    int64_t t;
    if (origin == 1) {
        t = int64_t(e.arrayPos) + position;
    } else if (origin == 2) {
        // Counted backwards: a positive position lies before the end.
        t = int64_t(e.arrayTotal) - position;
    } else {
        t = position;
    }
    t = std::clamp<int64_t>(t, 0, e.arrayTotal);
    t -= t % e.arrayFormat.blockAlign;
    uint64_t q = e.readConverter.InputSize(e.Held(uint64_t(t)));
    // The conversion may land inside a frame, so it is rounded down again.
    q -= q % e.pcmFormat.blockAlign;
    return SeekTo(t, q);
}

void FileKindStream::Restarted(uint64_t pcmAt) {
    e.readConverter.Prepare();
    e.pcmPos = e.Held(pcmAt);
    e.arrayPos = e.readConverter.DestinationLength(e.pcmPos);
}

}  // namespace HlvAUDIOFILE2Lib
