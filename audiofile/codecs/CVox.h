// Dialogic (OKI) 4-bit ADPCM of ".vox" files: headerless mono, two codes per byte (the earlier
// sample in the high nibble), 12-bit samples.
#pragma once

#include <cstdint>

class CVox {
public:
    void Reset();

    // One 4-bit code (higher bits ignored) to the next 12-bit sample.
    int DecodeCode(int code);
    // The format engine's name for DecodeCode.
    int DecodeNibble(int code) { return DecodeCode(code); }
    // One 12-bit sample to its 4-bit code; the state moves as decoding that code would.
    int EncodeSample(int sample);

    // Bytes to 16-bit samples (each 12-bit value x 16): n source bytes give 4 x n bytes.
    int Decode(const uint8_t* src, int16_t* dst, int n, int& produced);
    // 16-bit samples (each / 16, toward zero) to bytes, two samples a byte: m source bytes;
    // an odd last sample is left unconsumed.
    int Encode(const int16_t* src, uint8_t* dst, int m, int& produced);

    int predicted() const { return predicted_; }
    int stepIndex() const { return stepIndex_; }

private:
    void Store(int predicted, int stepIndex) {
        predicted_ = static_cast<int16_t>(predicted);
        stepIndex_ = static_cast<int16_t>(stepIndex);
    }

    int16_t predicted_ = 0;
    int16_t stepIndex_ = 0;
};
