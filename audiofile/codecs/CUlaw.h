// ITU-T G.711 u-law between 16-bit linear samples and 8-bit codes (WAVE format tag 7).
#pragma once

#include <cstdint>

class CUlaw {
public:
    // Source bytes in, samples out: consumes n, produces 2 x n bytes.
    int Decode(const uint8_t* src, int16_t* dst, int n, int& produced) const;
    // Samples in, codes out: m is in bytes; produces m / 2 bytes and reports m consumed.
    int Encode(const int16_t* src, uint8_t* dst, int m, int& produced) const;

    static uint8_t EncodeSample(int16_t x);
    static int16_t DecodeSample(uint8_t u);

private:
    static constexpr int kBias = 132;
    static constexpr int kSegmentEnd[8] = {0xFF,  0x1FF,  0x3FF,  0x7FF,
                                           0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
};
