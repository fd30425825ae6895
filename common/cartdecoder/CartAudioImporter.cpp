#include "CartAudioImporter.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "AudioFile2Lib.h"
#include "CAudioFile2.h"

namespace {

using namespace HlvAUDIOFILE2Lib;

constexpr int kBlockFrames = 16384;
// A day of audio: beyond it a length or start is not taken from outside.
constexpr int64_t kMaxMs = 24LL * 3600 * 1000;

com::ComPtr<CAudioFile2> OpenSource(const QString& path, int rate, int channels) {
    auto file = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    if (!com::Succeeded(file->OpenFile(path.toStdU16String(), DEFAULT, READ)) ||
        !com::Succeeded(file->SetFormatArray(rate, channels)))
        return {};
    return file;
}

// Reads the frames of [first, first + count) block by block (count < 0: to the end), each
// handed to `take`; false on a read error or when `take` says stop.
template <typename Take>
bool ReadRange(CAudioFile2& file, int channels, int64_t first, int64_t count, Take&& take) {
    int64_t position = 0;
    const int64_t end = count < 0 ? std::numeric_limits<int64_t>::max() : first + count;
    while (position < end) {
        const int wanted = int(std::min<int64_t>(kBlockFrames, end - position));
        com::SafeArray block;
        if (!com::Succeeded(file.ReadFile(wanted, &block))) return false;
        const int64_t got = std::min<int64_t>(int64_t(block.values.size()) / channels, wanted);
        const int64_t from = std::clamp<int64_t>(first - position, 0, got);
        if (got > from &&
            !take(block.values.data() + from * channels, size_t(got - from) * size_t(channels)))
            return false;
        position += got;
        if (got < wanted) break;
    }
    return true;
}

bool SetWriteFormat(CAudioFile2& file, const ::AudioFormat& format, int32_t& type) {
    const int rate = format.SampleRate(), channels = format.Channels();
    const int kbps = format.Bitrate() > 0 ? format.Bitrate() : 128;
    switch (format.TypeCode()) {
        case 2:
            type = WAV;
            if (format.FormatTag() == 1)
                return com::Succeeded(file.SetFormatPCM(rate, channels, format.BitsPerSample()));
            if (format.FormatTag() == 2) return com::Succeeded(file.SetFormatADPCM(rate, channels));
            return false;
        case 4:
            type = MP3;
            return com::Succeeded(file.SetFormatMP3(rate, kbps, channels));
        case 8:
            type = OGG;
            return com::Succeeded(file.SetFormatOggVorbis(rate, channels, kbps, 0, 0, -1));
        case 32:
            type = MP2;
            return com::Succeeded(file.SetFormatMP2(rate, kbps, channels));
        default:
            return false;
    }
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

        // First pass: the level of the range.
        double gain = 1.0;
        if (request.normalisePercent > 0) {
            auto source = OpenSource(request.source, rate, channels);
            if (!source) return false;
            int peak = 0;
            double squares = 0;
            int64_t samples = 0;
            const bool read = ReadRange(*source.Get(), channels, first, count, [&](const int16_t* s, size_t n) {
                for (size_t i = 0; i < n; ++i) {
                    peak = std::max(peak, std::abs(int(s[i])));
                    squares += double(s[i]) * s[i];
                }
                samples += int64_t(n);
                return true;
            });
            source->CloseFile();
            if (!read) return false;
            const double target = 32767.0 * std::min(request.normalisePercent, 100) / 100.0;
            if (peak > 0) {
                gain = target / peak;
                if (request.normaliseMode == 1 && samples > 0 && squares > 0) {
                    // RMS to the target, as far as the peak allows without clipping.
                    gain = std::min(target / std::sqrt(squares / double(samples)), 32767.0 / peak);
                }
            }
        }

        // Second pass: the range through the gain into the new file.
        auto source = OpenSource(request.source, rate, channels);
        if (!source) return false;
        auto writer = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
        int32_t type = 0;
        QFile::remove(request.target);
        if (!SetWriteFormat(*writer.Get(), format, type) ||
            !com::Succeeded(writer->CreateFile(request.target.toStdU16String(), type)) ||
            !com::Succeeded(writer->SetFormatArray(rate, channels))) {
            source->CloseFile();
            return false;
        }
        int64_t written = 0;
        const bool copied = ReadRange(*source.Get(), channels, first, count, [&](const int16_t* s, size_t n) {
            com::SafeArray block;
            block.values.resize(n);
            for (size_t i = 0; i < n; ++i)
                block.values[i] = int16_t(std::clamp(std::lround(s[i] * gain), -32768L, 32767L));
            written += int64_t(n) / channels;
            return com::Succeeded(writer->WriteFile(block));
        });
        source->CloseFile();
        const bool closed = com::Succeeded(writer->CloseFile());
        if (!copied || !closed || written == 0) {
            QFile::remove(request.target);
            return false;
        }
        result.format = format;
        result.seconds = double(written) / rate;
        return true;
    } catch (...) {
        QFile::remove(request.target);
        return false;
    }
}
