#include "CMsAdpcm.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "CodecCommon.h"

using codec_detail::Clamp16;
using codec_detail::ClampInt;

namespace {

constexpr int kCoefficient1[7] = {256, 512, 0, 192, 240, 460, 392};
constexpr int kCoefficient2[7] = {0, -256, 0, 64, 0, -208, -232};
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                 768, 614, 512, 409, 307, 230, 230, 230};
constexpr int kMaxPredictor = 6;
constexpr int kMinDelta = 16;
// A damaged block can grow the step by three times per code; holding it here keeps every
// product inside 32 bits. Streams from an encoder never come near it.
constexpr int kMaxDelta = INT_MAX / 768;

// One channel's decoding or encoding state inside a block, kept in registers.
struct Channel {
    int delta;
    int sample1;
    int sample2;
    int coefficient1;
    int coefficient2;

    int16_t Decode(int code) {
        const int s = code >= 8 ? code - 16 : code;
        const int prediction = (sample1 * coefficient1 + sample2 * coefficient2) / 256;
        const int16_t x =
            static_cast<int16_t>(codec_detail::ClampRarely(prediction + s * delta, -32768, 32767));
        sample2 = sample1;
        sample1 = x;
        // A negative product only arises from a damaged header and is held to the minimum
        // either way, so the shift gives what the division would.
        delta = ClampInt((kAdaptation[code] * delta) >> 8, kMinDelta, kMaxDelta);
        return x;
    }

    int Encode(int x) {
        // Predicts as the decoders do, and takes the nearest code rather than the one below.
        const int prediction = (sample1 * coefficient1 + sample2 * coefficient2) / 256;
        const int error = x - prediction;
        const int bias = error >= 0 ? delta / 2 : -(delta / 2);
        const int e = ClampInt((error + bias) / delta, -8, 7);
        const int code = e & 15;
        sample2 = sample1;
        sample1 = Clamp16(prediction + e * delta);
        delta = ClampInt((kAdaptation[code] * delta) >> 8, kMinDelta, kMaxDelta);
        return code;
    }
};

// The loops over a block's data, whose bytes hold two codes: the high nibble first; in stereo
// the high nibble is channel 0 and the low one channel 1. Blocks do not depend on each other,
// so mono blocks are also decoded in pairs, which gives the processor two independent chains
// of arithmetic to overlap.
void DecodeMono(Channel a, const uint8_t* data, int bytes, int16_t* out) {
    for (int i = 0; i < bytes; ++i) {
        out[2 * i] = a.Decode(data[i] >> 4);
        out[2 * i + 1] = a.Decode(data[i] & 0x0F);
    }
}

void DecodeMonoPair(Channel a, Channel b, const uint8_t* dataA, const uint8_t* dataB, int bytes,
                    int16_t* outA, int16_t* outB) {
    for (int i = 0; i < bytes; ++i) {
        outA[2 * i] = a.Decode(dataA[i] >> 4);
        outB[2 * i] = b.Decode(dataB[i] >> 4);
        outA[2 * i + 1] = a.Decode(dataA[i] & 0x0F);
        outB[2 * i + 1] = b.Decode(dataB[i] & 0x0F);
    }
}

void DecodeStereo(Channel a, Channel b, const uint8_t* data, int bytes, int16_t* out) {
    for (int i = 0; i < bytes; ++i) {
        out[2 * i] = a.Decode(data[i] >> 4);
        out[2 * i + 1] = b.Decode(data[i] & 0x0F);
    }
}

void EncodeMono(Channel a, const int16_t* in, int bytes, uint8_t* data) {
    for (int i = 0; i < bytes; ++i) {
        const int high = a.Encode(in[2 * i]);
        data[i] = static_cast<uint8_t>((high << 4) | a.Encode(in[2 * i + 1]));
    }
}

void EncodeMonoPair(Channel a, Channel b, const int16_t* inA, const int16_t* inB, int bytes,
                    uint8_t* dataA, uint8_t* dataB) {
    for (int i = 0; i < bytes; ++i) {
        const int highA = a.Encode(inA[2 * i]);
        const int highB = b.Encode(inB[2 * i]);
        const int lowA = a.Encode(inA[2 * i + 1]);
        const int lowB = b.Encode(inB[2 * i + 1]);
        dataA[i] = static_cast<uint8_t>((highA << 4) | lowA);
        dataB[i] = static_cast<uint8_t>((highB << 4) | lowB);
    }
}

void EncodeStereo(Channel a, Channel b, const int16_t* in, int bytes, uint8_t* data) {
    for (int i = 0; i < bytes; ++i) {
        const int high = a.Encode(in[2 * i]);
        data[i] = static_cast<uint8_t>((high << 4) | b.Encode(in[2 * i + 1]));
    }
}

// The step that the channel's first samples suggest for a predictor: their mean error.
int FirstStep(const int16_t* in, int stride, int frames, int p) {
    int sum = 0;
    for (int k = 2; k < 5 && k < frames; ++k) {
        const int a = in[(k - 2) * stride];
        const int b = in[(k - 1) * stride];
        const int prediction = (b * kCoefficient1[p] + a * kCoefficient2[p]) >> 8;
        sum += std::abs(in[k * stride] - prediction);
    }
    return std::max(sum / 12, kMinDelta);
}

// The squared error of coding the block's samples from the third on with this start.
int64_t TrialError(Channel c, const int16_t* in, int stride, int frames, int64_t bound) {
    int64_t total = 0;
    for (int k = 2; k < frames && total < bound; ++k) {
        const int x = in[k * stride];
        c.Encode(x);
        const int64_t e = x - c.sample1;
        total += e * e;
    }
    return total;
}

// The predictor and first step that code the whole block best, each predictor tried with the
// step its first samples suggest and with half and twice that: a block has one predictor for
// all its samples, so the first samples alone are a poor guide to it.
void ChooseStart(const int16_t* in, int stride, int frames, int& predictor, int& delta) {
    int64_t best = INT64_MAX;
    predictor = 0;
    delta = kMinDelta;
    for (int p = 0; p <= kMaxPredictor; ++p) {
        const int first = FirstStep(in, stride, frames, p);
        for (int step : {first, first / 2, first * 2}) {
            step = ClampInt(step, kMinDelta, 32767);
            const Channel trial = {step, in[stride], in[0], kCoefficient1[p], kCoefficient2[p]};
            const int64_t error = TrialError(trial, in, stride, frames, best);
            if (error < best) {
                best = error;
                predictor = p;
                delta = step;
            }
        }
    }
}

// Reads a block header into the channels' states and writes the two samples it holds.
void StartDecoding(const uint8_t* src, int c, Channel* state, int16_t* out) {
    for (int ch = 0; ch < c; ++ch) {
        int p = src[ch];
        if (p > kMaxPredictor) p = kMaxPredictor;
        state[ch].coefficient1 = kCoefficient1[p];
        state[ch].coefficient2 = kCoefficient2[p];
        state[ch].delta = codec_detail::ReadLe16(src + c + 2 * ch);
        state[ch].sample1 = codec_detail::ReadLe16(src + 3 * c + 2 * ch);
        state[ch].sample2 = codec_detail::ReadLe16(src + 5 * c + 2 * ch);
        out[ch] = static_cast<int16_t>(state[ch].sample2);
        out[c + ch] = static_cast<int16_t>(state[ch].sample1);
    }
}

// Chooses each channel's predictor from the block's first samples and writes the header.
void StartEncoding(const int16_t* src, int c, int frames, Channel* state, uint8_t* dst) {
    for (int ch = 0; ch < c; ++ch) {
        int predictor;
        int delta;
        ChooseStart(src + ch, c, frames, predictor, delta);
        state[ch] = {delta, src[c + ch], src[ch], kCoefficient1[predictor],
                     kCoefficient2[predictor]};
        dst[ch] = static_cast<uint8_t>(predictor);
        codec_detail::WriteLe16(dst + c + 2 * ch, delta);
        codec_detail::WriteLe16(dst + 3 * c + 2 * ch, state[ch].sample1);
        codec_detail::WriteLe16(dst + 5 * c + 2 * ch, state[ch].sample2);
    }
}

}  // namespace

bool CMsAdpcm::SetFormat(uint32_t sampleRate, int channels, int blockBytes) {
    blockBytes_ = pcmBytesPerBlock_ = channels_ = 0;
    if (channels < 1 || channels > kMaxChannels) return false;
    int bytes = blockBytes;
    if (bytes == 0)
        bytes = channels * (sampleRate <= 11999 ? 256 : sampleRate < 23000 ? 512 : 1024);
    if (bytes < 7 * channels || bytes > kMaxBlockBytes) return false;
    blockBytes_ = bytes;
    pcmBytesPerBlock_ = 4 * bytes - 24 * channels;
    channels_ = channels;
    return true;
}

int CMsAdpcm::Decode(const uint8_t* src, int16_t* dst, int n, int& produced) const {
    produced = 0;
    if (channels_ == 0) return kCodecError;
    if (n <= 0) return 0;
    const int blocks = n / blockBytes_;
    const int64_t samples = pcmBytesPerBlock_ / 2;
    int i = 0;
    if (channels_ == 1) {
        for (; i + 2 <= blocks; i += 2) {
            const uint8_t* a = src + static_cast<int64_t>(i) * blockBytes_;
            int16_t* outA = dst + i * samples;
            Channel state[2];
            StartDecoding(a, 1, &state[0], outA);
            StartDecoding(a + blockBytes_, 1, &state[1], outA + samples);
            DecodeMonoPair(state[0], state[1], a + 7, a + blockBytes_ + 7, blockBytes_ - 7,
                           outA + 2, outA + samples + 2);
        }
    }
    for (; i < blocks; ++i) {
        int out;
        DecodeBlock(src + static_cast<int64_t>(i) * blockBytes_, dst + i * samples, out);
    }
    produced = blocks * pcmBytesPerBlock_;
    return blocks * blockBytes_;
}

int CMsAdpcm::Encode(const int16_t* src, uint8_t* dst, int m, int& produced) const {
    produced = 0;
    if (channels_ == 0) return kCodecError;
    if (m <= 0) return 0;
    const int blocks = m / pcmBytesPerBlock_;
    const int64_t samples = pcmBytesPerBlock_ / 2;
    int i = 0;
    if (channels_ == 1) {
        for (; i + 2 <= blocks; i += 2) {
            const int16_t* inA = src + i * samples;
            uint8_t* a = dst + static_cast<int64_t>(i) * blockBytes_;
            Channel state[2];
            StartEncoding(inA, 1, static_cast<int>(samples), &state[0], a);
            StartEncoding(inA + samples, 1, static_cast<int>(samples), &state[1], a + blockBytes_);
            EncodeMonoPair(state[0], state[1], inA + 2, inA + samples + 2, blockBytes_ - 7, a + 7,
                           a + blockBytes_ + 7);
        }
    }
    for (; i < blocks; ++i) {
        int out;
        EncodeBlock(src + i * samples, dst + static_cast<int64_t>(i) * blockBytes_, out);
    }
    produced = blocks * blockBytes_;
    return blocks * pcmBytesPerBlock_;
}

int CMsAdpcm::DecodeBlock(const uint8_t* src, int16_t* dst, int& produced) const {
    produced = 0;
    if (channels_ == 0) return kCodecError;
    Channel state[kMaxChannels];
    StartDecoding(src, channels_, state, dst);
    if (channels_ == 1) {
        DecodeMono(state[0], src + 7, blockBytes_ - 7, dst + 2);
    } else {
        DecodeStereo(state[0], state[1], src + 14, blockBytes_ - 14, dst + 4);
    }
    produced = pcmBytesPerBlock_;
    return blockBytes_;
}

int CMsAdpcm::EncodeBlock(const int16_t* src, uint8_t* dst, int& produced) const {
    produced = 0;
    if (channels_ == 0) return kCodecError;
    Channel state[kMaxChannels];
    StartEncoding(src, channels_, pcmBytesPerBlock_ / (2 * channels_), state, dst);
    if (channels_ == 1) {
        EncodeMono(state[0], src + 2, blockBytes_ - 7, dst + 7);
    } else {
        EncodeStereo(state[0], state[1], src + 4, blockBytes_ - 14, dst + 14);
    }
    produced = blockBytes_;
    return pcmBytesPerBlock_;
}
