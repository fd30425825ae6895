#include "common/cartdecoder/CartAudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audioengine/AudioBackend.h"
#include "common/cartdecoder/CartAudioImporter.h"
#include "audiofile/CAudioFile2.h"
#include "audiofile/FileMMIO.h"

namespace {

using HlvAUDIOFILE2Lib::CAudioFile2;
using HlvAUDIOFILE2Lib::FileMMIO;

// Frames asked of the library at a time, far below its limit on one array.
constexpr int kReadFrames = 16384;

}  // namespace

struct CartAudioDecoder::File {
    std::u16string path;
    com::ComPtr<CAudioFile2> reader;
    FileMMIO* engine = nullptr;  // the reader's
    int64_t position = 0;        // in frames
    // After a read error the rest of the file is not trusted.
    bool failed = false;

    ~File() {
        if (reader) reader->CloseFile();
    }
    // Opens the file afresh, at its start.
    bool Reopen() {
        if (reader) reader->CloseFile();
        auto owned = std::make_unique<FileMMIO>();
        engine = owned.get();
        reader = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2(std::move(owned)));
        position = 0;
        failed = false;
        if (com::Succeeded(
                reader->OpenFile(path, HlvAUDIOFILE2Lib::DEFAULT, HlvAUDIOFILE2Lib::READ)))
            return true;
        reader.Reset();
        engine = nullptr;
        return false;
    }
};

CartAudioDecoder::CartAudioDecoder(PlaySysAudioPtr store) : store_(std::move(store)) {}

CartAudioDecoder::~CartAudioDecoder() = default;

void CartAudioDecoder::Close() {
    file_.reset();
    frames_ = 0;
    rate_ = 0;
    channels_ = 0;
}

bool CartAudioDecoder::Open(const HDItem& item) {
    try {
        Close();
        if (!store_) return false;
        const QString path = store_->AudioPath(item.HDReference(), -1);
        if (path.isEmpty()) return false;
        auto file = std::make_unique<File>();
        file->path = path.toStdU16String();
        if (!file->Reopen()) return false;
        int32_t frames = 0, rate = 0, channels = 0;
        file->reader->nSamples(&frames);
        file->reader->ArrayFrequency(&rate);
        file->reader->ArrayChannels(&channels);
        // Files of more channels are refused rather than guessed at: no layout is known here.
        if (rate <= 0 || channels < 1 || channels > 2 || frames < 0) return false;
        // The library's count allows a converter's margin; without a change of rate or channels
        // the file's own count is exact.
        const auto pcm = file->engine->PcmFormat();
        if (int(pcm.samplesPerSec) == rate && pcm.channels == channels && pcm.blockAlign > 0)
            frames = int32_t(file->engine->PcmTotal() / pcm.blockAlign);
        file_ = std::move(file);
        frames_ = frames;
        rate_ = rate;
        channels_ = channels;
        return true;
    } catch (...) {
        Close();
        return false;
    }
}

double CartAudioDecoder::Length() const { return rate_ > 0 ? double(frames_) / rate_ : 0.0; }

int CartAudioDecoder::Read(float* buffer, int frames) {
    return buffer != nullptr ? Take(buffer, frames) : 0;
}

int CartAudioDecoder::Take(float* buffer, int frames) {
    if (!file_ || file_->failed || frames <= 0) return 0;
    try {
        int done = 0;
        while (done < frames) {
            const int wanted = std::min(frames - done, kReadFrames);
            com::SafeArray block;
            const bool ok = com::Succeeded(file_->reader->ReadFile(wanted, &block));
            // What came before a failure is still good audio.
            const int got = std::min(int(block.values.size() / size_t(channels_)), wanted);
            if (buffer != nullptr) {
                float* out = buffer + size_t(done) * size_t(channels_);
                for (size_t i = 0; i < size_t(got) * size_t(channels_); ++i)
                    out[i] = float(block.values[i]) / 32768.0f;
            }
            done += got;
            file_->position += got;
            if (!ok) file_->failed = true;
            if (!ok || got == 0) break;
        }
        return done;
    } catch (...) {
        file_->failed = true;
        return 0;
    }
}

bool CartAudioDecoder::Seek(double seconds) {
    if (!file_) return false;
    try {
        const double frame = std::round(std::max(seconds, 0.0) * rate_);
        // Also refuses NaN.
        if (!(frame <= double(frames_))) return false;
        const auto target = int64_t(frame);
        int32_t reached = 0;
        if (com::Succeeded(
                file_->reader->SeekFile(int32_t(target), HlvAUDIOFILE2Lib::BEGIN_POS, &reached))) {
            file_->position = reached;
            file_->failed = false;
            if (reached == target) return true;
        } else {
            // Only a refusal is sure to have left the position where it was.
            int32_t error = 0;
            file_->reader->LastErrorNum(&error);
            if (error != HlvAUDIOFILE2Lib::FORMATNOTSUPPORT) file_->failed = true;
        }
        // The library cannot place every file on a frame: the frames up to the target are read
        // instead, from the start when it lies behind.
        if ((target < file_->position || file_->failed) && !file_->Reopen()) {
            Close();
            return false;
        }
        const int64_t skip = target - file_->position;
        for (int64_t left = skip; left > 0;) {
            const int got = Take(nullptr, int(std::min<int64_t>(left, kReadFrames)));
            if (got == 0) return false;
            left -= got;
        }
        return true;
    } catch (...) {
        return false;
    }
}

void InstallCartDecoder(const PlaySysAudioPtr& store) {
    AudioBackend::SetDecoderFactory([store] { return std::make_unique<CartAudioDecoder>(store); });
    if (store) store->SetAudioConverter(ConvertAudioForStore);
}
