// Table-driven block loops shared by the A-law and u-law codecs: one look-up per sample keeps
// both directions memory-bound rather than branch-bound.
#pragma once

#include <cstdint>
#include <cstring>

namespace codec_detail {

template <uint8_t (*EncodeOne)(int16_t), int16_t (*DecodeOne)(uint8_t)>
struct G711Tables {
    uint8_t encode[65536];  // indexed by the sample's 16 bits taken as unsigned
    int16_t decode[256];

    G711Tables() {
        for (int i = 0; i < 65536; ++i) encode[i] = EncodeOne(static_cast<int16_t>(i));
        for (int i = 0; i < 256; ++i) decode[i] = DecodeOne(static_cast<uint8_t>(i));
    }

    static const G711Tables& Get() {
        static const G711Tables tables;
        return tables;
    }
};

// One byte per sample: consumes n, produces 2n bytes. Eight samples move per wide load and
// store, leaving the look-ups as the only per-sample memory operations.
inline int G711Decode(const int16_t* table, const uint8_t* src, int16_t* dst, int n,
                      int& produced) {
    if (n <= 0) return produced = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t codes;
        std::memcpy(&codes, src + i, 8);
        const auto at = [&](int k) {
            return static_cast<uint64_t>(static_cast<uint16_t>(table[(codes >> (8 * k)) & 0xFF]));
        };
        const uint64_t low = at(0) | at(1) << 16 | at(2) << 32 | at(3) << 48;
        const uint64_t high = at(4) | at(5) << 16 | at(6) << 32 | at(7) << 48;
        std::memcpy(dst + i, &low, 8);
        std::memcpy(dst + i + 4, &high, 8);
    }
    for (; i < n; ++i) dst[i] = table[src[i]];
    produced = 2 * n;
    return n;
}

// m bytes of samples give m / 2 bytes; an odd trailing byte counts as consumed.
inline int G711Encode(const uint8_t* table, const int16_t* src, uint8_t* dst, int m,
                      int& produced) {
    if (m <= 0) return produced = 0;
    const int count = m / 2;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t low, high;
        std::memcpy(&low, src + i, 8);
        std::memcpy(&high, src + i + 4, 8);
        const auto at = [&](uint64_t four, int k) {
            return static_cast<uint64_t>(table[(four >> (16 * k)) & 0xFFFF]);
        };
        const uint64_t codes = at(low, 0) | at(low, 1) << 8 | at(low, 2) << 16 | at(low, 3) << 24 |
                               at(high, 0) << 32 | at(high, 1) << 40 | at(high, 2) << 48 |
                               at(high, 3) << 56;
        std::memcpy(dst + i, &codes, 8);
    }
    for (; i < count; ++i) dst[i] = table[static_cast<uint16_t>(src[i])];
    produced = count;
    return m;
}

}  // namespace codec_detail
