#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FirDesigner.h"

// Filters one channel of samples held as doubles. The rate converter uses its 50-tap linear-phase
// FIR low pass to smooth what its interpolation produces.
class CFilter {
public:
    enum FilterType : int32_t { FirLowPass = 9 };

    CFilter() : history_(size_t(designer_.taps) + 100, 0.0) {}

    // FirLowPass: pass band up to `frequency`, stop band from there plus 1000 Hz (or 30 % of
    // the way to half the rate when that is nearer) with `q` as its weight; the gain is not
    // used. The history is cleared. Other types are stored and leave Run without effect.
    // Throws std::bad_alloc when the design cannot get its working memory.
    void Design(int32_t type, double gainDb, double frequency, double sampleRate, double q);
    // Filters count samples; the samples before the block come from the loaded history.
    // Outputs beyond +-32767 are held to +-32766.
    void Run(const double* input, double* output, int32_t count) const;
    // The rate converter's name for Run.
    void Process(const double* input, double* output, int32_t count) const {
        Run(input, output, count);
    }
    // Takes the last `taps` of the samples as the history of the next block; nothing happens
    // unless there are more than `taps` of them.
    void LoadHistory(const int16_t* samples, int32_t lengthBytes);

    const std::vector<double>& Coefficients() const { return designer_.coefficients; }

private:
    FirDesigner designer_;
    std::vector<double> history_;
    int32_t type_ = 0;
};
