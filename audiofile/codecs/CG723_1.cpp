/*
 * Decodes G.723.1 speech frames into 240 samples each. Decode steps through the input by the size
 * that each frame's low two bits give, and DecodeFrame does the work: bit fields, then line
 * spectral frequencies, four sets of filter coefficients, the excitation, and finally synthesis
 * and postfiltering. A frame that carries no usable speech takes its excitation from concealment
 * instead. Spectrum, excitation, filter memories and gains carry over from frame to frame, so
 * frames must be decoded in stream order, with Reset before an unrelated stream.
 */
#include "audiofile/codecs/CG723_1.h"

#include <algorithm>
#include <cstring>

#include "audiofile/codecs/G7231Tables.h"

using namespace g7231_tables;

namespace {

constexpr int kOrder = 10;
constexpr int kSubframe = 60;
constexpr int kFrame = 240;
// The largest lag is 123 + 18 + 2 = 143, and the five-tap predictor starts two samples before it,
// which makes 145.
constexpr int kHistory = 145;  // longest pitch lag plus the predictor's reach
constexpr int kPitchMin = 18;
constexpr int kSpan = kHistory + kFrame;

// Two's complement wrap of a wider result, as the 32-bit registers of the reference give it.
constexpr int32_t Wrap32(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }

int Log2(uint32_t value) { return value == 0 ? 0 : 31 - __builtin_clz(value); }

// Left shifts that bring a positive 32-bit value to 30 bits.
int NormBits(int32_t value) { return 30 - Log2(uint32_t(value)); }

// Finds the root rounded down, one binary digit per step, from the highest power of four in 32
// bits. For 10, the step with bit 4 leaves value 6 and root 4, and the step with bit 1 leaves root
// 3.
uint32_t IntegerSqrt(uint32_t value) {
    uint32_t root = 0;
    for (uint32_t bit = 1u << 30; bit != 0; bit >>= 2) {
        if (value >= root + bit) {
            value -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return root;
}

// sqrt(value / 2) with the lowest bit cleared.
int16_t SquareRoot(uint32_t value) { return int16_t((IntegerSqrt(value << 1) >> 1) & ~1u); }

// Shifts a vector so that its largest magnitude uses 12 bits; returns the shift less 3.
int ScaleVector(int16_t* dst, const int16_t* src, int length) {
    int largest = 0;
    // OR-ing the magnitudes gives the same top bit as the largest of them, which is all Log2
    // needs.
    for (int i = 0; i < length; ++i) largest |= src[i] < 0 ? -src[i] : src[i];
    // A magnitude of 32768 would give -1 here and is held at 0. An all-zero vector gives 14, so
    // the returned shift lies between -3 and 11.
    const int bits = std::max(14 - Log2(uint32_t(largest & 0xffff)), 0);
    // Twelve bits keep the sum of 120 squares below 2^31 (120 x 2^24 = 2013265920), so the sum in
    // Dot does not wrap. Multiplying instead of shifting left keeps negative samples well defined.
    for (int i = 0; i < length; ++i) dst[i] = int16_t((src[i] * (1 << bits)) >> 3);
    return bits - 3;
}

// Least significant bit first, over the 24 bytes of a frame.
class BitReader {
public:
    explicit BitReader(const uint8_t* bytes) : bytes_(bytes) {}
    int Take(int count) {
        int value = 0;
        // The bound keeps reads inside the 24 bytes; bits asked for beyond them come back as 0.
        for (int i = 0; i < count && position_ < 192; ++i, ++position_)
            value |= ((bytes_[position_ >> 3] >> (position_ & 7)) & 1) << i;
        return value;
    }

private:
    const uint8_t* bytes_;
    int position_ = 0;
};

}  // namespace

CG723_1::CG723_1() { Reset(); }

void CG723_1::Reset() {
    erasureCount_ = concealGain_ = concealLag_ = randomSeed_ = tiltMemory_ = 0;
    scalingGain_ = 4096;
    std::memcpy(previousLsp_, kLspDc, sizeof previousLsp_);
    std::memset(previousExcitation_, 0, sizeof previousExcitation_);
    std::memset(synthesisMemory_, 0, sizeof synthesisMemory_);
    std::memset(postFirMemory_, 0, sizeof postFirMemory_);
    std::memset(postIirMemory_, 0, sizeof postIirMemory_);
    lastFrameBytes_ = kFrameBufferBytes;
}

int CG723_1::FrameBytesOf(uint8_t firstByte) {
    switch (firstByte & 3) {
        case 0:
            return 24;
        case 2:
            return 4;
        default:
            return 20;
    }
}

int CG723_1::Decode(const uint8_t* src, int n, int16_t* dst, int roomBytes, int& produced) {
    produced = 0;
    if (src == nullptr || dst == nullptr) return 0;
    int taken = 0;
    // A full kFrameBufferBytes must be present even when the frame proves shorter. A smaller
    // remainder is not decoded, and the return value leaves it out so that the caller can tell.
    while (n - taken >= kFrameBufferBytes && roomBytes - produced >= kFrameBytes) {
        lastFrameBytes_ = FrameBytesOf(src[taken]);
        DecodeFrame(dst + produced / 2, src + taken, 0);
        // Concealed frames also yield a full frame of output, so timing holds whatever the input
        // contains.
        produced += kFrameBytes;
        taken += lastFrameBytes_;
    }
    return taken;
}

// --- Basic operators. ----------------------------------------------------------------------

int16_t CG723_1::Sat16(int32_t value) {
    overflow_ = value > 32767 || value < -32768;
    return int16_t(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}

int32_t CG723_1::Sat32(int64_t value) {
    if (value > INT32_MAX || value < INT32_MIN) {
        overflow_ = 1;
        return value > 0 ? INT32_MAX : INT32_MIN;
    }
    return int32_t(value);
}

// Twice the sum of products, the accumulator wrapping at 32 bits before the doubling saturates.
int32_t CG723_1::Dot(const int16_t* a, const int16_t* b, int length) {
    int64_t sum = 0;
    for (int i = 0; i < length; ++i) sum += a[i] * b[i];
    const int32_t wrapped = Wrap32(sum);
    return Add32(wrapped, wrapped);
}

// --- One frame. ----------------------------------------------------------------------------

int16_t CG723_1::DecodeFrame(int16_t* output, const uint8_t* frame, int16_t erased) {
    const int header = frame[0] & 3;
    // Silence descriptor (2) and untransmitted (3) frames carry no speech: concealed as lost.
    bool bad = erased != 0 || header >= 2;
    // This must come before Unpack, which chooses the field layout and gain table by rate_. Frames
    // without speech leave the last speech frame's rate in place.
    if (header < 2) rate_ = header;
    Frame f;
    if (!bad) bad = !Unpack(frame, f);
    // The count stops at 3, and a good frame clears it. The first two bad frames in a row are
    // concealed, and from the third on the excitation is silence.
    erasureCount_ = bad ? int16_t(std::min(erasureCount_ + 1, 3)) : int16_t(0);

    int16_t lsp[kOrder];
    // With bad set, DecodeLsp does not read f.lsp, which a failed Unpack may have left partly
    // filled.
    DecodeLsp(f.lsp, bad, lsp);
    int16_t lpc[4 * kOrder];
    // Weights in Q14: the first three subframes take 1/4, 1/2 and 3/4 of the new frequencies, and
    // the fourth takes them whole. From 1000 to 2000, the first subframe gets 1250.
    static constexpr int16_t kNewWeight[3] = {4096, 8192, 12288};
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < kOrder; ++k)
            lpc[s * kOrder + k] = Sat16(
                (lsp[k] * kNewWeight[s] + previousLsp_[k] * (16384 - kNewWeight[s]) + 8192) >> 14);
    std::memcpy(lpc + 3 * kOrder, lsp, sizeof lsp);
    for (int s = 0; s < 4; ++s) LspToLpc(lpc + s * kOrder);
    // Stored only now because both the prediction in DecodeLsp and the interpolation above need
    // the previous frame's values. Concealed frames update it too.
    std::memcpy(previousLsp_, lsp, sizeof lsp);

    // Synthesis memory, then the frame's (postfiltered) excitation, filtered in place.
    int16_t speech[kOrder + kFrame];
    int16_t* const excitationOut = speech + kOrder;
    if (!bad) {
        // Averages the table indices of the last two subframes, not their gains; the noise of a
        // later concealment starts from this level.
        concealGain_ = kFixedGain[(f.sub[2].amplitude + f.sub[3].amplitude) >> 1];
        int16_t excitation[kSpan];
        std::memcpy(excitation, previousExcitation_, sizeof previousExcitation_);
        for (int i = 0; i < 4; ++i) {
            int16_t fixed[64];
            int16_t adaptive[kSubframe];
            FixedVector(f.sub[i], f.pitchLag[i >> 1], i, fixed);
            // The history pointer moves on with the subframe, so each adaptive vector reads the
            // totals of the subframes before it. The subframes therefore have to be built in
            // order.
            AdaptiveVector(excitation + kSubframe * i, f.pitchLag[i >> 1], f.sub[i], adaptive);
            int16_t* total = excitation + kHistory + kSubframe * i;
            for (int j = 0; j < kSubframe; ++j) total[j] = Sat16(Sat16(fixed[j] * 2) + adaptive[j]);
        }
        int16_t scaled[kSpan];
        // VoicedLag also fills scaled, which PitchPostfilter reads below, so it must run first.
        // Both need the whole frame's excitation, since the postfilter may look forward into later
        // subframes.
        concealLag_ = int16_t(VoicedLag(excitation, scaled, f.pitchLag[1]));
        PitchFilter pitch[4];
        for (int j = 0; j < 4; ++j)
            pitch[j] = PitchPostfilter(scaled, kHistory + kSubframe * j, f.pitchLag[j >> 1]);
        for (int j = 0; j < 4; ++j) {
            const int16_t* e = excitation + kHistory + kSubframe * j;
            for (int k = 0; k < kSubframe; ++k)
                excitationOut[kSubframe * j + k] = Sat16(
                    Wrap32(int64_t(e[k]) * pitch[j].scale + e[k + pitch[j].lag] * pitch[j].gain +
                           (1 << 14)) >>
                    15);
        }
        // The history keeps the excitation as it was before the pitch postfilter, so postfiltering
        // never feeds back into the prediction of later frames.
        std::memcpy(previousExcitation_, excitation + kFrame, sizeof previousExcitation_);
    } else {
        // Decays before use, so the first lost frame is already at three quarters: 1000 becomes
        // 750, then 563.
        concealGain_ = int16_t((concealGain_ * 3 + 2) >> 2);
        if (erasureCount_ == 3) {
            std::memset(excitationOut, 0, kFrame * sizeof(int16_t));
            // Clearing the history as well makes the next good frame predict from silence rather
            // than from stale excitation.
            std::memset(previousExcitation_, 0, sizeof previousExcitation_);
        } else {
            Conceal(previousExcitation_, excitationOut);
            // The concealed signal becomes the history, so a second voiced loss is reduced by
            // another quarter.
            std::memcpy(previousExcitation_, excitationOut + kFrame - kHistory,
                        sizeof previousExcitation_);
        }
    }

    Synthesise(lpc, excitationOut, speech);
    FormantPostfilter(lpc, speech, output);
    return 1;
}

// Reads the fields in transmission order and returns false at the first forbidden value. The high
// rate takes exactly 192 bits and the low rate 160, matching the 24 and 20 bytes of FrameBytesOf.
bool CG723_1::Unpack(const uint8_t* frame, Frame& f) {
    BitReader bits(frame);
    bits.Take(2);
    f.lsp[2] = bits.Take(8);
    f.lsp[1] = bits.Take(8);
    f.lsp[0] = bits.Take(8);
    // Lag codes 124 to 127 are forbidden: the frame is damaged.
    const int lag0 = bits.Take(7);
    if (lag0 > 123) return false;
    f.pitchLag[0] = lag0 + kPitchMin;
    f.sub[1].lagOffset = bits.Take(2);
    const int lag1 = bits.Take(7);
    if (lag1 > 123) return false;
    f.pitchLag[1] = lag1 + kPitchMin;
    f.sub[3].lagOffset = bits.Take(2);
    // Even subframes send no offset. Users of the lag add lagOffset - 1, so 1 means no change,
    // while the two sent bits cover -1 to +2.
    f.sub[0].lagOffset = f.sub[2].lagOffset = 1;

    for (int i = 0; i < 4; ++i) {
        // One code joins two indices as gainIndex * 24 + amplitude: 2000 splits into 83 and 8. The
        // bound rejects codes past the table's end, 4080 and up for 170 entries, or 2040 and up
        // for 85.
        int gain = bits.Take(12);
        int bound = 170;
        // Short lags at 6.3 kbit/s use the small gain table; the top bit is the pulse train flag.
        if (rate_ == 0 && f.pitchLag[i >> 1] < kSubframe - 2) {
            f.sub[i].train = gain >> 11;
            gain &= 0x7ff;
            bound = 85;
        }
        f.sub[i].gainIndex = gain / 24;
        if (f.sub[i].gainIndex >= bound) return false;
        f.sub[i].amplitude = gain - f.sub[i].gainIndex * 24;
    }
    for (int i = 0; i < 4; ++i) f.sub[i].grid = bits.Take(1);

    if (rate_ == 0) {
        bits.Take(1);
        // The high parts of the four positions share 13 bits as mixed-radix digits with weights
        // 810, 90, 9 and 1. For example, 5000 gives 6, 1, 5 and 5.
        int combined = bits.Take(13);
        const int high0 = combined / 810;
        combined -= high0 * 810;
        const int high1 = combined / 90;
        combined -= high1 * 90;
        const int high2 = combined / 9;
        const int high3 = combined - high2 * 9;
        f.sub[0].position = (high0 << 16) + bits.Take(16);
        f.sub[1].position = (high1 << 14) + bits.Take(14);
        f.sub[2].position = (high2 << 16) + bits.Take(16);
        f.sub[3].position = (high3 << 14) + bits.Take(14);
        f.sub[0].sign = bits.Take(6);
        f.sub[1].sign = bits.Take(5);
        f.sub[2].sign = bits.Take(6);
        f.sub[3].sign = bits.Take(5);
    } else {
        for (int i = 0; i < 4; ++i) f.sub[i].position = bits.Take(12);
        for (int i = 0; i < 4; ++i) f.sub[i].sign = bits.Take(4);
    }
    return true;
}

// --- LSP. ----------------------------------------------------------------------------------

void CG723_1::DecodeLsp(const int* index, bool bad, int16_t* lsp) {
    // A lost frame uses codebook entry 0, twice the minimum spacing, and a stronger pull towards
    // the previous frame: 23552 / 32768 is about 0.72, against 0.375 for a good frame.
    const int minGap = bad ? 0x200 : 0x100;
    const int predictor = bad ? 23552 : 12288;
    const int i0 = bad ? 0 : index[0];
    const int i1 = bad ? 0 : index[1];
    const int i2 = bad ? 0 : index[2];
    for (int k = 0; k < 3; ++k) {
        lsp[k] = kLspBand0[i0][k];
        lsp[3 + k] = kLspBand1[i1][k];
    }
    for (int k = 0; k < 4; ++k) lsp[6 + k] = kLspBand2[i2][k];
    for (int k = 0; k < kOrder; ++k) {
        // Only the distance from the long-term mean kLspDc is predicted, so the mean itself is
        // added back separately.
        const int predicted = ((previousLsp_[k] - kLspDc[k]) * predictor + (1 << 14)) >> 15;
        lsp[k] = int16_t(lsp[k] + kLspDc[k] + predicted);
    }

    bool stable = false;
    for (int pass = 0; pass < kOrder && !stable; ++pass) {
        lsp[0] = std::max<int16_t>(lsp[0], 0x180);
        lsp[kOrder - 1] = std::min<int16_t>(lsp[kOrder - 1], 0x7e00);
        for (int j = 1; j < kOrder; ++j) {
            // Frequencies that lie too close are pushed apart by half the shortfall each. With a
            // gap of 256, the pair 1000 and 1100 becomes 922 and 1178. This can crowd a neighbour,
            // hence the repeated passes.
            int shortfall = minGap + lsp[j - 1] - lsp[j];
            if (shortfall > 0) {
                shortfall >>= 1;
                lsp[j - 1] = int16_t(lsp[j - 1] - shortfall);
                lsp[j] = int16_t(lsp[j] + shortfall);
            }
        }
        stable = true;
        // The slack of 4 accepts small shortfalls, such as those that halving an odd number leaves
        // behind.
        for (int j = 1; j < kOrder; ++j)
            if (lsp[j - 1] + minGap - lsp[j] - 4 > 0) stable = false;
    }
    // previousLsp_ still holds the last frame's set here, so an unordered result is replaced by
    // one already in use.
    if (!stable) std::memcpy(lsp, previousLsp_, kOrder * sizeof(int16_t));
}

// Works in place: the array enters holding frequencies, then holds negative cosines, and leaves
// holding the ten predictor coefficients in Q13.
void CG723_1::LspToLpc(int16_t* lpc) {
    // Negative cosines of the frequencies, interpolated in the table.
    for (int j = 0; j < kOrder; ++j) {
        const int index = (lpc[j] >> 7) & 0x1ff;
        const int fraction = lpc[j] & 0x7f;
        const int32_t base = kCosine[index] * 65536;
        // The factor places the point at (fraction + 0.5) / 128 of the table step, the middle of
        // the interval that the seven fraction bits denote.
        const int32_t slope = (kCosine[index + 1] - kCosine[index]) * (((fraction << 8) + 0x80) << 1);
        lpc[j] = int16_t(-(DoubleAdd32(1 << 15, Wrap32(int64_t(base) + slope)) >> 16));
    }
    // Sum and difference polynomials in Q28, halved at every step to end in Q25.
    const auto mul = [](int32_t a, int16_t b) {
        // Gives a * b / 32768 rounded down, with the two halves of a multiplied separately.
        return Wrap32(int64_t(a >> 16) * b * 2 + ((int64_t(a & 0xffff) * b) >> 15));
    };
    // f1 is built from the even-numbered frequencies and f2 from the odd-numbered ones. The
    // polynomials are symmetric, so the coefficients up to the middle one are enough.
    int32_t f1[6];
    int32_t f2[6];
    f1[0] = f2[0] = 1 << 28;
    f1[1] = (lpc[0] + lpc[2]) * (1 << 14);
    f1[2] = Wrap32(int64_t(lpc[0]) * lpc[2] + (2 << 28));
    f2[1] = (lpc[1] + lpc[3]) * (1 << 14);
    f2[2] = Wrap32(int64_t(lpc[1]) * lpc[3] + (2 << 28));
    for (int i = 2; i < kOrder / 2; ++i) {
        // The new middle coefficient uses that symmetry: the missing old f1[i + 1] equals f1[i -
        // 1]. It must be computed before the inner loop changes f1[i].
        f1[i + 1] = Sat32(int64_t(f1[i - 1]) + mul(f1[i], lpc[2 * i]));
        f2[i + 1] = Sat32(int64_t(f2[i - 1]) + mul(f2[i], lpc[2 * i + 1]));
        // Runs downwards so that entries j - 1 and j - 2 still hold the values from before this
        // step.
        for (int j = i; j >= 2; --j) {
            f1[j] = Wrap32(int64_t(mul(f1[j - 1], lpc[2 * i])) + (f1[j] >> 1) + (f1[j - 2] >> 1));
            f2[j] =
                Wrap32(int64_t(mul(f2[j - 1], lpc[2 * i + 1])) + (f2[j] >> 1) + (f2[j - 2] >> 1));
        }
        f1[0] >>= 1;
        f2[0] >>= 1;
        f1[1] = Wrap32(int64_t((lpc[2 * i] * 65536) >> i) + f1[1]) >> 1;
        f2[1] = Wrap32(int64_t((lpc[2 * i + 1] * 65536) >> i) + f2[1]) >> 1;
    }
    for (int i = 0; i < kOrder / 2; ++i) {
        // These sums multiply f1 by (1 + 1/z) and f2 by (1 - 1/z). One product is symmetric and
        // the other antisymmetric, so their sum and difference give coefficients i and 9 - i
        // together.
        const int64_t sum = Wrap32(int64_t(f1[i + 1]) + f1[i]);
        const int64_t difference = Wrap32(int64_t(f2[i + 1]) - f2[i]);
        lpc[i] = int16_t(Sat32((sum + difference) * 8 + (1 << 15)) >> 16);
        lpc[kOrder - 1 - i] = int16_t(Sat32((sum - difference) * 8 + (1 << 15)) >> 16);
    }
}

// --- Excitation. ---------------------------------------------------------------------------

void CG723_1::FixedVector(const Subframe& s, int pitchLag, int index, int16_t* vector) const {
    // Clears 64 places rather than 60 because a low-rate pulse can land as far out as 56 + 1 + 6 =
    // 63.
    std::memset(vector, 0, 64 * sizeof(int16_t));
    const int16_t gain = kFixedGain[s.amplitude];
    if (rate_ == 0) {
        // An out-of-range position code leaves the vector silent instead of rejecting the frame.
        if (s.position >= kMaxPosition[index]) return;
        // Multipulse positions from the combinatorial code, 6 or 5 pulses on one grid.
        static constexpr int kPulses[4] = {6, 5, 6, 5};
        // Walks the 30 grid places, with row counting the pulses set; five-pulse subframes start
        // at row 1. If rest stays at 0 or more after the subtraction, the place is empty.
        // Otherwise the count is added back and a pulse goes here, its sign taken from the highest
        // unused bit.
        int row = 6 - kPulses[index];
        int rest = s.position;
        for (int i = 0; i < kSubframe / 2; ++i) {
            rest -= kCombinations[row][i];
            if (rest >= 0) continue;
            rest += kCombinations[row++][i];
            vector[s.grid + 2 * i] = (s.sign & (1 << (6 - row))) ? int16_t(-gain) : gain;
            if (row == 6) break;
        }
        if (s.train == 1) {
            int16_t pulse[kSubframe];
            // The repeats are added from a copy of the original pulses, so each pulse appears once
            // per multiple of the lag: at a lag of 18, shifts of 18, 36 and 54.
            std::memcpy(pulse, vector, sizeof pulse);
            for (int i = pitchLag; i < kSubframe; i += pitchLag)
                for (int j = 0; j < kSubframe - i; ++j) vector[i + j] = int16_t(vector[i + j] + pulse[j]);
        }
        return;
    }
    // Four signed pulses on a grid of 8; places beyond the subframe are never heard.
    int position = s.position;
    int sign = s.sign;
    for (int i = 0; i < 8; i += 2) {
        // A set bit means a positive pulse here, the opposite of the high rate. Position digit 5
        // with grid 1 and i = 2 lands at 40 + 1 + 2 = 43.
        vector[((position & 7) << 3) + s.grid + i] = (sign & 1) ? gain : int16_t(-gain);
        position >>= 3;
        sign >>= 1;
    }
    const int lag = kPitchContribution[s.gainIndex][0] + pitchLag + s.lagOffset - 1;
    const int beta = kPitchContribution[s.gainIndex][1];
    // The loop runs forward in place, so at short lags an echo is itself echoed, scaled by beta
    // each time.
    if (lag < kSubframe - 2)
        for (int i = lag; i < kSubframe; ++i)
            vector[i] = int16_t(vector[i] + ((beta * vector[i - lag]) >> 15));
}

void CG723_1::AdaptiveVector(const int16_t* history, int pitchLag, const Subframe& s,
                             int16_t* vector) {
    const int lag = pitchLag + s.lagOffset - 1;
    int16_t residual[kSubframe + 4];
    // At the largest lag, 143, this is 0, the first sample of the history.
    const int start = kHistory - 2 - lag;
    residual[0] = history[start];
    residual[1] = history[start + 1];
    // Samples of the current subframe do not exist yet, so a lag shorter than the stretch needed
    // repeats its period: at lag 40, residual[42] equals residual[2].
    for (int i = 2; i < kSubframe + 4; ++i) residual[i] = history[start + 2 + (i - 2) % lag];
    // The condition must match the one in Unpack, which limits gainIndex to 84 for the smaller
    // table.
    const int16_t* gains = rate_ == 0 && pitchLag < kSubframe - 2 ? kAdaptiveGain85[s.gainIndex]
                                                                  : kAdaptiveGain170[s.gainIndex];
    for (int i = 0; i < kSubframe; ++i) {
        int32_t sum = 0;
        for (int t = 0; t < 5; ++t) sum += residual[i + t] * gains[t];
        vector[i] = int16_t(DoubleAdd32(1 << 15, Add32(sum, sum)) >> 16);
    }
}

// The lag within 3 of the pitch lag whose (forward or backward) correlation beats `best`; 0 when
// none does.
int CG723_1::BestLag(const int16_t* buf, int offset, int32_t& best, int pitchLag, int length,
                     int dir) {
    // The cap of 142 keeps a backward search within 145 samples, so the first subframe reads no
    // earlier than the start of the buffer.
    pitchLag = std::min(kHistory - 3, pitchLag);
    // A forward block must end inside the span. The first subframe allows lags up to 385 - 145 -
    // 60 = 180; the last allows 0, so its forward search finds nothing.
    const int limit =
        dir > 0 ? std::min(kSpan - offset - length, pitchLag + 3) : pitchLag + 3;
    int lag = 0;
    for (int i = pitchLag - 3; i <= limit; ++i) {
        const int32_t correlation = Dot(buf, buf + dir * i, length);
        // Callers start best at 0, so only positive correlations count, and on a tie the shorter
        // lag stays.
        if (correlation > best) {
            best = correlation;
            lag = i;
        }
    }
    return lag;
}

// The pitch period repeated when the next frames are lost, from the last 120 samples; 0 when
// the frame does not sound voiced.
int CG723_1::VoicedLag(const int16_t* excitation, int16_t* scaled, int pitchLag) {
    ScaleVector(scaled, excitation, kSpan);
    const int offset = kHistory + 2 * kSubframe;
    const int16_t* buf = scaled + offset;
    int32_t correlation = 0;
    const int index = BestLag(buf, offset, correlation, pitchLag, 2 * kSubframe, -1);
    correlation = Add32(correlation, 1 << 15) >> 16;
    const int32_t energy = Add32(Dot(buf, buf, 2 * kSubframe), 1 << 15) >> 16;
    // A positive value here also means that BestLag found a lag, so index is not 0 below.
    if (correlation <= 0) return 0;
    const int32_t lagged =
        Add32(Dot(buf - index, buf - index, 2 * kSubframe), 1 << 15) >> 16;
    // Voiced means the squared correlation exceeds an eighth of the product of the energies. With
    // both energies at 1000, the limit is 125000, so 354 passes and 353 does not.
    return (lagged * energy >> 3) < correlation * correlation ? index : 0;
}

void CG723_1::PitchGains(int lag, int32_t target, int32_t cross, int32_t residual,
                         PitchFilter& pf) {
    pf.lag = lag;
    const int16_t weight = kPitchPostfilterWeight[rate_];
    // The filter is used only when the squared correlation exceeds a quarter of the product of the
    // energies; otherwise the gain is 0 and the scale close to 1.
    if (Wrap32(int64_t(cross) * cross * 2) > (target * residual >> 1)) {
        pf.gain = cross >= residual ? weight : int16_t(((cross << 15) / residual * weight) >> 15);
        // Energy of the postfiltered residual: target + 2 cross gain + residual gain^2.
        const int32_t linear = Wrap32(int64_t(target) * 32768 + int64_t(cross) * pf.gain * 2);
        const int32_t square = ((pf.gain * pf.gain) >> 15) * residual;
        const int32_t filtered = Add32(linear, square + (1 << 15)) >> 16;
        // filtered holds half the energy in the units of target, so target << 14 over it is the
        // energy ratio in Q15. The cap means the scale never amplifies. The square root turns the
        // ratio into an amplitude factor.
        const int32_t ratio = target >= filtered * 2 ? 0x7fff : (target << 14) / filtered;
        pf.scale = SquareRoot(uint32_t(ratio) << 16);
    } else {
        pf.gain = 0;
        pf.scale = 0x7fff;
    }
    // The scale is multiplied into the gain here because DecodeFrame applies the two to different
    // samples, the current and the lagged one.
    pf.gain = Sat16((pf.gain * pf.scale) >> 15);
}

CG723_1::PitchFilter CG723_1::PitchPostfilter(const int16_t* scaled, int offset, int pitchLag) {
    // Target energy, forward cross and residual energy, backward cross and residual energy.
    int32_t energy[5] = {0, 0, 0, 0, 0};
    const int16_t* buf = scaled + offset;
    const int forward = BestLag(buf, offset, energy[1], pitchLag, kSubframe, 1);
    const int backward = BestLag(buf, offset, energy[3], pitchLag, kSubframe, -1);
    PitchFilter pf;
    if (forward == 0 && backward == 0) return pf;
    energy[0] = Dot(buf, buf, kSubframe);
    if (forward != 0) energy[2] = Dot(buf + forward, buf + forward, kSubframe);
    if (backward != 0) energy[4] = Dot(buf - backward, buf - backward, kSubframe);
    int32_t largest = 0;
    for (int32_t e : energy) largest = std::max(e, largest);
    const int shift = NormBits(largest);
    // One common shift preserves the ratios and brings each energy below 32768, so the products of
    // two formed later fit in 32 bits.
    for (int32_t& e : energy) e = Wrap32(int64_t(e) << shift) >> 16;
    if (forward != 0 && backward == 0) {
        PitchGains(forward, energy[0], energy[1], energy[2], pf);
    } else if (forward == 0) {
        PitchGains(-backward, energy[0], energy[3], energy[4], pf);
    } else {
        // The direction whose normalised correlation is larger.
        const int32_t forwardScore = energy[4] * ((energy[1] * energy[1] + (1 << 14)) >> 15);
        const int32_t backwardScore = energy[2] * ((energy[3] * energy[3] + (1 << 14)) >> 15);
        if (forwardScore >= backwardScore)
            PitchGains(forward, energy[0], energy[1], energy[2], pf);
        else
            PitchGains(-backward, energy[0], energy[3], energy[4], pf);
    }
    return pf;
}

void CG723_1::Conceal(const int16_t* history, int16_t* out) {
    if (concealLag_ != 0) {
        // Voiced: the last pitch period at three quarters of its level, repeated.
        const int lag = concealLag_;
        // Only the first period is scaled; later ones are copied from the output, so the level
        // stays even through the frame.
        for (int i = 0; i < lag; ++i) out[i] = int16_t((history[kHistory - lag + i] * 3) >> 2);
        for (int i = lag; i < kFrame; ++i) out[i] = out[i - lag];
        return;
    }
    for (int i = 0; i < kFrame; ++i) {
        // The seed wraps at 16 bits and carries on across frames: after Reset it runs 259, 4126
        // and so on. concealGain_ sets the peak level of the noise.
        randomSeed_ = int16_t(randomSeed_ * 521 + 259);
        out[i] = int16_t((concealGain_ * randomSeed_) >> 15);
    }
}

// --- Output. -------------------------------------------------------------------------------

void CG723_1::Synthesise(const int16_t* lpc, const int16_t* excitation, int16_t* speech) {
    std::memcpy(speech, synthesisMemory_, sizeof synthesisMemory_);
    for (int s = 0; s < 4; ++s) {
        const int16_t* a = lpc + s * kOrder;
        int16_t* out = speech + kOrder + s * kSubframe;
        const int16_t* in = excitation + s * kSubframe;
        for (int n = 0; n < kSubframe; ++n) {
            int32_t sum = 1 << 12;
            for (int i = 1; i <= kOrder; ++i) sum = Wrap32(int64_t(sum) - a[i - 1] * out[n - i]);
            // The sum is in Q12 while the coefficients are in Q13, so the halving makes the
            // feedback exact and leaves speech at half level, which ScaleGain restores. in[n] is
            // read before out[n] overwrites it, which lets both share a buffer.
            out[n] = Sat16(((sum >> 12) + in[n]) >> 1);
        }
    }
    std::memcpy(synthesisMemory_, speech + kFrame, sizeof synthesisMemory_);
}

void CG723_1::FormantPostfilter(const int16_t* lpc, const int16_t* speech, int16_t* out) {
    int16_t input[kOrder + kFrame];
    // Filter output keeps 16 fractional bits here, so the tilt stage can still use them; the
    // feedback reads only the upper half.
    int32_t filtered[kOrder + kFrame];
    std::memcpy(input, postFirMemory_, sizeof postFirMemory_);
    std::memcpy(input + kOrder, speech + kOrder, kFrame * sizeof(int16_t));
    std::memcpy(filtered, postIirMemory_, sizeof postIirMemory_);
    for (int s = 0; s < 4; ++s) {
        int16_t zeros[kOrder];
        int16_t poles[kOrder];
        for (int k = 0; k < kOrder; ++k) {
            const int coefficient = lpc[s * kOrder + k];
            zeros[k] = int16_t((-coefficient * kFormantZeroWeights[k] + (1 << 14)) >> 15);
            poles[k] = int16_t((-coefficient * kFormantPoleWeights[k] + (1 << 14)) >> 15);
        }
        const int base = kOrder + s * kSubframe;
        for (int m = base; m < base + kSubframe; ++m) {
            int64_t sum = 0;
            for (int n = 1; n <= kOrder; ++n)
                sum -= zeros[n - 1] * input[m - n] - poles[n - 1] * (filtered[m - n] >> 16);
            filtered[m] = Sat32(int64_t(input[m]) * 65536 + sum * 8 + (1 << 15));
        }
    }
    // Both memories are saved before tilt and gain are applied, so those steps do not influence
    // the next frame's filtering.
    std::memcpy(postFirMemory_, input + kFrame, sizeof postFirMemory_);
    std::memcpy(postIirMemory_, filtered + kFrame, sizeof postIirMemory_);

    for (int s = 0; s < 4; ++s) {
        const int16_t* unfiltered = input + kOrder + s * kSubframe;
        const int32_t* signal = filtered + kOrder + s * kSubframe;
        int16_t* dst = out + s * kSubframe;
        // The output serves as scratch for the normalised input first.
        const int scale = ScaleVector(dst, unfiltered, kSubframe);
        const int32_t lagOne = Dot(dst, dst + 1, kSubframe - 1);
        const int32_t lagZero = Dot(dst, dst, kSubframe);
        int32_t reflection = lagZero >> 16;
        // The quotient is the normalised lag-one correlation in Q14. A very quiet subframe can
        // make the divisor 0, and reflection then stays 0.
        if (reflection != 0) reflection = (lagOne >> 2) / reflection;
        tiltMemory_ = int16_t((3 * tiltMemory_ + reflection + 2) >> 2);
        const int32_t tilt = (-tiltMemory_ >> 1) & ~3;
        // At j = 0, signal[j - 1] is the last sample of the previous subframe, or of the saved
        // memory in the first one. This loop overwrites the scratch, so the correlations must be
        // taken before it.
        for (int j = 0; j < kSubframe; ++j)
            dst[j] = int16_t(DoubleAdd32(signal[j], (signal[j - 1] >> 16) * tilt) >> 16);
        // Twice the scale undoes the normalisation of a squared quantity, and 4 more match the
        // quartered samples that ScaleGain squares. With scale at -3, the shift is -2 and goes
        // left.
        const int energyShift = 2 * scale + 4;
        const int32_t energy = energyShift < 0 ? Sat32(int64_t(lagZero) << -energyShift)
                                               : lagZero >> energyShift;
        ScaleGain(dst, energy);
    }
}

// Brings the postfiltered subframe back to the energy of the unfiltered one, smoothly.
void CG723_1::ScaleGain(int16_t* buf, int32_t energy) {
    int32_t denominator = 0;
    for (int i = 0; i < kSubframe; ++i) {
        const int32_t quarter = buf[i] >> 2;
        denominator = DoubleAdd32(denominator, quarter * quarter);
    }
    int32_t gain = 1 << 12;
    // If either energy is 0, no ratio can be formed, and the target gain stays at 4096, which is
    // 1.0 in Q12.
    if (energy != 0 && denominator != 0) {
        const int bits1 = NormBits(energy);
        const int bits2 = NormBits(denominator);
        const int32_t numerator = Wrap32(int64_t(energy) << bits1) >> 1;
        denominator = Wrap32(int64_t(denominator) << bits2);
        // Undoes the two normalising shifts and sets the Q12 scale. For equal energies, the
        // quotient is about 16384, 2^30 >> 5 is 2^25, and SquareRoot gives 4096.
        const int shift = std::clamp(5 + bits1 - bits2, 0, 31);
        gain = (numerator >> 1) / (denominator >> 16);
        gain = SquareRoot(uint32_t(Wrap32(int64_t(gain) << 16) >> shift));
    }
    for (int i = 0; i < kSubframe; ++i) {
        // The gain moves a sixteenth of the way to its target at each sample and carries over
        // between subframes, which avoids steps in level: from 4096 towards 8192, the first value
        // is 4352.
        scalingGain_ = int16_t((15 * scalingGain_ + gain + (1 << 3)) >> 4);
        // At a gain of 4096, the factor is 4352 / 2048 = 2.125: the doubling makes up for the
        // halved synthesis output, and a sixteenth is added on top.
        buf[i] = Sat16((buf[i] * (scalingGain_ + (scalingGain_ >> 4)) + (1 << 10)) >> 11);
    }
}
