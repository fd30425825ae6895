// Constant data of the Layer II encoder, from ISO/IEC 11172-3 and ISO/IEC 13818-3.
#pragma once

#include <cstdint>

namespace mp2_tables {

extern const int32_t kBitrateKbps[2][3][15];
extern const double kSampleRateKhz[2][4];
extern const double kAnalysisWindow[512];
extern const double kAllocSnr[18];
extern const float kCriticalBandEdges[27];
extern const float kMinSnrByBark[27];

// Subbands that share one column of an allocation table: how many, the width of their
// allocation field and the quantisation steps of each allocation index (0 first).
struct SubbandGroup {
    int count;
    int width;
    const int32_t* steps;
};
struct AllocListShape {
    int groups;
    SubbandGroup group[4];
};
extern const AllocListShape kAllocLists[5];

// The quantisation steps of the classes, in ascending order.
extern const int32_t kClassSteps[17];

// Threshold in quiet as energies per FFT line: [0] 32 kHz, [1] 44.1 kHz, [2] 48 kHz.
const float (&QuietThresholds())[3][513];

}  // namespace mp2_tables
