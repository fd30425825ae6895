// Helpers shared by the block codecs of the audio file library.
#pragma once

#include <cstdint>

// Every codec returns the source bytes it consumed, or this value when its configuration
// cannot describe the data (a block size, channel count or code width out of range).
inline constexpr int kCodecError = -1;

namespace codec_detail {

constexpr int16_t Clamp16(int value) {
    return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

constexpr int ClampInt(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

// For a value on a chain of dependent samples that rarely leaves its range: a well-predicted
// branch keeps the clamp off the chain, where conditional moves would lengthen every step.
inline int ClampRarely(int value, int low, int high) {
    if (__builtin_expect(value < low || value > high, 0)) return value < low ? low : high;
    return value;
}

inline int16_t ReadLe16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

inline void WriteLe16(uint8_t* p, int value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace codec_detail
