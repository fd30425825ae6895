#pragma once
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// The converter of audio files that the audio file library cannot read (AAC/M4A, MP4, 3GP,
// FLAC, WMA, ...): FFmpeg's libraries decode the file's first audio stream and resample it
// into a 16-bit PCM WAVE file. Input files come from outside: every stream is bounded (at
// most MaxSeconds of audio written, at most MaxChannels channels read) and a file FFmpeg
// cannot take is a failure, never a crash.
//
// Result codes of ConvertFile and ConvertToWave:
//   0 success; -1 no converter; -2 invalid converter handle; -3 invalid channels; -4 invalid
//   bit rate; -5 invalid sample rate; -6 invalid bits per sample; -7 the file could not be
//   decoded (no audio stream, damaged, unknown kind); -8 a file could not be read or written;
//   -9 cancelled.
namespace MediaConverter {

constexpr int64_t MaxSeconds = 24 * 3600;
constexpr int MaxChannels = 64;

enum State { Idle = 0, Converting = 1, Failed = 2, Finished = 3, Cancelled = 5 };

struct Progress {
    std::atomic<bool> cancel{false};
    std::atomic<int> percent{0};
};

// Decodes `source` into a WAVE file at `target` (created or truncated): `rate` Hz (0: the
// source's own), `channels` 1 or 2 (0: the source's own, more than two mixed down to two).
// Runs on the caller's thread; `progress` (may be null) is updated and its cancel honoured.
int ConvertToWave(const QString& source, const QString& target, int rate, int channels,
                  Progress* progress);

// The same decoding of a file held in memory, handing each block of 16-bit interleaved
// samples to `sink` (which may stop it by returning false). For tests and fuzzing.
int DecodeMemory(const uint8_t* data, size_t size, int rate, int channels,
                 const std::function<bool(const int16_t* samples, size_t count)>& sink);

// The converter as the tools drive it: a handle, a conversion running on its own thread,
// its state and progress polled, then closed (which cancels and waits for a running one).
int CreateConvertor();
// Starts converting; 0 when started. `bitrate` must be 0 and `bits` 16.
int ConvertFile(int handle, const QString& source, const QString& target, int bitrate, int rate,
                int bits, int channels);
// 0 and `state` set, or -2 for an unknown handle.
int GetState(int handle, int& state);
// 0 and `percent` 0..100, or -2.
int GetProgress(int handle, int& percent);
int CloseConvertor(int handle);

}  // namespace MediaConverter
