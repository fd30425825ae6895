#pragma once
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/audioengine/AudioFormat.h"
#include "platform/multimedia/AudioProcessor.h"
#include "audiofile/CAudioFile2.h"
#include "platform/registry/ScratchSpace.h"

// The one way the cart tools and the cart store's importer read, write and convert audio
// through the audio file library: open a source, read blocks of 16-bit interleaved samples,
// make a writer for an AudioFormat, write blocks, and write a destination under a hidden name
// that becomes the final name only once the file is whole.
namespace AudioTransfer {

using AudioFilePtr = com::ComPtr<HlvAUDIOFILE2Lib::CAudioFile2>;

struct Source {
    AudioFilePtr file;      // null when the file is empty or its format cannot be read
    ::AudioFormat format;   // the file's own format (type by the extension)
    double seconds = 0;     // the library's duration
    int64_t frames = 0;     // the library's sample frames
};

// Opens `path` for reading; the arrays come in the file's own rate and channels unless
// `arrayRate` and `arrayChannels` are given. 0, with `source.file` null for an empty file or
// one whose format cannot be read; otherwise the library's error number when it refuses.
int OpenSource(const QString& path, Source& source, int arrayRate = 0, int arrayChannels = 0);
// The format of an audio file as the library reads it; false when it cannot.
bool ReadFormatFromFile(const QString& path, ::AudioFormat& format);

// The file the audio library reads for an audio file of any kind FFmpeg knows, found the way
// the copy engine finds it: the file itself when the library reads it, else (a kind only a
// media player reads, IsPlayerOnlyExtension, or one the library refuses: FLAC, AAC/M4A, Opus,
// AIFF, WMA, ...) a 16-bit WAVE file that MediaConverter decodes it into, at `rate` Hz and
// `channels` channels (0: the file's own), in a scratch folder of its own that goes with this
// object.
class ReadableFile {
public:
    explicit ReadableFile(const QString& path, int rate = 0, int channels = 0);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // False for a missing or empty file and for one neither the library nor FFmpeg reads.
    bool IsReadable() const { return !path_.isEmpty(); }
    // What to open: the file itself or its decoded copy; empty when unreadable.
    const QString& Path() const { return path_; }
    bool Decoded() const { return bool(scratch_); }

private:
    struct Scratch;
    QString path_;
    std::unique_ptr<Scratch> scratch_;
};

// Up to `frames` frames from the present position (fewer at the end, none after it), in the
// block's own storage; false, the block empty, on a read error.
bool ReadBlock(HlvAUDIOFILE2Lib::CAudioFile2& file, int frames, SampleBlock& block);
bool SeekFrame(HlvAUDIOFILE2Lib::CAudioFile2& file, int64_t frame);
// A block the caller may not lend is copied; one it may is lent to the library and comes back
// as it was, with no copy.
bool WriteBlock(HlvAUDIOFILE2Lib::CAudioFile2& file, const SampleBlock& block);
bool WriteBlock(HlvAUDIOFILE2Lib::CAudioFile2& file, SampleBlock& block);

// Gives `file` the write format of `format` and the file type CreateFile takes: WAV PCM (any
// tag other than those below, at the format's bits per sample, 16 when none), Microsoft
// ADPCM (tag 2), IMA ADPCM (tag 17, through a sample file in the scratch space), MP3, Ogg
// Vorbis, MP2; WMA (16) is refused (its writer is another component); other type codes keep the library's default format and go by the extension
// (type 0). A kind the library refuses is refused here (false), never replaced by another.
bool SetWriteFormat(HlvAUDIOFILE2Lib::CAudioFile2& file, const ::AudioFormat& format, int32_t& type);

// A file written under a hidden name beside `path` (".<name>.XXXXXX<.ext>", created
// exclusively and noted for the scratch space's sweep) and renamed to `path` by Commit, so that a kill leaves the old file or
// nothing, never a part that looks whole.
class Destination {
public:
    Destination() = default;
    ~Destination() { Discard(); }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    // 0, or the library's error number (or -1 when the hidden file cannot be made).
    int Create(const QString& path, const ::AudioFormat& format);
    HlvAUDIOFILE2Lib::CAudioFile2* Writer() const { return writer_.Get(); }
    bool IsOpen() const { return bool(writer_); }
    const QString& Path() const { return path_; }
    // Closes the writer (its duration and frames read first) and renames the file into place.
    bool Commit(double* seconds = nullptr, int64_t* frames = nullptr);
    // Closes the writer and removes the hidden file.
    void Discard();

private:
    AudioFilePtr writer_;
    QString path_, hidden_;
    ScratchSpace::NotedCopy note_;
};

}  // namespace AudioTransfer
