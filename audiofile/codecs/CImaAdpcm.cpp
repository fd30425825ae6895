/*
 * Converts between 16-bit samples and 4-bit IMA ADPCM in fixed units: one packet per channel, or
 * one WAVE block. Configure must succeed first, since it sets the unit sizes by which Decode and
 * Encode cut their buffers before handing each unit to the routine of the chosen framing. Those
 * routines run one channel from start to end on a local Channel and store it back into state_.
 * Decoding restarts from the header of each unit, while encoding carries the step index on from
 * the unit before, and in packets the predictor too.
 */
#include "audiofile/codecs/CImaAdpcm.h"

#include <cstring>

#include "audiofile/codecs/CodecCommon.h"

using codec_detail::ClampInt;

namespace {

// Each step is roughly a tenth larger than the one before, so moving the index scales the step
// geometrically.
constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kMaxStepIndex = 88;
// Indexed by the whole code. Both halves are equal because the sign bit has no say: magnitudes 0
// to 3 shrink the step slowly, 4 to 7 enlarge it quickly.
constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int kPacketBytes = CImaAdpcm::kPacketBytes;
constexpr int kPacketSamples = 64;
constexpr int kWaveHeaderBytes = 4;  // per channel
constexpr int kGroupBytes = 4;       // per channel: 8 codes
constexpr int kGroupCodes = 8;

// The working copy of one channel's state inside a unit, kept in registers; the steps are
// branch-free since the codes of real audio are unpredictable.
struct Channel {
    int predictor;
    int index;

    // Shared by Decode and Encode, so that both sides move identically. Bit 3 is the sign:
    // negative becomes 0 or -1, and (diff ^ -1) + 1 equals -diff, so 11 turns into -11 without a
    // branch.
    int16_t Apply(int code, int diff) {
        const int negative = -((code >> 3) & 1);
        predictor =
            codec_detail::ClampRarely(predictor + ((diff ^ negative) - negative), -32768, 32767);
        index = ClampInt(index + kIndexTable[code], 0, kMaxStepIndex);
        return static_cast<int16_t>(predictor);
    }

    // Adds an eighth of the step to the parts chosen by the three magnitude bits. With index 8
    // (step 16), code 5 gives 2 + 16 + 4 = 22, and the index then rises by 4 to 12 (step 23).
    int16_t Decode(int code) {
        const int step = kStepTable[index];
        int diff = step >> 3;
        diff += step & -((code >> 2) & 1);
        diff += (step >> 1) & -((code >> 1) & 1);
        diff += (step >> 2) & -(code & 1);
        return Apply(code, diff);
    }

    // The difference is built while quantizing, exactly as decoding the code would build it.
    int Encode(int x) {
        // Successive approximation against step, step / 2 and step / 4. From predictor 0 with step
        // 16, x = 25 takes 16 and 8 and leaves 1: the code is 6 and diff is 2 + 16 + 8 = 26.
        int d = x - predictor;
        int code = d < 0 ? 8 : 0;
        d = d < 0 ? -d : d;
        int step = kStepTable[index];
        int diff = step >> 3;
        for (int bit = 4; bit != 0; bit >>= 1) {
            const int take = -(d >= step);
            code |= bit & take;
            d -= step & take;
            diff += step & take;
            step >>= 1;
        }
        // The predictor follows the decoded value (26 above), not the input, so quantization
        // errors do not add up between encoder and decoder.
        Apply(code, diff);
        return code;
    }
};

Channel Load(const ImaChannelState& s) { return {s.predictor, s.stepIndex}; }
void Store(ImaChannelState& s, const Channel& c) {
    s.predictor = c.predictor;
    s.stepIndex = static_cast<uint8_t>(c.index);
}

// Codes of a block beyond its header, per channel, in groups of 8 interleaved by channel;
// true when the last code of every channel lies inside the block.
bool WaveBlockHolds(int blockAlign, int channels, int samplesPerBlock) {
    if (samplesPerBlock < 1) return false;
    const int header = kWaveHeaderBytes * channels;
    if (blockAlign < header) return false;
    if (samplesPerBlock == 1) return true;
    // The first sample sits in the header, so the last code has number samplesPerBlock - 2. For
    // mono in 256 bytes, 505 samples end at byte 4 + 62 * 4 + 3 = 255 and fit; 506 would need byte
    // 256.
    const int lastCode = samplesPerBlock - 2;
    const int lastGroup = lastCode / kGroupCodes;
    const int64_t lastByte =
        header + (static_cast<int64_t>(lastGroup) * channels + channels - 1) * kGroupBytes +
        (lastCode % kGroupCodes) / 2;
    return lastByte < blockAlign;
}

}  // namespace

bool CImaAdpcm::Configure(int framing, int sampleRate, int channels, int bitsPerSample,
                          int blockAlign, int samplesPerBlock) {
    for (ImaChannelState& s : state_) s = ImaChannelState{};
    // Cleared before the checks: zero unit sizes are what make Decode and Encode refuse after a
    // failed call.
    inBytesPerUnit_ = outBytesPerUnit_ = samplesPerBlock_ = channels_ = 0;
    if (channels < 1 || channels > kMaxChannels || bitsPerSample != 4) return false;

    if (framing == kIma4Packets) {
        inBytesPerUnit_ = kPacketBytes * channels;
        samplesPerBlock_ = kPacketSamples;
    } else if (framing == kWaveBlocks) {
        int align = blockAlign;
        // Default of 256 bytes per channel, doubled at each of the two rates: 44100 Hz stereo gets
        // 2048.
        if (align == 0) {
            align = 256 * channels;
            if (sampleRate >= 22050) align *= 2;
            if (sampleRate >= 44100) align *= 2;
        }
        if (align < kWaveHeaderBytes * channels || align > kMaxBlockAlign) return false;
        int samples = samplesPerBlock;
        // Codes that fit after the headers, plus the header's own sample: 2048 bytes of stereo
        // give 16320 / 8 + 1 = 2041.
        if (samples == 0) samples = (align * 8 - 32 * channels) / (channels * bitsPerSample) + 1;
        if (!WaveBlockHolds(align, channels, samples)) return false;
        inBytesPerUnit_ = align;
        samplesPerBlock_ = samples;
    } else {
        return false;
    }
    outBytesPerUnit_ = samplesPerBlock_ * channels * 2;
    channels_ = channels;
    framing_ = framing;
    return true;
}

void CImaAdpcm::SetChannelState(int channel, int predictor, int stepIndex) {
    ImaChannelState& s = state_[channel & 1];
    s.predictor = ClampInt(predictor, -32768, 32767);
    s.stepIndex = static_cast<uint8_t>(ClampInt(stepIndex, 0, kMaxStepIndex));
}

int CImaAdpcm::Decode(const uint8_t* src, int16_t* dst, int n, int& produced) {
    produced = 0;
    if (inBytesPerUnit_ <= 0) return kCodecError;
    if (n <= 0) return 0;
    // A trailing partial unit is left unconsumed for the caller to offer again. In stereo packets
    // (68 bytes), n = 150 consumes 136 bytes and produces 512.
    const int units = n / inBytesPerUnit_;
    for (int u = 0; u < units; ++u) {
        const uint8_t* in = src + static_cast<int64_t>(u) * inBytesPerUnit_;
        int16_t* out = dst + static_cast<int64_t>(u) * (outBytesPerUnit_ / 2);
        if (framing_ == kIma4Packets) {
            DecodePackets(in, out);
        } else {
            DecodeWaveBlock(in, out);
        }
    }
    produced = units * outBytesPerUnit_;
    return units * inBytesPerUnit_;
}

int CImaAdpcm::Encode(const int16_t* src, uint8_t* dst, int m, int& produced) {
    produced = 0;
    if (outBytesPerUnit_ <= 0) return kCodecError;
    if (m <= 0) return 0;
    const int units = m / outBytesPerUnit_;
    for (int u = 0; u < units; ++u) {
        const int16_t* in = src + static_cast<int64_t>(u) * (outBytesPerUnit_ / 2);
        uint8_t* out = dst + static_cast<int64_t>(u) * inBytesPerUnit_;
        if (framing_ == kIma4Packets) {
            EncodePackets(in, out);
        } else {
            EncodeWaveBlock(in, out);
        }
    }
    produced = units * inBytesPerUnit_;
    return units * outBytesPerUnit_;
}

void CImaAdpcm::DecodePackets(const uint8_t* src, int16_t* dst) {
    const int c = channels_;
    for (int ch = 0; ch < c; ++ch) {
        const uint8_t* packet = src + ch * kPacketBytes;
        const int header = (packet[0] << 8) | packet[1];
        // The big-endian header holds the predictor's top 9 bits above a 7-bit index. The cast
        // restores the sign: 0xFF85 means predictor -128, index 5.
        Channel state{static_cast<int16_t>(header & 0xFF80), header & 0x7F};
        // Seven bits reach 127, which would read past the end of the step table.
        if (state.index > kMaxStepIndex) state.index = kMaxStepIndex;
        int16_t* out = dst + ch;
        for (int i = 0; i < kPacketSamples / 2; ++i) {
            const int byte = packet[2 + i];
            out[(2 * i) * c] = state.Decode(byte & 0x0F);
            out[(2 * i + 1) * c] = state.Decode(byte >> 4);
        }
        Store(state_[ch], state);
    }
}

void CImaAdpcm::EncodePackets(const int16_t* src, uint8_t* dst) {
    const int c = channels_;
    for (int ch = 0; ch < c; ++ch) {
        uint8_t* packet = dst + ch * kPacketBytes;
        Channel state = Load(state_[ch]);
        // The header keeps only the top 9 bits of the predictor: round to nearest where that
        // cannot overflow. The coder itself goes on from its exact predictor.
        const int rounded = state.predictor < 32704 ? state.predictor + 64 : state.predictor;
        // Describes the state before this packet's samples. Predictor 100 becomes 164 and is
        // stored as 128; for a negative one, the byte casts below drop the bits above 16.
        const int header = (rounded & 0xFF80) | state.index;
        packet[0] = static_cast<uint8_t>(header >> 8);
        packet[1] = static_cast<uint8_t>(header);
        const int16_t* in = src + ch;
        for (int i = 0; i < kPacketSamples / 2; ++i) {
            const int low = state.Encode(in[(2 * i) * c]);
            const int high = state.Encode(in[(2 * i + 1) * c]);
            packet[2 + i] = static_cast<uint8_t>(low | (high << 4));
        }
        Store(state_[ch], state);
    }
}

void CImaAdpcm::DecodeWaveBlock(const uint8_t* src, int16_t* dst) {
    const int c = channels_;
    const int codes = samplesPerBlock_ - 1;
    for (int ch = 0; ch < c; ++ch) {
        const uint8_t* header = src + ch * kWaveHeaderBytes;
        // Read as signed, so that 0xFF means -1 and is held to 0 instead of 88.
        const int indexByte = static_cast<int8_t>(header[2]);
        Channel state{codec_detail::ReadLe16(header), ClampInt(indexByte, 0, kMaxStepIndex)};
        dst[ch] = static_cast<int16_t>(state.predictor);
        const uint8_t* group = src + c * kWaveHeaderBytes + ch * kGroupBytes;
        // The first sample of each channel came from its header, so the codes start one
        // interleaved frame later.
        int16_t* out = dst + c + ch;
        for (int j = 0; j < codes; j += kGroupCodes, group += c * kGroupBytes) {
            const int inGroup = codes - j < kGroupCodes ? codes - j : kGroupCodes;
            for (int k = 0; k < inGroup; ++k) {
                const int byte = group[k >> 1];
                *out = state.Decode((k & 1) ? byte >> 4 : byte & 0x0F);
                out += c;
            }
        }
        Store(state_[ch], state);
    }
}

void CImaAdpcm::EncodeWaveBlock(const int16_t* src, uint8_t* dst) {
    const int c = channels_;
    const int codes = samplesPerBlock_ - 1;
    // The codes are ORed in below, and bytes beyond the last code must be zero as well.
    std::memset(dst, 0, static_cast<size_t>(inBytesPerUnit_));
    for (int ch = 0; ch < c; ++ch) {
        Channel state = Load(state_[ch]);
        // The header stores all 16 bits, so the block starts exactly on its first sample; just the
        // step index is inherited.
        state.predictor = src[ch];
        uint8_t* header = dst + ch * kWaveHeaderBytes;
        codec_detail::WriteLe16(header, state.predictor);
        header[2] = static_cast<uint8_t>(state.index);
        uint8_t* group = dst + c * kWaveHeaderBytes + ch * kGroupBytes;
        const int16_t* in = src + c + ch;
        for (int j = 0; j < codes; j += kGroupCodes, group += c * kGroupBytes) {
            const int inGroup = codes - j < kGroupCodes ? codes - j : kGroupCodes;
            for (int k = 0; k < inGroup; ++k) {
                const int code = state.Encode(*in);
                in += c;
                group[k >> 1] |= static_cast<uint8_t>((k & 1) ? code << 4 : code);
            }
        }
        Store(state_[ch], state);
    }
}
