/*
 * Opens audio files for reading and writes new ones through CAudioFile2, turning library failures
 * into error numbers or false. On the reading side, OpenSource yields a Source holding the open
 * file and its format, and ReadableFile gives a path the library can open, converting to a WAV in
 * scratch space when needed. SampleBlocks then travel through ReadBlock and WriteBlock. On the
 * writing side, Destination::Create encodes into a hidden file, and Commit renames it onto the
 * target or Discard deletes it. SetWriteFormat must succeed on the writer before its file is
 * created.
 */
#include "common/cartdecoder/AudioTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/CAudioFile2LameEnc.h"
#include "platform/multimedia/MediaConverter.h"
#include "common/cartdecoder/MultimediaAPI.h"
#include "platform/registry/ScratchSpace.h"
#include "common/hvGeneral.h"

namespace AudioTransfer {

using namespace HlvAUDIOFILE2Lib;

namespace {

// Goes by the extension alone, in any letter case: "a.MPA" gives 32. Anything not listed, or no
// extension, counts as 2, the code SetWriteFormat writes as WAV.
int TypeCodeOf(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("mp3")) return 4;
    if (extension == QLatin1String("ogg")) return 8;
    if (extension == QLatin1String("wma")) return 16;
    if (extension == QLatin1String("mp2") || extension == QLatin1String("mpa")) return 32;
    return 2;
}

}  // namespace

// A return of 0 does not mean the file is open: a missing or empty file, an unusable rate or
// channel count and a refused array format also give 0, with source.file left null. Callers must
// test both, as ReadFormatFromFile does.
int OpenSource(const QString& path, Source& source, int arrayRate, int arrayChannels) {
    source = Source{};
    if (QFileInfo(path).size() <= 0 || !QFileInfo(path).isFile()) return 0;
    auto file = AudioFilePtr::Adopt(new CAudioFile2());
    file->SetWmaFormatEnabled(com::VariantTrue);
    const HRESULT opened = file->OpenFile(path.toStdU16String(), DEFAULT, READ);
    if (!com::Succeeded(opened)) {
        int32_t number = 0;
        file->LastErrorNum(&number);
        // A failed open for which the library has no number becomes -1, so that it can't be taken
        // for 0.
        return number != 0 ? number : -1;
    }
    int32_t rate = 0, channels = 0, bits = 0, bitrate = 0, tag = 0, ms = 0, frames = 0;
    file->Frequency(&rate);
    file->nChannels(&channels);
    file->BitsPerSample(&bits);
    file->Bitrate(&bitrate);
    file->FormatTag(&tag);
    file->Duration(&ms);
    file->nSamples(&frames);
    if (rate <= 0 || channels <= 0) {
        file->CloseFile();
        return 0;
    }
    // Comes after the queries above, so source.format describes the file and not the array layout
    // asked for. An arrayRate of 0 leaves the library's array format alone.
    if (arrayRate > 0 && !com::Succeeded(file->SetFormatArray(arrayRate, arrayChannels))) {
        file->CloseFile();
        return 0;
    }
    source.format.SetTypeCode(TypeCodeOf(path));
    source.format.SetFormatTag(tag);
    source.format.SetSampleRate(rate);
    source.format.SetChannels(channels);
    source.format.SetBitsPerSample(bits);
    // Brings bits per second down to kbit/s: 128000 becomes 128, while 128 stays as it is.
    source.format.SetBitrate(bitrate > 1000 ? bitrate / 1000 : bitrate);
    source.seconds = ms / 1000.0;
    source.frames = frames;
    source.file = std::move(file);
    return 0;
}

// On failure `format` keeps what the caller had in it.
bool ReadFormatFromFile(const QString& path, ::AudioFormat& format) {
    Source source;
    if (OpenSource(path, source) != 0 || !source.file) return false;
    source.file->CloseFile();
    format = source.format;
    return true;
}

struct ReadableFile::Scratch {
    std::unique_ptr<ScratchSpace::HeldFolder> folder;
};

// path_ is set only on success: to the original path when the library opens the file, otherwise to
// the converted copy. On the early returns it stays as it was initialised.
ReadableFile::ReadableFile(const QString& path, int rate, int channels) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0) return;
    if (!IsPlayerOnlyExtension(path)) {
        Source source;
        if (OpenSource(path, source) == 0 && source.file) {
            source.file->CloseFile();
            path_ = path;
            return;
        }
    }
    auto scratch = std::make_unique<Scratch>();
    scratch->folder = ScratchSpace::NewFolder(QStringLiteral("decode"));
    if (!scratch->folder) return;
    const QString decoded = scratch->folder->filePath(QStringLiteral("decoded.wav"));
    // Only mono and stereo are passed on as a request; another count, say 6, becomes 0, as does a
    // negative rate.
    if (MediaConverter::ConvertToWave(path, decoded, std::max(rate, 0),
                                      channels == 1 || channels == 2 ? channels : 0,
                                      nullptr) != 0)
        return;
    path_ = decoded;
    // Keeps the folder object alive as long as this ReadableFile, since path_ points into that
    // folder.
    scratch_ = std::move(scratch);
}

// Defined here because Scratch is a complete type only in this file.
ReadableFile::~ReadableFile() = default;

// A request for no frames succeeds with an empty block, and a failed read also empties it, so old
// samples are not mistaken for new ones.
bool ReadBlock(CAudioFile2& file, int frames, SampleBlock& block) {
    if (frames <= 0) {
        block.clear();
        return true;
    }
    // The block's storage is lent to the library and comes back with the samples, so that
    // block after block is read into one buffer.
    com::SafeArray array;
    array.values = std::move(block);
    const bool read = com::Succeeded(file.ReadFile(frames, &array));
    block = std::move(array.values);
    if (!read) block.clear();
    return read;
}

bool SeekFrame(CAudioFile2& file, int64_t frame) {
    int32_t position = 0;
    // The library takes a 32-bit position, so a negative frame goes to 0 and a larger one stops at
    // INT32_MAX, about 13.5 hours at 44100 Hz.
    return com::Succeeded(file.SeekFile(int32_t(std::clamp<int64_t>(frame, 0, INT32_MAX)), 3, &position));
}

bool WriteBlock(CAudioFile2& file, const SampleBlock& block) {
    SampleBlock copy = block;
    // `copy` is not const, so this picks the overload below and does not call itself. The price is
    // one copy of the samples per call.
    return WriteBlock(file, copy);
}

// Lends the block's storage to the library without copying and swaps it back even when the write
// fails, so the caller can reuse the buffer.
bool WriteBlock(CAudioFile2& file, SampleBlock& block) {
    if (block.empty()) return true;
    com::SafeArray array;
    array.values.swap(block);
    const bool written = com::Succeeded(file.WriteFile(array));
    block.swap(array.values);
    return written;
}

// Sets up the encoder from the type code and reports in `type` what CreateFile must be given. A
// format without a bitrate gets 128 kbit/s.
bool SetWriteFormat(CAudioFile2& file, const ::AudioFormat& format, int32_t& type) {
    const int rate = format.SampleRate(), channels = format.Channels();
    const int kbps = format.Bitrate() > 0 ? format.Bitrate() : 128;
    switch (format.TypeCode()) {
        case 2: {
            type = WAV;
            if (format.FormatTag() == 2) return com::Succeeded(file.SetFormatADPCM(rate, channels));
            if (format.FormatTag() == 17) {
                // The IMA ADPCM layout comes from a sample file made in the private scratch space.
                const QString sample = hvGeneral::GetTempFile(ScratchSpace::Folder(), QStringLiteral("WAV"));
                if (sample.isEmpty()) return false;
                const bool set = CreateAudioFile(sample, rate, channels, 17) &&
                                 com::Succeeded(file.SetFormatLikeSample(sample.toStdU16String()));
                // The sample only lends its format, so it goes whether or not the library accepted
                // it.
                QFile::remove(sample);
                return set;
            }
            const int bits = format.BitsPerSample() > 0 ? format.BitsPerSample() : 16;
            return com::Succeeded(file.SetFormatPCM(rate, channels, bits));
        }
        case 4: {
            type = MP3;
            auto lame = com::ComPtr<CAudioFile2LameEnc>::Adopt(new CAudioFile2LameEnc());
            lame->SetBitrate(kbps);
            lame->SetChannels(channels);
            lame->SetFrequency(rate);
            return com::Succeeded(file.SetFormatMP3Ex(lame.Get()));
        }
        case 8:
            type = OGG;
            return com::Succeeded(file.SetFormatOggVorbis(rate, channels, kbps, 0, 0, -1));
        case 32:
            type = MP2;
            return com::Succeeded(file.SetFormatMP2(rate, kbps, channels));
        case 16:
            // WMA goes to its own writer, not to this one.
            return false;
        // An unknown code sets no format and still succeeds, leaving the choice to the library's
        // DEFAULT type.
        default:
            type = DEFAULT;
            return true;
    }
}

// Drops an unfinished earlier output first. The file at `path` is not replaced until Commit.
int Destination::Create(const QString& path, const ::AudioFormat& format) {
    Discard();
    // Noted in the scratch space, so that a sweep finds what a killed writer left.
    const int fd = note_.Create(path, true);
    if (fd < 0) return -1;
    ::close(fd);
    // The descriptor is closed above because the library opens the file itself, by this name.
    hidden_ = QFile::decodeName(note_.Path());
    auto writer = AudioFilePtr::Adopt(new CAudioFile2());
    int32_t type = 0;
    // The chain stops at the first step that fails, so the error number read below belongs to that
    // step.
    if (!SetWriteFormat(*writer.Get(), format, type) ||
        !com::Succeeded(writer->SetFormatArray(format.SampleRate(), format.Channels())) ||
        !com::Succeeded(writer->CreateFile(hidden_.toStdU16String(), type)) ||
        !com::Succeeded(writer->SetFormatArray(format.SampleRate(), format.Channels()))) {
        int32_t number = 0;
        writer->LastErrorNum(&number);
        QFile::remove(hidden_);
        hidden_.clear();
        note_.Done();
        return number != 0 ? number : -1;
    }
    writer_ = std::move(writer);
    path_ = path;
    return 0;
}

// Works once per Create: writer_ is empty afterwards, so a second call returns false and leaves
// the out values alone. Either pointer may be null.
bool Destination::Commit(double* seconds, int64_t* frames) {
    if (!writer_) return false;
    int32_t ms = 0, count = 0;
    // Length and frame count are asked for while the writer is still open. They are handed out
    // even if closing or renaming then fails, so only the return value tells whether the file is
    // in place.
    writer_->Duration(&ms);
    writer_->nSamples(&count);
    const bool closed = com::Succeeded(writer_->CloseFile());
    writer_ = AudioFilePtr();
    if (seconds) *seconds = ms / 1000.0;
    if (frames) *frames = count;
    const QByteArray from = QFile::encodeName(hidden_), to = QFile::encodeName(path_);
    // std::rename replaces an existing target, which QFile::rename would refuse to do. If closing
    // failed, the rename is skipped and the old target stays.
    const bool renamed = closed && std::rename(from.constData(), to.constData()) == 0;
    if (!renamed) QFile::remove(hidden_);
    hidden_.clear();
    // Comes after the hidden file was renamed or removed, so that the note stands for as long as
    // there may be something to sweep.
    note_.Done();
    return renamed;
}

// May be called at any time, also twice or after Commit: with writer_ and hidden_ empty there is
// nothing to close or delete.
void Destination::Discard() {
    if (writer_) writer_->CloseFile();
    writer_ = AudioFilePtr();
    if (!hidden_.isEmpty()) QFile::remove(hidden_);
    hidden_.clear();
    note_.Done();
}

}  // namespace AudioTransfer
