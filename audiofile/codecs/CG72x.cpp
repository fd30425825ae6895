/*
 * Codes and decodes 16-bit samples as 2- to 5-bit ADPCM codes, one adaptive state carrying over
 * from sample to sample and from call to call. For each sample, Estimate predicts the signal and
 * ScaleFactor gives the step size; the encoder then quantizes the prediction error, while the
 * decoder takes its code from the stream. Both pass that code to Adapt, which rebuilds the signal
 * and lets Update move the state, so two coders that start from Reset and see the same codes stay
 * in step. The block calls wrap this in groups of 8 codes, which fill whole bytes at every width.
 */
#include "audiofile/codecs/CG72x.h"

#include <cstdlib>

#include "audiofile/codecs/CodecCommon.h"

namespace {

// Quantizer and adaptation tables of one rate, in the scaled integer forms of the standard:
// decision levels and reconstruction levels in the log2 domain (x 128), W(I) x 32 and F(I) x 512.
struct RateTables {
    int bits;
    // Ascending levels for magnitudes only; Quantize counts how many are reached and applies the
    // sign afterwards.
    const int* decision;
    int decisionCount;
    // This and the next two tables are indexed by the whole code, sign bit included, so each needs
    // 2^bits entries. They are mirrored: code c and code 2^bits - 1 - c share a value.
    const int* reconstruction;
    const int* scaleMultiplier;
    const int* transition;
};

constexpr int kDecision16[1] = {261};
// Unlike the wider tables, this one has no -2048 entry, so all four codes rebuild a non-zero level
// once the scale factor is added.
constexpr int kReconstruction16[4] = {116, 365, 365, 116};
constexpr int kScale16[4] = {-704, 14048, 14048, -704};
constexpr int kTransition16[4] = {0, 0xE00, 0xE00, 0};

constexpr int kDecision24[3] = {8, 218, 331};
constexpr int kReconstruction24[8] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr int kScale24[8] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
constexpr int kTransition24[8] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

constexpr int kDecision32[7] = {-124, 80, 178, 246, 300, 349, 400};
constexpr int kReconstruction32[16] = {-2048, 4,   135, 213, 273, 323, 373, 425,
                                       425,   373, 323, 273, 213, 135, 4,   -2048};
constexpr int kScale32[16] = {-384,  576,   1312, 2048, 3584, 6336, 11360, 35904,
                              35904, 11360, 6336, 3584, 2048, 1312, 576,   -384};
constexpr int kTransition32[16] = {0,     0,     0,     0x200, 0x200, 0x200, 0x600, 0xE00,
                                   0xE00, 0x600, 0x200, 0x200, 0x200, 0,     0,     0};

constexpr int kDecision40[15] = {-122, -16, 68,  139, 198, 250, 298, 339,
                                 378,  413, 445, 475, 502, 528, 553};
constexpr int kReconstruction40[32] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395,  429,
                                       459,   488, 514, 539, 566, 566, 539, 514, 488, 459,  429,
                                       395,   358, 318, 274, 224, 169, 104, 28,  -66, -2048};
constexpr int kScale40[32] = {448,   448,   768,   1248,  1280,  1312,  1856,  3200,
                              4512,  5728,  7008,  8960,  11456, 14080, 16928, 22272,
                              22272, 16928, 14080, 11456, 8960,  7008,  5728,  4512,
                              3200,  1856,  1312,  1280,  1248,  768,   448,   448};
constexpr int kTransition40[32] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200,
                                   0x200, 0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xC00,
                                   0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400, 0x200, 0x200,
                                   0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

constexpr RateTables kRate16{2, kDecision16, 1, kReconstruction16, kScale16, kTransition16};
constexpr RateTables kRate24{3, kDecision24, 3, kReconstruction24, kScale24, kTransition24};
constexpr RateTables kRate32{4, kDecision32, 7, kReconstruction32, kScale32, kTransition32};
constexpr RateTables kRate40{5, kDecision40, 15, kReconstruction40, kScale40, kTransition40};

const RateTables* TablesForBits(int bits) {
    // Indexed by code width; the range check must come first because the array ends at 5.
    static const RateTables* const kByBits[6] = {nullptr,  nullptr,  &kRate16,
                                                 &kRate24, &kRate32, &kRate40};
    return CG72x::ValidBits(bits) ? kByBits[bits] : nullptr;
}

// Number of significant bits of a magnitude, at most 15: the exponent of the standard's
// floating-point forms.
inline int Exponent(int magnitude) {
    // __builtin_clz is undefined for zero, so zero has to leave here.
    if (magnitude <= 0) return 0;
    const int bits = 32 - __builtin_clz(static_cast<unsigned>(magnitude));
    return bits > 15 ? 15 : bits;
}

// FMULT: a predictor coefficient times a value in the floating form.
inline int FloatMultiply(int an, int srn) {
    // Example: an = 3072 and srn = 498 (the floating form of 100) give anexp 6, anmant 48, wanexp
    // 6 + 7 - 13 = 0 and wanmant (48 * 50 + 48) >> 4 = 153, which is the result.
    const int anmag = an > 0 ? an : ((-an) & 0x1FFF);
    const int anexp = Exponent(anmag) - 6;
    const int anmant = anmag == 0 ? 32 : anexp >= 0 ? anmag >> anexp : anmag << -anexp;
    const int wanexp = anexp + ((srn >> 6) & 0xF) - 13;
    const int wanmant = (anmant * (srn & 0x3F) + 0x30) >> 4;
    const int product = wanexp >= 0 ? (wanmant << wanexp) & 0x7FFF : wanmant >> -wanexp;
    return (an ^ srn) < 0 ? -product : product;
}

// The floating form of a signed value whose magnitude fits 15 bits.
inline int16_t ToFloatForm(int value) {
    // Zero is stored as mantissa 32 with exponent 0. Otherwise 100 has exponent 7 and mantissa 50,
    // giving 7 * 64 + 50 = 498. Subtracting 0x400 for -100 leaves the low 10 bits at 498, so
    // FloatMultiply reads the same fields for both signs.
    if (value == 0) return 0x20;
    const int magnitude = value < 0 ? -value : value;
    const int exp = Exponent(magnitude);
    const int form = (exp << 6) + ((magnitude << 6) >> exp);
    return static_cast<int16_t>(value < 0 ? form - 0x400 : form);
}

// The standard's adders work modulo 2^16; wrapping here as well keeps damaged or random code
// streams on the same track as other conforming decoders.
inline int Wrap16(int value) { return static_cast<int16_t>(value); }

// Signal estimate: sets the zero-predictor part (sezi) and returns sei (both doubled).
inline int Estimate(const G72xState& s, int& sezi) {
    int zero = 0;
    for (int i = 0; i < 6; ++i) zero += FloatMultiply(s.b[i] >> 2, s.dq[i]);
    sezi = Wrap16(zero);
    return Wrap16(zero + FloatMultiply(s.a[1] >> 2, s.sr[1]) + FloatMultiply(s.a[0] >> 2, s.sr[0]));
}

// Quantizer scale factor, mixing the locked and unlocked factors by the speed control.
inline int ScaleFactor(const G72xState& s) {
    // From 256 upwards the fast factor is used alone; below that, al is at most 63 and weights it
    // against the slow one in 64ths.
    if (s.ap >= 256) return s.yu;
    int y = s.yl >> 6;
    const int dif = s.yu - y;
    const int al = s.ap >> 2;
    if (dif > 0) {
        y += (dif * al) >> 6;
    } else if (dif < 0) {
        // The added 0x3F makes the shift round towards zero, as it does for positive differences:
        // dif -10 with al 10 gives -37 >> 6 = -1, where -100 >> 6 would give -2.
        y += (dif * al + 0x3F) >> 6;
    }
    return y;
}

// Takes the log2 of the difference, subtracts the scale factor and finds the interval. At 4 bits,
// d = 100 with y = 544 gives exponent 6 and mantissa 72, so dln = 840 - 136 = 704; this passes all
// seven levels and yields code 7. For d = -100 the code is 15 - 7 = 8.
inline int Quantize(int d, int y, const RateTables& t) {
    const int dqm = std::abs(d);
    const int exp = Exponent(dqm >> 1);
    const int mant = ((dqm << 7) >> exp) & 0x7F;
    const int dln = (exp << 7) + mant - (y >> 2);
    int i = 0;
    while (i < t.decisionCount && dln >= t.decision[i]) ++i;
    const int negativeBase = (t.decisionCount << 1) + 1;
    if (d < 0) return negativeBase - i;
    // A small positive difference: the odd-sized quantizers use the code of negative zero;
    // the 2-bit one has no such code and takes code 0.
    if (i == 0) return t.bits == 2 ? 0 : negativeBase;
    return i;
}

// Quantized difference in sign-magnitude form (negative values have 0x8000 subtracted).
inline int Reconstruct(bool negative, int dqln, int y) {
    // Adding the scale factor undoes the subtraction in Quantize. Code 7 at 4 bits with y = 544
    // gives 425 + 136 = 561, so dex 4, dqt 177 and a magnitude of 22656 >> 10 = 22. Entries of
    // -2048 stay below zero because y >> 2 is at most 1280, so they rebuild as zero with its sign
    // kept.
    const int dql = dqln + (y >> 2);
    if (dql < 0) return negative ? -0x8000 : 0;
    const int dex = (dql >> 7) & 15;
    const int dqt = 128 + (dql & 127);
    const int dq = (dqt << 7) >> (14 - dex);
    return negative ? dq - 0x8000 : dq;
}

// Expects the y and the prediction made from the old state, so it must run last for a sample. dq
// is in the sign-magnitude form of Reconstruct, where the low 15 bits are the magnitude even for
// negative values.
void Update(G72xState& s, int bits, int y, int wi, int fi, int dq, int sr, int dqsez) {
    const int pk0 = dqsez < 0 ? 1 : 0;
    const int mag = dq & 0x7FFF;

    // Transition detector.
    const int ylint = s.yl >> 15;
    // The threshold is about three quarters of the slow scale factor turned back into a linear
    // value. After Reset, yl = 34816 gives ylint 1 and ylfrac 2, so thr1 is 68 and dqthr 51.
    const int ylfrac = (s.yl >> 10) & 0x1F;
    const int thr1 = (32 + ylfrac) << ylint;
    const int thr2 = ylint > 9 ? 31 << 10 : thr1;
    const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    const bool tr = s.td != 0 && mag > dqthr;

    // Quantizer scale factor adaptation.
    int yu = y + ((wi - y) >> 5);
    yu = codec_detail::ClampInt(yu, 544, 5120);
    s.yu = static_cast<int16_t>(yu);
    // yl carries six more fraction bits than yu, so this moves it 1/64 of the way towards the new
    // yu.
    s.yl += yu + ((-s.yl) >> 6);

    int a2p = 0;
    if (tr) {
        s.a[0] = s.a[1] = 0;
        for (int16_t& bi : s.b) bi = 0;
    } else {
        const int pks1 = pk0 ^ s.pk[0];
        // The second pole coefficient is settled first, because the limit on the first depends on
        // its new value.
        a2p = s.a[1] - (s.a[1] >> 7);
        if (dqsez != 0) {
            const int fa1 = pks1 ? s.a[0] : -s.a[0];
            if (fa1 < -8191) {
                a2p -= 0x100;
            } else if (fa1 > 8191) {
                a2p += 0xFF;
            } else {
                a2p += fa1 >> 5;
            }
            if (pk0 ^ s.pk[1]) {
                // These bounds already allow for the 0x80 step taken below them, so a2p ends
                // within -12288 to 12288: -12160 - 128 is exactly -12288.
                if (a2p <= -12160) {
                    a2p = -12288;
                } else if (a2p >= 12416) {
                    a2p = 12288;
                } else {
                    a2p -= 0x80;
                }
            } else if (a2p <= -12416) {
                a2p = -12288;
            } else if (a2p >= 12160) {
                a2p = 12288;
            } else {
                a2p += 0x80;
            }
        }
        s.a[1] = static_cast<int16_t>(a2p);

        int a1 = s.a[0] - (s.a[0] >> 8);
        if (dqsez != 0) a1 += pks1 == 0 ? 192 : -192;
        // Keeps the pole pair stable. Since a2p is at most 12288, the limit is at least 3072 and
        // the clamp range cannot turn inside out.
        const int a1ul = 15360 - a2p;
        s.a[0] = static_cast<int16_t>(codec_detail::ClampInt(a1, -a1ul, a1ul));

        const int leak = bits == 5 ? 9 : 8;
        for (int i = 0; i < 6; ++i) {
            int bi = s.b[i] - (s.b[i] >> leak);
            // Only the signs matter here, so the differing formats of dq and s.dq do not. The
            // history must still be the old one, which is why it is shifted after this loop.
            if (mag != 0) bi += (dq ^ s.dq[i]) >= 0 ? 128 : -128;
            s.b[i] = static_cast<int16_t>(bi);
        }
    }

    for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
    if (mag == 0) {
        // A zero difference still keeps its sign, since the next sign comparisons read it.
        s.dq[0] = static_cast<int16_t>(dq >= 0 ? 0x20 : 0x20 - 0x400);
    } else {
        s.dq[0] = ToFloatForm(dq >= 0 ? mag : -mag);
    }

    s.sr[1] = s.sr[0];
    // A magnitude of 32768 needs 16 bits and would spill out of the mantissa field, so it is
    // stored as negative zero.
    s.sr[0] = sr <= -32768 ? static_cast<int16_t>(0x20 - 0x400) : ToFloatForm(sr);

    s.pk[1] = s.pk[0];
    s.pk[0] = static_cast<int16_t>(pk0);

    if (tr) {
        s.td = 0;
    } else {
        // A strongly negative second pole coefficient marks a narrow-band signal such as a tone;
        // the next sample may then trigger the transition reset.
        s.td = a2p < -11776 ? 1 : 0;
    }

    s.dms = static_cast<int16_t>(s.dms + ((fi - s.dms) >> 5));
    // dml is held at four times the scale of dms, hence the shift of fi here and of dms in the
    // comparison below.
    s.dml = static_cast<int16_t>(s.dml + (((fi << 2) - s.dml) >> 7));
    if (tr) {
        s.ap = 256;
    } else if (y < 1536 || s.td == 1 || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3)) {
        // Moves ap towards 512, favouring the fast factor, while the signal is quiet, tonal or
        // changing; otherwise it decays towards 0 and the slow factor takes over.
        s.ap = static_cast<int16_t>(s.ap + ((0x200 - s.ap) >> 4));
    } else {
        s.ap = static_cast<int16_t>(s.ap + ((-s.ap) >> 4));
    }
}

// Reconstruction and state update shared by the encoder and the decoder; returns the
// reconstructed signal in the 14-bit scale.
inline int Adapt(G72xState& s, const RateTables& t, int code, int y, int se, int sez) {
    const int signBit = 1 << (t.bits - 1);
    const int dq = Reconstruct((code & signBit) != 0, t.reconstruction[code], y);
    const int sr = Wrap16(dq < 0 ? se - (dq & 0x7FFF) : se + dq);
    // Equals the quantized difference plus the zero predictor's part, leaving the pole part out;
    // its sign drives the pole adaptation.
    const int dqsez = Wrap16(sr + sez - se);
    Update(s, t.bits, y, t.scaleMultiplier[code], t.transition[code], dq, sr, dqsez);
    return sr;
}

// Samples are reduced to 14 bits before coding. Adapt's result is dropped, but the call is needed
// to follow the state the decoder will reach from this code.
int EncodeOne(G72xState& s, const RateTables& t, int16_t sample) {
    int sezi;
    const int sei = Estimate(s, sezi);
    const int se = sei >> 1;
    const int d = (sample >> 2) - se;
    const int y = ScaleFactor(s);
    const int code = Quantize(d, y, t);
    Adapt(s, t, code, y, se, sezi >> 1);
    return code;
}

int16_t DecodeOne(G72xState& s, const RateTables& t, int code) {
    // Keeps the code within the tables, whatever the caller passes.
    code &= (1 << t.bits) - 1;
    int sezi;
    const int sei = Estimate(s, sezi);
    const int se = sei >> 1;
    const int y = ScaleFactor(s);
    const int sr = Adapt(s, t, code, y, se, sezi >> 1);
    // Random code streams can reconstruct beyond 14 bits; the output saturates rather than
    // wrapping into a click of the opposite sign.
    return codec_detail::Clamp16(sr * 4);
}

}  // namespace

void CG72x::Reset() {
    state_ = G72xState{};
    // 34816 is 544 * 64, so the slow and fast factors start out equal. The 32 in both histories is
    // the floating form of zero.
    state_.yl = 34816;
    state_.yu = 544;
    for (int16_t& v : state_.dq) v = 32;
    for (int16_t& v : state_.sr) v = 32;
}

// All rates and both directions advance the same state_, so encoding and decoding at once needs
// two objects.
int CG72x::Encode16(int16_t sample) { return EncodeOne(state_, kRate16, sample); }
int CG72x::Encode24(int16_t sample) { return EncodeOne(state_, kRate24, sample); }
int CG72x::Encode32(int16_t sample) { return EncodeOne(state_, kRate32, sample); }
int CG72x::Encode40(int16_t sample) { return EncodeOne(state_, kRate40, sample); }

int16_t CG72x::Decode16(int code) { return DecodeOne(state_, kRate16, code); }
int16_t CG72x::Decode24(int code) { return DecodeOne(state_, kRate24, code); }
int16_t CG72x::Decode32(int code) { return DecodeOne(state_, kRate32, code); }
int16_t CG72x::Decode40(int code) { return DecodeOne(state_, kRate40, code); }

// Codes must already fit in their width, as they are not masked. Bits left over at the end are not
// written, so the count should fill whole bytes.
void CG72x::PackCodes(const uint8_t* codes, int count, int bits, uint8_t* dst) {
    uint32_t acc = 0;
    int held = 0;
    for (int i = 0; i < count; ++i) {
        acc |= static_cast<uint32_t>(codes[i]) << held;
        held += bits;
        while (held >= 8) {
            *dst++ = static_cast<uint8_t>(acc);
            acc >>= 8;
            held -= 8;
        }
    }
}

void CG72x::UnpackCodes(const uint8_t* src, int count, int bits, uint8_t* codes) {
    const uint32_t mask = (1u << bits) - 1;
    uint32_t acc = 0;
    int held = 0;
    for (int i = 0; i < count; ++i) {
        // One byte is enough to refill for widths up to 8. At 3 bits, the third code finds 2 bits
        // held and loads the second byte; eight codes read exactly 3 bytes.
        if (held < bits) {
            acc |= static_cast<uint32_t>(*src++) << held;
            held += 8;
        }
        codes[i] = static_cast<uint8_t>(acc & mask);
        acc >>= bits;
        held -= bits;
    }
}

int CG72x::Decode(int bits, const uint8_t* src, int16_t* dst, int n, int& produced) {
    produced = 0;
    const RateTables* t = TablesForBits(bits);
    if (t == nullptr) return kCodecError;
    if (n <= 0) return 0;
    // A trailing partial group is left for the caller to pass again: 10 bytes at 3 bits make 3
    // groups, so 9 bytes are consumed and 48 produced. dst needs room for 16 bytes per group.
    const int groups = n / bits;
    uint8_t codes[8];
    for (int g = 0; g < groups; ++g) {
        UnpackCodes(src + g * bits, 8, bits, codes);
        for (int i = 0; i < 8; ++i) *dst++ = DecodeOne(state_, *t, codes[i]);
    }
    produced = groups * 8 * 2;
    return groups * bits;
}

int CG72x::Encode(int bits, const int16_t* src, uint8_t* dst, int m, int& produced) {
    produced = 0;
    const RateTables* t = TablesForBits(bits);
    if (t == nullptr) return kCodecError;
    if (m <= 0) return 0;
    // Eight samples take 16 bytes, so 100 source bytes make 6 groups: 96 are consumed and, at 5
    // bits, 30 code bytes come out.
    const int groups = m / 16;
    uint8_t codes[8];
    for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < 8; ++i) codes[i] = static_cast<uint8_t>(EncodeOne(state_, *t, *src++));
        PackCodes(codes, 8, bits, dst + g * bits);
    }
    produced = groups * bits;
    return groups * 16;
}
