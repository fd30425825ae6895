/*
 * Counts clock milliseconds between Start and Pause and hands them out once through TakePlayedMs.
 */
#include "platform/audioengine/NullAudioOutput.h"

#include "platform/utility/Clock.h"

void NullAudioOutput::Start() {
    if (running_) return;
    running_ = true;
    since_ = Clock::MonotonicMs();
}

void NullAudioOutput::Pause() {
    if (!running_) return;
    pending_ += Clock::MonotonicMs() - since_;
    running_ = false;
}

void NullAudioOutput::Stop() {
    running_ = false;
    pending_ = 0;
}

double NullAudioOutput::TakePlayedMs() {
    qint64 heard = pending_;
    pending_ = 0;
    if (running_) {
        const qint64 now = Clock::MonotonicMs();
        heard += now - since_;
        // The count goes on from this reading, so the next call returns only the time since then.
        since_ = now;
    }
    return static_cast<double>(heard);
}
