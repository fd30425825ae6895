#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

#include "CFilter.h"

namespace {

CFilter LowPass(double frequency, double sampleRate, double weight) {
    CFilter filter;
    filter.Design(CFilter::FirLowPass, -40, frequency, sampleRate, weight);
    return filter;
}

double Gain(const std::vector<double>& h, double frequency, double sampleRate) {
    std::complex<double> sum = 0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -2 * M_PI * frequency * double(n) / sampleRate);
    return std::abs(sum);
}

}  // namespace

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
        for (double f = 0; f <= c.frequency; f += 25)
            EXPECT_NEAR(Gain(h, f, c.sampleRate), 1.0, c.ripple) << f;
        for (double f = c.stopFrom; f < c.sampleRate / 2; f += 25)
            EXPECT_LT(20 * std::log10(Gain(h, f, c.sampleRate)), c.stopDb) << f;
    }
}

TEST(CFilter, OutputsBeyondFullScaleAreHeldTo32766) {
    const CFilter filter = LowPass(4000, 44100, 15);
    const std::vector<double>& h = filter.Coefficients();
    const double dc = std::accumulate(h.begin(), h.end(), 0.0);
    struct Case {
        double target, expected;
    } cases[] = {{40000, 32766}, {-40000, -32766}, {32766.5, 32766.5}, {-32766.5, -32766.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // A constant input reaches the steady output target from the 50th sample on.
        std::vector<double> in(100, c.target / dc);
        std::vector<double> out(100);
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
    std::vector<double> out(11, 99.0);
    filter.Run(impulse.data(), out.data(), 10);
    for (size_t n = 0; n < 10; ++n) EXPECT_DOUBLE_EQ(out[n], h[n]);
    EXPECT_EQ(out[10], 99.0);

    const std::vector<double> zeros(5, 0.0);
    const auto firstAfter = [&](const std::vector<int16_t>& history) {
        filter.LoadHistory(history.data(), int32_t(history.size() * 2));
        std::vector<double> y(5);
        filter.Run(zeros.data(), y.data(), 5);
        return y[0];
    };
    EXPECT_EQ(firstAfter(std::vector<int16_t>(50, 1000)), 0.0);
    // Of 51 samples the last 50 are taken: the first one, 30000, plays no part.
    std::vector<int16_t> history(51, 1000);
    history[0] = 30000;
    EXPECT_NEAR(firstAfter(history), 1000 * std::accumulate(h.begin() + 1, h.end(), 0.0), 1e-9);
}

TEST(CFilter, ATypeWithoutAFirResponseLeavesTheOutputAlone) {
    CFilter filter;
    filter.Design(10, 0, 1000, 8000, 100);
    const std::vector<double> in(4, 1.0);
    std::vector<double> out(4, -5.0);
    filter.Run(in.data(), out.data(), 4);
    EXPECT_EQ(out, std::vector<double>(4, -5.0));
    const std::vector<int16_t> samples(60, 1);
    filter.LoadHistory(samples.data(), 120);
    filter.Run(in.data(), out.data(), 4);
    EXPECT_EQ(out, std::vector<double>(4, -5.0));
}
