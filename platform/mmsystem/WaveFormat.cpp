/*
 * Builds and checks PCM wave records and sizes records for their users; the check recomputes the
 * derived fields by the rule the builder follows.
 */
#include "platform/mmsystem/WaveFormat.h"

namespace mmsystem {

WaveFormatEx MakePcmFormat(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample) {
    WaveFormatEx format;
    format.formatTag = FormatTag::Pcm;
    format.channels = channels;
    format.samplesPerSec = samplesPerSec;
    format.bitsPerSample = bitsPerSample;
    // 2 channels of 16 bits give 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
    format.blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    format.avgBytesPerSec = samplesPerSec * format.blockAlign;
    return format;
}

bool IsValidPcmFormat(const WaveFormatEx& format) {
    if (format.formatTag != FormatTag::Pcm) return false;
    if (format.channels == 0 || format.samplesPerSec == 0) return false;
    const uint16_t bits = format.bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // In 64 bits 65535 channels of 16 bits give 131070, which cannot pass for its 16-bit remainder
    // 65534.
    const uint64_t align = uint64_t{format.channels} * bits / 8;
    if (format.blockAlign != align) return false;
    return format.avgBytesPerSec == uint64_t{format.samplesPerSec} * align;
}

uint32_t FormatRecordSize(const WaveFormatEx& format) {
    if (format.formatTag == FormatTag::Pcm) return 16;
    return 18u + format.extraSize;
}

}  // namespace mmsystem
