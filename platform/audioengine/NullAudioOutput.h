#pragma once
#include <QtGlobal>

#include "platform/audioengine/AudioOutput.h"

// An output that makes no sound and is paced by the clock (Clock.h): while started, every
// millisecond of the clock is a millisecond heard. It serves computers without a sound card,
// demonstrations and tests, where the test clock decides how much was played.
class NullAudioOutput : public AudioOutput {
public:
    void Start() override;
    void Pause() override;
    void Stop() override;
    double TakePlayedMs() override;
    void SetGain(float gain) override { gain_ = gain; }
    bool Failed() const override { return false; }

    float Gain() const { return gain_; }
    bool Running() const { return running_; }

private:
    bool running_ = false;
    qint64 since_ = 0;    // monotonic reading when the untaken time began
    qint64 pending_ = 0;  // heard before a pause, not taken yet
    float gain_ = 1;
};
