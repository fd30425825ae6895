/*
 * Changes the length, sample rate and channel count of a stream of interleaved frames. Sound goes
 * in through Put and comes out through Receive, either by way of SoundTouch or, when neither time
 * nor rate changes, through the plain buffer held_. Channels are converted last, on the way out.
 * Configure chooses the path and drops sound left from before; Flush belongs after the last Put.
 */
#include "platform/audioengine/Stretcher.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>

Stretcher::Stretcher() : touch_(std::make_unique<soundtouch::SoundTouch>()) {}
Stretcher::~Stretcher() = default;

void Stretcher::Configure(int inRate, int inChannels, double ratio, int outRate, int outChannels) {
    inRate_ = std::max(1, inRate);
    inChannels_ = std::clamp(inChannels, 1, 2);
    outRate_ = std::max(1, outRate);
    outChannels_ = std::clamp(outChannels, 1, 2);
    ratio_ = std::isfinite(ratio) && ratio > 0 ? ratio : 1;
    // Without a change of time or rate the samples pass untouched, with no delay.
    passThrough_ = std::abs(ratio_ - 1) < 1e-6 && inRate_ == outRate_;
    held_.clear();
    touch_->clear();
    if (passThrough_) return;
    touch_->setSampleRate(static_cast<unsigned>(inRate_));
    touch_->setChannels(static_cast<unsigned>(inChannels_));
    // A ratio above 1 lengthens the sound. One second of 48000 frames with ratio 1.25 and output
    // at 24000: tempo 0.8 makes 60000 frames, rate 2 halves them to 30000, which last 1.25
    // seconds.
    touch_->setTempo(1.0 / ratio_);
    touch_->setRate(static_cast<double>(inRate_) / outRate_);
}

void Stretcher::Put(const float* frames, int count) {
    if (count <= 0) return;
    if (passThrough_)
        held_.insert(held_.end(), frames, frames + static_cast<size_t>(count) * inChannels_);
    else
        touch_->putSamples(frames, static_cast<unsigned>(count));
}

// May give fewer frames than asked for, even 0. `frames` needs room for `count` frames of the
// output's channels.
int Stretcher::Receive(float* frames, int count) {
    // Never configured (a cart heard as silence without a decoder): nothing is held.
    if (count <= 0 || inChannels_ <= 0) return 0;
    int got = 0;
    if (passThrough_) {
        got = std::min(count, static_cast<int>(held_.size() / inChannels_));
        ToOutputChannels(held_.data(), got, frames);
        held_.erase(held_.begin(), held_.begin() + static_cast<long>(got) * inChannels_);
        return got;
    }
    // SoundTouch delivers the input's channel layout, which can be wider than the caller's buffer.
    scratch_.resize(static_cast<size_t>(count) * inChannels_);
    got = static_cast<int>(touch_->receiveSamples(scratch_.data(), static_cast<unsigned>(count)));
    ToOutputChannels(scratch_.data(), got, frames);
    return got;
}

// SoundTouch may add blank samples here, so a flush in mid-stream could leave a gap.
void Stretcher::Flush() {
    if (!passThrough_) touch_->flush();
}

void Stretcher::Clear() {
    held_.clear();
    touch_->clear();
}

// Frames ready to be received; input that SoundTouch is still working on is not included.
int Stretcher::Pending() const {
    return passThrough_ ? static_cast<int>(held_.size() / std::max(1, inChannels_))
                        : static_cast<int>(touch_->numSamples());
}

void Stretcher::ToOutputChannels(const float* in, int frames, float* out) const {
    if (inChannels_ == outChannels_) {
        std::copy(in, in + static_cast<size_t>(frames) * inChannels_, out);
    } else if (inChannels_ == 1) {
        for (int i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    } else {
        // The mean, not the sum, keeps two full channels within range: 1.0 and 1.0 give 1.0.
        for (int i = 0; i < frames; ++i) out[i] = 0.5f * (in[2 * i] + in[2 * i + 1]);
    }
}
