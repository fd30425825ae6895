#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace codec_test {

// A voice-like signal: a pulse train gliding between 100 and 160 Hz through three moving
// formants, in syllables with pauses between them; the second channel is the first at 70 %.
inline std::vector<int16_t> VoiceSignal(int rate, int frames, int channels = 1) {
    std::vector<int16_t> out(size_t(frames) * size_t(channels));
    double phase = 0, y[3][2] = {};
    const double formants[3][2] = {{700, 0.96}, {1200, 0.95}, {2600, 0.93}};
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        phase += (130 + 30 * std::sin(2 * M_PI * 0.7 * t)) / rate;
        const double pulse = phase >= 1 ? (phase -= 1, 1.0) : 0.0;
        double v = 0;
        for (int f = 0; f < 3; ++f) {
            const double w =
                2 * M_PI * formants[f][0] * (1 + 0.15 * std::sin(2 * M_PI * 3 * t + f)) / rate;
            const double r = formants[f][1];
            const double yn = pulse + 2 * r * std::cos(w) * y[f][0] - r * r * y[f][1];
            y[f][1] = y[f][0];
            y[f][0] = yn;
            v += yn / (f + 1);
        }
        const double syllable = std::max(0.0, std::sin(2 * M_PI * 2.5 * t));
        for (int c = 0; c < channels; ++c)
            out[size_t(i) * size_t(channels) + size_t(c)] = int16_t(
                std::lrint(std::clamp(2500 * v * syllable * (c ? 0.7 : 1.0), -32767.0, 32767.0)));
    }
    return out;
}

}  // namespace codec_test
