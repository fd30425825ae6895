/*
 * Encodes 16-bit PCM into MPEG Layer II frames of 1152 samples per channel. Init checks the
 * parameters, builds the tables and creates the Stream that holds the working data; EncodeFrame
 * then takes one frame through subband filtering, scale factors, the psychoacoustic model, bit
 * allocation, quantization and bit packing. The steps communicate through the Stream and the
 * member tables, so their order in EncodeFrame matters. The filter and model histories and the
 * padding count span frames, so the frames of a stream must be passed in sequence.
 */
#include "audiofile/codecs/CMp2Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "audiofile/codecs/Mp2Tables.h"

namespace {

constexpr int kGranules = 12;
constexpr int kParts = 3;
constexpr int kSubbands = 32;
constexpr int kLines = 513;
constexpr int kFftSize = 1024;
constexpr double kNoBits = 1e99;  // a channel and subband that gets no more bits
// Smallest threshold that a low subband starts its search from.
constexpr double kThresholdStart = 6.080237e13;
// First subband coded jointly, indexed by the header's mode extension.
constexpr int kJointBound[4] = {4, 8, 12, 16};
// Indexed by the selection information: pattern 0 sends three scale factors, 1 and 3 send two, 2
// sends one. It must agree with the switch in WriteSideInfo, or the bit budget would be wrong.
constexpr int kScaleFactorsSent[4] = {3, 2, 1, 2};

// scale is a power of ten: 1e9 keeps nine decimals.
double RoundDecimals(double value, double scale) {
    return std::round(value * scale) / scale;  // halves away from zero
}

}  // namespace

// Holds what belongs to one encoding run. Init replaces it as a whole, so nothing in here outlives
// a change of settings.
struct CMp2Encoder::Stream {
    // Frame description.
    Mp2Header header{};
    // The mode asked for. header.Mode can differ from it, since joint stereo switches between 0
    // and 1 from frame to frame.
    int actualMode = 0;
    int channels = 2;
    int table = -1;
    // Number of subbands the chosen table can code; those from here up are dropped.
    int limit = 0;
    // From this subband on, two channels share one set of codes. It can exceed limit, so its users
    // take the smaller of the two.
    int bound = 0;
    int frameCount = 0;
    // Counts down during allocation; what remains afterwards is filled with zero bits.
    int availableBits = 0;
    double frameAverage = 0;  // bytes, with its fraction

    // Frame data.
    int16_t input[2][1152];
    // Indexed by channel, third of the frame, time slot and subband.
    double subbandSamples[2][kParts][kGranules][kSubbands];
    // Mean of both channels, with scale indices of its own that serve quantization and the noise
    // estimate. The scale factors sent are still those of each channel.
    double jointSamples[1][kParts][kGranules][kSubbands];
    uint32_t scaleIndex[2][kParts][kSubbands];
    uint32_t jointScaleIndex[1][kParts][kSubbands];
    int selectionInfo[2][kSubbands];
    int bitAllocation[2][kSubbands];
    double smr[2][kSubbands];
    // Margin in dB between the allocation's signal-to-noise ratio and smr; negative means audible
    // noise by the model. kNoBits takes an entry out of the search.
    double mnr[2][kSubbands];
    // Noise energy of a subband left out, and the energy of its scale factors.
    double droppedNoise[2][kSubbands];
    double scaleEnergy[2][kSubbands];
    // Uniform noise of the quantiser of each allocation, its steps 2/N of the scale factor
    // wide, per unit of scale factor energy.
    double stepNoise[kSubbands][16];
    uint32_t codes[2][kParts][kGranules][kSubbands];

    // Bit writer.
    uint8_t* out = nullptr;
    int bitsWritten = 0;
    int byteIndex = 0;
    // Free low bits in out[byteIndex]; the writer fills bytes from the top.
    int freeBits = 8;

    // Model 2, per stream.
    float window[kFftSize];
    float lineBark[kLines];
    int linePartition[kLines];
    float partitionBark[kPartitions];
    int partitionLines[kPartitions];
    int partitionFirst[kPartitions];
    int partitionCount = 0;
    double tmn[kPartitions];
    float norm[kPartitions];
    float minSnr[kPartitions];
    float spread[kPartitions][kPartitions];
    const float* absThreshold = nullptr;
    // 480 samples kept from the pass before, followed by 576 new ones.
    int16_t windowBuffer[2][1056];
    // Spectrum of the two previous passes per channel: [channel][slot][line].
    float historyRe[2][2][kLines];
    float historyIm[2][2][kLines];
    float historyMag[2][2][kLines];
    // Per-pass scratch.
    float energy[kLines];
    // 0 for a line predicted exactly from the two passes before, up to 1 for one not predicted at
    // all.
    float unpredict[kLines];
    double ratio[2][kSubbands];
};

CMp2Encoder::CMp2Encoder() {
    std::memset(SbLimit, 0, sizeof SbLimit);
    std::memset(AllocTable, 0, sizeof AllocTable);
    std::memset(AllocList, 0, sizeof AllocList);
    InitTables();
}

CMp2Encoder::~CMp2Encoder() = default;

// Also clears the filter history and resets the model's slots, so calling it in the middle of a
// stream would break continuity.
void CMp2Encoder::InitTables() {
    using namespace mp2_tables;
    FrameSamples = 0;
    OutputBufferSize = 0;
    std::memcpy(BitrateKbps, kBitrateKbps, sizeof BitrateKbps);
    ContextCount = 0;
    std::memcpy(SampleRateKhz, kSampleRateKhz, sizeof SampleRateKhz);
    for (int n = 0; n <= 8; ++n) BitMask[n] = (1 << n) - 1;
    std::memcpy(QuietThreshold, QuietThresholds(), sizeof QuietThreshold);
    std::memcpy(AnalysisWindow, kAnalysisWindow, sizeof AnalysisWindow);

    std::memset(AllocList, 0, sizeof AllocList);
    for (int list = 0; list < 5; ++list) {
        // Expands the compact description into one row per subband and allocation index.
        // BuildAllocTables later turns the rows into a table for direct lookup.
        const AllocListShape& shape = kAllocLists[list];
        int row = 0;
        int subband = 0;
        for (int g = 0; g < shape.groups; ++g) {
            const SubbandGroup& group = shape.group[g];
            for (int s = 0; s < group.count; ++s, ++subband) {
                for (int index = 0; index < (1 << group.width); ++index) {
                    AllocListRow& r = AllocList[list][row++];
                    r.Subband = subband;
                    r.AllocIndex = index;
                    const int steps = group.steps[index];
                    // Index 0 sends no samples, so its Bits field carries the width of the
                    // subband's allocation field instead. The cost and side-info code reads it
                    // from there.
                    if (index == 0) {
                        r.Steps = 0;
                        r.Bits = group.width;
                        r.Grouping = 0;
                        r.QuantClass = 0;
                        continue;
                    }
                    r.Steps = steps;
                    // Codewords per three samples. Three values of 3, 5 or 9 steps are packed into
                    // one word, as 27, 125 and 729 combinations fit 5, 7 and 10 bits; other step
                    // counts take three separate words.
                    r.Grouping = (steps == 3 || steps == 5 || steps == 9) ? 1 : 3;
                    if (steps == 3)
                        r.Bits = 5;
                    else if (steps == 5)
                        r.Bits = 7;
                    else if (steps == 9)
                        r.Bits = 10;
                    else {
                        // Smallest width whose power of two exceeds the step count: 7 steps need 3
                        // bits, 15 need 4.
                        int n = 0;
                        while ((1 << n) <= steps) ++n;
                        r.Bits = n;
                    }
                    r.QuantClass = static_cast<int32_t>(
                        std::find(kClassSteps, kClassSteps + 17, steps) - kClassSteps);
                }
            }
        }
        // End mark. Its Steps field holds the number of subbands, which BuildAllocTables copies
        // into SbLimit.
        AllocList[list][row] = {-1, -1, subband, 0, 0, 0};
    }

    // Scaling for the quantiser: A is the step count over the next higher power of two, B is A -
    // 1. For 3 steps that gives 0.75 and -0.25, for 5 steps 0.625 and -0.375.
    for (int c = 0; c < 17; ++c) {
        int power = 1;
        while (power <= kClassSteps[c]) power <<= 1;
        const double a = static_cast<double>(kClassSteps[c]) / power;
        QuantA[c] = RoundDecimals(a, 1e9);
        QuantB[c] = RoundDecimals(a - 1.0, 1e9);
    }
    std::memcpy(AllocSnr, kAllocSnr, sizeof AllocSnr);
    std::memcpy(CriticalBandEdges, kCriticalBandEdges, sizeof CriticalBandEdges);
    // Falls by a factor of two every three entries: index 0 is 2.0, index 3 is 1.0, index 6 is
    // 0.5. A higher index therefore means a smaller scale factor.
    for (int i = 0; i < 63; ++i) ScaleFactor[i] = RoundDecimals(std::pow(2.0, 1.0 - i / 3.0), 1e14);
    // Tiny but not zero, so a division by it stays defined.
    ScaleFactor[63] = 1e-20;
    std::memcpy(MinSnrByBark, kMinSnrByBark, sizeof MinSnrByBark);
    NoiseMaskingTone = 5.5;
    // Two passes of 576 new samples make up the 1152 of a frame; with 480 kept ones the buffer
    // holds 1056.
    Model2NewSamples = 576;
    Model2HistoryLength = 1056;
    Model2KeptSamples = 480;
    MatrixReady = 0;
    FftReady = 0;
    std::memset(AnalysisHistory, 0, sizeof AnalysisHistory);
    Model2New = 0;
    Model2Old = 1;
    Model2Oldest = 0;
    std::memset(Model2Block, 0, sizeof Model2Block);
    std::memset(Model2Spectrum, 0, sizeof Model2Spectrum);
}

// Turns the row lists into AllocTable[list][subband][allocation] and fills SbLimit. Entries
// without a row stay zero.
void CMp2Encoder::BuildAllocTables() {
    std::memset(AllocTable, 0, sizeof AllocTable);
    for (int list = 0; list < 5; ++list) {
        for (int row = 0; row < kListRows; ++row) {
            const AllocListRow& r = AllocList[list][row];
            if (r.Subband == -1) {
                SbLimit[list] = r.Steps;
                break;
            }
            AllocTable[list][r.Subband][r.AllocIndex] = {r.Steps, r.Bits, r.Grouping, r.QuantClass};
        }
    }
}

int CMp2Encoder::AllocContext(int& context) {
    if (ContextCount >= kMaxContexts) return kNoContext;
    // The lookup tables are built with the first context. InitTables resets the count, so each
    // Init that gets this far builds them again.
    if (ContextCount == 0) BuildAllocTables();
    context = ContextCount++;
    return kOk;
}

// Chooses by the bit rate per channel. At 44.1 kHz, stereo at 128 kbit/s is 64 per channel and
// gives list 0, while 192 is 96 per channel and gives list 1. Version 0 has a single list.
int CMp2Encoder::PickAllocTable(int version, int sampleRateIndex, int bitrateIndex,
                                int channels) const {
    if (version == 0) return 4;
    const int b = BitrateKbps[1][1][bitrateIndex] / channels;
    const int s = static_cast<int>(SampleRateKhz[1][sampleRateIndex]);
    if (s == 48) return b >= 56 ? 0 : (b <= 48 ? 2 : 3);
    if (b >= 56 && b <= 80) return 0;
    if (b >= 96) return 1;
    if (s == 32) return 3;
    return b <= 48 ? 2 : 3;
}

bool CMp2Encoder::RateCodes(int sampleRate, int& version, int& index) {
    // The rates are stored in kHz as floating point, so the product is rounded before it is
    // compared with whole Hz.
    for (version = 0; version < 2; ++version)
        for (index = 0; index < 3; ++index)
            if (std::lround(mp2_tables::kSampleRateKhz[version][index] * 1000) == sampleRate)
                return true;
    return false;
}

bool CMp2Encoder::BitrateCode(int version, int bitrateKbps, int& index) {
    // Free format (0) would leave frames without room for samples.
    for (index = 1; index < 15; ++index)
        if (mp2_tables::kBitrateKbps[version][1][index] == bitrateKbps) return true;
    index = 0;
    return false;
}

bool CMp2Encoder::Supports(int sampleRate, int bitrateKbps) {
    int version = 0, index = 0;
    return RateCodes(sampleRate, version, index) && BitrateCode(version, bitrateKbps, index);
}

int CMp2Encoder::Init(int sampleRate, int mode, int bitrateKbps) {
    // The old stream goes first: after a refusal no stream exists, and EncodeFrame then produces
    // nothing.
    stream_.reset();
    InitTables();

    int version = 0, index = 0, bitrateIndex = 0;
    if (!RateCodes(sampleRate, version, index)) {
        std::fprintf(stderr, "SmpFrqIndex: %ld is not a legal sample rate\n",
                     static_cast<long>(sampleRate));
        return kRefused;
    }
    if (!BitrateCode(version, bitrateKbps, bitrateIndex)) {
        std::fprintf(stderr, "BitrateIndex: %d (HEADER %d) is not a legal bitrate\n", bitrateKbps,
                     2);
        return kRefused;
    }
    if (mode < 0 || mode > 3) {
        std::fprintf(stderr, "Mode: %d is not a legal channel mode\n", mode);
        return kRefused;
    }

    int context = 0;
    // Must come before SbLimit and AllocTable are read below, as this call fills them.
    if (AllocContext(context) != kOk) return kNoContext;
    // The parentheses matter: they zero the arrays that have no initializer, among them the
    // model's sample buffer and spectra, which the first frame reads as its past.
    stream_.reset(new (std::nothrow) Stream());
    if (!stream_) return kRefused;
    Stream& s = *stream_;
    OutputBufferSize = 16000;
    s.header = {version, 2, 0, bitrateIndex, index, 0, 0, mode, 0, 0, 0, 0};
    s.actualMode = mode;
    s.channels = mode == 3 ? 1 : 2;
    s.table = PickAllocTable(version, index, bitrateIndex, s.channels);
    s.limit = SbLimit[s.table];
    // Only a starting value; ChooseBound sets it anew for each frame.
    s.bound = mode == 1 ? kJointBound[0] : s.limit;
    // 128 kbit/s at 44.1 kHz gives about 417.959 bytes; FrameBytes spreads the fraction over the
    // frames.
    s.frameAverage = ((1152 / SampleRateKhz[version][index]) * bitrateKbps) / 8;
    // Samples over both channels, which is the count EncodeFrame insists on.
    FrameSamples = mode == 3 ? 1152 : 2304;
    for (int sb = 0; sb < kSubbands; ++sb)
        for (int a = 0; a < 16; ++a) {
            const double steps = AllocTable[s.table][sb][a].Steps;
            // Noise power of a uniform quantiser is width squared over 12; with a width of 2/N
            // that is 1 / (3 * N * N), so 1/27 for 3 steps.
            s.stepNoise[sb][a] = steps > 0 ? 1 / (3 * steps * steps) : 0;
        }
    SetupModel2();
    return kOk;
}

int CMp2Encoder::Close() {
    stream_.reset();
    FrameSamples = 0;
    OutputBufferSize = 0;
    return kOk;
}

// Pads by one byte where the running total of the average crosses a whole byte. With 417.959,
// frame 0 compares 835 - 417 = 418 with 417 and is padded; frame 23 compares 10448 - 10031 = 417
// and is not. Working from the frame number avoids a remainder that could drift.
int CMp2Encoder::FrameBytes(int frameCount, bool& padded) const {
    const double a = stream_->frameAverage;
    const int whole = static_cast<int>(a);
    padded = false;
    if (a != whole) {
        const auto at = [a](int n) { return static_cast<long long>(a * n); };
        padded = at(frameCount + 2) - at(frameCount + 1) != whole;
    }
    return whole + (padded ? 1 : 0);
}

// ---- Model 2 set-up ----

void CMp2Encoder::SetupModel2() {
    // Prepares what depends on the sample rate. The order is fixed: line positions in Bark, then
    // partitions, then the spreading and normalization built on the partitions.
    Stream& s = *stream_;
    const int code = s.header.SampleRateIndex;
    const float rate = static_cast<float>(SampleRateKhz[s.header.Version][code] * 1000.0);
    // The tables are ordered 32, 44.1, 48 kHz; the codes 44.1, 48, 32.
    static const int kTableOfCode[3] = {1, 2, 0};
    s.absThreshold = QuietThreshold[kTableOfCode[code]];
    // Raised-cosine window that fades the block out towards its ends, which limits leakage between
    // lines.
    for (int i = 0; i < kFftSize; ++i)
        s.window[i] = static_cast<float>(0.5 * (1 - std::cos(2.0 * M_PI * (i - 0.5) / kFftSize)));

    // Gives each spectrum line a fractional Bark position by linear interpolation between critical
    // band edges. Line j lies at j * rate / 1024 Hz.
    for (int j = 0; j < kLines; ++j) {
        const float fr = j * rate / kFftSize;
        int b = 0;
        while (b < 25 && fr > CriticalBandEdges[b + 1]) ++b;
        s.lineBark[j] =
            b + (fr - CriticalBandEdges[b]) / (CriticalBandEdges[b + 1] - CriticalBandEdges[b]);
    }

    std::memset(s.partitionBark, 0, sizeof s.partitionBark);
    std::memset(s.partitionLines, 0, sizeof s.partitionLines);
    int p = 0;
    float base = s.lineBark[0];
    double sum[kPartitions] = {};
    s.partitionFirst[0] = 0;
    for (int j = 0; j < kLines; ++j) {
        // A partition closes once a line lies more than 0.33 Bark above the partition's first
        // line. When the partitions run out, the last one takes the remaining lines.
        if (j > 0 && s.lineBark[j] - base > 0.33f && p + 1 < kPartitions) {
            ++p;
            base = s.lineBark[j];
            s.partitionFirst[p] = j;
        }
        s.linePartition[j] = p;
        sum[p] += s.lineBark[j];
        ++s.partitionLines[p];
    }
    s.partitionCount = p + 1;
    for (int i = 0; i < kPartitions; ++i) {
        if (s.partitionLines[i] > 0)
            s.partitionBark[i] = static_cast<float>(sum[i] / s.partitionLines[i]);
        else
            s.partitionFirst[i] = kLines;
    }

    for (int i = 0; i < kPartitions; ++i) {
        double row = 0;
        // Share of partition j's energy that masks at partition i, from their distance in Bark.
        // The curve is in dB; at -100 dB and below it is cut to zero.
        for (int j = 0; j < kPartitions; ++j) {
            const double t = 1.05 * (s.partitionBark[i] - s.partitionBark[j]);
            double x = 0;
            if (t >= 0.5 && t <= 2.5) x = 8 * ((t - 0.5) * (t - 0.5) - 2 * (t - 0.5));
            const double y =
                15.811389 + 7.5 * (t + 0.474) - 17.5 * std::sqrt(1 + (t + 0.474) * (t + 0.474));
            s.spread[i][j] = y <= -100 ? 0.0f : static_cast<float>(std::pow(10.0, (x + y) / 10));
            row += s.spread[i][j];
        }
        s.tmn[i] = std::max(15.5 + s.partitionBark[i], 24.5);
        // Line count times the sum of the spreading row. Dividing by it later removes the gain of
        // the spreading and leaves a threshold per line. It is 0 for an empty partition, which
        // Model2Analyse checks before dividing.
        s.norm[i] = static_cast<float>(s.partitionLines[i] * row);
        s.minSnr[i] = MinSnrByBark[std::min(26, static_cast<int>(s.partitionBark[i] + 0.5f))];
    }
}

int CMp2Encoder::PartitionCount() const { return stream_ ? stream_->partitionCount : 0; }
float CMp2Encoder::LineBark(int line) const { return stream_ ? stream_->lineBark[line] : 0; }
double CMp2Encoder::Smr(int channel, int subband) const {
    return stream_ ? stream_->smr[channel][subband] : 0;
}
const float* CMp2Encoder::AbsThreshold() const { return stream_ ? stream_->absThreshold : nullptr; }

// ---- Subband analysis ----

void CMp2Encoder::FilterSubbands(const int16_t* samples, int channel, double (*out)[32]) {
    // Turns 384 new samples into 12 slots of 32 subband values. The matrix is built on first use
    // and needs just 16 rows, as symmetry supplies the other 16.
    if (!MatrixReady) {
        for (int r = 0; r < 16; ++r)
            for (int n = 0; n < 32; ++n)
                matrix_[r][n] = RoundDecimals(std::cos((2 * r + 1) * n * M_PI / 64), 1e9);
        MatrixReady = 1;
    }
    double* x = AnalysisHistory[channel];
    // The history is stored newest first. The 480 values kept are the part of the 512-tap window
    // that reaches back beyond the first 32 new samples.
    std::memmove(x + 384, x, 480 * sizeof(double));
    for (int i = 0; i < 384; ++i) x[383 - i] = samples[i] / 32768.0;

    const double* c = AnalysisWindow;
    for (int block = 0; block < kGranules; ++block) {
        // Slot 0 starts at offset 352 and slot 11 at 0, so later slots see newer samples.
        const double* xb = x + 352 - 32 * block;  // newest sample of the block first
        double y[64] = {};
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 64; ++i) y[i] += c[i + 64 * j] * xb[i + 64 * j];
        // cos((2k+1)(i-16)pi/64) is even about i = 16 and odd about i = 48.
        double z[32];
        z[0] = y[16];
        for (int a = 1; a < 16; ++a) z[a] = y[16 + a] + y[16 - a];
        z[16] = y[32] + y[0];
        for (int a = 17; a < 32; ++a) z[a] = y[16 + a] - y[80 - a];
        double* s = out[block];
        for (int k = 0; k < 16; ++k) {
            double even = 0, odd = 0;
            const double* m = matrix_[k];
            for (int a = 0; a < 32; a += 2) {
                even += m[a] * z[a];
                odd += m[a + 1] * z[a + 1];
            }
            // Row 31 - k equals row k with the sign of its odd columns flipped, so one pair of
            // sums yields two subbands.
            s[k] = even + odd;
            s[31 - k] = even - odd;
        }
    }
}

int CMp2Encoder::ScaleIndexOf(double m) const {
    const double* sf = ScaleFactor;
    int lo, hi;
    if (m < sf[31]) {
        lo = 31;
        hi = 63;
    } else {
        lo = 0;
        hi = 31;
    }
    for (int step = 0; step < 4; ++step) {
        const int mid = (lo + hi) / 2;
        if (m < sf[mid])
            lo = mid;
        else
            hi = mid;
    }
    int i = (lo + hi) / 2;
    if (m > sf[i]) --i;
    // A peak above the largest scale factor would otherwise give -1.
    return std::max(i, 0);
}

void CMp2Encoder::FindScaleFactors(const double (*samples)[12][32], uint32_t (*index)[32]) {
    const int limit = stream_->limit;
    for (int part = 0; part < kParts; ++part) {
        for (int sb = 0; sb < limit; ++sb) {
            double m = 0;
            // One scale factor covers the 12 slots of a part, so the largest magnitude decides.
            for (int g = 0; g < kGranules; ++g) m = std::max(m, std::fabs(samples[part][g][sb]));
            index[part][sb] = static_cast<uint32_t>(ScaleIndexOf(m));
        }
        for (int sb = limit; sb < kSubbands; ++sb) index[part][sb] = 63;
    }
}

// Merges scale factors that are close, to save side information, and returns the selection code.
// The indices are changed in place, so quantization uses exactly what the decoder will receive.
// Indices 10, 11, 20 fall into classes 1 and 0 and become 10, 10, 20 with code 1. A merged value
// is the lowest index of those it replaces, hence the largest factor, so samples still fit.
int CMp2Encoder::SelectTransmission(uint32_t& s1, uint32_t& s2, uint32_t& s3) {
    // Layer II scalefactor transmission patterns by the classes of the two index differences.
    enum { P123, P122, P133, P113, P111, P222, P333, P444 };
    static const int kPattern[5][5] = {{P123, P122, P122, P133, P123},
                                       {P113, P111, P111, P444, P113},
                                       {P111, P111, P111, P333, P113},
                                       {P222, P222, P222, P333, P123},
                                       {P123, P122, P122, P133, P123}};
    // Five classes of difference: -3 or less, -2 to -1, 0, 1 to 2, and 3 or more.
    const auto cls = [](int d) { return d <= -3 ? 0 : d < 0 ? 1 : d == 0 ? 2 : d < 3 ? 3 : 4; };
    const int d1 = static_cast<int>(s1) - static_cast<int>(s2);
    const int d2 = static_cast<int>(s2) - static_cast<int>(s3);
    switch (kPattern[cls(d1)][cls(d2)]) {
        case P123:
            return 0;
        case P122:
            s3 = s2;
            return 3;
        case P133:
            s2 = s3;
            return 3;
        case P113:
            s2 = s1;
            return 1;
        case P111:
            s2 = s3 = s1;
            return 2;
        case P222:
            s1 = s3 = s2;
            return 2;
        case P333:
            s1 = s2 = s3;
            return 2;
        default:
            s1 = s2 = s3 = std::min(s1, s3);
            return 2;
    }
}

void CMp2Encoder::SelectScaleFactors(int channel) {
    Stream& s = *stream_;
    // Only the channels' own indices are merged; the joint ones are not sent and stay as found.
    for (int sb = 0; sb < s.limit; ++sb)
        s.selectionInfo[channel][sb] =
            SelectTransmission(s.scaleIndex[channel][0][sb], s.scaleIndex[channel][1][sb],
                               s.scaleIndex[channel][2][sb]);
}

// ---- Model 2 ----

// The spectrum of the 1024 real values in Model2Block, as a 512-point complex transform of the
// even and odd samples followed by the split into lines 0 to 512: real parts back into
// Model2Block, imaginary parts into fftIm_.
void CMp2Encoder::Fft() {
    constexpr int kHalf = kFftSize / 2;
    if (!FftReady) {
        for (int k = 0; k < kHalf; ++k) {
            fftCos_[k] = static_cast<float>(std::cos(2 * M_PI * k / kFftSize));
            fftSin_[k] = static_cast<float>(-std::sin(2 * M_PI * k / kFftSize));
        }
        // Reverses the 9 index bits, so 1 maps to 256. Storing the input in this order lets the
        // butterflies work in place.
        for (int i = 0; i < kHalf; ++i) {
            int r = 0;
            for (int bit = 0; bit < 9; ++bit) r |= ((i >> bit) & 1) << (8 - bit);
            fftReverse_[i] = static_cast<uint16_t>(r);
        }
        FftReady = 1;
    }
    float re[kHalf], im[kHalf];
    for (int i = 0; i < kHalf; ++i) {
        const int r = fftReverse_[i];
        re[r] = Model2Block[2 * i];
        im[r] = Model2Block[2 * i + 1];
    }
    // Each round merges transforms of length half into ones twice as long, until one of 512 points
    // is left.
    for (int half = 1; half < kHalf; half <<= 1) {
        const int stride = kFftSize / (2 * half);  // twiddles of the 512-point transform
        for (int start = 0; start < kHalf; start += 2 * half) {
            for (int k = 0; k < half; ++k) {
                const float wr = fftCos_[k * stride], wi = fftSin_[k * stride];
                const int a = start + k, b = a + half;
                const float tr = re[b] * wr - im[b] * wi;
                const float ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
    // Model2Block is both input and output. That works because the input has already been copied
    // into re and im.
    float* outRe = Model2Block;
    float* outIm = fftIm_;
    outRe[0] = re[0] + im[0];
    outIm[0] = 0;
    outRe[kHalf] = re[0] - im[0];
    outIm[kHalf] = 0;
    for (int k = 1; k < kHalf; ++k) {
        const int m = kHalf - k;
        // Even part (Z[k] + conj Z[m]) / 2, odd part (Z[k] - conj Z[m]) / 2i.
        const float er = 0.5f * (re[k] + re[m]), ei = 0.5f * (im[k] - im[m]);
        const float orr = 0.5f * (im[k] + im[m]), oi = -0.5f * (re[k] - re[m]);
        // Joins the even and odd halves: even part plus twiddle times odd part.
        const float wr = fftCos_[k], wi = fftSin_[k];
        outRe[k] = er + orr * wr - oi * wi;
        outIm[k] = ei + orr * wi + oi * wr;
    }
}

// Runs two passes of 576 samples over the frame and returns the signal-to-mask ratio per subband
// in dB. A pass compares the spectrum with a prediction from the two passes before it: predictable
// lines count as tones, which need a lower noise level than noise-like ones.
void CMp2Encoder::Model2Analyse(const int16_t* samples, int channel, double* smr) {
    Stream& s = *stream_;
    int16_t* buffer = s.windowBuffer[channel];
    for (int pass = 0; pass < 2; ++pass) {
        std::memmove(buffer, buffer + Model2NewSamples, Model2KeptSamples * sizeof(int16_t));
        std::memcpy(buffer + Model2KeptSamples, samples + pass * Model2NewSamples,
                    Model2NewSamples * sizeof(int16_t));
        // Uses the first 1024 of the 1056 samples; the newest 32 wait for the next pass.
        for (int i = 0; i < kFftSize; ++i) Model2Block[i] = buffer[i] * s.window[i];
        Fft();

        // The slots swap on each pass and are shared by the channels. The scheme holds because a
        // channel makes an even number of passes, so the next one finds the slots where it left
        // them.
        Model2New = 1 - Model2New;
        Model2Oldest = Model2New;
        Model2Old = 1 - Model2Old;
        const float* re1 = s.historyRe[channel][Model2Old];
        const float* im1 = s.historyIm[channel][Model2Old];
        const float* r1s = s.historyMag[channel][Model2Old];
        const float* re2 = s.historyRe[channel][Model2Oldest];
        const float* im2 = s.historyIm[channel][Model2Oldest];
        const float* r2s = s.historyMag[channel][Model2Oldest];
        // Same slot as the oldest spectrum. The loop below must therefore read re2, im2 and r2s
        // for a line before it writes that line.
        float* reN = s.historyRe[channel][Model2New];
        float* imN = s.historyIm[channel][Model2New];
        float* rN = s.historyMag[channel][Model2New];

        const float* re = Model2Block;
        const float* im = fftIm_;
        float* e = Model2Spectrum;
        e[0] = std::max(re[0] * re[0] + re[512] * re[512], 0.0005f);
        for (int k = 1; k < 512; ++k) e[k] = std::max(re[k] * re[k] + im[k] * im[k], 0.0005f);
        for (int k = 0; k < kLines; ++k) {
            const float energy = k == 512 ? 0.0f : e[k];
            const float zr = k == 512 ? 0.0f : re[k];
            const float zi = k == 512 ? 0.0f : im[k];
            const float r = std::sqrt(energy);
            const float r1 = r1s[k], r2 = r2s[k];
            // Magnitude extrapolated in a straight line: 10 followed by 12 predicts 14. The phase
            // is extrapolated the same way through the product below.
            const float predicted = 2 * r1 - r2;
            float pr = 0, pi = 0;
            const float denom = r1 * r1 * r2;
            if (denom != 0) {
                // Z1^2 * conj(Z2), scaled to the predicted magnitude.
                const float ar = re1[k] * re1[k] - im1[k] * im1[k];
                const float ai = 2 * re1[k] * im1[k];
                const float gain = predicted / denom;
                pr = gain * (ar * re2[k] + ai * im2[k]);
                pi = gain * (ai * re2[k] - ar * im2[k]);
            }
            // By the triangle inequality, dividing by this sum keeps the result between 0 and 1.
            const float sum = r + std::fabs(predicted);
            s.unpredict[k] = (sum == 0 || k == 512)
                                 ? 0.0f
                                 : std::sqrt((zr - pr) * (zr - pr) + (zi - pi) * (zi - pi)) / sum;
            s.energy[k] = energy;
            reN[k] = zr;
            imN[k] = zi;
            rN[k] = r;
        }

        double eb[kPartitions] = {}, cb[kPartitions] = {};
        for (int k = 0; k < kLines; ++k) {
            const int p = s.linePartition[k];
            // Energy per partition, and energy weighted by unpredictability; their ratio after
            // spreading is the unpredictability of the neighbourhood.
            eb[p] += s.energy[k];
            cb[p] += s.energy[k] * s.unpredict[k];
        }
        double nb[kPartitions];
        for (int p = 0; p < kPartitions; ++p) {
            double ecb = 0, ct = 0;
            const float* row = s.spread[p];
            for (int j = 0; j < kPartitions; ++j) {
                ecb += row[j] * eb[j];
                ct += row[j] * cb[j];
            }
            double cbb = ecb != 0 ? ct / ecb : 0;
            // These limits make tb run from 0 to 1: 0.5 gives 0 (noise), 0.05 gives 1 (tone).
            cbb = std::min(0.5, std::max(0.05, cbb));
            const double tb = -0.434294482 * std::log(cbb) - 0.301029996;
            // Interpolates between the demands for noise (5.5 dB) and for a tone (tmn), with
            // minSnr as the floor.
            double snr = (1 - tb) * NoiseMaskingTone + tb * s.tmn[p];
            snr = std::max(snr, static_cast<double>(s.minSnr[p]));
            nb[p] = s.norm[p] != 0 ? ecb * std::pow(10.0, -snr / 10) / s.norm[p] : 0;
        }

        double* ratio = s.ratio[pass];
        for (int n = 0; n < kSubbands; ++n) {
            double energy = 0, thr = 0, least = kThresholdStart;
            // A subband spans 17 lines and shares its edge lines with its neighbours.
            for (int k = 16 * n; k <= 16 * n + 16; ++k) {
                const double t =
                    std::max(nb[s.linePartition[k]], static_cast<double>(s.absThreshold[k]));
                energy += s.energy[k];
                thr += t;
                least = std::min(least, t);
            }
            // The lower 13 subbands are judged by their most sensitive line, times 17 lines;
            // higher ones by the sum of their thresholds.
            ratio[n] = n <= 12 ? energy / (17 * least) : energy / thr;
        }
    }
    // The more demanding pass decides. The constant turns the natural logarithm into 10 * log10.
    for (int n = 0; n < kSubbands; ++n)
        smr[n] = 4.342944819 * std::log(std::max(s.ratio[0][n], s.ratio[1][n]));
}

// ---- Bit allocation and quantisation ----

int CMp2Encoder::BitsForNoNoise(int bound) const {
    // Counts the bits of a frame in which allocations rise until they meet smr or reach the search
    // limit, without changing anything. ChooseBound uses it to compare bounds; it relies on smr
    // and selectionInfo being filled for this frame.
    const Stream& s = *stream_;
    const AllocEntry(*table)[16] = AllocTable[s.table];
    const int nch = s.channels;
    int bits = 32;
    for (int sb = 0; sb < s.limit; ++sb) bits += table[sb][0].Bits * (sb < bound ? nch : 1);
    for (int sb = 0; sb < s.limit; ++sb) {
        const int width = table[sb][0].Bits;
        const int top = (1 << width) - 2;
        const int last = sb < bound ? nch : 1;
        for (int ch = 0; ch < last; ++ch) {
            const auto meets = [&](int a, int c) {
                // Entry 0 of AllocSnr stands for no allocation, so quantiser classes are shifted
                // up by one.
                return AllocSnr[table[sb][a].QuantClass + (a > 0 ? 1 : 0)] - s.smr[c][sb] >= 0;
            };
            int a = 0;
            while (a < top && !meets(a, ch)) ++a;
            const bool joint = nch == 2 && sb >= bound;
            if (joint)
                while (a < top && !meets(a, 1)) ++a;
            if (a > 0) {
                // 36 samples are 12 triples: 60 bits for 3 steps (one 5-bit word per triple), 108
                // for 7 steps (three 3-bit words). Each scale factor sent adds 6 bits and the
                // selection code 2.
                bits += 12 * table[sb][a].Grouping * table[sb][a].Bits +
                        6 * kScaleFactorsSent[s.selectionInfo[ch][sb]] + 2;
                if (joint) bits += 6 * kScaleFactorsSent[s.selectionInfo[1][sb]] + 2;
            }
        }
    }
    return bits;
}

// Tries plain stereo first in joint mode. If that does not fit, the bound comes down from 16 to 4
// until the estimate fits, and 4 stays if none does. It has to run before AllocateBits, because
// the estimate includes the header and allocation fields that AllocateBits then subtracts.
void CMp2Encoder::ChooseBound() {
    Stream& s = *stream_;
    if (s.actualMode == 1) {
        s.header.Mode = 0;
        s.header.ModeExtension = 0;
        s.bound = s.limit;
        if (BitsForNoNoise(s.bound) > s.availableBits) {
            s.header.Mode = 1;
            for (int ext = 3; ext >= 0; --ext) {
                s.header.ModeExtension = ext;
                s.bound = kJointBound[ext];
                if (BitsForNoNoise(s.bound) <= s.availableBits) break;
            }
        }
    } else {
        s.bound = s.limit;
    }
}

// Collects the two figures that the spending of spare bits compares: the energy lost if a subband
// is left out, and the scale factor energy that stepNoise turns into quantization noise.
void CMp2Encoder::MeasureNoise() {
    Stream& s = *stream_;
    const int bound = std::min(s.bound, s.limit);
    for (int ch = 0; ch < s.channels; ++ch)
        for (int sb = 0; sb < s.limit; ++sb) {
            // Above the bound one code, of the channels' mean, serves both.
            const bool joint = s.channels == 2 && sb >= bound;
            if (joint && ch == 1) continue;
            double dropped = 0, scale = 0;
            for (int c = 0; c < s.channels; ++c) {
                if (c != ch && !joint) continue;
                for (int part = 0; part < kParts; ++part)
                    for (int g = 0; g < kGranules; ++g)
                        dropped +=
                            s.subbandSamples[c][part][g][sb] * s.subbandSamples[c][part][g][sb];
            }
            for (int part = 0; part < kParts; ++part) {
                const double f = ScaleFactor[joint ? s.jointScaleIndex[0][part][sb]
                                                   : s.scaleIndex[ch][part][sb]];
                // 12 samples per part share this factor. A joint subband counts twice, as its
                // noise is heard in both channels.
                scale += kGranules * f * f * (joint ? 2 : 1);
            }
            s.droppedNoise[ch][sb] = dropped;
            s.scaleEnergy[ch][sb] = scale;
            if (joint) {
                s.droppedNoise[1][sb] = dropped;
                s.scaleEnergy[1][sb] = scale;
            }
        }
}

// Spends the frame's bits in two stages. First the subband with the worst margin gets one step
// more, until no candidate is below zero; then the spare bits go where they remove the most noise
// energy per bit. Both stages pay through grant, so availableBits stays exact for the padding that
// ends the frame.
void CMp2Encoder::AllocateBits() {
    Stream& s = *stream_;
    const AllocEntry(*table)[16] = AllocTable[s.table];
    const int nch = s.channels;
    const int bound = std::min(s.bound, s.limit);
    s.availableBits -= 32;
    for (int sb = 0; sb < s.limit; ++sb)
        s.availableBits -= table[sb][0].Bits * (sb < bound ? nch : 1);

    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 0; sb < kSubbands; ++sb) {
            s.bitAllocation[ch][sb] = 0;
            s.mnr[ch][sb] = (ch < nch && sb < s.limit) ? AllocSnr[0] - s.smr[ch][sb] : kNoBits;
        }
    // A joint subband competes through the channel with the smaller margin only; grant copies the
    // result to the other.
    if (nch == 2)
        for (int sb = bound; sb < s.limit; ++sb) {
            if (s.mnr[0][sb] <= s.mnr[1][sb])
                s.mnr[1][sb] = kNoBits;
            else
                s.mnr[0][sb] = kNoBits;
        }

    // Bits that raising a channel and subband from its allocation to `to` costs.
    const auto costOf = [&](int ch, int sb, int to) {
        const int a = s.bitAllocation[ch][sb];
        // Only the difference in sample bits is charged. Scale factors and selection codes are
        // paid once, when a subband gets its first allocation.
        int cost = 12 * table[sb][to].Grouping * table[sb][to].Bits;
        if (a > 0)
            cost -= 12 * table[sb][a].Grouping * table[sb][a].Bits;
        else {
            cost += 6 * kScaleFactorsSent[s.selectionInfo[ch][sb]] + 2;
            if (nch == 2 && sb >= bound)
                cost += 6 * kScaleFactorsSent[s.selectionInfo[1 - ch][sb]] + 2;
        }
        return cost;
    };
    const auto top = [&](int sb) { return (1 << table[sb][0].Bits) - 1; };
    // Raises a channel and subband to allocation `to` when it fits; one that does not fit or
    // has reached its top gets no more bits.
    const auto grant = [&](int ch, int sb, int to) {
        const int cost = costOf(ch, sb, to);
        if (s.availableBits < cost) {
            s.mnr[ch][sb] = kNoBits;
            return;
        }
        s.bitAllocation[ch][sb] = to;
        if (nch == 2 && sb >= bound) s.bitAllocation[1 - ch][sb] = to;
        s.availableBits -= cost;
        s.mnr[ch][sb] =
            to >= top(sb) ? kNoBits : AllocSnr[table[sb][to].QuantClass + 1] - s.smr[ch][sb];
    };

    for (;;) {
        // The comparison is strict, so entries marked kNoBits are not picked. Each grant raises an
        // allocation or retires an entry, so the loop ends.
        double least = kNoBits;
        int ch = -1, sb = -1;
        for (int c = 0; c < nch; ++c)
            for (int b = 0; b < s.limit; ++b)
                if (s.mnr[c][b] < least) {
                    least = s.mnr[c][b];
                    ch = c;
                    sb = b;
                }
        if (ch < 0) return;
        if (least >= 0) break;
        grant(ch, sb, s.bitAllocation[ch][sb] + 1);
    }

    // Every subband's noise now lies under its mask, so more bits are inaudible by the model's
    // measure; equalising the margins further would pour them into whichever subband has the
    // coarsest next step. The spare bits go where they remove the most noise energy per bit
    // instead, looking past steps too coarse to help a peaky subband on their own.
    MeasureNoise();
    double perBit[2][kSubbands];
    int target[2][kSubbands];
    // Finds the allocation with the best noise reduction per bit for one subband, looking several
    // steps ahead. -1 marks a subband without an affordable step.
    const auto rate = [&](int c, int b) {
        perBit[c][b] = -1;
        if (s.mnr[c][b] >= kNoBits) return;
        const int a = s.bitAllocation[c][b];
        const double dropped = s.droppedNoise[c][b], scale = s.scaleEnergy[c][b];
        // Samples well inside a coarse step quantise to zero: never more noise than leaving
        // the subband out.
        const double now = a == 0 ? dropped : std::min(dropped, scale * s.stepNoise[b][a]);
        for (int to = a + 1; to <= top(b); ++to) {
            const int cost = costOf(c, b, to);
            if (cost > s.availableBits) break;  // finer steps cost more still
            const double gain = (now - std::min(dropped, scale * s.stepNoise[b][to])) / cost;
            // A gain of 0 still beats -1, so even a silent subband can take bits once nothing
            // better is left.
            if (gain > perBit[c][b]) {
                perBit[c][b] = gain;
                target[c][b] = to;
            }
        }
        if (perBit[c][b] < 0) s.mnr[c][b] = kNoBits;
    };
    for (int c = 0; c < nch; ++c)
        for (int b = 0; b < s.limit; ++b) rate(c, b);
    for (;;) {
        double best = -1;
        int ch = -1, sb = -1;
        for (int c = 0; c < nch; ++c)
            for (int b = 0; b < s.limit; ++b)
                if (perBit[c][b] > best) {
                    best = perBit[c][b];
                    ch = c;
                    sb = b;
                }
        if (ch < 0) return;
        // Bits spent since its rating only take finer steps out of reach; while its planned
        // step still fits, that remains its best.
        if (costOf(ch, sb, target[ch][sb]) > s.availableBits) {
            rate(ch, sb);
            continue;
        }
        grant(ch, sb, target[ch][sb]);
        // The allocation and the budget have changed, so the old rating no longer holds; at the
        // top allocation this yields -1.
        rate(ch, sb);
    }
}

namespace {

// One allocation entry's quantiser, resolved once per subband and frame.
struct Quantiser {
    double a, b;
    uint32_t half;  // the sign bit
    uint32_t top;

    // Maps -1 to 1 onto codes in rising order. With 3 steps (a 0.75, b -0.25, half 2, top 2), -1
    // gives 0, 0 gives 1 and 0.9 gives 2, while 1 computes to 3 and is held to 2. Setting the top
    // bit for positive values keeps the order.
    uint32_t operator()(double x) const {
        const double y0 = x * a + b;
        const bool positive = y0 >= 0;
        const double y = positive ? y0 : y0 + 1;
        uint32_t code = static_cast<uint32_t>(static_cast<int64_t>(y * half));
        if (positive) code |= half;
        // A sample exactly at its scale factor would land one step above the top code.
        return std::min(code, top);
    }
};

// Needs an entry that carries samples: with 0 steps, n would stay 0 and the shift by n - 1 would
// be invalid.
Quantiser QuantiserOf(const AllocEntry& entry, const double* quantA, const double* quantB) {
    int n = 0;
    while ((1 << n) < entry.Steps) ++n;
    return {quantA[entry.QuantClass], quantB[entry.QuantClass], 1u << (n - 1),
            static_cast<uint32_t>(entry.Steps - 1)};
}

}  // namespace

uint32_t CMp2Encoder::Quantise(double x, const AllocEntry& entry) const {
    return QuantiserOf(entry, QuantA, QuantB)(x);
}

// Fills codes for the subbands that got bits. It runs after SelectScaleFactors, so the division
// uses the merged scale factors that are sent.
void CMp2Encoder::QuantiseFrame() {
    Stream& s = *stream_;
    const AllocEntry(*table)[16] = AllocTable[s.table];
    const int bound = std::min(s.bound, s.limit);
    std::memset(s.codes, 0, sizeof s.codes);
    const auto run = [&](int ch, int sb, const double(*samples)[kGranules][kSubbands],
                         const uint32_t(*index)[kSubbands], int a) {
        const Quantiser q = QuantiserOf(table[sb][a], QuantA, QuantB);
        for (int part = 0; part < kParts; ++part) {
            const double scale = ScaleFactor[index[part][sb]];
            for (int g = 0; g < kGranules; ++g) {
                const double x = samples[part][g][sb] / scale;
                if (std::fabs(x) > 1)
                    std::printf("Not scaled properly %d %d %d %d\n", ch, part, g, sb);
                s.codes[ch][part][g][sb] = q(x);
            }
        }
    };
    for (int ch = 0; ch < s.channels; ++ch)
        for (int sb = 0; sb < bound; ++sb)
            if (s.bitAllocation[ch][sb])
                run(ch, sb, s.subbandSamples[ch], s.scaleIndex[ch], s.bitAllocation[ch][sb]);
    // Above the bound the mean signal is quantized once and kept under channel 0, where
    // WriteSamples looks for it.
    if (s.channels == 2)
        for (int sb = bound; sb < s.limit; ++sb)
            if (s.bitAllocation[0][sb])
                run(0, sb, s.jointSamples[0], s.jointScaleIndex[0], s.bitAllocation[0][sb]);
}

// ---- Bit stream ----

void CMp2Encoder::PutBits(uint32_t value, int n) {
    if (n > 32) {
        std::printf("Cannot read or write more than %d bits at a time.\n", 32);
        return;
    }
    Stream& s = *stream_;
    s.bitsWritten += n;
    while (n > 0) {
        const int take = std::min(n, s.freeBits);
        const uint32_t piece = (value >> (n - take)) & static_cast<uint32_t>(BitMask[take]);
        s.out[s.byteIndex] |= static_cast<uint8_t>(piece << (s.freeBits - take));
        s.freeBits -= take;
        n -= take;
        if (s.freeBits == 0) {
            // Bits are ORed in, so a byte is cleared as it is opened. This happens after the last
            // full byte too, so the output needs room for one byte more than the frame.
            s.out[++s.byteIndex] = 0;
            s.freeBits = 8;
        }
    }
}

// Writes the 32-bit header, then allocations, selection codes and scale factors, in the order a
// decoder needs them. Mode and extension come from ChooseBound, so that has to run first.
void CMp2Encoder::WriteSideInfo() {
    Stream& s = *stream_;
    const Mp2Header& h = s.header;
    const AllocEntry(*table)[16] = AllocTable[s.table];
    const int bound = std::min(s.bound, s.limit);
    PutBits(0xFFF, 12);
    PutBits(static_cast<uint32_t>(h.Version), 1);
    // The layer is stored inverted: layer 2 is written as 2, layer 3 would be 1.
    PutBits(4 - h.Layer, 2);
    // A set bit means that no checksum follows.
    PutBits(h.ErrorProtection ? 0 : 1, 1);
    PutBits(static_cast<uint32_t>(h.BitrateIndex), 4);
    PutBits(static_cast<uint32_t>(h.SampleRateIndex), 2);
    PutBits(static_cast<uint32_t>(h.Padding), 1);
    PutBits(static_cast<uint32_t>(h.PrivateBit), 1);
    PutBits(static_cast<uint32_t>(h.Mode), 2);
    PutBits(static_cast<uint32_t>(h.ModeExtension), 2);
    PutBits(static_cast<uint32_t>(h.Copyright), 1);
    PutBits(static_cast<uint32_t>(h.Original), 1);
    PutBits(static_cast<uint32_t>(h.Emphasis), 2);

    // Above the bound a single allocation field serves both channels. The selection codes and
    // scale factors below are still written per channel, which preserves the balance between them.
    const auto channelsOf = [&](int sb) { return sb < bound ? s.channels : 1; };
    for (int sb = 0; sb < s.limit; ++sb)
        for (int ch = 0; ch < channelsOf(sb); ++ch)
            PutBits(static_cast<uint32_t>(s.bitAllocation[ch][sb]), table[sb][0].Bits);

    for (int sb = 0; sb < s.limit; ++sb)
        for (int ch = 0; ch < s.channels; ++ch)
            if (s.bitAllocation[ch][sb]) PutBits(static_cast<uint32_t>(s.selectionInfo[ch][sb]), 2);

    for (int sb = 0; sb < s.limit; ++sb)
        for (int ch = 0; ch < s.channels; ++ch) {
            if (!s.bitAllocation[ch][sb]) continue;
            const uint32_t* idx[3] = {&s.scaleIndex[ch][0][sb], &s.scaleIndex[ch][1][sb],
                                      &s.scaleIndex[ch][2][sb]};
            switch (s.selectionInfo[ch][sb]) {
                case 0:
                    PutBits(*idx[0], 6);
                    PutBits(*idx[1], 6);
                    PutBits(*idx[2], 6);
                    break;
                // Code 1 repeats the first factor for the middle part, code 3 the last one. Since
                // the indices were merged in place, sending the first and third covers both.
                case 1:
                case 3:
                    PutBits(*idx[0], 6);
                    PutBits(*idx[2], 6);
                    break;
                default:
                    PutBits(*idx[0], 6);
                    break;
            }
        }
}

// Samples go out in time order: three slots at a time, across the subbands, then the channels. A
// decoder relies on this nesting.
void CMp2Encoder::WriteSamples() {
    Stream& s = *stream_;
    const AllocEntry(*table)[16] = AllocTable[s.table];
    const int bound = std::min(s.bound, s.limit);
    const auto channelsOf = [&](int sb) { return sb < bound ? s.channels : 1; };
    for (int part = 0; part < kParts; ++part)
        for (int triple = 0; triple < 4; ++triple)
            for (int sb = 0; sb < s.limit; ++sb)
                for (int ch = 0; ch < channelsOf(sb); ++ch) {
                    const int a = s.bitAllocation[ch][sb];
                    if (!a) continue;
                    const AllocEntry& e = table[sb][a];
                    const uint32_t* c0 = &s.codes[ch][part][3 * triple][sb];
                    // Slots of the same subband lie kSubbands entries apart in the codes array.
                    const uint32_t c[3] = {c0[0], c0[kSubbands], c0[2 * kSubbands]};
                    if (e.Grouping == 1) {
                        const uint32_t n = static_cast<uint32_t>(e.Steps);
                        // Packs three codes as digits in base n. With 3 steps, 2, 1, 0 gives 2 + 3
                        // * 1 = 5, and the largest value, 26, fits 5 bits.
                        PutBits(c[0] + n * (c[1] + n * c[2]), e.Bits);
                    } else {
                        for (int i = 0; i < 3; ++i) PutBits(c[i], e.Bits);
                    }
                }
}

int CMp2Encoder::EncodeFrame(int count, const int16_t* samples, uint8_t* output, int& produced) {
    produced = 0;
    // A call that cannot be served still returns kOk; produced staying 0 is the sign that no frame
    // was written.
    if (!stream_ || !samples || !output || count != FrameSamples) return kOk;
    Stream& s = *stream_;
    s.out = output;
    // PutBits clears only the bytes that follow, so the first one is cleared here.
    s.out[0] = 0;
    s.bitsWritten = 0;
    s.byteIndex = 0;
    s.freeBits = 8;

    std::memset(s.input, 0, sizeof s.input);
    if (s.channels == 1) {
        std::memcpy(s.input[0], samples, 1152 * sizeof(int16_t));
    } else {
        for (int i = 0; i < count / 2; ++i) {
            s.input[0][i] = samples[2 * i];
            s.input[1][i] = samples[2 * i + 1];
        }
    }

    bool padded = false;
    // The size is fixed before anything is coded, because the bit budget and the padding flag both
    // follow from it.
    const int bytes = FrameBytes(s.frameCount, padded);
    s.header.Padding = padded ? 1 : 0;
    s.availableBits = 8 * bytes;

    // The parts must be filtered in time order, as each call pushes its samples into the channel's
    // filter history.
    for (int part = 0; part < kParts; ++part)
        for (int ch = 0; ch < s.channels; ++ch)
            FilterSubbands(s.input[ch] + 384 * part, ch, s.subbandSamples[ch][part]);
    for (int ch = 0; ch < s.channels; ++ch)
        FindScaleFactors(s.subbandSamples[ch], s.scaleIndex[ch]);
    // Needed in joint mode only, since there alone can the bound fall below the limit.
    if (s.actualMode == 1) {
        for (int part = 0; part < kParts; ++part)
            for (int g = 0; g < kGranules; ++g)
                for (int sb = 0; sb < s.limit; ++sb)
                    s.jointSamples[0][part][g][sb] =
                        (s.subbandSamples[0][part][g][sb] + s.subbandSamples[1][part][g][sb]) * 0.5;
        FindScaleFactors(s.jointSamples[0], s.jointScaleIndex[0]);
    }
    // The ratios and the selection codes must both be ready before ChooseBound, whose estimate
    // reads them.
    for (int ch = 0; ch < s.channels; ++ch) Model2Analyse(s.input[ch], ch, s.smr[ch]);
    for (int ch = 0; ch < s.channels; ++ch) SelectScaleFactors(ch);

    ChooseBound();
    AllocateBits();
    WriteSideInfo();
    QuantiseFrame();
    WriteSamples();
    // Zero bits fill the unspent budget, so the frame has exactly the length FrameBytes announced.
    // Sixteen at a time stays within PutBits' limit.
    for (int left = s.availableBits; left > 0; left -= 16) PutBits(0, std::min(left, 16));
    ++s.frameCount;
    produced = s.bitsWritten / 8;
    return kOk;
}
