#pragma once
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/audioengine/AudioOutput.h"
#include "platform/audioengine/SampleRing.h"

struct PaStreamCallbackTimeInfo;

// One output of the sound card through PortAudio (ALSA or JACK). The player writes frames into
// a ring of two seconds; the sound card's thread takes them from there, applies the gain and
// counts what it gave the card, which is what TakePlayedMs hands out. While the ring is dry the
// card gets silence, which is not counted, so the player waits for its sound instead of running
// ahead of it.
//
// Create(n) opens the n-th device that has outputs, in PortAudio's order; 0 or a number past
// the last opens the default device. ORVANE_AUDIO_DEVICE, when set to part of a device's name,
// chooses that device for every output instead.
class PortAudioOutput : public AudioOutput {
public:
    // None when there is no device to play to; the caller then plays to the null output.
    static std::unique_ptr<AudioOutput> Create(int output);
    // The devices that have outputs, in PortAudio's order: output n is the n-th of them.
    static QStringList OutputDevices();
    // The name of the device Create(output) opens, by the same rules; empty without one.
    static QString DeviceFor(int output);
    ~PortAudioOutput() override;

    void Start() override;
    void Pause() override;
    void Stop() override;
    double TakePlayedMs() override;
    void SetGain(float gain) override;
    bool Failed() const override;

    bool TakesSamples() const override { return true; }
    int SampleRate() const override { return sampleRate_; }
    int Channels() const override { return ring_->Channels(); }
    int FramesWanted() const override { return ring_->Free(); }
    int Write(const float* interleaved, int frames) override;
    void SetBufferMs(int ms) override;

    float Gain() const { return gain_.load(std::memory_order_relaxed); }
    const QString& DeviceName() const { return deviceName_; }

private:
    class Library;
    PortAudioOutput(std::unique_ptr<Library> library, const QString& deviceName, int sampleRate,
                    int channels);
    static int Callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* time, unsigned long flags, void* self);
    void Fill(float* out, unsigned long frames);

    std::unique_ptr<Library> library_;  // outlives the stream
    void* stream_ = nullptr;            // PaStream
    QString deviceName_;
    int sampleRate_;
    // Replaced only before the stream first starts, while the card's thread cannot read it.
    std::unique_ptr<SampleRing> ring_;
    bool everStarted_ = false;
    std::atomic<float> gain_{1};
    std::atomic<std::int64_t> played_{0};  // frames given to the card and not yet taken
    bool running_ = false;                 // the stream is started and meant to run
    mutable bool failed_ = false;
    bool callbackMayRun_ = false;  // a stop or abort of the stream failed
    // Sound written ahead by default: enough to ride over a busy moment of the windows thread.
    static constexpr int kRingMs = 2000;
    static constexpr qint64 kStallMs = 3000;
    // Since the last Start, on the program's clock: what is counted as heard never runs ahead
    // of the time gone by.
    qint64 segmentStartMs_ = 0;
    double segmentReportedMs_ = 0;
    double carryMs_ = 0;  // taken by the card, not yet counted
    qint64 lastProgressMs_ = 0;
};

// Whether PortAudio has any device to play to.
bool PortAudioAvailable();
