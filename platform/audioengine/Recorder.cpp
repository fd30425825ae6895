/*
 * Measures a recording by the clock alone and turns the time into the cart's length.
 * StartRecording notes the time, Measure adds what has passed since, and both Advance and
 * CloseRecorder go through it, so the length is current even between ticks. Reaching the limit
 * only asks for a close; the recording stays open until CloseRecorder ends it.
 */
#include "platform/audioengine/Recorder.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

#include "platform/utility/Clock.h"

namespace {
// The longest recording: 100 hours.
constexpr qint64 kMaxRecordingMs = 359999000;
}  // namespace

Recorder::Recorder(QObject* parent) : QObject(parent) {}

bool Recorder::StartRecording(const HDItemPtr& item, const QString& description, float maxSeconds) {
    if (status_ != StatusClosed || !item) return false;
    item_ = item;
    description_ = description;
    recordedMs_ = 0;
    maxMs_ = std::isfinite(maxSeconds) && maxSeconds > 0
                 ? std::min<qint64>(std::llround(maxSeconds * 1000.0), kMaxRecordingMs)
                 : kMaxRecordingMs;
    closeRequested_ = false;
    since_ = Clock::MonotonicMs();
    status_ = StatusRecording;
    emit RecorderEvent(EventStarted, item_->HDReference(), 0, 0, QString(), QString());
    return true;
}

void Recorder::Measure() {
    const qint64 now = Clock::MonotonicMs();
    // Capped, so a late tick cannot pass the limit: 2480 ms plus 50 ms with a limit of 2500 gives
    // 2500.
    recordedMs_ = std::min(recordedMs_ + (now - since_), maxMs_);
    since_ = now;
}

void Recorder::Advance() {
    if (status_ != StatusRecording) return;
    Measure();
    if (recordedMs_ < maxMs_ || closeRequested_) return;
    // Set before the event, so a slot that calls back in raises no second request.
    closeRequested_ = true;
    emit RecorderEvent(EventCloseRequest, item_->HDReference(), RecordedLength(), 0, QString(),
                       QString());
}

bool Recorder::CloseRecorder(int mode) {
    if (status_ != StatusRecording) return status_ == StatusClosed;
    Measure();
    const bool keep = mode == CloseAbandon ? false : mode == CloseKeep ? true : recordedMs_ > 0;
    // Closed before the event goes out, so a slot may start the next recording; no member is
    // touched after it.
    status_ = StatusClosed;
    if (keep) {
        const float length = RecordedLength();
        item_->SetLength(length);
        item_->SetAudioLength(1, length);
        item_->SetAudioEnd(1, length);
        item_->SetExtro(1, length);
    }
    emit RecorderEvent(EventClosed, item_->HDReference(), keep ? 1.0f : 0.0f, RecordedLength(),
                       QString(), QString());
    return true;
}

void Recorder::Lock() {
    // A slot of the closing event may delete the recorder.
    QPointer<Recorder> alive(this);
    CloseRecorder(CloseKeepRecorded);
    if (alive) status_ = StatusLocked;
}
