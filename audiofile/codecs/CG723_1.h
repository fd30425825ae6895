// G.723.1 speech decoder (6.3 and 5.3 kbit/s): the fixed-point decoder of the Recommendation's
// main body with its pitch and formant postfilters always on, 8000 Hz mono 16-bit output.
// Decodes only; no comfort noise (silence descriptor frames are concealed like lost frames).
// All state, the basic operators' overflow flag included, lives in the object.
#pragma once

#include <cstdint>

class CG723_1 {
public:
    static constexpr int kFrameSamples = 240;
    static constexpr int kFrameBytes = kFrameSamples * 2;
    // DecodeFrame always reads this many bytes.
    static constexpr int kFrameBufferBytes = 24;

    CG723_1();

    // Must run before the first frame and whenever decoding restarts from the first frame.
    void Reset();

    // Decodes the frame at the start of `frame` (24 readable bytes) into exactly 240 samples.
    // `erased` non-zero: the caller knows the frame was lost. Always returns 1.
    int16_t DecodeFrame(int16_t* output, const uint8_t* frame, int16_t erased);

    // Bytes of the frame whose first byte is given, by its two header bits: 24, 20 or 4.
    static int FrameBytesOf(uint8_t firstByte);

    // Cuts n bytes into frames and decodes them while at least 24 bytes remain from the frame's
    // start and 480 bytes of room remain at dst. Returns the bytes consumed; `produced` is in
    // bytes. Fewer than 24 bytes wait for the next call, even when they hold a shorter frame.
    int Decode(const uint8_t* src, int n, int16_t* dst, int roomBytes, int& produced);
    // Bytes of the last frame Decode took (24 after construction).
    int LastFrameBytes() const { return lastFrameBytes_; }

    int Rate() const { return rate_; }
    int16_t ErasureCount() const { return erasureCount_; }
    int16_t ConcealLag() const { return concealLag_; }
    int16_t ConcealGain() const { return concealGain_; }

private:
    struct Subframe {
        int lagOffset = 1;  // adaptive codebook lag relative to the pitch lag, 0 to 3
        int gainIndex = 0;
        int train = 0;
        int grid = 0;
        int amplitude = 0;
        int position = 0;
        int sign = 0;
    };
    struct Frame {
        int lsp[3] = {0, 0, 0};  // codebook entries of bands 0, 1 and 2
        int pitchLag[2] = {0, 0};
        Subframe sub[4];
    };
    struct PitchFilter {
        int lag = 0;  // negative: backward
        int16_t gain = 0;
        int16_t scale = 0x7fff;
    };

    // Basic operators; the saturating ones keep `overflow_`.
    int16_t Sat16(int32_t value);
    int32_t Sat32(int64_t value);
    int32_t Add32(int32_t a, int32_t b) { return Sat32(int64_t(a) + b); }
    // a + 2b, saturated at both steps.
    int32_t DoubleAdd32(int32_t a, int32_t b) { return Add32(a, Add32(b, b)); }
    int32_t Dot(const int16_t* a, const int16_t* b, int length);

    bool Unpack(const uint8_t* frame, Frame& f);
    void DecodeLsp(const int* index, bool bad, int16_t* lsp);
    void LspToLpc(int16_t* lpc);
    void FixedVector(const Subframe& s, int pitchLag, int index, int16_t* vector) const;
    void AdaptiveVector(const int16_t* history, int pitchLag, const Subframe& s, int16_t* vector);
    int BestLag(const int16_t* buf, int offset, int32_t& best, int pitchLag, int length, int dir);
    int VoicedLag(const int16_t* excitation, int16_t* scratch, int pitchLag);
    void PitchGains(int lag, int32_t target, int32_t cross, int32_t residual, PitchFilter& pf);
    PitchFilter PitchPostfilter(const int16_t* scaled, int offset, int pitchLag);
    void Conceal(const int16_t* excitation, int16_t* out);
    void Synthesise(const int16_t* lpc, const int16_t* excitation, int16_t* speech);
    void FormantPostfilter(const int16_t* lpc, const int16_t* speech, int16_t* out);
    void ScaleGain(int16_t* buf, int32_t energy);

    int16_t erasureCount_ = 0;
    int16_t concealGain_ = 0;
    int16_t concealLag_ = 0;
    int16_t randomSeed_ = 0;
    int16_t tiltMemory_ = 0;
    int16_t scalingGain_ = 4096;
    int16_t previousLsp_[10] = {};
    int16_t previousExcitation_[145] = {};
    int16_t synthesisMemory_[10] = {};
    int16_t postFirMemory_[10] = {};
    // The pole part runs at 32 bits; its memory keeps the low bits the tilt filter reads.
    int32_t postIirMemory_[10] = {};
    int16_t postfilterOn_ = 1;
    int16_t overflow_ = 0;
    int32_t rate_ = 0;
    int lastFrameBytes_ = kFrameBufferBytes;
};
