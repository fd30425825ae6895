// ITU-T G.711 A-law between 16-bit linear samples and 8-bit codes (WAVE format tag 6).
#pragma once

#include <cstdint>

class CAlaw {
public:
    // Source bytes in, samples out: consumes n, produces 2 x n bytes.
    int Decode(const uint8_t* src, int16_t* dst, int n, int& produced) const;
    // Samples in, codes out: m is in bytes; produces m / 2 bytes and reports m consumed.
    int Encode(const int16_t* src, uint8_t* dst, int m, int& produced) const;

    static uint8_t EncodeSample(int16_t x);
    static int16_t DecodeSample(uint8_t a);

private:
    // Upper ends of the eight segments in the 16-bit scale.
    static constexpr int16_t kSegmentEnd[8] = {0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                               0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF};
};
