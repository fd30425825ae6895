/*
 * Expands packed 3-bit and 2-bit codes into 16-bit samples that carry 8 significant bits. Decode
 * takes one channel at a time through all of its packets; each code passes through TableValue,
 * which also adapts the channel's index, and then through Mace3Sample for one sample or
 * Mace6Samples for two. The result of a code depends on the codes before it, so a stream must be
 * decoded in order.
 */
#include "audiofile/codecs/CMace.h"

#include "audiofile/codecs/CodecCommon.h"
#include "audiofile/codecs/MaceTables.h"

namespace {

// Symmetric, so a code and its mirror image move the index alike.
constexpr int16_t kIndexSteps3[8] = {-13, 8, 76, 222, 222, 76, 8, -13};
constexpr int16_t kIndexSteps2[4] = {-18, 140, 140, -18};

// The decoders Apple shipped limit a negative overflow to -32767, not -32768; files sound
// (and compare) as they do only with the same limit.
int AddLimited(int a, int b) {
    const int sum = a + b;
    return sum > 32767 ? 32767 : sum < -32768 ? -32767 : sum;
}

// Keeps the signed high byte: 4660 (0x1234) becomes 4608 (0x1200).
int16_t Widen(int value) { return static_cast<int16_t>(static_cast<int8_t>(value >> 8) * 256); }

}  // namespace

bool CMace::Configure(int variant, int channels) {
    state_[0] = Channel();
    state_[1] = Channel();
    const bool ok = (variant == Mace3 || variant == Mace6) && (channels == 1 || channels == 2);
    variant_ = ok ? variant : 0;
    channels_ = ok ? channels : 0;
    return ok;
}

// The upper half of the codes mirrors the lower as -v - 1. The value is read with the old index,
// before that index moves.
int CMace::TableValue(Channel& ch, int code, bool wide) {
    const int row = (ch.index >> 4) & 127;
    int value;
    if (wide) {
        value = code < 4 ? kMaceValues3[row][code] : -kMaceValues3[row][7 - code] - 1;
    } else {
        value = code < 2 ? kMaceValues2[row][code] : -kMaceValues2[row][3 - code] - 1;
    }
    const int step = wide ? kIndexSteps3[code] : kIndexSteps2[code];
    // The index also decays by 1/32: from 640, wide code 3 gives 640 + 222 - 20 = 842.
    const int index = static_cast<int16_t>(ch.index + step - (ch.index >> 5));
    ch.index = static_cast<int16_t>(index < 0 ? 0 : index);
    return value;
}

int16_t CMace::Mace3Sample(Channel& ch, int code, bool wide) {
    const int v = AddLimited(TableValue(ch, code, wide), ch.level);
    // Seven eighths carry over: v = 800 leaves level 700.
    ch.level = static_cast<int16_t>(v - (v >> 3));
    return Widen(v);
}

void CMace::Mace6Samples(Channel& ch, int code, bool wide, int16_t* out, int step) {
    int v = TableValue(ch, code, wide);
    // Equal signs in a row raise the factor, a change of sign lowers it.
    if ((ch.previous ^ v) < 0) {
        ch.factor = static_cast<int16_t>(ch.factor - 314 < -32768 ? -32767 : ch.factor - 314);
    } else {
        ch.factor = static_cast<int16_t>(ch.factor + 506 > 32767 ? 32767 : ch.factor + 506);
    }
    v = AddLimited(v, ch.level);
    ch.level = static_cast<int16_t>((v * ch.factor) >> 15);
    v >>= 1;
    // With previous2 400, previous 800 and v 1200, spread is -200 and the outputs are 1400 and
    // 1800 before widening.
    const int spread = (ch.previous2 - v) >> 2;
    out[0] = Widen(ch.previous + ch.previous2 - spread);
    out[step] = Widen(ch.previous + v + spread);
    ch.previous2 = ch.previous;
    ch.previous = static_cast<int16_t>(v);
}

int CMace::Decode(const uint8_t* src, int16_t* dst, int n, int& produced) {
    produced = 0;
    if (variant_ == 0) return kCodecError;
    if (n <= 0) return 0;
    const int packetBytes = variant_ == Mace3 ? 2 : 1;
    const int groupBytes = packetBytes * channels_;
    const int groups = n / groupBytes;
    for (int c = 0; c < channels_; ++c) {
        Channel& ch = state_[c];
        const uint8_t* in = src + packetBytes * c;
        int16_t* out = dst + c;
        for (int g = 0; g < groups; ++g, in += groupBytes) {
            for (int b = 0; b < packetBytes; ++b) {
                const int byte = in[b];
                if (variant_ == Mace3) {
                    // 3:1 reads from the low bits up, 6:1 from the top down: 0x6A gives 2, 1, 3
                    // here and 3, 1, 2 there.
                    const int codes[3] = {byte & 7, (byte >> 3) & 3, byte >> 5};
                    for (int k = 0; k < 3; ++k, out += channels_) {
                        *out = Mace3Sample(ch, codes[k], k != 1);
                    }
                } else {
                    const int codes[3] = {byte >> 5, (byte >> 3) & 3, byte & 7};
                    for (int k = 0; k < 3; ++k, out += 2 * channels_) {
                        Mace6Samples(ch, codes[k], k != 1, out, channels_);
                    }
                }
            }
        }
    }
    const int consumed = groups * groupBytes;
    produced = consumed * OutputBytesPerByte();
    return consumed;
}
