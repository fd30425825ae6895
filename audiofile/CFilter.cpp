/*
 * Filters blocks of samples held as doubles, either with a second-order recursive filter or with
 * an FIR low pass. Design stores the type and computes that filter's coefficients, and Run picks
 * its branch from the stored type. The recursive branch carries its state over by itself; the FIR
 * branch reads history_, so between blocks the caller passes the samples just filtered to
 * LoadHistory. Design clears that history for the FIR type, so LoadHistory comes after it.
 */
#include "audiofile/CFilter.h"

#include <algorithm>
#include <cmath>

namespace {

double Limited(double value) {
    if (value > 32767.0) return 32766.0;
    if (value < -32767.0) return -32766.0;
    return value;
}

}  // namespace

void CFilter::Design(int32_t type, double gainDb, double frequency, double sampleRate,
                     double q) {
    type_ = type;
    if (type >= LowPass && type <= HighShelf) {
        DesignBiquad(type, gainDb, frequency, sampleRate, q);
        return;
    }
    if (type != FirLowPass) return;
    const double nyquist = sampleRate / 2;
    // At 44100 Hz a 10000 Hz pass edge puts the stop edge at 11000; a 21500 Hz edge would put it
    // at 22500, past 22049, so it becomes 21500 + 0.3 x 550 = 21665.
    const double stop = frequency + 1000 <= nyquist - 1
                            ? frequency + 1000
                            : frequency + double(0.3f) * (nyquist - frequency);
    // The -1 stands at the same index in the three arrays, between the pass band's pair and the
    // stop band's pair, so an edit must keep them in step.
    const double frequencies[] = {0, frequency, -1, stop, nyquist - 1};
    const double amplitudes[] = {1, 1, -1, 0, 0};
    const double weights[] = {1, 1, -1, q, q};
    designer_.Design(frequencies, amplitudes, weights, 5, sampleRate);
    std::fill_n(history_.begin(), designer_.taps, 0.0);
}

void CFilter::DesignBiquad(int32_t type, double gainDb, double frequency, double sampleRate,
                           double q) {
    // A is the square root of the linear gain: peaking multiplies by A above and divides by A
    // below, so the centre gets A squared. For 6 dB, A is about 1.41 and the centre gain about 2.
    const double A = std::pow(10.0, gainDb / 40);
    const double w0 = 2 * M_PI * frequency / sampleRate;
    const double c = std::cos(w0);
    const double s = std::sin(w0);
    // A q of 71 gives Q = 0.71; the 0 case keeps the division for alpha finite.
    const double Q = (q == 0 ? 1 : q) / 100;
    const double alpha = s / (2 * Q);
    double n0 = 0, n1 = 0, n2 = 0, d0 = 1 + alpha, d1 = -2 * c, d2 = 1 - alpha;
    switch (type) {
    case LowPass: n0 = n2 = (1 - c) / 2, n1 = 1 - c; break;
    case HighPass: n0 = n2 = (1 + c) / 2, n1 = -(1 + c); break;
    case BandPass: n0 = Q * alpha, n2 = -Q * alpha; break;
    case BandPassPeak: n0 = alpha, n2 = -alpha; break;
    case Notch: n0 = n2 = 1, n1 = -2 * c; break;
    case Peaking:
        n0 = 1 + alpha * A, n1 = -2 * c, n2 = 1 - alpha * A;
        d0 = 1 + alpha / A, d2 = 1 - alpha / A;
        break;
    default: {
        // The shelves: the Cookbook's slope term, with Q standing for the slope.
        const double bs = std::sqrt(std::max((A * A + 1) / Q - (A - 1) * (A - 1), 0.0)) * s;
        const double sign = type == LowShelf ? 1 : -1;
        n0 = A * ((A + 1) - sign * (A - 1) * c + bs);
        n1 = sign * 2 * A * ((A - 1) - sign * (A + 1) * c);
        n2 = A * ((A + 1) - sign * (A - 1) * c - bs);
        d0 = (A + 1) + sign * (A - 1) * c + bs;
        d1 = -sign * 2 * ((A - 1) + sign * (A + 1) * c);
        d2 = (A + 1) + sign * (A - 1) * c - bs;
        break;
    }
    }
    a0 = d0;
    a1 = d1 / d0;
    a2 = d2 / d0;
    b0 = n0 / d0;
    b1 = n1 / d0;
    b2 = n2 / d0;
}

void CFilter::RunBiquad(const double* input, double* output, int32_t count) {
    double x1 = x1_, x2 = x2_, y1 = y1_, y2 = y2_;
    for (int32_t n = 0; n < count; ++n) {
        // x is read before output[n] is written, so this loop can work in place.
        const double x = input[n];
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        output[n] = y;
    }
    x1_ = x1, x2_ = x2, y1_ = y1, y2_ = y2;
}

void CFilter::Run(const double* input, double* output, int32_t count) {
    if (input == nullptr || output == nullptr || count < 1) return;
    if (type_ >= LowPass && type_ <= HighShelf) return RunBiquad(input, output, count);
    if (type_ != FirLowPass) return;
    const int taps = designer_.taps;
    const double* h = designer_.coefficients.data();
    const double* past = history_.data();
    const int32_t head = std::min(count, taps - 1);
    // The first taps - 1 outputs reach back before the block: past[taps - 1] is the newest earlier
    // sample, so output 0 takes h[1] from there and h[2] from past[taps - 2].
    for (int32_t i = 0; i < head; ++i) {
        double sum = 0;
        for (int k = 0; k <= i; ++k) sum += h[k] * input[i - k];
        for (int k = i + 1; k < taps; ++k) sum += h[k] * past[taps + i - k];
        output[i] = Limited(sum);
    }
    // Four outputs at a time, each still summed in tap order: independent chains, same sums.
    int32_t i = head;
    for (; i + 4 <= count; i += 4) {
        // Here i is at least taps - 1, so x[-k] stays inside the block.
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
    // Newest sample last, the order Run reads: the final sample lands in history_[taps - 1].
    for (int i = 0; i < taps; ++i) history_[taps - 1 - i] = samples[n - 1 - i];
}
