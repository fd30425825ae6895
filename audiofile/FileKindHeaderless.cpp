// Headerless files: raw data described by the raw settings, VOX, G.72x and G.723.1 data decoded
// by their kind whatever their record says, and split channel files. Their data goes through
// the engine's codecs as for WAVE files.
#include <algorithm>
#include <cctype>
#include <vector>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileKindIO.h"
#include "audiofile/FormatTexts.h"

namespace HlvAUDIOFILE2Lib {

namespace {

using mmsystem::RiffFile;

// The extension of the file name part, in lower case, with its dot; empty when none.
std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The whole file is data.
class FileKindHeaderless : public FileKindIO {
public:
    using FileKindIO::FileKindIO;

    int16_t Open(const std::string& path) final {
        const int64_t size = ReadableSize(path);
        if (size < 0) return FILEACCESS;
        e.dataStart = 0;
        e.dataBytes = e.Held(uint64_t(size));
        return OpenData(path, size);
    }

protected:
    virtual int16_t OpenData(const std::string& path, int64_t size) = 0;
    int16_t CreateDataFile(const std::string& path) {
        if (!e.file.Open(path, RiffFile::Access::Create)) return FILEACCESS;
        e.dataStart = 0;
        return 0;
    }
};

class RawKind final : public FileKindHeaderless {
public:
    using FileKindHeaderless::FileKindHeaderless;

    int16_t Create(const std::string& path) override {
        int16_t described = e.SetRawFormat();
        if (described == 0) described = e.NormaliseWriteFormat();
        if (described < 0) return described;
        return CreateDataFile(path);
    }
    const char* Prefix() const override { return "RAW: "; }
    bool Finishes() const override { return true; }

protected:
    // Raw settings that describe no sound make the file unreadable as such.
    int16_t OpenData(const std::string&, int64_t) override {
        return e.SetRawFormat() < 0 ? FORMATFILE : 0;
    }
};

// VOX, G.72x and G.723.1 data: 16-bit mono PCM at the kind's rate, coded by the kind's codec.
class TelephonyKind : public FileKindHeaderless {
public:
    using FileKindHeaderless::FileKindHeaderless;

protected:
    virtual int32_t Rate() const = 0;
    int16_t OpenData(const std::string&, int64_t) override {
        e.fileFormat = Sound(Rate());
        return 0;
    }
    int16_t CreateCoded(const std::string& path) {
        const int32_t rate = Rate();
        if (rate <= 0 || !e.MakeCodec(e.kind, false)) return FORMATNOTSUPPORT;
        e.fileFormat = Sound(rate);
        return CreateDataFile(path);
    }

private:
    static mmsystem::WaveFormatRecord Sound(int32_t rate) {
        mmsystem::WaveFormatRecord record;
        record.format = mmsystem::MakePcmFormat(uint32_t(std::max(rate, 0)), 1, 16);
        return record;
    }
};

class VoxKind final : public TelephonyKind {
public:
    using TelephonyKind::TelephonyKind;

    int16_t Create(const std::string& path) override { return CreateCoded(path); }
    bool Finishes() const override { return true; }
    // Its own kind's text, not that of the PCM it decodes to.
    std::optional<std::string> Describe() const override { return VoxText(e.settings.voxRate); }

protected:
    int32_t Rate() const override { return e.settings.voxRate; }
};

// G.726, G.721 and G.723, told apart by the engine's kind.
class G72xKind final : public TelephonyKind {
public:
    using TelephonyKind::TelephonyKind;

    int16_t Create(const std::string& path) override { return CreateCoded(path); }
    bool Finishes() const override { return true; }
    std::optional<std::string> Describe() const override {
        const EngineSettings& s = e.settings;
        const char* name = e.kind == FileKind::G726   ? "G.726"
                           : e.kind == FileKind::G721 ? "G.721"
                                                      : "G.723";
        const int32_t bits = e.kind == FileKind::G726   ? s.g726Bits
                             : e.kind == FileKind::G721 ? 4
                                                        : s.g723Bits;
        return TelephonyText(name, Rate(), bits);
    }

protected:
    int32_t Rate() const override {
        const EngineSettings& s = e.settings;
        return e.kind == FileKind::G726   ? s.g726Rate
               : e.kind == FileKind::G721 ? s.g721Rate
                                          : s.g723Rate;
    }
};

// G.723.1 frames, read only; described by nothing.
class G7231Kind final : public TelephonyKind {
public:
    using TelephonyKind::TelephonyKind;

    std::optional<std::string> Describe() const override { return std::string(); }

protected:
    // The frames decode to 8 kHz.
    int32_t Rate() const override { return 8000; }
};

// Split channel files: 16-bit big-endian samples, one channel each; the file opened gives the
// first channel, its partner (".l" beside ".r") the second. Described as AIFF, as they always
// were.
class SplitKind final : public FileKindHeaderless {
public:
    using FileKindHeaderless::FileKindHeaderless;

    bool MoveData(int64_t target) override;
    const char* Prefix() const override { return "AIFF: "; }
    int64_t Read(uint8_t* buffer, uint32_t bytes, uint32_t capacity) override;
    bool Unread(uint32_t bytes) override;

protected:
    int16_t OpenData(const std::string& path, int64_t size) override;

private:
    // The partner, and the bytes read from both files.
    RiffFile second_;
    std::vector<uint8_t> work_;
};

int16_t SplitKind::OpenData(const std::string& path, int64_t size) {
    const std::string ext = LowerExtension(path);
    uint16_t channels = 1;
    if (ext == ".l" || ext == ".r") {
        // The partner's extension in the case of the given one.
        std::string partner = path;
        char& last = partner.back();
        last = last == 'l' ? 'r' : last == 'r' ? 'l' : last == 'L' ? 'R' : 'L';
        if (second_.Open(partner, RiffFile::Access::Read)) {
            if (second_.Size() != size) return FORMATFILE;
            channels = 2;
            e.dataBytes = e.Held(uint64_t(size) * 2);
        }
    }
    e.fileFormat = {};
    e.fileFormat.format =
        mmsystem::MakePcmFormat(uint32_t(std::max(e.settings.rawRate, 0)), channels, 16);
    return 0;
}

bool SplitKind::MoveData(int64_t target) {
    if (!second_.IsOpen()) return e.MoveFileData(target);
    // Each file holds half of the interleaved bytes.
    const int64_t half = target / 4 * 2;
    if (e.file.Seek(half, RiffFile::Origin::Begin) != half ||
        second_.Seek(half, RiffFile::Origin::Begin) != half)
        return false;
    e.dataPos = uint32_t(half * 2);
    return true;
}

bool SplitKind::Unread(uint32_t bytes) {
    if (!second_.IsOpen()) return e.file.Seek(-int64_t(bytes), RiffFile::Origin::Current) >= 0;
    // Each file gives half of the interleaved bytes.
    const int64_t half = int64_t(bytes / 2);
    return e.file.Seek(-half, RiffFile::Origin::Current) >= 0 &&
           second_.Seek(-half, RiffFile::Origin::Current) >= 0;
}

int64_t SplitKind::Read(uint8_t* buffer, uint32_t bytes, uint32_t) {
    const auto swap = [](uint8_t* to, const uint8_t* from) {
        to[0] = from[1];
        to[1] = from[0];
    };
    RiffFile& file = e.file;
    if (!second_.IsOpen()) {
        const int64_t got = file.Read(buffer, bytes & ~1u);
        for (int64_t i = 0; i + 1 < got; i += 2) std::swap(buffer[i], buffer[i + 1]);
        return got;
    }
    const uint32_t half = bytes / 4 * 2;
    if (work_.size() < size_t(half) * 2) work_.resize(size_t(half) * 2);
    uint8_t* first = work_.data();
    uint8_t* second = first + half;
    const int64_t a = file.Read(first, half);
    const int64_t b = second_.Read(second, half);
    if (a < 0 || b < 0) return -1;
    const int64_t both = std::min(a, b) & ~int64_t(1);
    // What one file gave beyond the other is read again next time.
    if ((a > both && file.Seek(both - a, RiffFile::Origin::Current) < 0) ||
        (b > both && second_.Seek(both - b, RiffFile::Origin::Current) < 0))
        return -1;
    for (int64_t i = 0; i < both; i += 2) {
        swap(buffer + 2 * i, first + i);
        swap(buffer + 2 * i + 2, second + i);
    }
    return both * 2;
}

// clang-format off
[[maybe_unused]] const bool kInstalled =
    InstallKind({.kind = FileKind::Raw, .types = {RAW, 0}, .createType = RAW,
                 .make = NewKind<RawKind>}) &&
    InstallKind({.kind = FileKind::Vox, .types = {VOX, 0}, .createType = VOX,
                 .make = NewKind<VoxKind>}) &&
    InstallKind({.kind = FileKind::G726, .types = {G726, 0}, .createType = G726,
                 .make = NewKind<G72xKind>}) &&
    InstallKind({.kind = FileKind::G721, .types = {G721, 0}, .createType = G721,
                 .make = NewKind<G72xKind>}) &&
    InstallKind({.kind = FileKind::G723, .types = {G723, 0}, .createType = G723,
                 .make = NewKind<G72xKind>}) &&
    InstallKind({.kind = FileKind::G7231, .types = {int16_t(FileKind::G7231), 0},
                 .make = NewKind<G7231Kind>}) &&
    InstallKind({.kind = FileKind::Split, .types = {int16_t(FileKind::Split), 0},
                 .make = NewKind<SplitKind>});
// clang-format on

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
