// GSM 06.10 full-rate speech in the WAVE block framing of format tag 49: a 65-byte block holds
// two 160-sample frames packed back to back (the WAV49 packing), 320 mono samples in all.
// The speech coding itself is libgsm's.
#pragma once

#include <cstdint>

#include "audiofile/codecs/CodecCommon.h"

struct gsm_state;

class CGsm {
public:
    static constexpr int kBlockBytes = 65;
    static constexpr int kBlockSamples = 320;
    static constexpr int kFrameSamples = 160;

    // The engine's size arithmetic works in units of two blocks.
    static constexpr int bytesPerBlockPair = 2 * kBlockBytes;
    static constexpr int samplesPerBlockPair = 2 * kBlockSamples;

    CGsm();
    ~CGsm();
    CGsm(const CGsm&) = delete;
    CGsm& operator=(const CGsm&) = delete;

    // The coder state returns to its initial values, as after its creation.
    void Reset();

    // Whole 65-byte blocks only: n source bytes, produced in bytes of samples (640 per block).
    // Returns the bytes consumed, or kCodecError when the coder could not be created.
    int Decode(const uint8_t* src, int16_t* dst, int n, int& produced);
    // Whole 320-sample blocks only: m source bytes of samples, produced in block bytes.
    int Encode(const int16_t* src, uint8_t* dst, int m, int& produced);

private:
    gsm_state* coder_ = nullptr;
};
