#include "audiofile/codecs/CMsAdpcm.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "audiofile/codecs/CodecCommon.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

using codec_detail::Clamp16;
using codec_detail::ClampInt;

namespace {

constexpr const auto& kCoefficient1 = CMsAdpcm::kCoefficient1;
constexpr const auto& kCoefficient2 = CMsAdpcm::kCoefficient2;
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                 768, 614, 512, 409, 307, 230, 230, 230};
constexpr int kMaxPredictor = CMsAdpcm::kPredictors - 1;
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

constexpr int kAllTrials = 3 * (kMaxPredictor + 1);

#if defined(__x86_64__) || defined(__i386__)
// Adds a vector of eight sums of two products each to four 64-bit sums. Each sum lies above
// -2^31 and reaches 2^31 only from four samples of -32768, which wraps to -2^31: counted apart.
__attribute__((target("avx2"), always_inline)) inline void AddPairs(__m256i pairs, __m256i& sum,
                                                                   __m256i& wrapped) {
    sum = _mm256_add_epi64(sum, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(pairs)));
    sum = _mm256_add_epi64(sum, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(pairs, 1)));
    wrapped = _mm256_sub_epi32(wrapped, _mm256_cmpeq_epi32(pairs, _mm256_set1_epi32(INT_MIN)));
}

__attribute__((target("avx2"))) int64_t Total(__m256i sum, __m256i wrapped) {
    alignas(32) int64_t sums[4];
    alignas(32) int32_t counts[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sum);
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts), wrapped);
    int64_t total = sums[0] + sums[1] + sums[2] + sums[3];
    for (int32_t count : counts) total += int64_t{count} << 32;
    return total;
}

// A mono block's sums of x x, x a and x b sixteen samples at a time, from the third sample;
// returns where the one-at-a-time sums go on.
__attribute__((target("avx2"))) int MonoSumsWide(const int16_t* in, int frames, int64_t& xx,
                                                 int64_t& xa, int64_t& xb) {
    __m256i sum[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    __m256i wrapped[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    int k = 2;
    for (; k + 16 <= frames; k += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k - 1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k - 2));
        AddPairs(_mm256_madd_epi16(x, x), sum[0], wrapped[0]);
        AddPairs(_mm256_madd_epi16(x, a), sum[1], wrapped[1]);
        AddPairs(_mm256_madd_epi16(x, b), sum[2], wrapped[2]);
    }
    xx = Total(sum[0], wrapped[0]);
    xa = Total(sum[1], wrapped[1]);
    xb = Total(sum[2], wrapped[2]);
    return k;
}
#endif

// The two predictors whose unquantised prediction of the block's samples from the third on errs
// least, the better first (the lower of equals). Each one's squared error, scaled by 2^16 to stay
// in integers, follows from the block's sums of squares and of products one and two samples
// apart, which all predictors share.
void TopPredictors(const int16_t* in, int stride, int frames, bool wide, int* top) {
    int64_t xx = 0, xa = 0, xb = 0;  // x the sample, a the one before it, b the one before that
    int k = 2;
#if defined(__x86_64__) || defined(__i386__)
    if (wide && stride == 1) k = MonoSumsWide(in, frames, xx, xa, xb);
#else
    (void)wide;
#endif
    for (; k < frames; ++k) {
        const int x = in[k * stride];
        xx += x * x;
        xa += x * in[(k - 1) * stride];
        xb += x * in[(k - 2) * stride];
    }
    __int128 error[kMaxPredictor + 1] = {};
    if (frames >= 3) {
        const auto at = [&](int k) { return static_cast<int64_t>(in[k * stride]); };
        const int64_t aa = xx - at(frames - 1) * at(frames - 1) + at(1) * at(1);
        const int64_t bb = aa - at(frames - 2) * at(frames - 2) + at(0) * at(0);
        const int64_t ab = xa - at(frames - 1) * at(frames - 2) + at(1) * at(0);
        for (int p = 0; p <= kMaxPredictor; ++p) {
            const __int128 c1 = kCoefficient1[p];
            const __int128 c2 = kCoefficient2[p];
            error[p] = 65536 * __int128{xx} - 512 * (c1 * xa + c2 * xb) + c1 * c1 * aa +
                       2 * c1 * c2 * ab + c2 * c2 * bb;
        }
    }
    top[0] = 0;
    top[1] = 1;
    if (error[1] < error[0]) std::swap(top[0], top[1]);
    for (int p = 2; p <= kMaxPredictor; ++p) {
        if (error[p] < error[top[0]]) {
            top[1] = top[0];
            top[0] = p;
        } else if (error[p] < error[top[1]]) {
            top[1] = p;
        }
    }
}

// The trials a block's search runs, in ascending order: every predictor with its first and
// doubled steps, and the halved step only with the two predictors that predict the block best,
// which is where it wins; the full search runs all 21. Returns how many.
int ChooseTrials(const int16_t* in, int stride, int frames, bool full, bool wide, int* trials) {
    int top[2] = {0, 0};
    if (!full) TopPredictors(in, stride, frames, wide, top);
    int count = 0;
    for (int trial = 0; trial < kAllTrials; ++trial) {
        const int p = trial / 3;
        if (full || trial % 3 != 1 || p == top[0] || p == top[1]) trials[count++] = trial;
    }
    return count;
}

// The predictor and first step that code the whole block best: a block has one predictor for
// all its samples, so the first samples alone are a poor guide to it.
int ChooseStart(const int16_t* in, int stride, int frames, const int* steps, const int* trials,
                int count) {
    int64_t best = INT64_MAX;
    int chosen = 0;
    for (int t = 0; t < count; ++t) {
        const int trial = trials[t];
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

// The search with its trials side by side: lane i of R vectors of eight holds the search's
// i-th trial (spare lanes repeat the first), and every lane runs the same coding as
// Channel::Encode, so each lane's error and codes are those of the one-at-a-time trial. The
// full search takes three vectors, the usual one two.
constexpr int kLanes = 24;
// A block's codes of every lane are kept for the winner's; longer blocks are coded again.
constexpr int kStoredFrames = 2048;

// The squared errors are summed in 32 bits over stretches of this many samples while each
// square stays below 2^28, so that no sum can overflow; then they are added up in 64 bits.
constexpr int kStretch = 16;

// The lanes of N searches run together (two channels of a block, or two or three mono blocks):
// a search is a chain of dependent steps, and chains side by side keep the processor's units
// busy while each waits on its own results.
template <int N, int R>
struct WideLanes {
    __m256i state[R * N];  // the last sample in the low half of each lane, the one before in the high
    __m256i delta[R * N];
    __m256i errorEven[R * N];  // the squared errors of lanes 0, 2, 4, 6 and of 1, 3, 5, 7, in 64 bits
    __m256i errorOdd[R * N];
    __m256i stretchError[R * N];  // the current stretch's squared errors, in 32 bits
    __m256i stretchSquares;       // all of the stretch's squares ored together
};

// Applies one operation to each vector; written step by step across them, the chains of
// dependent operations sit side by side in the processor's queues.
#define ORVANE_EACH(statement)          \
    _Pragma("GCC unroll 6")             \
    for (int v = 0; v < R * N; ++v) {   \
        statement;                      \
    }

// One sample of each search through all its lanes; sets the signed codes. Vector v belongs to
// search v / R and holds its trials 8 (v % R) on. With Stretches the squared errors go to the
// stretch's sums, else straight to the 64-bit ones.
template <int N, int R, bool Stretches>
__attribute__((target("avx2"), always_inline)) inline void WideEncode(WideLanes<N, R>& l,
                                                                      const __m256i* coefficients,
                                                                      const __m256i* x,
                                                                      __m256i* code) {
    // Indexed by |code| - 1, 0 standing for 0 as well.
    const __m256i table = _mm256_setr_epi32(230, 230, 230, 307, 409, 512, 614, 768);
    __m256i prediction[R * N], error[R * N], q[R * N], sample[R * N];
    // Dividing by 256 toward zero.
    ORVANE_EACH(prediction[v] = _mm256_madd_epi16(l.state[v], coefficients[v]));
    ORVANE_EACH(prediction[v] = _mm256_sign_epi32(
                    _mm256_srli_epi32(_mm256_abs_epi32(prediction[v]), 8), prediction[v]));
    ORVANE_EACH(error[v] = _mm256_sub_epi32(x[v / R], prediction[v]));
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

    ORVANE_EACH(sample[v] = _mm256_sub_epi32(x[v / R], sample[v]));
    if constexpr (Stretches) {
        ORVANE_EACH(sample[v] = _mm256_mullo_epi32(sample[v], sample[v]));
        ORVANE_EACH(l.stretchError[v] = _mm256_add_epi32(l.stretchError[v], sample[v]));
        ORVANE_EACH(l.stretchSquares = _mm256_or_si256(l.stretchSquares, sample[v]));
    } else {
        ORVANE_EACH(l.errorEven[v] =
                        _mm256_add_epi64(l.errorEven[v], _mm256_mul_epi32(sample[v], sample[v])));
        ORVANE_EACH(sample[v] = _mm256_srli_epi64(sample[v], 32));
        ORVANE_EACH(l.errorOdd[v] =
                        _mm256_add_epi64(l.errorOdd[v], _mm256_mul_epi32(sample[v], sample[v])));
    }
}
#undef ORVANE_EACH

// Bytes per sample of a search's stored codes: one per lane, as PackCodes lays them out.
template <int R>
constexpr int kCodeBytes = R == 3 ? 32 : 16;

// R vectors of codes as kCodeBytes<R> bytes, each lane's at the byte that PackedPosition names.
template <int R>
__attribute__((target("avx2"), always_inline)) inline void PackCodes(const __m256i* code,
                                                                     int8_t* out) {
    if constexpr (R == 3) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(out),
                           _mm256_packs_epi16(_mm256_packs_epi32(code[0], code[1]),
                                              _mm256_packs_epi32(code[2], code[2])));
    } else {
        const __m256i words = _mm256_packs_epi32(code[0], code[1]);
        const __m256i bytes = _mm256_packs_epi16(words, words);
        _mm_store_si128(reinterpret_cast<__m128i*>(out),
                        _mm_unpacklo_epi64(_mm256_castsi256_si128(bytes),
                                           _mm256_extracti128_si256(bytes, 1)));
    }
}

template <int R>
__attribute__((target("avx2"))) int PackedPosition(int lane) {
    alignas(32) int8_t bytes[32];
    __m256i lanes[R];
    for (int v = 0; v < R; ++v) {
        lanes[v] = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                    _mm256_set1_epi32(8 * v));
    }
    PackCodes<R>(lanes, bytes);
    for (int i = 0; i < kCodeBytes<R>; ++i) {
        if (bytes[i] == lane) return i;
    }
    return 0;
}

// One channel of one block for the wide search: its first sample, the distance between its
// samples, its trials (ascending) and their steps, and where its codes go (kCodeBytes per
// sample from the third on, every lane's), or none.
struct WideSearchJob {
    const int16_t* in;
    int stride;
    const int* trials;
    int count;
    const int* steps;
    int8_t* codes;
};

// Runs every trial of N searches over their blocks of the same length and sets each one's best
// lane (the first of equals, as the one-at-a-time search keeps). With Stretches it gives up,
// returning false, at the first square of 2^28 or more.
template <int N, int R, bool Stretches>
__attribute__((target("avx2"))) bool SearchWideIn(const WideSearchJob* jobs, int frames, int* best) {
    WideLanes<N, R> lanes;
    __m256i coefficients[R * N];
    const auto packed = [](int low, int high) {
        return static_cast<int>(static_cast<uint16_t>(low) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
    };
    for (int n = 0; n < N; ++n) {
        const WideSearchJob& job = jobs[n];
        for (int v = 0; v < R; ++v) {
            alignas(32) int32_t pairs[8];
            alignas(32) int32_t delta[8];
            for (int i = 0; i < 8; ++i) {
                const int trial = job.trials[8 * v + i < job.count ? 8 * v + i : 0];
                pairs[i] = packed(kCoefficient1[trial / 3], kCoefficient2[trial / 3]);
                delta[i] = job.steps[trial];
            }
            coefficients[R * n + v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(pairs));
            lanes.state[R * n + v] = _mm256_set1_epi32(packed(job.in[job.stride], job.in[0]));
            lanes.delta[R * n + v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(delta));
            lanes.errorEven[R * n + v] = lanes.errorOdd[R * n + v] = _mm256_setzero_si256();
        }
    }
    const bool keep = jobs[0].codes != nullptr;
    constexpr int kLength = Stretches ? kStretch : kStoredFrames;
    for (int start = 2; start < frames; start += kLength) {
        const int end = std::min(frames, start + kLength);
        if constexpr (Stretches) {
            lanes.stretchSquares = _mm256_setzero_si256();
            for (int v = 0; v < R * N; ++v) lanes.stretchError[v] = _mm256_setzero_si256();
        }
        for (int k = start; k < end; ++k) {
            __m256i x[N], code[R * N];
            for (int n = 0; n < N; ++n) x[n] = _mm256_set1_epi32(jobs[n].in[k * jobs[n].stride]);
            WideEncode<N, R, Stretches>(lanes, coefficients, x, code);
            if (keep) {
                for (int n = 0; n < N; ++n) {
                    PackCodes<R>(code + R * n, jobs[n].codes + kCodeBytes<R> * (k - 2));
                }
            }
        }
        if constexpr (Stretches) {
            if (!_mm256_testz_si256(lanes.stretchSquares, _mm256_set1_epi32(-(1 << 28)))) {
                return false;
            }
            const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
            for (int v = 0; v < R * N; ++v) {
                lanes.errorEven[v] = _mm256_add_epi64(lanes.errorEven[v],
                                                      _mm256_and_si256(lanes.stretchError[v], low));
                lanes.errorOdd[v] = _mm256_add_epi64(lanes.errorOdd[v],
                                                     _mm256_srli_epi64(lanes.stretchError[v], 32));
            }
        }
    }
    for (int n = 0; n < N; ++n) {
        best[n] = 0;
        int64_t bestError = INT64_MAX;
        for (int v = 0; v < R; ++v) {
            alignas(32) int64_t even[4];
            alignas(32) int64_t odd[4];
            _mm256_store_si256(reinterpret_cast<__m256i*>(even), lanes.errorEven[R * n + v]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(odd), lanes.errorOdd[R * n + v]);
            for (int i = 0; i < 8 && 8 * v + i < jobs[n].count; ++i) {
                const int64_t error = i % 2 == 0 ? even[i / 2] : odd[i / 2];
                if (error < bestError) {
                    bestError = error;
                    best[n] = 8 * v + i;
                }
            }
        }
    }
    return true;
}

// Loud blocks coded far off (an error of 16384 or more) are searched again in 64 bits.
template <int N, int R>
void SearchWide(const WideSearchJob* jobs, int frames, int* best) {
    if (!SearchWideIn<N, R, true>(jobs, frames, best)) SearchWideIn<N, R, false>(jobs, frames, best);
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

// A channel's state for a block from its chosen trial; writes its header fields.
Channel StartChannel(const int16_t* src, int c, int ch, int trial, int delta, uint8_t* dst) {
    const int predictor = trial / 3;
    const Channel state = {delta, src[c + ch], src[ch], kCoefficient1[predictor],
                           kCoefficient2[predictor]};
    dst[ch] = static_cast<uint8_t>(predictor);
    codec_detail::WriteLe16(dst + c + 2 * ch, delta);
    codec_detail::WriteLe16(dst + 3 * c + 2 * ch, state.sample1);
    codec_detail::WriteLe16(dst + 5 * c + 2 * ch, state.sample2);
    return state;
}

// Chooses each channel's predictor and step for the block and writes the header.
void StartEncoding(const int16_t* src, int c, int frames, bool full, Channel* state,
                   uint8_t* dst) {
    for (int ch = 0; ch < c; ++ch) {
        int steps[kAllTrials];
        int trials[kAllTrials];
        TrialSteps(src + ch, c, frames, steps);
        const int count = ChooseTrials(src + ch, c, frames, full, false, trials);
        const int trial = ChooseStart(src + ch, c, frames, steps, trials, count);
        state[ch] = StartChannel(src, c, ch, trial, steps[trial], dst);
    }
}

#ifdef ORVANE_MS_ADPCM_WIDE
// The codes a block keeps for its wide search: every trial's, for blocks up to kStoredFrames.
template <int R>
struct alignas(32) StoredCodes {
    int8_t bytes[kCodeBytes<R> * kStoredFrames];
};
// Writes the chosen lanes' codes of a block's channels into its data.
template <int R>
void WriteCodes(const StoredCodes<R>* codes, const int* lane, int c, int frames, uint8_t* data) {
    constexpr int kStep = kCodeBytes<R>;
    const int8_t* first = codes[0].bytes + PackedPosition<R>(lane[0]);
    if (c == 1) {
        for (int i = 0; i < (frames - 2) / 2; ++i) {
            data[i] = static_cast<uint8_t>(((first[2 * kStep * i] & 15) << 4) |
                                           (first[2 * kStep * i + kStep] & 15));
        }
        return;
    }
    const int8_t* second = codes[1].bytes + PackedPosition<R>(lane[1]);
    for (int i = 0; i < frames - 2; ++i) {
        data[i] = static_cast<uint8_t>(((first[kStep * i] & 15) << 4) | (second[kStep * i] & 15));
    }
}

// N channel-blocks through the wide search together, in R vectors each: mono blocks side by
// side, or the two channels of one stereo block. src and dst are each one's block; their data
// are the winning trials' codes.
template <int N, int R>
void EncodeBlocksWide(const int16_t* const* src, int c, int frames, int blockBytes,
                      uint8_t* const* dst, StoredCodes<R>* codes) {
    const bool keep = frames - 2 <= kStoredFrames;
    int steps[N][kAllTrials];
    int trials[N][kLanes];
    WideSearchJob jobs[N];
    int lane[N];
    Channel state[N];
    for (int n = 0; n < N; ++n) {
        const int ch = c == 1 ? 0 : n;
        TrialSteps(src[n] + ch, c, frames, steps[n]);
        const int count = ChooseTrials(src[n] + ch, c, frames, R == 3, true, trials[n]);
        jobs[n] = {src[n] + ch, c, trials[n], count, steps[n], keep ? codes[n].bytes : nullptr};
    }
    SearchWide<N, R>(jobs, frames, lane);
    for (int n = 0; n < N; ++n) {
        const int ch = c == 1 ? 0 : n;
        const int trial = trials[n][lane[n]];
        state[n] = StartChannel(src[n], c, ch, trial, steps[n][trial], dst[n]);
    }
    if (keep) {
        if (c == 1) {
            for (int n = 0; n < N; ++n) WriteCodes<R>(codes + n, lane + n, 1, frames, dst[n] + 7);
        } else {
            WriteCodes<R>(codes, lane, 2, frames, dst[0] + 14);
        }
    } else if (c == 1) {
        for (int n = 0; n < N; ++n) EncodeMono(state[n], src[n] + 2, blockBytes - 7, dst[n] + 7);
    } else if constexpr (N == 2) {
        EncodeStereo(state[0], state[1], src[0] + 4, blockBytes - 14, dst[0] + 14);
    }
}

// Blocks through the wide search: mono blocks two at a time, stereo blocks' channels together.
template <int R>
void EncodeWide(const int16_t* src, int c, int frames, int blockBytes, int blocks, uint8_t* dst) {
    // Two vectors per search leave the processor room for a third mono block beside the two.
    constexpr int kMonoBlocks = R == 2 ? 3 : 2;
    StoredCodes<R> codes[kMonoBlocks];
    const int64_t samples = static_cast<int64_t>(frames) * c;
    int i = 0;
    if constexpr (kMonoBlocks == 3) {
        for (; c == 1 && i + 3 <= blocks; i += 3) {
            const int16_t* in[3] = {src + i * samples, src + (i + 1) * samples,
                                    src + (i + 2) * samples};
            uint8_t* out[3] = {dst + static_cast<int64_t>(i) * blockBytes,
                               dst + static_cast<int64_t>(i + 1) * blockBytes,
                               dst + static_cast<int64_t>(i + 2) * blockBytes};
            EncodeBlocksWide<3, R>(in, 1, frames, blockBytes, out, codes);
        }
    }
    for (; c == 1 && i + 2 <= blocks; i += 2) {
        const int16_t* in[2] = {src + i * samples, src + (i + 1) * samples};
        uint8_t* out[2] = {dst + static_cast<int64_t>(i) * blockBytes,
                           dst + static_cast<int64_t>(i + 1) * blockBytes};
        EncodeBlocksWide<2, R>(in, 1, frames, blockBytes, out, codes);
    }
    for (; i < blocks; ++i) {
        const int16_t* in[2] = {src + i * samples, src + i * samples};
        uint8_t* out[2] = {dst + static_cast<int64_t>(i) * blockBytes,
                           dst + static_cast<int64_t>(i) * blockBytes};
        if (c == 1) {
            EncodeBlocksWide<1, R>(in, 1, frames, blockBytes, out, codes);
        } else {
            EncodeBlocksWide<2, R>(in, 2, frames, blockBytes, out, codes);
        }
    }
}

// The full search fills three vectors per block, the usual one two.
void EncodeWide(const int16_t* src, int c, int frames, int blockBytes, int blocks, bool full,
                uint8_t* dst) {
    if (full) {
        EncodeWide<3>(src, c, frames, blockBytes, blocks, dst);
    } else {
        EncodeWide<2>(src, c, frames, blockBytes, blocks, dst);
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
        EncodeWide(src, channels_, samplesPerBlock(), blockBytes_, blocks, fullSearch_, dst);
        i = blocks;
    }
#endif
    if (channels_ == 1) {
        for (; i + 2 <= blocks; i += 2) {
            const int16_t* inA = src + i * samples;
            uint8_t* a = dst + static_cast<int64_t>(i) * blockBytes_;
            Channel state[2];
            StartEncoding(inA, 1, static_cast<int>(samples), fullSearch_, &state[0], a);
            StartEncoding(inA + samples, 1, static_cast<int>(samples), fullSearch_, &state[1],
                          a + blockBytes_);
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
        EncodeWide(src, channels_, samplesPerBlock(), blockBytes_, 1, fullSearch_, dst);
        produced = blockBytes_;
        return pcmBytesPerBlock_;
    }
#endif
    Channel state[kMaxChannels];
    StartEncoding(src, channels_, pcmBytesPerBlock_ / (2 * channels_), fullSearch_, state, dst);
    if (channels_ == 1) {
        EncodeMono(state[0], src + 2, blockBytes_ - 7, dst + 7);
    } else {
        EncodeStereo(state[0], state[1], src + 4, blockBytes_ - 14, dst + 14);
    }
    produced = blockBytes_;
    return pcmBytesPerBlock_;
}
