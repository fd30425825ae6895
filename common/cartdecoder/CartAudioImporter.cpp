#include "common/cartdecoder/CartAudioImporter.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/cartdecoder/AudioTransfer.h"

namespace {

using AudioTransfer::Source;

constexpr int kBlockFrames = 16384;
// A day of audio: beyond it a length or start is not taken from outside.
constexpr int64_t kMaxMs = 24LL * 3600 * 1000;

// Reads the frames of [first, first + count) block by block (count < 0: to the end), each
// handed to `take`; false on a read error or when `take` says stop.
template <typename Take>
bool ReadRange(const QString& path, int rate, int channels, int64_t first, int64_t count, Take&& take) {
    Source source;
    if (AudioTransfer::OpenSource(path, source, rate, channels) != 0 || !source.file) return false;
    bool ok = true;
    int64_t position = 0;
    const int64_t end = count < 0 ? INT64_MAX : first + count;
    SampleBlock block;
    while (ok && position < end) {
        const int wanted = int(std::min<int64_t>(kBlockFrames, end - position));
        if (!AudioTransfer::ReadBlock(*source.file.Get(), wanted, block)) {
            ok = false;
            break;
        }
        const int64_t got = std::min<int64_t>(int64_t(block.size()) / channels, wanted);
        const int64_t from = std::clamp<int64_t>(first - position, 0, got);
        if (got > from) {
            block.erase(block.begin(), block.begin() + std::ptrdiff_t(from * channels));
            block.resize(size_t(got - from) * size_t(channels));
            ok = take(block);
        }
        position += got;
        // The end is the reader's empty block, not a short one.
        if (got == 0) break;
    }
    source.file->CloseFile();
    return ok;
}

}  // namespace

bool ConvertAudioForStore(const PlaySysAudio::AudioImport& request, PlaySysAudio::AudioImported& result) {
    try {
        const ::AudioFormat& format = request.format;
        const int rate = format.SampleRate(), channels = format.Channels();
        if (!format.IsValid() || rate <= 0 || channels < 1 || channels > 2 || request.startMs < 0 ||
            request.startMs > kMaxMs || request.lengthMs < -1 || request.lengthMs > kMaxMs)
            return false;
        const int64_t first = request.startMs * rate / 1000;
        const int64_t count = request.lengthMs < 0 ? -1 : request.lengthMs * rate / 1000;
        if (count == 0) return false;
        // Read as the copy engine reads: what the library cannot, FFmpeg decodes first.
        const AudioTransfer::ReadableFile readable(request.source, rate, channels);
        if (!readable.IsReadable()) return false;
        const QString& path = readable.Path();

        // First pass: the level of the range. The store's RMS mode brings the range's overall
        // RMS to the target, as far as the peak allows without clipping.
        double gain = 100.0;
        if (request.normalisePercent > 0) {
            LevelScan peak(rate, channels, false);
            double squares = 0;
            int64_t samples = 0;
            if (!ReadRange(path, rate, channels, first, count, [&](const SampleBlock& b) {
                    peak.AddBlock(b);
                    for (const int16_t s : b) squares += double(s) * s;
                    samples += int64_t(b.size());
                    return true;
                }))
                return false;
            const double target = std::min(request.normalisePercent, 100);
            gain = peak.GainPercent(target);
            if (request.normaliseMode == 1 && samples > 0 && squares > 0 && peak.MaxPercentage() > 0) {
                const double rmsPercent = std::sqrt(squares / double(samples)) / 32767.0 * 100.0;
                gain = std::min(target / rmsPercent, 100.0 / peak.MaxPercentage()) * 100.0;
            }
        }

        // Second pass: the range through the gain into the new file.
        AudioTransfer::Destination target;
        if (target.Create(request.target, format) != 0) return false;
        int64_t written = 0;
        const bool copied = ReadRange(path, rate, channels, first, count, [&](SampleBlock& b) {
            if (gain != 100.0) AudioProcessor::ApplyGain(b, gain);
            written += int64_t(b.size()) / channels;
            return AudioTransfer::WriteBlock(*target.Writer(), b);
        });
        if (!copied || written == 0) return false;
        if (!target.Commit()) return false;
        result.format = format;
        result.seconds = double(written) / rate;
        return true;
    } catch (...) {
        return false;
    }
}
