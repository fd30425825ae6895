#include "platform/audioengine/PortAudioOutput.h"

#include <portaudio.h>

#include <QtDebug>
#include <algorithm>
#include <limits>
#include <mutex>

#include "platform/utility/Clock.h"

namespace {

constexpr double kPreferredRate = 44100;
constexpr int kPreferredChannels = 2;

// PortAudio counts its own initialisations but is not safe to initialise from two threads.
std::mutex& LibraryMutex() {
    static std::mutex mutex;
    return mutex;
}

bool HasOutputs(PaDeviceIndex index) {
    const PaDeviceInfo* info = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
    return info && info->maxOutputChannels > 0;
}

PaDeviceIndex DeviceNamed(const QString& part) {
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        if (HasOutputs(i) &&
            QString::fromUtf8(Pa_GetDeviceInfo(i)->name).contains(part, Qt::CaseInsensitive))
            return i;
    }
    return paNoDevice;
}

PaDeviceIndex ChooseDevice(int output) {
    const QString named = qEnvironmentVariable("ORVANE_AUDIO_DEVICE");
    if (!named.isEmpty()) {
        const PaDeviceIndex index = DeviceNamed(named);
        if (index != paNoDevice) return index;
    }
    PaDeviceIndex first = paNoDevice;
    int seen = 0;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        if (!HasOutputs(i)) continue;
        if (first == paNoDevice) first = i;
        if (++seen == output) return i;
    }
    const PaDeviceIndex fallback = Pa_GetDefaultOutputDevice();
    return HasOutputs(fallback) ? fallback : first;
}

int RingFrames(int sampleRate, int ms) {
    return static_cast<int>(std::max<qint64>(1, qint64(sampleRate) * ms / 1000));
}

}  // namespace

// One hold on PortAudio: initialised while any is alive.
class PortAudioOutput::Library {
public:
    static std::unique_ptr<Library> Use() {
        std::lock_guard lock(LibraryMutex());
        if (Pa_Initialize() != paNoError) return nullptr;
        return std::unique_ptr<Library>(new Library);
    }
    ~Library() {
        std::lock_guard lock(LibraryMutex());
        Pa_Terminate();
    }

private:
    Library() = default;
};

std::unique_ptr<AudioOutput> PortAudioOutput::Create(int output) {
    auto library = Library::Use();
    if (!library) return nullptr;
    const PaDeviceIndex device = ChooseDevice(output);
    if (device == paNoDevice) return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = std::min(kPreferredChannels, info->maxOutputChannels);
    parameters.sampleFormat = paFloat32;
    // Playout favours never breaking up over a quick reaction to the fader.
    parameters.suggestedLatency = info->defaultHighOutputLatency;
    double rate = kPreferredRate;
    if (Pa_IsFormatSupported(nullptr, &parameters, rate) != paFormatIsSupported)
        rate = info->defaultSampleRate;
    if (!(rate >= 1000 && rate <= 768000)) return nullptr;

    std::unique_ptr<PortAudioOutput> made(
        new PortAudioOutput(std::move(library), QString::fromUtf8(info->name),
                            static_cast<int>(rate), parameters.channelCount));
    const PaError opened = Pa_OpenStream(&made->stream_, nullptr, &parameters, made->sampleRate_,
                                         paFramesPerBufferUnspecified, paNoFlag,
                                         &PortAudioOutput::Callback, made.get());
    if (opened != paNoError) {
        made->stream_ = nullptr;
        qWarning("Sound card output %d (%s) could not be opened: %s", output, info->name,
                 Pa_GetErrorText(opened));
        return nullptr;
    }
    return made;
}

QStringList PortAudioOutput::OutputDevices() {
    const auto library = Library::Use();
    QStringList names;
    if (!library) return names;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
        if (HasOutputs(i)) names.append(QString::fromUtf8(Pa_GetDeviceInfo(i)->name));
    return names;
}

QString PortAudioOutput::DeviceFor(int output) {
    const auto library = Library::Use();
    if (!library) return QString();
    const PaDeviceIndex device = ChooseDevice(output);
    return device == paNoDevice ? QString() : QString::fromUtf8(Pa_GetDeviceInfo(device)->name);
}

PortAudioOutput::PortAudioOutput(std::unique_ptr<Library> library, const QString& deviceName,
                                 int sampleRate, int channels)
    : library_(std::move(library)),
      deviceName_(deviceName),
      sampleRate_(sampleRate),
      ring_(std::make_unique<SampleRing>(channels, RingFrames(sampleRate, kRingMs))) {}

PortAudioOutput::~PortAudioOutput() {
    // Closing a running stream aborts it first.
    if (stream_) Pa_CloseStream(stream_);
}

void PortAudioOutput::Start() {
    if (running_ || failed_ || !stream_) return;
    if (Pa_StartStream(stream_) != paNoError) {
        failed_ = true;
        return;
    }
    running_ = everStarted_ = true;
    segmentStartMs_ = lastProgressMs_ = Clock::MonotonicMs();
    segmentReportedMs_ = 0;
}

void PortAudioOutput::Pause() {
    if (!running_) return;
    running_ = false;
    // Stopping (not aborting) lets the card play what it was given, which was counted as heard;
    // once it returns the callback no longer runs, so the ring and the count stand still.
    if (Pa_StopStream(stream_) != paNoError) failed_ = callbackMayRun_ = true;
}

void PortAudioOutput::Stop() {
    if (running_) {
        running_ = false;
        if (Pa_AbortStream(stream_) != paNoError) failed_ = callbackMayRun_ = true;
    }
    // Only the reader may empty the ring while the callback can still run; after a failed
    // stop the output is failed and its sound is never played anyway.
    if (!callbackMayRun_) ring_->Clear();
    played_.store(0, std::memory_order_relaxed);
    carryMs_ = 0;
}

double PortAudioOutput::TakePlayedMs() {
    const std::int64_t frames = played_.exchange(0, std::memory_order_relaxed);
    const double ms = static_cast<double>(frames) * 1000.0 / sampleRate_;
    if (!running_) return ms;
    const qint64 now = Clock::MonotonicMs();
    // A sink that takes sound faster than it can be heard (a null device) must not run the
    // players ahead of the clock: what it took beyond the time gone by is counted later.
    const double allowed = static_cast<double>(now - segmentStartMs_) - segmentReportedMs_;
    const double due = carryMs_ + ms;
    const double heard = std::clamp(due, 0.0, std::max(0.0, allowed));
    carryMs_ = due - heard;
    segmentReportedMs_ += heard;
    // A device that stops taking sound without an error would hold a break for ever.
    if (frames > 0 || ring_->Available() == 0)
        lastProgressMs_ = now;
    else if (now - lastProgressMs_ > kStallMs)
        failed_ = true;
    return heard;
}

void PortAudioOutput::SetGain(float gain) {
    gain_.store(gain > 0 ? std::min(gain, 1.0f) : 0.0f, std::memory_order_relaxed);
}

bool PortAudioOutput::Failed() const {
    // A stream that ends by itself while meant to run has lost its device or its server.
    if (!failed_ && running_ && Pa_IsStreamActive(stream_) != 1) failed_ = true;
    return failed_;
}

int PortAudioOutput::Write(const float* interleaved, int frames) {
    return ring_->Write(interleaved, frames);
}

void PortAudioOutput::SetBufferMs(int ms) {
    if (everStarted_ || ms <= 0) return;
    ring_ = std::make_unique<SampleRing>(ring_->Channels(), RingFrames(sampleRate_, ms));
}

int PortAudioOutput::Callback(const void* /*input*/, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo* /*time*/, unsigned long /*flags*/,
                              void* self) {
    static_cast<PortAudioOutput*>(self)->Fill(static_cast<float*>(output), frames);
    return paContinue;
}

// The sound card's thread: no allocation, lock or logging here.
void PortAudioOutput::Fill(float* out, unsigned long frames) {
    const int channels = ring_->Channels();
    const int wanted =
        static_cast<int>(std::min<unsigned long>(frames, std::numeric_limits<int>::max()));
    const int got = ring_->Read(out, wanted);
    const float gain = gain_.load(std::memory_order_relaxed);
    const size_t given = static_cast<size_t>(got) * channels;
    if (gain != 1.0f) {
        for (size_t i = 0; i < given; ++i) out[i] *= gain;
    }
    std::fill(out + given, out + static_cast<size_t>(frames) * channels, 0.0f);
    if (got > 0) played_.fetch_add(got, std::memory_order_relaxed);
}

bool PortAudioAvailable() {
    std::lock_guard lock(LibraryMutex());
    if (Pa_Initialize() != paNoError) return false;
    bool any = false;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount() && !any; ++i) any = HasOutputs(i);
    Pa_Terminate();
    return any;
}
