/*
 * Holds one audio file in memory as interleaved 16-bit samples, edits it there and writes it out
 * again. OpenFile fills samples_, rate_ and channels_, on which ConvertFormat, Normalise and
 * TimeStretch then work; they refuse while open_ is false. Two formats stand beside the audio:
 * opened_ describes the file as read, save_ what SaveFile will write, and the SetFormat methods
 * change only the latter. SaveFile sends the samples in blocks, through the WMA writer for type 16
 * and through CAudioFile2 for the others.
 */
#include "tools/common/AudioEditor2.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "audiofile/AudioFile2Errors.h"
#include "audiofile/AudioFile2Lib.h"
#include "platform/multimedia/AudioProcessor.h"
#include "common/cartdecoder/AudioTransfer.h"
#include "audiofile/CAudioFile2.h"
#include "platform/audioengine/Stretcher.h"

namespace {

using namespace HlvAUDIOFILE2Lib;

// Stretching and saving count this in frames, so a stereo block holds 32768 samples.
constexpr int kBlockFrames = 16384;

// Goes by the suffix alone, in either case; a file with another suffix or none counts as type 2.
int TypeCodeOfExtension(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("mp3")) return 4;
    if (ext == QLatin1String("ogg")) return 8;
    if (ext == QLatin1String("wma")) return 16;
    if (ext == QLatin1String("mp2")) return 32;
    return 2;
}

// `what`, with the library's description of why when it has one.
QString WithReason(const QString& what, CAudioFile2& file) {
    int32_t number = 0;
    file.LastErrorNum(&number);
    // Zero means that the library recorded no error, so the sentence just gets its full stop.
    if (number == 0) return what + QLatin1Char('.');
    return what + QStringLiteral(": ") + QString::fromLatin1(ErrorEntryFor(number).message);
}

}  // namespace

// Returns false so that a caller can record the reason and leave in one statement.
bool AudioEditor2::Fail(const QString& why) {
    error_ = why;
    return false;
}

bool AudioEditor2::OpenFile(const QString& path) {
    try {
        // The earlier audio goes first, so a failed open leaves the editor closed and not with the
        // old audio.
        CloseFile();
        error_.clear();
        auto file = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
        // WMA as well: the editor opens every kind it saves.
        file->SetWmaFormatEnabled(com::VariantTrue);
        if (!com::Succeeded(file->OpenFile(path.toStdU16String(), DEFAULT, READ)))
            return Fail(QStringLiteral("The audio file cannot be opened."));
        int32_t rate = 0, channels = 0, tag = 0, bitrate = 0;
        file->Frequency(&rate);
        file->nChannels(&channels);
        file->FormatTag(&tag);
        file->Bitrate(&bitrate);
        if (rate <= 0 || channels < 1 || channels > 2 ||
            !com::Succeeded(file->SetFormatArray(rate, channels))) {
            file->CloseFile();
            return Fail(QStringLiteral("The audio format is not supported."));
        }
        // Collected locally: the members change only after the whole file has been read.
        std::vector<int16_t> samples;
        for (;;) {
            com::SafeArray block;
            if (!com::Succeeded(file->ReadFile(kBlockFrames, &block))) {
                file->CloseFile();
                return Fail(QStringLiteral("The audio file cannot be read."));
            }
            // An empty block marks the end of the audio.
            if (block.values.empty()) break;
            samples.insert(samples.end(), block.values.begin(), block.values.end());
        }
        file->CloseFile();
        // Cuts an incomplete last frame, as the rest of the class takes the size for a multiple of
        // the channel count. Seven stereo samples become six.
        samples.resize(samples.size() - samples.size() % size_t(channels));
        samples_ = std::move(samples);
        rate_ = rate;
        channels_ = channels;
        opened_ = ::AudioFormat();
        opened_.SetTypeCode(TypeCodeOfExtension(path));
        opened_.SetFormatTag(opened_.TypeCode() == 2 ? tag : 0);
        opened_.SetSampleRate(rate);
        opened_.SetChannels(channels);
        opened_.SetBitsPerSample(16);
        // The library tells bit/s, the format holds kbit/s.
        opened_.SetBitrate(opened_.TypeCode() == 2 ? 0 : std::max(0, (bitrate + 500) / 1000));
        // Without a SetFormat call, saving uses the format of the opened file.
        save_ = opened_;
        open_ = true;
        return true;
    } catch (...) {
        samples_.clear();
        open_ = false;
        return Fail(QStringLiteral("The audio file cannot be read."));
    }
}

// Also gives the memory back, and a channel count of 0 makes Length() answer 0. The return value
// tells whether audio was open; the last error and both formats stay.
bool AudioEditor2::CloseFile() {
    samples_.clear();
    samples_.shrink_to_fit();
    const bool was = open_;
    open_ = false;
    rate_ = channels_ = 0;
    return was;
}

// Only the samples and channels_ change. A save format chosen earlier keeps its own channel count
// until a SetFormat method is called again.
bool AudioEditor2::ConvertFormat(int sampleRate, int channels) {
    if (!open_) return Fail(QStringLiteral("No audio is open."));
    if (sampleRate != rate_) return Fail(QStringLiteral("The sample rate cannot be changed."));
    if (channels < 1 || channels > 2) return Fail(QStringLiteral("Only mono and stereo."));
    if (channels == channels_) return true;
    if (!AudioProcessor::ConvertChannels(samples_, channels_, channels))
        return Fail(QStringLiteral("Only mono and stereo."));
    channels_ = channels;
    return true;
}

bool AudioEditor2::Normalise(float percent, int /*flags*/) {
    if (!open_) return Fail(QStringLiteral("No audio is open."));
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(percent >= 1.0f && percent <= 100.0f)) return Fail(QStringLiteral("Percentage out of range."));
    const float peak = AudioScanBufferForMaxLevel(samples_.data(), samples_.size() * sizeof(int16_t),
                                                  channels_, nullptr, nullptr);
    // Silence has no peak to scale by, and this return also avoids a division by zero. For a peak
    // of 45 and a target of 90 the gain passed on is 200.
    if (peak <= 0) return true;
    AudioProcessor::ApplyGain(samples_, 100.0 * percent / peak);
    return true;
}

bool AudioEditor2::TimeStretch(float speedPercent) {
    if (!open_) return Fail(QStringLiteral("No audio is open."));
    if (!(speedPercent >= 50.0f && speedPercent <= 200.0f))
        return Fail(QStringLiteral("Stretch out of range."));
    try {
        const int64_t frames = Length();
        // Output time over input time.
        const double ratio = 100.0 / speedPercent;
        // The same rate and channel count go in and come out, so only the duration changes.
        Stretcher stretcher;
        stretcher.Configure(rate_, channels_, ratio, rate_, channels_);
        std::vector<float> in(size_t(kBlockFrames) * channels_), out(size_t(kBlockFrames) * channels_);
        std::vector<int16_t> result;
        // One block more than the expected size leaves room for the padding of the flush without a
        // new allocation in the usual case.
        result.reserve(size_t(double(samples_.size()) * ratio) + size_t(kBlockFrames) * channels_);
        // Fetches output until none is ready. It runs after every Put and once more after Flush,
        // which releases the tail the stretcher still holds.
        const auto drain = [&] {
            for (;;) {
                const int got = stretcher.Receive(out.data(), kBlockFrames);
                if (got <= 0) break;
                // Full scale of 1.0 would become 32768, one more than 16 bits can hold, so it is
                // clamped to 32767.
                for (int i = 0; i < got * channels_; ++i)
                    result.push_back(int16_t(std::clamp(std::lround(out[size_t(i)] * 32768.0f), -32768L, 32767L)));
            }
        };
        for (int64_t at = 0; at < frames; at += kBlockFrames) {
            // The last block may be shorter: 40000 frames go in as 16384, 16384 and 7232.
            const int n = int(std::min<int64_t>(kBlockFrames, frames - at));
            for (int i = 0; i < n * channels_; ++i)
                in[size_t(i)] = samples_[size_t(at * channels_ + i)] / 32768.0f;
            stretcher.Put(in.data(), n);
            drain();
        }
        stretcher.Flush();
        drain();
        // The stretcher's flush pads with silence: the length is the exact ratio of the input.
        const size_t wanted = size_t(std::llround(double(frames) * ratio)) * size_t(channels_);
        // Cuts surplus frames or fills missing ones with silence. At speed 105, 48000 frames
        // become exactly 45714.
        result.resize(wanted, 0);
        // The old audio is replaced only here, so an exception before this point leaves it as it
        // was.
        samples_ = std::move(result);
        return true;
    } catch (...) {
        return Fail(QStringLiteral("The audio cannot be stretched."));
    }
}

// 22050 frames at 44100 Hz give 500 ms; with no audio open the answer is 0 instead of a division
// by zero.
double AudioEditor2::PositionToTime(int64_t frames) const {
    return rate_ > 0 ? double(frames) * 1000.0 / rate_ : 0.0;
}

// Starts from an empty format so that nothing of an earlier choice remains. The setters for the
// other kinds call this first and then overwrite type, tag and bit rate; the reverse order would
// lose their values.
void AudioEditor2::SetFormatPCM(int rate, int channels, int bits) {
    save_ = ::AudioFormat();
    save_.SetTypeCode(2);
    save_.SetFormatTag(1);
    save_.SetSampleRate(rate);
    save_.SetChannels(channels);
    save_.SetBitsPerSample(bits);
    save_.SetBitrate(0);
}

// Mind the order of the parameters: the bit rate comes first and the frequency last, unlike in the
// neighbouring setters.
void AudioEditor2::SetFormatMP3Ex(int bitrate, int channels, int frequency) {
    SetFormatPCM(frequency, channels, 16);
    save_.SetTypeCode(4);
    save_.SetFormatTag(85);
    save_.SetBitrate(bitrate);
}

void AudioEditor2::SetFormatOggVorbis(int rate, int channels, int kbps) {
    SetFormatPCM(rate, channels, 16);
    save_.SetTypeCode(8);
    save_.SetFormatTag(0);
    save_.SetBitrate(kbps);
}

void AudioEditor2::SetFormatMP2(int rate, int kbps, int channels) {
    SetFormatPCM(rate, channels, 16);
    save_.SetTypeCode(32);
    save_.SetFormatTag(80);
    save_.SetBitrate(kbps);
}

bool AudioEditor2::WriteBlocks(const std::function<com::HRESULT(com::SafeArray&)>& write) const {
    bool ok = true;
    // A whole number of frames, so a block never splits the channels of one frame.
    const size_t step = size_t(kBlockFrames) * size_t(channels_);
    // Stops at the first refused block. Audio without samples writes nothing and counts as
    // success.
    for (size_t at = 0; ok && at < samples_.size(); at += step) {
        com::SafeArray block;
        const size_t n = std::min(step, samples_.size() - at);
        block.values.assign(samples_.begin() + ptrdiff_t(at), samples_.begin() + ptrdiff_t(at + n));
        ok = com::Succeeded(write(block));
    }
    return ok;
}

void AudioEditor2::SetFormatWMA(int rate, int channels, int kbps) {
    SetFormatPCM(rate, channels, 16);
    save_.SetTypeCode(16);
    save_.SetFormatTag(0);
    save_.SetBitrate(kbps);
}

bool AudioEditor2::SaveWma(const QString& path) {
    // A format without a bit rate is written at 128 kbit/s.
    const int kbps = save_.Bitrate() > 0 ? save_.Bitrate() : 128;
    // The writer gets both sides: rate and channels of the save format, then those of the samples
    // it will be handed.
    com::ComPtr<HlvAUDIOFILE2Lib::IWmaFile> wma = HlvAUDIOFILE2Lib::CreateWmaWriter(
        path.toStdU16String(), save_.SampleRate(), save_.Channels(), kbps,
        save_.WmaProfileText().toStdString(), rate_, channels_);
    if (!wma) return false;
    const bool ok = WriteBlocks([&](com::SafeArray& block) { return wma->WriteSamples(block); });
    // CloseFile stands on the left of && so that the file is closed even after a refused block.
    return com::Succeeded(wma->CloseFile()) && ok;
}

bool AudioEditor2::SetFormatLikeSample(const QString& sampleFile) {
    ::AudioFormat sample;
    if (!AudioTransfer::ReadFormatFromFile(sampleFile, sample) || sample.TypeCode() != 2)
        return Fail(QStringLiteral("The sample file cannot be read."));
    SetFormatPCM(sample.SampleRate(), sample.Channels(), 16);
    // Has to follow SetFormatPCM, which sets the tag to 1. A sample that cannot be used leaves the
    // save format as it was.
    save_.SetFormatTag(sample.FormatTag());
    return true;
}

void AudioEditor2::SetFormatOwn() {
    save_ = opened_;
    // ConvertFormat may have changed the count since opening: a stereo file turned to mono is
    // saved as mono.
    save_.SetChannels(channels_);
}

bool AudioEditor2::SaveFile(const QString& path, bool /*flag*/, int /*fileType*/) {
    if (!open_) return Fail(QStringLiteral("No audio is open."));
    // Asked before anything is created, because afterwards a new file could not be told from one
    // that was already there. The failure paths remove the file only when it is new.
    const bool existed = QFileInfo::exists(path);
    try {
        auto writer = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
        const int kind = save_.TypeCode();
        if (kind == 16) {
            if (SaveWma(path)) return true;
            if (!existed) QFile::remove(path);
            return Fail(QStringLiteral("The audio file cannot be written."));
        }
        int32_t type = WAV;
        // The copy engine's writer settings, so that the editor writes every kind it writes.
        const bool formatSet = (kind == 2 || kind == 4 || kind == 8 || kind == 32) &&
                               AudioTransfer::SetWriteFormat(*writer.Get(), save_, type);
        // Comes before CreateFile, so a refused format leaves nothing on disk to remove.
        if (!formatSet) return Fail(QStringLiteral("Format is not supported."));
        if (!com::Succeeded(writer->CreateFile(path.toStdU16String(), type)) ||
            !com::Succeeded(writer->SetFormatArray(rate_, channels_))) {
            const QString why = WithReason(QStringLiteral("The audio file cannot be written"), *writer.Get());
            if (!existed) QFile::remove(path);
            return Fail(why);
        }
        bool ok = WriteBlocks([&](com::SafeArray& block) { return writer->WriteFile(block); });
        // The reason is fetched before closing, so it tells how the writing went. CloseFile then
        // runs whether or not a block was refused, and its own failure makes the save fail too.
        const QString why = WithReason(QStringLiteral("The audio file cannot be written"), *writer.Get());
        ok = com::Succeeded(writer->CloseFile()) && ok;
        if (!ok) {
            if (!existed) QFile::remove(path);
            return Fail(why);
        }
        return true;
    } catch (...) {
        if (!existed) QFile::remove(path);
        return Fail(QStringLiteral("The audio file cannot be written."));
    }
}
