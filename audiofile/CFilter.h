#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audiofile/FirDesigner.h"

// Filters one channel of samples held as doubles: eight second-order (biquad) responses of
// the Audio EQ Cookbook, and a 50-tap linear-phase FIR low pass.
class CFilter {
public:
    enum FilterType : int32_t {
        LowPass = 1,
        HighPass = 2,
        BandPass = 3,      // constant skirt gain: the peak gain is Q
        BandPassPeak = 4,  // 0 dB at the peak
        Notch = 5,
        Peaking = 6,
        LowShelf = 7,
        HighShelf = 8,
        FirLowPass = 9,
    };

    CFilter() : history_(size_t(designer_.taps) + 100, 0.0) {}

    // Types 1 to 8: the Cookbook's response at `frequency`, q in hundredths (0 counts as 1);
    // the gain (dB) shapes only the peaking and shelf types, where q stands for the shelf
    // slope. The biquad state is kept, so a new design continues the signal without a gap.
    // FirLowPass: pass band up to `frequency`, stop band from there plus 1000 Hz (or 30 % of
    // the way to half the rate when that is nearer) with `q` as its weight; the gain is not
    // used. The history is cleared. Other types are stored and leave Run without effect.
    // Throws std::bad_alloc when the FIR design cannot get its working memory.
    void Design(int32_t type, double gainDb, double frequency, double sampleRate, double q);
    // Filters count samples. A biquad carries its last two inputs and outputs to the next
    // block itself; the FIR takes the samples before the block from the loaded history and
    // holds outputs beyond +-32767 to +-32766.
    void Run(const double* input, double* output, int32_t count);
    // The rate converter's name for Run.
    void Process(const double* input, double* output, int32_t count) { Run(input, output, count); }
    // Takes the last `taps` of the samples as the history of the next block; nothing happens
    // unless there are more than `taps` of them.
    void LoadHistory(const int16_t* samples, int32_t lengthBytes);

    const std::vector<double>& Coefficients() const { return designer_.coefficients; }

    // The biquad: b0, b1, b2, a1 and a2 divided by a0, which keeps its own value.
    double a0 = 0, a1 = 0, a2 = 0;
    double b0 = 0, b1 = 0, b2 = 0;

private:
    void DesignBiquad(int32_t type, double gainDb, double frequency, double sampleRate, double q);
    void RunBiquad(const double* input, double* output, int32_t count);

    FirDesigner designer_;
    std::vector<double> history_;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
    int32_t type_ = 0;
};
