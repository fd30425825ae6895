/*
 * Converts each sample by adding a bias, finding the segment that holds the result and keeping the
 * four bits below its leading one. The block calls hold no state: they read shared tables that the
 * per-sample functions fill on first use.
 */
#include "audiofile/codecs/CUlaw.h"

#include "audiofile/codecs/G711Tables.h"

namespace {
using UlawTables = codec_detail::G711Tables<&CUlaw::EncodeSample, &CUlaw::DecodeSample>;
}

uint8_t CUlaw::EncodeSample(int16_t x) {
    int magnitude;
    int mask;
    if (x < 0) {
        magnitude = kBias - x;
        mask = 0x7F;
    } else {
        magnitude = x + kBias;
        mask = 0xFF;
    }
    int s = 0;
    while (s < 8 && magnitude > kSegmentEnd[s]) ++s;
    // Samples beyond 32635 either way saturate, to 0x80 or 0x00.
    if (s == 8) return static_cast<uint8_t>(0x7F ^ mask);
    // For 1000 the magnitude is 1132, s is 3 and the code 0xCE, which decodes to 988.
    return static_cast<uint8_t>(((s << 4) | ((magnitude >> (s + 3)) & 0x0F)) ^ mask);
}

int16_t CUlaw::DecodeSample(uint8_t u) {
    const int inverted = ~u;
    const int q = inverted & 0x0F;
    const int e = (inverted >> 4) & 0x07;
    const int t = ((q << 3) + kBias) << e;
    return static_cast<int16_t>((u & 0x80) ? t - kBias : kBias - t);
}

int CUlaw::Decode(const uint8_t* src, int16_t* dst, int n, int& produced) const {
    return codec_detail::G711Decode(UlawTables::Get().decode, src, dst, n, produced);
}

int CUlaw::Encode(const int16_t* src, uint8_t* dst, int m, int& produced) const {
    return codec_detail::G711Encode(UlawTables::Get().encode, src, dst, m, produced);
}
