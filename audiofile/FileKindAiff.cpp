// AIFF, AIFF-C and AU files: the container is CAiffFile's; their data goes through the engine's
// codecs as for WAVE files, IMA ADPCM in Apple's packets.
#include <algorithm>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/CAiffFile.h"
#include "audiofile/FileKindIO.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// Serves both AIFF and AU: `e.kind` picks the prefix and the container to create, while reading,
// writing and seeking are passed to the one CAiffFile.
class FileKindAiff final : public FileKindIO {
public:
    using FileKindIO::FileKindIO;

    int16_t Open(const std::string& path) override;
    int16_t Create(const std::string& path) override;
    bool OwnsFile() const override { return true; }
    bool ApplePackets() const override { return true; }
    bool MoveData(int64_t target) override {
        // The position is recorded only when the seek lands exactly on the target. A target above
        // INT32_MAX is altered by the cast and so fails the comparison.
        if (aiff_.Seek(int32_t(target)) != target) return false;
        e.dataPos = uint32_t(target);
        return true;
    }
    const char* Prefix() const override { return e.kind == FileKind::Au ? "AU: " : "AIFF: "; }
    int64_t Read(uint8_t* buffer, uint32_t bytes, uint32_t) override {
        return aiff_.Read(buffer, int32_t(std::min<uint32_t>(bytes, INT32_MAX)));
    }
    bool Unread(uint32_t bytes) override {
        // Steps back from the container's own position; a step that would pass the start is
        // refused without seeking.
        const int32_t back = aiff_.position - int32_t(bytes);
        return back >= 0 && aiff_.Seek(back) == back;
    }
    bool Write(const uint8_t* data, uint32_t bytes) override {
        // A short write counts as failure. So does a request above INT32_MAX bytes, because the
        // clamped count cannot equal it.
        return aiff_.Write(data, int32_t(std::min<uint32_t>(bytes, INT32_MAX))) == int64_t(bytes);
    }
    bool Finishes() const override { return true; }
    int16_t Complete(bool) override {
        aiff_.Close();
        return 0;
    }

private:
    CAiffFile aiff_;
};

int16_t FileKindAiff::Open(const std::string& path) {
    // Tested first so that a file that cannot be reached is told apart from one whose contents the
    // container does not accept.
    if (ReadableSize(path) < 0) return FILEACCESS;
    if (!aiff_.Open(path, 1)) return FORMATFILE;
    e.fileFormat = aiff_.format;
    e.dataStart = aiff_.dataStart;
    e.dataBytes = uint32_t(aiff_.dataBytes);
    return 0;
}

int16_t FileKindAiff::Create(const std::string& path) {
    // The steps depend on each other: normalising runs only when this returns exactly 0, and a
    // negative result from either one ends the create before a file is made.
    int16_t described = e.SetRawFormat();
    // AIFF-C holds IMA ADPCM as Apple's packets.
    if (described == 0) described = e.NormaliseWriteFormat(true);
    if (described < 0) return described;
    // The container needs the normalised format before Create, and its data start is read only
    // once Create has succeeded.
    aiff_.format = e.fileFormat;
    if (!aiff_.Create(path, e.kind == FileKind::Au ? CAiffFile::kAu : CAiffFile::kAiff))
        return FILEACCESS;
    e.dataStart = aiff_.dataStart;
    return 0;
}

// clang-format off
[[maybe_unused]] const bool kInstalled =
    InstallKind({.kind = FileKind::Aiff, .types = {int16_t(FileKind::Aiff), 0},
                 .createType = int16_t(FileKind::Aiff), .make = NewKind<FileKindAiff>}) &&
    InstallKind({.kind = FileKind::Au, .types = {int16_t(FileKind::Au), 0},
                 .createType = int16_t(FileKind::Au), .make = NewKind<FileKindAiff>});
// clang-format on

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
