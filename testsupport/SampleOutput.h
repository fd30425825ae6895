#pragma once
// An output that keeps everything a player writes and hears it at the pace of the test clock.
#include <vector>

#include "testsupport/SinkOutput.h"

struct SampleOutput : SinkOutput {
    // `capacity` frames may wait to be heard; more than one step of the clock lets the player
    // keep up with it.
    SampleOutput(std::vector<float>* all, int rate, int channels, int capacity)
        : SinkOutput(rate, channels, capacity), all(all) {}
    int Write(const float* frames, int count) override {
        count = SinkOutput::Write(frames, count);
        all->insert(all->end(), frames, frames + static_cast<long>(count) * channels);
        return count;
    }
    std::vector<float>* all;
};
