// ITU-T G.726 ADPCM at 16, 24, 32 and 40 kbit/s (2 to 5 bits per code) on 16-bit linear
// samples; the 32 kbit/s coder is G.721's, the 24 and 40 kbit/s coders G.723's.
#pragma once

#include <cstdint>

#include "audiofile/codecs/CodecCommon.h"

// The adaptive state of one coder, with the variable names of the standard.
struct G72xState {
    int32_t yl;     // locked (slow) quantizer scale factor
    int16_t yu;     // unlocked (fast) quantizer scale factor
    int16_t dms;    // short-term average of F(I)
    int16_t dml;    // long-term average of F(I)
    int16_t ap;     // speed control parameter
    int16_t a[2];   // pole predictor coefficients
    int16_t b[6];   // zero predictor coefficients
    int16_t pk[2];  // signs of the last two partial reconstructed signals
    int16_t dq[6];  // last six quantized differences, 4-bit exponent / 6-bit mantissa form
    int16_t sr[2];  // last two reconstructed signals, same form
    uint8_t td;     // tone detector flag

    bool operator==(const G72xState&) const = default;
};

class CG72x {
public:
    CG72x() { Reset(); }

    void Reset();

    // One sample in, one code out (code in the low bits).
    int Encode16(int16_t sample);
    int Encode24(int16_t sample);
    int Encode32(int16_t sample);
    int Encode40(int16_t sample);

    // One code in (bits above the code width are ignored), one sample out.
    int16_t Decode16(int code);
    int16_t Decode24(int code);
    int16_t Decode32(int code);
    int16_t Decode40(int code);

    // Blocks of codes packed least significant bit first, a code that does not fit the rest of
    // a byte continuing in the next. Work is done in whole groups of 8 codes (`bits` bytes), so
    // every call starts and ends on a byte boundary. Decode: n source bytes, produced in bytes
    // of samples; Encode: m source bytes of samples, produced in code bytes. Both return the
    // source bytes consumed, or kCodecError for a code width other than 2 to 5.
    int Decode(int bits, const uint8_t* src, int16_t* dst, int n, int& produced);
    int Encode(int bits, const int16_t* src, uint8_t* dst, int m, int& produced);

    static bool ValidBits(int bits) { return bits >= 2 && bits <= 5; }
    // `count` codes of `bits` each, least significant bit first; a multiple of 8 codes fills
    // whole bytes.
    static void PackCodes(const uint8_t* codes, int count, int bits, uint8_t* dst);
    static void UnpackCodes(const uint8_t* src, int count, int bits, uint8_t* codes);

    const G72xState& State() const { return state_; }

private:
    G72xState state_{};
};
