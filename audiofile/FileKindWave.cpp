// RIFF WAVE files: the header read and written, and the sizes completed at close. Their data
// goes through the engine's codecs or the compression manager.
#include <algorithm>
#include <cstring>
#include <limits>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileKindIO.h"

namespace HlvAUDIOFILE2Lib {

using mmsystem::FourCC;
using mmsystem::RiffChunk;
using mmsystem::RiffFile;
using mmsystem::WaveFormatEx;
using mmsystem::WaveFormatRecord;
namespace Tag = mmsystem::FormatTag;

namespace {

constexpr uint32_t kWaveForm = FourCC("WAVE");
constexpr uint32_t kFmtId = FourCC("fmt ");
constexpr uint32_t kFactId = FourCC("fact");
constexpr uint32_t kDataId = FourCC("data");
// An extension longer than this in a file's "fmt " chunk is taken as none.
constexpr uint16_t kMaxReadExtension = 160;

// Finds the RIFF WAVE header at the start of the file. A size of 0 or 0xFFFFFFFF (written
// while streaming) or one beyond the file's end stands for the rest of the file.
bool DescendWaveForm(RiffFile& file, RiffChunk& riff, bool* streamed = nullptr) {
    uint8_t header[12];
    const int64_t size = file.Size();
    if (size < 12 || file.Seek(0, RiffFile::Origin::Begin) != 0 || file.Read(header, 12) != 12)
        return false;
    const auto word = [&](int at) {
        return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 |
               uint32_t(header[at + 2]) << 16 | uint32_t(header[at + 3]) << 24;
    };
    if (word(0) != mmsystem::kRiffId || word(8) != kWaveForm) return false;
    riff = {};
    riff.id = mmsystem::kRiffId;
    riff.formType = kWaveForm;
    riff.dataOffset = 8;
    riff.size = word(4);
    if (streamed != nullptr) *streamed = riff.size == 0 || riff.size == 0xFFFFFFFFu;
    if (riff.size < 4 || riff.size == 0xFFFFFFFFu || int64_t(riff.size) > size - 8)
        riff.size = uint32_t(std::min<int64_t>(size - 8, 0xFFFFFFFFll));
    return true;
}

// The sub-format of an extensible record when it is plain PCM or float; 0 otherwise.
uint16_t ExtensibleSubFormat(const WaveFormatRecord& record) {
    static constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (record.format.formatTag != Tag::Extensible || record.format.extraSize < 22) return 0;
    // Valid bits (2), channel mask (4), then the sub-format's identifier.
    const uint8_t* guid = record.extension + 6;
    const auto sub = uint16_t(guid[0] | guid[1] << 8);
    if (std::memcmp(guid + 2, kGuidTail, sizeof kGuidTail) != 0) return 0;
    return sub == Tag::Pcm || sub == Tag::IeeeFloat ? sub : 0;
}

// Records of PCM, float and the codecs' plain tags carry no extension.
bool IsPlainRecord(uint16_t tag) {
    if (tag == Tag::Pcm || tag == Tag::IeeeFloat) return true;
    const CodecTag* coded = CodecTagOf(tag);
    return coded != nullptr && coded->plainRecord;
}

class FileKindWave final : public FileKindIO {
public:
    using FileKindIO::FileKindIO;

    int16_t Open(const std::string& path) override;
    std::optional<FileKind> ReadBy() const override { return readBy_; }
    int16_t Create(const std::string& path) override;
    int16_t FindData() override;
    bool Finishes() const override { return true; }
    int16_t Complete(bool created) override {
        if (!e.file.IsOpen()) return 0;
        return created ? CompleteCreated() : CompleteInPlace();
    }

private:
    int16_t CompleteCreated();
    int16_t CompleteInPlace();

    std::optional<FileKind> readBy_;
    RiffChunk riffChunk_;
    RiffChunk dataChunk_;
    int64_t factOffset_ = 0;
    int64_t dataEndAtOpen_ = 0;  // read and write: where the data ended before any write
};

int16_t FileKindWave::Open(const std::string& path) {
    RiffFile header;
    if (!header.Open(path, RiffFile::Access::Read)) return FILEACCESS;
    RiffChunk riff;
    if (!DescendWaveForm(header, riff)) return FORMATFILE;
    uint32_t dataSize = 0;
    WaveFormatRecord found;
    for (;;) {
        RiffChunk chunk;
        if (!header.Descend(chunk, &riff, RiffFile::Find::Any) || chunk.End() > riff.End()) break;
        if (chunk.id == kFmtId) {
            // Only what the chunk holds: a 16-byte PCM record has no extra-size field.
            found = {};
            const uint32_t recordBytes = std::min<uint32_t>(chunk.size, sizeof(WaveFormatEx));
            if (header.Read(&found.format, recordBytes) != recordBytes) return FORMATFILE;
            WaveFormatEx& f = found.format;
            if (IsPlainRecord(f.formatTag) || f.extraSize > kMaxReadExtension)
                f.extraSize = 0;
            if (f.extraSize != 0) {
                f.extraSize = uint16_t(std::min<uint32_t>(f.extraSize, chunk.size - recordBytes));
                if (header.Read(found.extension, f.extraSize) != f.extraSize) return FORMATFILE;
            }
            // PCM or float in the extensible record is read as the plain record of that depth.
            if (const uint16_t sub = ExtensibleSubFormat(found)) {
                f.formatTag = sub;
                f.extraSize = 0;
                std::memset(found.extension, 0, sizeof found.extension);
            }
        } else if (chunk.id == kDataId) {
            dataSize = chunk.size;
        }
        if (!header.Ascend(chunk)) break;
    }
    if (!header.Close()) return FILEACCESS;
    e.fileFormat = found;
    WaveFormatEx& f = e.fileFormat.format;
    if (f.formatTag == 0) return FORMATFILE;
    // The values every size is derived from, and divided by, must describe frames.
    if (f.channels == 0 || f.samplesPerSec == 0 ||
        (f.formatTag == Tag::Pcm && f.bitsPerSample == 0))
        return FORMATFILE;
    if (f.formatTag == Tag::Pcm) {
        const uint32_t align = uint32_t(f.channels) * f.bitsPerSample / 8;
        const uint64_t average = uint64_t(align) * f.samplesPerSec;
        if (align == 0 || align > 0xFFFF || average > std::numeric_limits<uint32_t>::max())
            return FORMATFILE;
        f.blockAlign = uint16_t(align);
        f.avgBytesPerSec = uint32_t(average);
    }
    e.dataBytes = dataSize;
    // MPEG audio in a WAVE file is read by the MPEG reader, which finds its frames.
    if ((f.formatTag == Tag::MpegLayer3 && e.settings.mp3EncoderType == 2) ||
        f.formatTag == Tag::Mpeg)
        readBy_ = FileKind::Mpeg;
    return 0;
}

int16_t FileKindWave::FindData() {
    RiffFile& file = e.file;
    if (file.Seek(0, RiffFile::Origin::Begin) < 0) return FILEACCESS;
    bool streamed = false;
    if (!DescendWaveForm(file, riffChunk_, &streamed)) return FORMATFILE;
    dataChunk_ = {};
    dataChunk_.id = kDataId;
    if (!file.Descend(dataChunk_, &riffChunk_, RiffFile::Find::Chunk)) return FORMATFILE;
    if (dataChunk_.dataOffset > std::numeric_limits<uint32_t>::max()) return FORMATFILE;
    e.dataStart = uint32_t(dataChunk_.dataOffset);
    // A damaged size cannot promise more data than the file holds.
    const int64_t held = std::max<int64_t>(file.Size() - dataChunk_.dataOffset, 0);
    // A streaming writer leaves 0 or 0xFFFFFFFF: the data runs to the end of the file.
    const bool toEnd = dataChunk_.size == 0xFFFFFFFFu || (streamed && dataChunk_.size == 0);
    e.dataBytes = uint32_t(std::min<int64_t>(toEnd ? held : int64_t(dataChunk_.size), held));
    dataEndAtOpen_ = dataChunk_.dataOffset + e.dataBytes;
    return 0;
}

int16_t FileKindWave::Create(const std::string& path) {
    const int16_t normalised = e.NormaliseWriteFormat();
    if (normalised < 0) return normalised;
    RiffFile& file = e.file;
    if (!file.Open(path, RiffFile::Access::Create)) return FILEACCESS;
    const WaveFormatEx& f = e.fileFormat.format;
    const uint32_t extension = f.extraSize != 0 && f.formatTag != Tag::Pcm ? f.extraSize : 0;
    riffChunk_ = {};
    riffChunk_.formType = kWaveForm;
    RiffChunk fmt;
    fmt.id = kFmtId;
    fmt.size = sizeof(WaveFormatEx) + extension;
    RiffChunk fact;
    fact.id = kFactId;
    fact.size = 4;
    const uint32_t noFrames = 0;
    if (!file.CreateChunk(riffChunk_, RiffFile::Find::Riff) ||
        !file.CreateChunk(fmt, RiffFile::Find::Chunk) ||
        file.Write(&e.fileFormat.format, sizeof(WaveFormatEx)) != sizeof(WaveFormatEx) ||
        file.Write(e.fileFormat.extension, extension) != extension || !file.Ascend(fmt) ||
        !file.CreateChunk(fact, RiffFile::Find::Chunk))
        return FORMATFILE;
    factOffset_ = file.Position();
    dataChunk_ = {};
    dataChunk_.id = kDataId;
    if (file.Write(&noFrames, 4) != 4 || !file.Ascend(fact) ||
        !file.CreateChunk(dataChunk_, RiffFile::Find::Chunk))
        return FORMATFILE;
    e.dataStart = uint32_t(file.Position());
    return 0;
}

int16_t FileKindWave::CompleteCreated() {
    RiffFile& file = e.file;
    if (file.Seek(0, RiffFile::Origin::End) < 0) return FILEACCESS;
    if (!file.Ascend(dataChunk_) || !file.Ascend(riffChunk_)) return FORMATFILE;
    const uint16_t align = e.pcmFormat.blockAlign;
    const uint32_t frames = align != 0 ? e.pcmPos / align : 0;
    if (file.Seek(factOffset_, RiffFile::Origin::Begin) < 0 || file.Write(&frames, 4) != 4)
        return FILEACCESS;
    return 0;
}

// Data written in place past the old end of the data makes the "data" and "RIFF" chunks
// longer; data written inside them leaves their sizes.
int16_t FileKindWave::CompleteInPlace() {
    RiffFile& file = e.file;
    const int64_t end = int64_t(e.dataStart) + e.dataBytes;
    if (end <= dataEndAtOpen_) return 0;
    if (end - e.dataStart > std::numeric_limits<uint32_t>::max()) return FORMATFILE;
    dataChunk_.size = uint32_t(end - e.dataStart);
    const uint8_t pad = 0;
    int64_t fileEnd = file.Size();
    if ((dataChunk_.size & 1) && end >= fileEnd) {
        if (file.Seek(end, RiffFile::Origin::Begin) < 0 || file.Write(&pad, 1) != 1)
            return FILEACCESS;
        fileEnd = file.Size();
    }
    const uint32_t riffSize = uint32_t(std::min<int64_t>(
        std::max<int64_t>(riffChunk_.size, fileEnd - 8), std::numeric_limits<uint32_t>::max()));
    if (file.Seek(e.dataStart - 4, RiffFile::Origin::Begin) < 0 ||
        file.Write(&dataChunk_.size, 4) != 4 || file.Seek(4, RiffFile::Origin::Begin) < 0 ||
        file.Write(&riffSize, 4) != 4)
        return FILEACCESS;
    return 0;
}

[[maybe_unused]] const bool kInstalled = InstallKind(
    {.kind = FileKind::Wave, .types = {WAV, 0}, .createType = WAV, .make = NewKind<FileKindWave>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
