/*
 * Converts between A-law codes and linear samples by segment arithmetic. The block methods use
 * tables instantiated from the two static sample functions, so both paths share one definition.
 */
#include "audiofile/codecs/CAlaw.h"

#include "audiofile/codecs/G711Tables.h"

namespace {
using AlawTables = codec_detail::G711Tables<&CAlaw::EncodeSample, &CAlaw::DecodeSample>;
}

uint8_t CAlaw::EncodeSample(int16_t x) {
    int mask;
    int m;
    if (x >= 0) {
        mask = 0xD5;
        m = x;
    } else {
        // The one's complement, as the ITU reference coder takes it: the same steps as for
        // positive samples, mirrored (-1 .. -16 share the smallest negative code).
        mask = 0x55;
        m = -1 - x;
    }
    int s = 0;
    while (s < 8 && m > kSegmentEnd[s]) ++s;
    if (s == 8) return static_cast<uint8_t>(0x7F ^ mask);
    // For x = 1000, s is 2 and q is (1000 >> 5) & 15 = 15, so the code is 0x2F ^ 0xD5 = 0xFA.
    // DecodeSample turns 0xFA into (240 + 264) << 1 = 1008.
    const int q = s < 2 ? (m >> 4) & 0x0F : (m >> (s + 3)) & 0x0F;
    return static_cast<uint8_t>(((s << 4) | q) ^ mask);
}

int16_t CAlaw::DecodeSample(uint8_t a) {
    const int x = a ^ 0x55;
    const int s = (x >> 4) & 0x07;
    int t = (x & 0x0F) << 4;
    if (s == 0) {
        t += 8;
    } else if (s == 1) {
        t += 264;
    } else {
        t = (t + 264) << (s - 1);
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

int CAlaw::Decode(const uint8_t* src, int16_t* dst, int n, int& produced) const {
    return codec_detail::G711Decode(AlawTables::Get().decode, src, dst, n, produced);
}

int CAlaw::Encode(const int16_t* src, uint8_t* dst, int m, int& produced) const {
    return codec_detail::G711Encode(AlawTables::Get().encode, src, dst, m, produced);
}
