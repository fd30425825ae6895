#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

// Interleaved float frames handed from one writing thread to one reading thread without a lock,
// so that the sound card's thread never waits for the user-interface thread. Write and Free
// belong to the writer, Read and Available to the reader; Clear only while neither runs.
class SampleRing {
public:
    SampleRing(int channels, int capacityFrames)
        : channels_(std::max(1, channels)),
          capacity_(std::max(1, capacityFrames)),
          samples_(static_cast<size_t>(channels_) * static_cast<size_t>(capacity_)) {}

    int Channels() const { return channels_; }
    int Capacity() const { return capacity_; }

    int Free() const {
        const std::uint64_t written = written_.load(std::memory_order_relaxed);
        const std::uint64_t read = read_.load(std::memory_order_acquire);
        return capacity_ - static_cast<int>(written - read);
    }

    int Available() const {
        const std::uint64_t read = read_.load(std::memory_order_relaxed);
        const std::uint64_t written = written_.load(std::memory_order_acquire);
        return static_cast<int>(written - read);
    }

    // The number of frames taken: what does not fit is left to the caller.
    int Write(const float* interleaved, int frames) {
        if (!interleaved || frames <= 0) return 0;
        const std::uint64_t written = written_.load(std::memory_order_relaxed);
        const int count = std::min(frames, Free());
        if (count <= 0) return 0;
        CopyIn(interleaved, Slot(written), count);
        written_.store(written + static_cast<std::uint64_t>(count), std::memory_order_release);
        return count;
    }

    // The number of frames given, oldest first.
    int Read(float* interleaved, int frames) {
        if (!interleaved || frames <= 0) return 0;
        const std::uint64_t read = read_.load(std::memory_order_relaxed);
        const int count = std::min(frames, Available());
        if (count <= 0) return 0;
        CopyOut(interleaved, Slot(read), count);
        read_.store(read + static_cast<std::uint64_t>(count), std::memory_order_release);
        return count;
    }

    void Clear() {
        read_.store(written_.load(std::memory_order_acquire), std::memory_order_release);
    }

private:
    int Slot(std::uint64_t position) const {
        return static_cast<int>(position % static_cast<std::uint64_t>(capacity_));
    }

    // Where the ring's end cuts `count` frames from frame `slot` on: the frames before it.
    int FirstPart(int slot, int count) const { return std::min(count, capacity_ - slot); }
    float* At(int slot) { return samples_.data() + static_cast<size_t>(slot) * channels_; }
    size_t Bytes(int frames) const {
        return sizeof(float) * static_cast<size_t>(frames) * channels_;
    }

    void CopyIn(const float* from, int slot, int count) {
        const int first = FirstPart(slot, count);
        std::memcpy(At(slot), from, Bytes(first));
        std::memcpy(At(0), from + static_cast<size_t>(first) * channels_, Bytes(count - first));
    }

    void CopyOut(float* to, int slot, int count) {
        const int first = FirstPart(slot, count);
        std::memcpy(to, At(slot), Bytes(first));
        std::memcpy(to + static_cast<size_t>(first) * channels_, At(0), Bytes(count - first));
    }

    int channels_;
    int capacity_;
    std::vector<float> samples_;
    std::atomic<std::uint64_t> written_{0};  // frames ever written
    std::atomic<std::uint64_t> read_{0};     // frames ever read
};
