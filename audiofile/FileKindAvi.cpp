// The sound track of AVI files, read by sample through the AVI reader; never written.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileKindIO.h"
#include "platform/mmsystem/AviAudioStream.h"

namespace HlvAUDIOFILE2Lib {

namespace {

class FileKindAvi final : public FileKindIO {
public:
    using FileKindIO::FileKindIO;

    int16_t Open(const std::string& path) override;
    bool OwnsFile() const override { return true; }
    // The stream is read by sample: a move only sets the place of the next read.
    bool MoveData(int64_t target) override {
        e.dataPos = uint32_t(target);
        return true;
    }
    const char* Prefix() const override { return "AVI: "; }
    // The stream is addressed by sample; an empty answer is the end of its data.
    int64_t Read(uint8_t* buffer, uint32_t bytes, uint32_t capacity) override {
        if (!avi_) return -1;
        const uint16_t align = e.fileFormat.format.blockAlign;
        int64_t got = 0;
        int64_t samples = 0;
        if (!avi_->Read(e.dataPos / align, bytes / align, buffer, capacity, got, samples))
            return -1;
        return got;
    }
    bool Unread(uint32_t) override { return true; }

private:
    std::unique_ptr<mmsystem::AviAudioStream> avi_;
};

int16_t FileKindAvi::Open(const std::string& path) {
    {
        mmsystem::RiffFile probe;
        if (!probe.Open(path, mmsystem::RiffFile::Access::Read)) return FILEACCESS;
    }
    avi_ = std::make_unique<mmsystem::AviAudioStream>();
    if (!avi_->Open(path)) return FORMATFILE;
    const std::vector<uint8_t>& stored = avi_->Format();
    // A stream format beyond the record and its largest extension describes no audio the
    // engine reads.
    if (stored.size() < 16 || stored.size() > sizeof(mmsystem::WaveFormatRecord)) return FORMATFILE;
    e.fileFormat = {};
    std::memcpy(&e.fileFormat, stored.data(), stored.size());
    mmsystem::WaveFormatEx& f = e.fileFormat.format;
    const uint32_t extension = stored.size() > 18 ? uint32_t(stored.size() - 18) : 0;
    if (f.formatTag == mmsystem::FormatTag::Pcm || stored.size() < 18) f.extraSize = 0;
    f.extraSize = uint16_t(std::min<uint32_t>(f.extraSize, extension));
    if (f.channels == 0 || f.samplesPerSec == 0 || f.blockAlign == 0) return FORMATFILE;
    const uint64_t bytes = uint64_t(f.blockAlign) * avi_->Info().length;
    e.dataBytes =
        e.Held(std::min<uint64_t>(bytes, uint64_t(std::max<int64_t>(avi_->DataBytes(), 0))));
    return 0;
}

[[maybe_unused]] const bool kInstalled =
    InstallKind({.kind = FileKind::Avi, .types = {AVI, 0}, .make = NewKind<FileKindAvi>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
