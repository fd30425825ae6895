/*
 * Checks the filter's two families against independent mathematics. The biquads are designed,
 * their coefficients turned into a frequency response and compared with analog prototypes, and
 * then a sine is run through to show that the running filter agrees with its coefficients. The
 * 50-tap low pass is compared with a reference design and measured in its pass and stop bands. The
 * remaining tests cover the state that Run works on: Design starts it from silence, LoadHistory
 * may fill it, and large outputs are limited. Design has to come before the other calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

#include "audiofile/CFilter.h"

namespace {

// The last argument is the stop band's weight for this type; for the biquads the same parameter
// carries Q in hundredths.
CFilter LowPass(double frequency, double sampleRate, double weight) {
    CFilter filter;
    filter.Design(CFilter::FirLowPass, -40, frequency, sampleRate, weight);
    return filter;
}

// Evaluates the coefficients' Fourier sum at one frequency. Taking the magnitude drops the phase,
// and with it the filter's delay.
double Gain(const std::vector<double>& h, double frequency, double sampleRate) {
    std::complex<double> sum = 0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -2 * M_PI * frequency * double(n) / sampleRate);
    return std::abs(sum);
}

// The Cookbook's analog prototype of each biquad type at s = j x omega, where omega is the
// frequency over the centre frequency after the bilinear transform's warping; shelf slope S
// given as its Q.
std::complex<double> Prototype(int type, double omega, double A, double Q) {
    const std::complex<double> s(0, omega);
    const std::complex<double> poles = s * s + s / Q + 1.0;
    switch (type) {
    case CFilter::LowPass: return 1.0 / poles;
    case CFilter::HighPass: return s * s / poles;
    case CFilter::BandPass: return s / poles;
    case CFilter::BandPassPeak: return (s / Q) / poles;
    case CFilter::Notch: return (s * s + 1.0) / poles;
    // At the centre s * s + 1 vanishes and A squared is left. As A is 10^(dB/40), that is the full
    // gain: about 2.82 for +9 dB.
    case CFilter::Peaking: return (s * s + s * (A / Q) + 1.0) / (s * s + s / (A * Q) + 1.0);
    case CFilter::LowShelf:
        return A * (s * s + (std::sqrt(A) / Q) * s + A) / (A * s * s + (std::sqrt(A) / Q) * s + 1.0);
    default:
        return A * (A * s * s + (std::sqrt(A) / Q) * s + 1.0) / (s * s + (std::sqrt(A) / Q) * s + A);
    }
}

// The response of the designed biquad at `frequency`, from its coefficients.
double BiquadGain(const CFilter& f, double frequency, double sampleRate) {
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * frequency / sampleRate);
    // The leading 1.0 in the denominator means that the coefficients are already divided by a0.
    return std::abs((f.b0 + f.b1 * z1 + f.b2 * z1 * z1) / (1.0 + f.a1 * z1 + f.a2 * z1 * z1));
}

}  // namespace

TEST(CFilter, TheEightBiquadsAreTheCookbookResponses) {
    struct Case {
        const char* name;
        int type;
        double gainDb, frequency, sampleRate, q;
    } cases[] = {
        {"low pass 1 kHz Q 0.707", CFilter::LowPass, 0, 1000, 44100, 70.7},
        {"high pass 200 Hz Q 2", CFilter::HighPass, 0, 200, 48000, 200},
        {"band pass, skirt gain, 3 kHz Q 4", CFilter::BandPass, 0, 3000, 44100, 400},
        {"band pass, 0 dB peak, 800 Hz Q 1.5", CFilter::BandPassPeak, 0, 800, 8000, 150},
        {"notch 50 Hz Q 10", CFilter::Notch, 0, 50, 44100, 1000},
        {"peaking +9 dB at 2.5 kHz Q 1", CFilter::Peaking, 9, 2500, 44100, 100},
        {"low shelf -12 dB at 150 Hz slope 1", CFilter::LowShelf, -12, 150, 44100, 100},
        {"high shelf +6 dB at 6 kHz slope 0.5", CFilter::HighShelf, 6, 6000, 32000, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFilter filter;
        filter.Design(c.type, c.gainDb, c.frequency, c.sampleRate, c.q);
        const double A = std::pow(10.0, c.gainDb / 40);
        // The table holds hundredths: 70.7 is a Q of 0.707. For the two shelves the number is the
        // slope S, converted next; a slope of 1 gives Q = 0.7071 whatever the gain.
        double Q = c.q / 100;
        // The shelves' slope S as the prototype's Q.
        if (c.type >= CFilter::LowShelf) Q = 1 / std::sqrt((A + 1 / A) * (1 / Q - 1) + 2);
        // Dividing by this puts the centre frequency at omega 1, where the prototype is defined,
        // and undoes the bilinear transform's bending of the scale.
        const double warp = std::tan(M_PI * c.frequency / c.sampleRate);
        for (double ratio : {0.1, 0.5, 0.9, 1.0, 1.1, 2.0, 4.0}) {
            const double f = c.frequency * ratio;
            // Nothing exists above half the sample rate: the high shelf at four times 6000 Hz
            // would be 24000 against a limit of 16000.
            if (f >= c.sampleRate / 2) continue;
            const double expected =
                std::abs(Prototype(c.type, std::tan(M_PI * f / c.sampleRate) / warp, A, Q));
            EXPECT_NEAR(BiquadGain(filter, f, c.sampleRate), expected, 1e-9 * (1 + expected))
                << ratio;
        }

        // A sine through the filter in blocks of 7 settles at that gain.
        const double f = c.frequency * 0.9;
        const int n = int(c.sampleRate);
        std::vector<double> in(size_t(n), 0.0), out(size_t(n), 0.0);
        for (int i = 0; i < n; ++i) in[size_t(i)] = 10000 * std::sin(2 * M_PI * f * i / c.sampleRate);
        // The state must carry over between calls. At 48000 Hz the last block is a single sample,
        // as 6857 blocks of 7 make 47999.
        for (int i = 0; i < n; i += 7) filter.Run(in.data() + i, out.data() + i, std::min(7, n - i));
        double peak = 0;
        // Only the second half second counts, after the start-up swing has died away. The
        // tolerance is wider than above because the samples need not hit the sine's crest.
        for (int i = n / 2; i < n; ++i) peak = std::max(peak, std::abs(out[size_t(i)]));
        const double gain =
            std::abs(Prototype(c.type, std::tan(M_PI * f / c.sampleRate) / warp, A, Q));
        EXPECT_NEAR(peak / 10000, gain, 0.002 * (1 + gain));
    }
}

TEST(CFilter, ABiquadQOfZeroIsAHundredth) {
    CFilter zero, hundredth;
    // A Q of 0 would be a division by zero in the prototype, so it is treated as the smallest
    // step, 1.
    zero.Design(CFilter::LowPass, 0, 1000, 44100, 0);
    hundredth.Design(CFilter::LowPass, 0, 1000, 44100, 1);
    EXPECT_EQ(zero.b0, hundredth.b0);
    EXPECT_EQ(zero.a1, hundredth.a1);
    EXPECT_EQ(zero.a2, hundredth.a2);
    // Q = 0.01: 40 dB down at the centre frequency.
    EXPECT_NEAR(20 * std::log10(BiquadGain(zero, 1000, 44100)), -40, 0.01);
}

TEST(CFilter, TheLowPassIsTheEquiripplePassAndStopBandFit) {
    // scipy.signal.remez(50, [0, 4000, 5000, 22049], [1, 0], weight=[1, 15], fs=44100), first
    // half: an independent Parks-McClellan design of the same bands.
    const double reference[25] = {
        7.812229e-03,  2.639345e-03,  -6.119100e-04, -6.686047e-03, -1.456894e-02,
        -2.220741e-02, -2.703167e-02, -2.677135e-02, -2.039767e-02, -8.754328e-03,
        5.247339e-03,  1.735036e-02,  2.318696e-02,  1.981530e-02,  7.122800e-03,
        -1.164234e-02, -3.028405e-02, -4.121133e-02, -3.761643e-02, -1.576235e-02,
        2.346099e-02,  7.422294e-02,  1.268617e-01,  1.702703e-01,  1.947776e-01};
    const CFilter filter = LowPass(4000, 44100, 15);
    const std::vector<double>& h = filter.Coefficients();
    ASSERT_EQ(h.size(), 50u);
    for (size_t n = 0; n < 25; ++n) {
        // The halves mirror each other exactly, which gives the filter the same delay at all
        // frequencies.
        EXPECT_EQ(h[n], h[49 - n]) << n;
        EXPECT_NEAR(h[n], reference[n], 2e-4) << n;
    }
    EXPECT_EQ(LowPass(4000, 44100, 15).Coefficients(), h);
}

TEST(CFilter, TheStopBandStartsAKilohertzAboveThePassBandOrNearerTheTop) {
    struct Case {
        const char* name;
        double frequency, sampleRate, weight, stopFrom;
        double ripple, stopDb;
    } cases[] = {
        {"4000 Hz at 44100 Hz: stop from 5000", 4000, 44100, 15, 5000, 0.19, -37},
        // 4500 would pass 3999 Hz: the stop band starts 30 % of the way up, at 3650.
        {"3500 Hz at 8000 Hz: stop from 3650", 3500, 8000, 5, 3650, 0.14, -31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CFilter filter = LowPass(c.frequency, c.sampleRate, c.weight);
        const std::vector<double>& h = filter.Coefficients();
        // Ripple and depth are tied by the weight: an error of 0.19 in the pass band over 15 is
        // 0.0127, about -38 dB, and 0.14 over 5 is about -31 dB. The band between `frequency` and
        // `stopFrom` is not checked.
        for (double f = 0; f <= c.frequency; f += 25)
            EXPECT_NEAR(Gain(h, f, c.sampleRate), 1.0, c.ripple) << f;
        for (double f = c.stopFrom; f < c.sampleRate / 2; f += 25)
            EXPECT_LT(20 * std::log10(Gain(h, f, c.sampleRate)), c.stopDb) << f;
    }
}

TEST(CFilter, OutputsBeyondFullScaleAreHeldTo32766) {
    CFilter filter = LowPass(4000, 44100, 15);
    const std::vector<double>& h = filter.Coefficients();
    // The sum of the coefficients is the gain for a constant input, so dividing the target by it
    // gives the input that settles there.
    const double dc = std::accumulate(h.begin(), h.end(), 0.0);
    struct Case {
        double target, expected;
    } cases[] = {{40000, 32766}, {-40000, -32766}, {32766.5, 32766.5}, {-32766.5, -32766.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // A constant input reaches the steady output target from the 50th sample on.
        std::vector<double> in(100, c.target / dc);
        std::vector<double> out(100);
        // The filter is shared by the cases; `out[99]` depends on the last 50 inputs only, so
        // nothing of the case before is left in it.
        filter.Run(in.data(), out.data(), 100);
        EXPECT_NEAR(out[99], c.expected, 1e-6);
    }
}

TEST(CFilter, TheHistoryIsSilenceAfterADesignAndTakesOnlyMoreThan50Samples) {
    CFilter filter = LowPass(4000, 44100, 15);
    const std::vector<double>& h = filter.Coefficients();
    // An impulse after silence gives the coefficients; a short block gives just its outputs.
    std::vector<double> impulse(10, 0.0);
    impulse[0] = 1;
    // The eleventh element is a guard: it must keep its 99 when ten samples are run.
    std::vector<double> out(11, 99.0);
    filter.Run(impulse.data(), out.data(), 10);
    for (size_t n = 0; n < 10; ++n) EXPECT_DOUBLE_EQ(out[n], h[n]);
    EXPECT_EQ(out[10], 99.0);

    const std::vector<double> zeros(5, 0.0);
    const auto firstAfter = [&](const std::vector<int16_t>& history) {
        // The length is passed in bytes, two for each sample. Zeros are then run, so the first
        // output comes from the history alone.
        filter.LoadHistory(history.data(), int32_t(history.size() * 2));
        std::vector<double> y(5);
        filter.Run(zeros.data(), y.data(), 5);
        return y[0];
    };
    // Exactly 50 samples are not enough: the output is 0, with no trace of them or of the impulse
    // run before.
    EXPECT_EQ(firstAfter(std::vector<int16_t>(50, 1000)), 0.0);
    // Of 51 samples the last 50 are taken: the first one, 30000, plays no part.
    std::vector<int16_t> history(51, 1000);
    history[0] = 30000;
    // The new zero sample meets `h[0]`, so the history is weighted by the other 49 coefficients,
    // from `h[1]` on.
    EXPECT_NEAR(firstAfter(history), 1000 * std::accumulate(h.begin() + 1, h.end(), 0.0), 1e-9);
}

TEST(CFilter, ATypeWithoutAFirResponseLeavesTheOutputAlone) {
    CFilter filter;
    filter.Design(10, 0, 1000, 8000, 100);
    const std::vector<double> in(4, 1.0);
    std::vector<double> out(4, -5.0);
    filter.Run(in.data(), out.data(), 4);
    // Run writes nothing at all for such a type, not even zeros or a copy of the input.
    EXPECT_EQ(out, std::vector<double>(4, -5.0));
    const std::vector<int16_t> samples(60, 1);
    // 120 bytes are 60 samples, more than the 50 a history needs, yet loading them does not make
    // the filter produce output.
    filter.LoadHistory(samples.data(), 120);
    filter.Run(in.data(), out.data(), 4);
    EXPECT_EQ(out, std::vector<double>(4, -5.0));
}
