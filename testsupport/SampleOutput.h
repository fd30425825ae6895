#pragma once
// An output that keeps everything a player writes and hears it at the pace of the test clock.
#include <algorithm>
#include <vector>

#include "AudioOutput.h"
#include "Clock.h"

struct SampleOutput : AudioOutput {
    // `capacity` frames may wait to be heard; more than one step of the clock lets the player
    // keep up with it.
    SampleOutput(std::vector<float>* all, int rate, int channels, int capacity)
        : all(all), rate(rate), channels(channels), capacity(capacity) {}
    void Start() override {
        running = true;
        since = Clock::MonotonicMs();
    }
    void Pause() override { running = false; }
    void Stop() override {
        running = false;
        queued = 0;
    }
    double TakePlayedMs() override {
        if (!running) return 0;
        const qint64 now = Clock::MonotonicMs();
        const int frames = std::min<int>(queued, static_cast<int>((now - since) * rate / 1000));
        since = now;
        queued -= frames;
        return frames * 1000.0 / rate;
    }
    void SetGain(float) override {}
    bool Failed() const override { return false; }
    bool TakesSamples() const override { return true; }
    int SampleRate() const override { return rate; }
    int Channels() const override { return channels; }
    int FramesWanted() const override { return capacity - queued; }
    int Write(const float* frames, int count) override {
        count = std::min(count, capacity - queued);
        all->insert(all->end(), frames, frames + static_cast<long>(count) * channels);
        queued += count;
        return count;
    }
    std::vector<float>* all;
    const int rate;
    const int channels;
    const int capacity;
    bool running = false;
    qint64 since = 0;
    int queued = 0;
};
