// MPEG audio Layer II encoder: constant bit rate, psychoacoustic model 2, no CRC. Turns one
// frame of interleaved 16-bit PCM per call into one frame of bit stream.
#pragma once

#include <cstdint>
#include <memory>

struct AllocEntry {
    int32_t Steps;
    int32_t Bits;
    int32_t Grouping;  // 1: three samples share one codeword; 3: one codeword each
    int32_t QuantClass;
};

struct AllocListRow {
    int32_t Subband;
    int32_t AllocIndex;
    int32_t Steps;
    int32_t Bits;
    int32_t Grouping;
    int32_t QuantClass;
};

struct Mp2Header {
    int32_t Version;  // 1 MPEG-1, 0 lower sampling frequencies
    int32_t Layer;
    int32_t ErrorProtection;
    int32_t BitrateIndex;
    int32_t SampleRateIndex;
    int32_t Padding;
    int32_t PrivateBit;
    int32_t Mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int32_t ModeExtension;
    int32_t Copyright;
    int32_t Original;
    int32_t Emphasis;
};

class CMp2Encoder {
public:
    enum { kOk = 0, kRefused = 2, kNoContext = 3 };
    static constexpr int kMaxContexts = 10;
    static constexpr int kListRows = 301;  // the longest allocation list with its end row
    static constexpr int kPartitions = 63;

    CMp2Encoder();
    virtual ~CMp2Encoder();
    CMp2Encoder(const CMp2Encoder&) = delete;
    CMp2Encoder& operator=(const CMp2Encoder&) = delete;

    // Starts a stream; kRefused (after a message on stderr) for a rate or bit rate that Layer II
    // cannot carry, or a mode outside 0 to 3. Every buffer of the stream is allocated here.
    int Init(int sampleRate, int mode, int bitrateKbps);
    // Encodes exactly one frame: `count` must be FrameSamples and `output` must hold
    // OutputBufferSize bytes. Anything else produces nothing.
    int EncodeFrame(int count, const int16_t* samples, uint8_t* output, int& produced);
    int Close();

    // Whether Init takes the rate and bit rate: the rates of the Layer II standards and the bit
    // rates of their rows.
    static bool Supports(int sampleRate, int bitrateKbps);

    void InitTables();
    void BuildAllocTables();
    int AllocContext(int& context);

    // The table of a version (0/1), sampling-frequency code, bit-rate index and channel count.
    int PickAllocTable(int version, int sampleRateIndex, int bitrateIndex, int channels) const;
    // The scale-factor index of a subband's largest magnitude.
    int ScaleIndexOf(double peak) const;
    // The code of one sample already divided by its scale factor, for an allocation entry.
    uint32_t Quantise(double x, const AllocEntry& entry) const;
    // The selection information of a subband's three scale-factor indices, which it harmonises.
    static int SelectTransmission(uint32_t& s1, uint32_t& s2, uint32_t& s3);
    // The bytes of frame `frameCount` of the running stream and whether it is padded.
    int FrameBytes(int frameCount, bool& padded) const;

    // Tables and starting state, in the order the tables are laid out.
    int32_t FrameSamples = 0;
    int32_t OutputBufferSize = 0;
    int32_t SbLimit[5];
    AllocEntry AllocTable[5][32][16];
    int32_t BitrateKbps[2][3][15];
    int32_t ContextCount = 0;
    double SampleRateKhz[2][4];
    int32_t BitMask[9];
    float QuietThreshold[3][513];
    double AnalysisWindow[512];
    AllocListRow AllocList[5][kListRows];
    double QuantA[17];
    double QuantB[17];
    double AllocSnr[18];
    float CriticalBandEdges[27];
    double ScaleFactor[64];
    float MinSnrByBark[27];
    double NoiseMaskingTone = 5.5;
    int32_t Model2NewSamples = 576;
    int32_t Model2HistoryLength = 1056;
    int32_t Model2KeptSamples = 480;
    int32_t MatrixReady = 0;
    int32_t FftReady = 0;
    double AnalysisHistory[2][864];
    int32_t Model2New = 0;
    int32_t Model2Old = 1;
    int32_t Model2Oldest = 0;
    float Model2Block[1024];
    float Model2Spectrum[1024];

    struct Stream;
    // The running stream, for inspection; null outside Init..Close.
    const Stream* StreamState() const { return stream_.get(); }

    // Model-2 set-up results of the running stream.
    int PartitionCount() const;
    float LineBark(int line) const;
    const float* AbsThreshold() const;
    // The signal-to-mask ratio of the last frame, dB.
    double Smr(int channel, int subband) const;

private:
    static bool RateCodes(int sampleRate, int& version, int& index);
    static bool BitrateCode(int version, int bitrateKbps, int& index);
    void SetupModel2();
    void FilterSubbands(const int16_t* samples, int channel, double (*out)[32]);
    void FindScaleFactors(const double (*samples)[12][32], uint32_t (*index)[32]);
    void Model2Analyse(const int16_t* samples, int channel, double* smr);
    void Fft();
    void SelectScaleFactors(int channel);
    int BitsForNoNoise(int bound) const;
    void ChooseBound();
    void AllocateBits();
    // The noise energies of every subband for the spare bits of a frame whose masks are met.
    void MeasureNoise();
    void QuantiseFrame();
    void PutBits(uint32_t value, int n);
    void WriteSideInfo();
    void WriteSamples();

    std::unique_ptr<Stream> stream_;
    double matrix_[16][32];
    float fftCos_[512];
    float fftSin_[512];
    uint16_t fftReverse_[1024];
    float fftIm_[1024];
};
