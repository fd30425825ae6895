#include "CMsAdpcm.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "CodecCommon.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// The steps tried with each predictor: the one its first samples suggest, half and twice that.
// Trial 3p + j is predictor p with step j.
void TrialSteps(const int16_t* in, int stride, int frames, int* steps) {
    for (int p = 0; p <= kMaxPredictor; ++p) {
        const int first = FirstStep(in, stride, frames, p);
        steps[3 * p] = ClampInt(first, kMinDelta, 32767);
        steps[3 * p + 1] = ClampInt(first / 2, kMinDelta, 32767);
        steps[3 * p + 2] = ClampInt(first * 2, kMinDelta, 32767);
    }
}

// The predictor and first step that code the whole block best: a block has one predictor for
// all its samples, so the first samples alone are a poor guide to it.
int ChooseStart(const int16_t* in, int stride, int frames, const int* steps) {
    int64_t best = INT64_MAX;
    int chosen = 0;
    for (int trial = 0; trial < 3 * (kMaxPredictor + 1); ++trial) {
        const int p = trial / 3;
        const Channel start = {steps[trial], in[stride], in[0], kCoefficient1[p], kCoefficient2[p]};
        const int64_t error = TrialError(start, in, stride, frames, best);
        if (error < best) {
            best = error;
            chosen = trial;
        }
    }
    return chosen;
}

#if defined(__x86_64__) || defined(__i386__)
#define ORVANE_MS_ADPCM_WIDE 1

// The search with all its trials side by side: lane 3p + j of three vectors of eight holds
// predictor p with its j-th step (lanes 21 to 23 are spare), and every lane runs the same coding
// as Channel::Encode, so each lane's error and codes are those of the one-at-a-time trial.
constexpr int kTrials = 21;
// A block's codes of every lane are kept for the winner's; longer blocks are coded again.
constexpr int kStoredFrames = 2048;

struct WideLanes {
    __m256i state[3];  // the last sample in the low half of each lane, the one before in the high
    __m256i coefficients[3];
    __m256i delta[3];
    __m256i errorEven[3];  // the squared errors of lanes 0, 2, 4, 6 and of 1, 3, 5, 7, in 64 bits
    __m256i errorOdd[3];
};

// Applies one operation to each of the three vectors; written step by step across them, the
// three chains of dependent operations sit side by side in the processor's queues.
#define ORVANE_EACH(statement)          \
    _Pragma("GCC unroll 3")             \
    for (int v = 0; v < 3; ++v) {       \
        statement;                      \
    }

// One sample through all lanes; sets the signed codes.
__attribute__((target("avx2"), always_inline)) inline void WideEncode(WideLanes& l, __m256i x,
                                                                      __m256i* code) {
    // Indexed by |code| - 1, 0 standing for 0 as well.
    const __m256i table = _mm256_setr_epi32(230, 230, 230, 307, 409, 512, 614, 768);
    __m256i prediction[3], error[3], q[3], sample[3];
    // Dividing by 256 toward zero.
    ORVANE_EACH(prediction[v] = _mm256_madd_epi16(l.state[v], l.coefficients[v]));
    ORVANE_EACH(prediction[v] = _mm256_sign_epi32(
                    _mm256_srli_epi32(_mm256_abs_epi32(prediction[v]), 8), prediction[v]));
    ORVANE_EACH(error[v] = _mm256_sub_epi32(x, prediction[v]));
    // (|error| + delta / 2) / delta in floats: both are below 2^24, so exact, and a quotient
    // short of an integer k is short by 1 / delta or more, more than the division's rounding
    // near k (k x 2^-24, k x delta being below 2^24): its integer part is the integer division's.
    ORVANE_EACH(q[v] = _mm256_add_epi32(_mm256_abs_epi32(error[v]), _mm256_srli_epi32(l.delta[v], 1)));
    ORVANE_EACH(q[v] = _mm256_cvttps_epi32(
                    _mm256_div_ps(_mm256_cvtepi32_ps(q[v]), _mm256_cvtepi32_ps(l.delta[v]))));
    // Negative errors go to -8, positive ones stop at 7.
    ORVANE_EACH(q[v] = _mm256_min_epi32(
                    q[v], _mm256_sub_epi32(_mm256_set1_epi32(7), _mm256_srai_epi32(error[v], 31))));
    ORVANE_EACH(code[v] = _mm256_sign_epi32(q[v], error[v]));
    ORVANE_EACH(sample[v] = _mm256_add_epi32(
                    prediction[v], _mm256_mullo_epi32(code[v], l.delta[v])));
    ORVANE_EACH(sample[v] = _mm256_min_epi32(_mm256_max_epi32(sample[v], _mm256_set1_epi32(-32768)),
                                             _mm256_set1_epi32(32767)));
    ORVANE_EACH(l.state[v] = _mm256_blend_epi16(_mm256_slli_epi32(l.state[v], 16), sample[v], 0x55));

    // The step never comes near kMaxDelta here: it grows only from steps below a third of the
    // largest error (131070), to at most three times that, and starts at 32767 or less.
    ORVANE_EACH(q[v] = _mm256_permutevar8x32_epi32(
                    table, _mm256_subs_epu16(q[v], _mm256_set1_epi32(1))));
    ORVANE_EACH(l.delta[v] = _mm256_max_epi32(
                    _mm256_srli_epi32(_mm256_mullo_epi32(q[v], l.delta[v]), 8),
                    _mm256_set1_epi32(kMinDelta)));

    ORVANE_EACH(sample[v] = _mm256_sub_epi32(x, sample[v]));
    ORVANE_EACH(l.errorEven[v] =
                    _mm256_add_epi64(l.errorEven[v], _mm256_mul_epi32(sample[v], sample[v])));
    ORVANE_EACH(sample[v] = _mm256_srli_epi64(sample[v], 32));
    ORVANE_EACH(l.errorOdd[v] =
                    _mm256_add_epi64(l.errorOdd[v], _mm256_mul_epi32(sample[v], sample[v])));
}
#undef ORVANE_EACH

// Three vectors of codes as 32 bytes, each trial's at the byte that PackedPosition names.
__attribute__((target("avx2"), always_inline)) inline __m256i PackCodes(__m256i a, __m256i b,
                                                                        __m256i c) {
    return _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, c));
}

__attribute__((target("avx2"))) int PackedPosition(int trial) {
    alignas(32) int8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes),
                       PackCodes(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                 _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15),
                                 _mm256_setr_epi32(16, 17, 18, 19, 20, 21, 22, 23)));
    for (int i = 0; i < 32; ++i) {
        if (bytes[i] == trial) return i;
    }
    return 0;
}

// Runs every trial over the block and returns the best one's number (the first of equals, as
// the one-at-a-time search keeps). With codes, 32 bytes per sample from the third on receive
// every trial's codes.
__attribute__((target("avx2"))) int SearchWide(const int16_t* in, int stride, int frames,
                                               const int* steps, int8_t* codes) {
    WideLanes lanes;
    const auto packed = [](int low, int high) {
        return static_cast<int>(static_cast<uint16_t>(low) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
    };
    for (int v = 0; v < 3; ++v) {
        alignas(32) int32_t coefficients[8];
        alignas(32) int32_t delta[8];
        for (int i = 0; i < 8; ++i) {
            const int trial = 8 * v + i < kTrials ? 8 * v + i : 0;
            coefficients[i] = packed(kCoefficient1[trial / 3], kCoefficient2[trial / 3]);
            delta[i] = steps[trial];
        }
        lanes.state[v] = _mm256_set1_epi32(packed(in[stride], in[0]));
        lanes.coefficients[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(coefficients));
        lanes.delta[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(delta));
        lanes.errorEven[v] = lanes.errorOdd[v] = _mm256_setzero_si256();
    }
    for (int k = 2; k < frames; ++k) {
        __m256i code[3];
        WideEncode(lanes, _mm256_set1_epi32(in[k * stride]), code);
        if (codes != nullptr) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(codes + 32 * (k - 2)),
                               PackCodes(code[0], code[1], code[2]));
        }
    }
    int best = 0;
    int64_t bestError = INT64_MAX;
    for (int v = 0; v < 3; ++v) {
        alignas(32) int64_t even[4];
        alignas(32) int64_t odd[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(even), lanes.errorEven[v]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(odd), lanes.errorOdd[v]);
        for (int i = 0; i < 8 && 8 * v + i < kTrials; ++i) {
            const int64_t error = i % 2 == 0 ? even[i / 2] : odd[i / 2];
            if (error < bestError) {
                bestError = error;
                best = 8 * v + i;
            }
        }
    }
    return best;
}

bool HaveWideSearch() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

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

// Sets a channel's state for a block from its chosen trial and writes its header fields.
void StartChannel(const int16_t* src, int c, int ch, int trial, int delta, Channel* state,
                  uint8_t* dst) {
    const int predictor = trial / 3;
    state[ch] = {delta, src[c + ch], src[ch], kCoefficient1[predictor], kCoefficient2[predictor]};
    dst[ch] = static_cast<uint8_t>(predictor);
    codec_detail::WriteLe16(dst + c + 2 * ch, delta);
    codec_detail::WriteLe16(dst + 3 * c + 2 * ch, state[ch].sample1);
    codec_detail::WriteLe16(dst + 5 * c + 2 * ch, state[ch].sample2);
}

// Chooses each channel's predictor and step for the block and writes the header.
void StartEncoding(const int16_t* src, int c, int frames, Channel* state, uint8_t* dst) {
    for (int ch = 0; ch < c; ++ch) {
        int steps[3 * (kMaxPredictor + 1)];
        TrialSteps(src + ch, c, frames, steps);
        const int trial = ChooseStart(src + ch, c, frames, steps);
        StartChannel(src, c, ch, trial, steps[trial], state, dst);
    }
}

#ifdef ORVANE_MS_ADPCM_WIDE
// A whole block through the wide search; its data are the winning trial's codes.
void EncodeBlockWide(const int16_t* src, int c, int frames, int blockBytes, uint8_t* dst) {
    alignas(32) int8_t codes[32 * kStoredFrames];
    uint8_t left[kStoredFrames];
    const bool keep = frames - 2 <= kStoredFrames;
    Channel state[CMsAdpcm::kMaxChannels];
    for (int ch = 0; ch < c; ++ch) {
        int steps[kTrials];
        TrialSteps(src + ch, c, frames, steps);
        const int trial = SearchWide(src + ch, c, frames, steps, keep ? codes : nullptr);
        StartChannel(src, c, ch, trial, steps[trial], state, dst);
        if (!keep) continue;
        const int8_t* own = codes + PackedPosition(trial);
        if (c == 1) {
            for (int i = 0; i < blockBytes - 7; ++i) {
                dst[7 + i] = static_cast<uint8_t>(((own[64 * i] & 15) << 4) | (own[64 * i + 32] & 15));
            }
        } else if (ch == 0) {
            for (int i = 0; i < frames - 2; ++i) left[i] = static_cast<uint8_t>(own[32 * i] & 15);
        } else {
            for (int i = 0; i < frames - 2; ++i) {
                dst[14 + i] = static_cast<uint8_t>((left[i] << 4) | (own[32 * i] & 15));
            }
        }
    }
    if (keep) return;
    if (c == 1) {
        EncodeMono(state[0], src + 2, blockBytes - 7, dst + 7);
    } else {
        EncodeStereo(state[0], state[1], src + 4, blockBytes - 14, dst + 14);
    }
}
#endif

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
#ifdef ORVANE_MS_ADPCM_WIDE
    if (wideSearch_ && HaveWideSearch()) {
        for (; i < blocks; ++i) {
            EncodeBlockWide(src + i * samples, channels_, samplesPerBlock(), blockBytes_,
                            dst + static_cast<int64_t>(i) * blockBytes_);
        }
    }
#endif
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
#ifdef ORVANE_MS_ADPCM_WIDE
    if (wideSearch_ && HaveWideSearch()) {
        EncodeBlockWide(src, channels_, samplesPerBlock(), blockBytes_, dst);
        produced = blockBytes_;
        return pcmBytesPerBlock_;
    }
#endif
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
