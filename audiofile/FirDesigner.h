#pragma once
#include <cstdint>
#include <vector>

// Linear-phase FIR design by the Parks-McClellan method: a weighted equiripple fit found by the
// Remez exchange on a dense grid, for an even number of taps with a symmetric response.
class FirDesigner {
public:
    FirDesigner() : coefficients(taps) {}

    // Bands as points in Hz: an entry with a negative frequency ends one band and starts the
    // next; amplitudes and weights of the points in between are the desired response.
    // Throws std::bad_alloc when its working data cannot be had.
    void Design(const double* frequencies, const double* amplitudes, const double* weights,
                int32_t count, double sampleRate);

    int32_t taps = 50;
    std::vector<double> coefficients;
};
