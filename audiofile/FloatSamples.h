#pragma once
#include <cstdint>

namespace HlvAUDIOFILE2Lib {

// A scaled float sample held within the 16-bit range; not-a-number gives 0.
inline int16_t HeldSample(float scaled) {
    if (scaled != scaled) return 0;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return int16_t(scaled);
}

}  // namespace HlvAUDIOFILE2Lib
