/*
 * Turns each 4-bit code into a step-scaled difference added to a leaking prediction, then moves
 * the step index for the next sample. The encoder picks a code and runs the decoder on it, so both
 * sides follow the same state. That state outlives each call, so pieces of a stream must be passed
 * in order, with Reset between streams.
 */
#include "audiofile/codecs/CVox.h"

#include "audiofile/codecs/CodecCommon.h"

using codec_detail::ClampInt;

namespace {

constexpr int kStepTable[49] = {16,  17,  19,  21,  23,  25,   28,   31,   34,   37,  41,  45,  50,
                                55,  60,  66,  73,  80,  88,   97,   107,  118,  130, 143, 157, 173,
                                190, 209, 230, 253, 279, 307,  337,  371,  408,  449, 494, 544, 598,
                                658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
constexpr int kMaxStepIndex = 48;
constexpr int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Every step size's difference for every code, and every index's successor, worked out once:
// the per-sample chain of dependent operations is then two table reads and the clamps.
struct VoxTables {
    int16_t difference[49][16];
    uint8_t nextIndex[49][8];

    constexpr VoxTables() : difference(), nextIndex() {
        for (int index = 0; index <= kMaxStepIndex; ++index) {
            const int step = kStepTable[index];
            for (int code = 0; code < 16; ++code) {
                // With step 16, code 5 gives 2 + 4 + 16 = 22 and code 13 gives -22. The largest,
                // 2910 at step 1552, fits 16 bits.
                int d = step / 8;
                if (code & 1) d += step / 4;
                if (code & 2) d += step / 2;
                if (code & 4) d += step;
                difference[index][code] = static_cast<int16_t>((code & 8) ? -d : d);
            }
            for (int code = 0; code < 8; ++code) {
                nextIndex[index][code] =
                    static_cast<uint8_t>(ClampInt(index + kIndexAdjust[code], 0, kMaxStepIndex));
            }
        }
    }
};
constexpr VoxTables kTables;

// The state lives in locals inside the block loops: stores through the destination pointer
// could otherwise alias it and force a reload per sample.
struct VoxState {
    int predicted;
    int index;

    // The difference must be read before the index moves. The division truncates, so a prediction
    // within 31 of zero does not leak.
    int Decode(int code) {
        // The leak pulls the prediction toward zero by 1/32 per sample.
        predicted = codec_detail::ClampRarely(
            predicted - predicted / 32 + kTables.difference[index][code], -2048, 2047);
        index = kTables.nextIndex[index][code & 7];
        return predicted;
    }

    // Compares the difference with the step, its half and its quarter in turn, subtracting what
    // each set bit accounts for. From reset, sample 100 gives code 7, which moves the prediction
    // to 30 and the index to 8.
    int Encode(int sample) {
        const int step = kStepTable[index];
        int diff = sample - predicted;
        const int negative = diff < 0;
        diff = negative ? -diff : diff;
        int bit = diff >= step;
        int code = (negative << 3) | (bit << 2);
        // The mask -bit is all ones or zero, so the step is subtracted without a branch.
        diff -= step & -bit;
        bit = diff >= step / 2;
        code |= bit << 1;
        diff -= (step / 2) & -bit;
        code |= diff >= step / 4;
        Decode(code);
        return code;
    }
};

}  // namespace

void CVox::Reset() {
    predicted_ = 0;
    stepIndex_ = 0;
}

int CVox::DecodeCode(int code) {
    VoxState s{predicted_, stepIndex_};
    const int sample = s.Decode(code & 0x0F);
    Store(s.predicted, s.index);
    return sample;
}

int CVox::EncodeSample(int sample) {
    VoxState s{predicted_, stepIndex_};
    const int code = s.Encode(sample);
    Store(s.predicted, s.index);
    return code;
}

int CVox::Decode(const uint8_t* src, int16_t* dst, int n, int& produced) {
    if (n <= 0) return produced = 0;
    VoxState s{predicted_, stepIndex_};
    for (int i = 0; i < n; ++i) {
        // The clamp to -2048..2047 keeps the product within 16 bits.
        dst[2 * i] = static_cast<int16_t>(s.Decode(src[i] >> 4) * 16);
        dst[2 * i + 1] = static_cast<int16_t>(s.Decode(src[i] & 0x0F) * 16);
    }
    Store(s.predicted, s.index);
    produced = 4 * n;
    return n;
}

int CVox::Encode(const int16_t* src, uint8_t* dst, int m, int& produced) {
    if (m <= 0) return produced = 0;
    const int pairs = m / 4;
    VoxState s{predicted_, stepIndex_};
    for (int i = 0; i < pairs; ++i) {
        // The earlier sample must be encoded first, because each call moves the state that the
        // next one uses.
        const int high = s.Encode(src[2 * i] / 16);
        const int low = s.Encode(src[2 * i + 1] / 16);
        dst[i] = static_cast<uint8_t>((high << 4) | low);
    }
    Store(s.predicted, s.index);
    produced = pairs;
    return pairs * 4;
}
