// Microsoft ADPCM (WAVE format tag 2) with the seven standard predictors, one or two channels.
// Every block starts from its own header, so no state carries from block to block.
#pragma once

#include <cstdint>

#include "audiofile/codecs/CodecCommon.h"

class CMsAdpcm {
public:
    static constexpr int kMaxChannels = 2;
    static constexpr int kMaxBlockBytes = 65535;  // the WAVE block align field is 16 bits
    // The standard predictor pairs: a block's header picks one by its index, and the format's
    // record lists them all.
    static constexpr int kPredictors = 7;
    static constexpr int kCoefficient1[kPredictors] = {256, 512, 0, 192, 240, 460, 392};
    static constexpr int kCoefficient2[kPredictors] = {0, -256, 0, 64, 0, -208, -232};

    // Block bytes from the rate (channels x 256 up to 11999 Hz, x 512 below 23000 Hz, x 1024
    // above) or, when blockBytes is not 0, the file's own block align; PCM bytes per block =
    // 4 x block bytes - 24 x channels. Returns false, and leaves the coder refusing all data,
    // for a channel count other than 1 or 2 or a block smaller than its header.
    bool SetFormat(uint32_t sampleRate, int channels, int blockBytes = 0);
    // The format engine's name for SetFormat.
    bool Configure(uint32_t sampleRate, int channels, int blockBytes = 0) {
        return SetFormat(sampleRate, channels, blockBytes);
    }

    // Whole blocks only: n source bytes, produced in bytes of interleaved samples. Returns the
    // bytes consumed, or kCodecError when no valid format is set.
    int Decode(const uint8_t* src, int16_t* dst, int n, int& produced) const;
    // Whole blocks' PCM only: m source bytes of samples, produced in block bytes.
    int Encode(const int16_t* src, uint8_t* dst, int m, int& produced) const;

    // One block each way; they return the source bytes used and set the output length.
    int DecodeBlock(const uint8_t* src, int16_t* dst, int& produced) const;
    int EncodeBlock(const int16_t* src, uint8_t* dst, int& produced) const;

    int blockBytes() const { return blockBytes_; }
    int pcmBytesPerBlock() const { return pcmBytesPerBlock_; }
    int samplesPerBlock() const { return channels_ > 0 ? pcmBytesPerBlock_ / (2 * channels_) : 0; }
    int channels() const { return channels_; }

    // Where the processor has AVX2 the encoder runs its trials of predictors and steps side by
    // side; off, it runs them one at a time, as on other processors. Both choose the same.
    void SetWideSearch(bool on) { wideSearch_ = on; }
    // Each block is searched with every predictor at its first and doubled steps and, with the
    // two predictors that predict the block best, at the halved step: 16 trials, within a few
    // hundredths of a decibel of trying the halved step with all seven (21 trials). On, the
    // encoder tries all 21.
    void SetFullSearch(bool on) { fullSearch_ = on; }

private:
    int blockBytes_ = 0;
    int pcmBytesPerBlock_ = 0;
    int channels_ = 0;
    bool wideSearch_ = true;
    bool fullSearch_ = false;
};
