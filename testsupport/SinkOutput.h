#pragma once
// An output that takes the sound a player writes, as a sound card does, and drops it: heard at
// the pace of the test clock, so that decoding and stretching cost what they cost on air.
#include <algorithm>
#include <functional>

#include "platform/audioengine/AudioOutput.h"
#include "platform/utility/Clock.h"

struct SinkOutput : AudioOutput {
    // `capacity` frames may wait to be heard: more than one step of the clock.
    SinkOutput(int rate, int channels, int capacity)
        : rate(rate), channels(channels), capacity(capacity) {}
    void Start() override {
        fresh = !running;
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
    int Write(const float*, int count) override {
        count = std::min(count, capacity - queued);
        queued += count;
        written += count;
        if (count > 0 && fresh && onFirstWrite) onFirstWrite();
        if (count > 0) fresh = false;
        return count;
    }
    const int rate;
    const int channels;
    const int capacity;
    bool running = false;
    qint64 since = 0;
    int queued = 0;
    long long written = 0;
    bool fresh = false;  // started, nothing written since
    // Called at the first frames written after a start (for the time to the first sample).
    std::function<void()> onFirstWrite;
};
