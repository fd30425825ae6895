#include "CFilter.h"

#include <algorithm>

namespace {

double Limited(double value) {
    if (value > 32767.0) return 32766.0;
    if (value < -32767.0) return -32766.0;
    return value;
}

}  // namespace

void CFilter::Design(int32_t type, double /*gainDb*/, double frequency, double sampleRate,
                     double q) {
    type_ = type;
    if (type != FirLowPass) return;
    const double nyquist = sampleRate / 2;
    const double stop = frequency + 1000 <= nyquist - 1
                            ? frequency + 1000
                            : frequency + double(0.3f) * (nyquist - frequency);
    const double frequencies[] = {0, frequency, -1, stop, nyquist - 1};
    const double amplitudes[] = {1, 1, -1, 0, 0};
    const double weights[] = {1, 1, -1, q, q};
    designer_.Design(frequencies, amplitudes, weights, 5, sampleRate);
    std::fill_n(history_.begin(), designer_.taps, 0.0);
}

void CFilter::Run(const double* input, double* output, int32_t count) const {
    if (type_ != FirLowPass || input == nullptr || output == nullptr) return;
    const int taps = designer_.taps;
    const double* h = designer_.coefficients.data();
    const double* past = history_.data();
    const int32_t head = std::min(count, taps - 1);
    for (int32_t i = 0; i < head; ++i) {
        double sum = 0;
        for (int k = 0; k <= i; ++k) sum += h[k] * input[i - k];
        for (int k = i + 1; k < taps; ++k) sum += h[k] * past[taps + i - k];
        output[i] = Limited(sum);
    }
    // Four outputs at a time, each still summed in tap order: independent chains, same sums.
    int32_t i = head;
    for (; i + 4 <= count; i += 4) {
        const double* x = input + i;
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int k = 0; k < taps; ++k) {
            const double hk = h[k];
            s0 += hk * x[-k];
            s1 += hk * x[1 - k];
            s2 += hk * x[2 - k];
            s3 += hk * x[3 - k];
        }
        output[i] = Limited(s0);
        output[i + 1] = Limited(s1);
        output[i + 2] = Limited(s2);
        output[i + 3] = Limited(s3);
    }
    for (; i < count; ++i) {
        const double* x = input + i;
        double sum = 0;
        for (int k = 0; k < taps; ++k) sum += h[k] * x[-k];
        output[i] = Limited(sum);
    }
}

void CFilter::LoadHistory(const int16_t* samples, int32_t lengthBytes) {
    if (type_ != FirLowPass || samples == nullptr) return;
    const int32_t n = lengthBytes / 2;
    const int taps = designer_.taps;
    if (n <= taps) return;
    for (int i = 0; i < taps; ++i) history_[taps - 1 - i] = samples[n - 1 - i];
}
