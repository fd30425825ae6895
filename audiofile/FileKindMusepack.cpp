// Musepack files: the decoder reads the file itself; the engine counts the stream bytes it took.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileKindStream.h"
#include "audiofile/MusepackDecoder.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// Two positions run side by side here: the decoder keeps its own place in the file, while
// e.dataPos is a nominal count of stream bytes. SeekTo has to move both together.
class FileKindMusepack final : public FileKindStream {
public:
    using FileKindStream::FileKindStream;

    int16_t Open(const std::string& path) override;
    bool OwnsFile() const override { return true; }
    // A read passes on the count only: `source` holds nothing.
    int64_t Read(uint8_t*, uint32_t bytes, uint32_t) override {
        // Capped at what is left, so the count falls to 0 once e.dataPos reaches e.dataBytes.
        return std::min<int64_t>(bytes, int64_t(e.dataBytes) - e.dataPos);
    }
    bool Unread(uint32_t) override { return true; }
    int32_t Decode(const uint8_t*, uint32_t bytes, uint8_t* destination, uint32_t capacity,
                   uint32_t& produced) override {
        produced = 0;
        if (!musepack_) return -1;
        return int32_t(musepack_->Decode(bytes, destination, capacity, produced));
    }
    // The end is the decoder's own, not the point where the counted bytes run out.
    bool Holds() const override { return musepack_ && !musepack_->Ended(); }
    std::optional<std::string> Describe() const override;

protected:
    // The decoder finds the sample itself; the data position follows in proportion.
    int16_t SeekTo(int64_t arrayTarget, uint64_t pcmTarget) override {
        // With 1,000,000 data bytes and 10,000,000 bytes of PCM, a target of 2,500,000 gives
        // 250,000. A total of 0 would divide by zero, so it gives 0.
        const uint64_t off =
            e.pcmTotal == 0 ? 0
                            : std::min<uint64_t>(pcmTarget * e.dataBytes / e.pcmTotal, e.dataBytes);
        // The decoder seeks by frame, hence the division. This goes first so that a failed seek
        // leaves the engine's positions as they were.
        if (!musepack_ || !musepack_->Seek(pcmTarget / e.pcmFormat.blockAlign)) return FILEACCESS;
        e.dataPos = uint32_t(off);
        e.readConverter.Prepare();
        e.pcmPos = e.Held(pcmTarget);
        // Taken from the request, not worked out from e.pcmPos as Restarted does.
        e.arrayPos = uint32_t(arrayTarget);
        return 0;
    }

private:
    std::unique_ptr<CMusepackDecoder> musepack_;
};

int16_t FileKindMusepack::Open(const std::string& path) {
    {
        // Opening the file beforehand tells one that cannot be opened (FILEACCESS) from one the
        // decoder rejects (FORMATFILE).
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        if (probe == nullptr) return FILEACCESS;
        std::fclose(probe);
    }
    musepack_ = std::make_unique<CMusepackDecoder>();
    if (!musepack_->Open(path)) return FORMATFILE;
    const uint16_t channels = uint16_t(musepack_->Channels());
    LameParams& mpeg = e.settings.mpeg;
    mpeg.frequency = int32_t(musepack_->Rate());
    mpeg.channels = int16_t(channels);
    mpeg.bitrate = mpeg.vbrBitrate =
        int16_t(std::min<uint32_t>(musepack_->AverageBitrate() / 1000, INT16_MAX));
    mpeg.mpegVersion = int32_t(musepack_->StreamVersion());
    e.fileFormat = {};
    e.fileFormat.format = mmsystem::MakePcmFormat(musepack_->Rate(), channels, 16);
    mmsystem::RiffFile probe;
    if (!probe.Open(path, mmsystem::RiffFile::Access::Read)) return FILEACCESS;
    e.dataStart = 0;
    e.dataBytes = e.Held(uint64_t(std::max<int64_t>(probe.Size(), 0)));
    e.pcmTotal = e.Held(musepack_->Frames() * channels * 2);
    // A stream that does not tell its length is reckoned at 128 kbit/s.
    if (e.pcmTotal == 0) {
        mpeg.bitrate = 128;
        // 128 kbit/s is 16,000 bytes a second: 160,000 bytes at 44,100 Hz stereo give 1,764,000
        // bytes of PCM, which is ten seconds.
        e.pcmTotal = e.Held(uint64_t(e.dataBytes) * musepack_->Rate() / 4000 * channels * 2 / 4);
    }
    // The inherited size estimates use this mean rate, not mpeg.bitrate: 1,000,000 bytes holding
    // 2,205,000 frames at 44,100 Hz give 160,000 bit/s. The lower clamp keeps it from being 0.
    bitrate = std::clamp<uint32_t>(
        musepack_->Frames() > 0
            ? uint32_t(uint64_t(e.dataBytes) * 8 * musepack_->Rate() / musepack_->Frames())
            : 128000,
        8000, 2000000);
    return 0;
}

std::optional<std::string> FileKindMusepack::Describe() const {
    const LameParams& p = e.settings.mpeg;
    std::string text = "MPEG Plus SV-" + std::to_string(p.mpegVersion == 247 ? 8 : p.mpegVersion) +
                       "  " + (musepack_ ? musepack_->ProfileName() : std::string()) + "  ";
    std::string rate = std::to_string(p.frequency);
    if (rate.size() > 3) rate.insert(rate.size() - 3, ",");
    text += rate + " kHz; " + (p.channels == 1 ? "Mono" : "Stereo") + "; " +
            std::to_string(p.bitrate) + " Kbps; VBR";
    return text;
}

[[maybe_unused]] const bool kInstalled =
    InstallKind({.kind = FileKind::Musepack, .types = {MPC, 0}, .make = NewKind<FileKindMusepack>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
