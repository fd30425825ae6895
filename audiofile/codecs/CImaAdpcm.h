// 4-bit IMA (DVI) ADPCM in two framings: Apple "ima4" packets (34 bytes for 64 samples of one
// channel) and the blocks of the WAVE IMA ADPCM format (tag 17). One or two channels.
#pragma once

#include <cstdint>

#include "audiofile/codecs/CodecCommon.h"

struct ImaChannelState {
    int32_t predictor = 0;
    uint8_t stepIndex = 0;
};

class CImaAdpcm {
public:
    enum Framing { kIma4Packets = 1, kWaveBlocks = 2 };

    static constexpr int kMaxChannels = 2;
    // The bytes of one channel's Apple packet.
    static constexpr int kPacketBytes = 34;
    // The block align field of a WAVE format record is 16 bits wide.
    static constexpr int kMaxBlockAlign = 65535;

    // Framing (1 ima4, 2 WAVE), block align and samples per block (0 = the default for the rate
    // and channels). Clears both channel states. Returns false, and leaves the coder refusing
    // all data, when the values cannot describe IMA ADPCM that this coder reads: not 1 or 2
    // channels, not 4 bits per sample, or a block too small for its header and samples.
    bool Configure(int framing, int sampleRate, int channels, int bitsPerSample, int blockAlign,
                   int samplesPerBlock);

    // Whole units only (a block, or one packet per channel): n source bytes, produced in bytes
    // of interleaved samples. Returns the bytes consumed, or kCodecError when not configured.
    int Decode(const uint8_t* src, int16_t* dst, int n, int& produced);
    // Whole units of samples only: m source bytes of samples, produced in coded bytes.
    int Encode(const int16_t* src, uint8_t* dst, int m, int& produced);

    int inBytesPerUnit() const { return inBytesPerUnit_; }
    int outBytesPerUnit() const { return outBytesPerUnit_; }
    int samplesPerBlock() const { return samplesPerBlock_; }
    int channels() const { return channels_; }
    int framing() const { return framing_; }

    const ImaChannelState& ChannelState(int channel) const { return state_[channel & 1]; }
    // The step index is held to the table's range.
    void SetChannelState(int channel, int predictor, int stepIndex);

private:
    void DecodeWaveBlock(const uint8_t* src, int16_t* dst);
    void EncodeWaveBlock(const int16_t* src, uint8_t* dst);
    void DecodePackets(const uint8_t* src, int16_t* dst);
    void EncodePackets(const int16_t* src, uint8_t* dst);

    int inBytesPerUnit_ = 68;
    int outBytesPerUnit_ = 256;
    int samplesPerBlock_ = 64;
    int channels_ = 2;
    int framing_ = kIma4Packets;
    ImaChannelState state_[kMaxChannels];
};
