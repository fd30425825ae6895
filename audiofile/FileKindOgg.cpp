// Ogg Vorbis files: read and written through the Vorbis bridge, the stream's length counted from
// its pages, positioned by their granule positions.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileKindStream.h"
#include "audiofile/OggVorbis.h"

namespace HlvAUDIOFILE2Lib {

namespace {

using mmsystem::RiffFile;

// The headers are looked for in the first kHeaderBytes, then in eight times as much, up to
// kMaxHeaderBytes: a stream's comments (pictures, a cart's information) may be large.
constexpr uint32_t kHeaderBytes = 32768;
constexpr uint32_t kMaxHeaderBytes = 16 * 1024 * 1024;
// The end of the file whose pages count the stream's length.
constexpr int64_t kTailBytes = 65536;
// A seek reads this much to find a page, and ends its halving within kOggSeekSpan bytes.
constexpr size_t kOggProbeBytes = 32768;
constexpr int64_t kOggSeekSpan = 8192;

class FileKindOgg final : public FileKindStream {
public:
    using FileKindStream::FileKindStream;

    int16_t Open(const std::string& path) override;
    bool OwnsFile() const override { return true; }
    int32_t Decode(const uint8_t* source, uint32_t bytes, uint8_t* destination, uint32_t capacity,
                   uint32_t& produced) override {
        produced = 0;
        if (!ogg_) return -1;
        return int32_t(bytes < 4096
                           ? ogg_->DecodeBytes(source, bytes, destination, capacity, produced)
                           : ogg_->DecodeChunks(source, bytes, destination, capacity, produced));
    }
    bool Holds() const override { return ogg_ && ogg_->Holds(); }
    std::optional<std::string> Describe() const override;

    int16_t Create(const std::string& path) override;
    bool EncodesStream() const override { return true; }
    bool EncodeStream(const uint8_t* pcm, uint32_t bytes, bool last, int32_t& result) override {
        result = EncodeAndWrite(pcm, bytes, last);
        return true;
    }
    uint32_t StreamChunk() const override { return 4096; }
    bool Finishes() const override { return ogg_ && ogg_->Writing(); }

protected:
    int16_t SeekTo(int64_t arrayTarget, uint64_t pcmTarget) override;

private:
    int32_t EncodeAndWrite(const uint8_t* pcm, uint32_t bytes, bool last);
    int64_t PageBefore(uint64_t frame);

    std::unique_ptr<COggVorbis> ogg_;
    uint32_t serial_ = 0;
};

int16_t FileKindOgg::Open(const std::string& path) {
    RiffFile& file = e.file;
    if (!file.Open(path, RiffFile::Access::Read)) return FILEACCESS;
    const int64_t size = file.Size();
    std::vector<uint8_t> head;
    uint32_t length = 0;
    for (uint32_t cap = kHeaderBytes;; cap *= 8) {
        head.resize(size_t(std::clamp<int64_t>(size, 0, cap)));
        if (head.size() < 28 || file.Seek(0, RiffFile::Origin::Begin) != 0 ||
            file.Read(head.data(), int64_t(head.size())) != int64_t(head.size()))
            return FORMATFILE;
        ogg_ = std::make_unique<COggVorbis>();
        length = uint32_t(head.size());
        if (ogg_->ReadHeaders(head.data(), length) == 1) break;
        // A file without Vorbis headers is refused: nothing could decode it.
        if (int64_t(head.size()) >= size || cap >= kMaxHeaderBytes) return FORMATFILE;
    }
    uint32_t serial = 0;
    for (int b = 3; b >= 0; --b) serial = serial << 8 | head[14 + b];
    serial_ = serial;
    EngineSettings& settings = e.settings;
    settings.oggRate = ogg_->Rate();
    settings.oggChannels = ogg_->Channels();
    settings.oggBitrate = ogg_->Nominal();
    e.fileFormat = {};
    e.fileFormat.format =
        mmsystem::MakePcmFormat(uint32_t(ogg_->Rate()), uint16_t(ogg_->Channels()), 16);
    e.dataStart = length;
    e.dataBytes = e.Held(uint64_t(std::max<int64_t>(size - length, 0)));
    const uint64_t frameBytes = uint64_t(ogg_->Channels()) * 2;
    // The length is what decoding delivers: counted from the last pages, anchored at the
    // first granule position among them, or, when none can anchor it (a short file, a damaged
    // tail), over the whole stream. The count follows the decoder's rules, so a last granule
    // position that is wrong neither adds nor loses frames. No stream holds more samples than
    // its whole file could. The nominal bit rate (which a stream may leave at 0) only
    // estimates a length where nothing was counted.
    const uint64_t bound = (uint64_t(size) / 2 + 1) * ogg_->MaxPacketSamples();
    const auto from = [&](int64_t offset) {
        const bool placed = file.Seek(offset, RiffFile::Origin::Begin) == offset;
        return [&file, placed](uint8_t* to, size_t n) -> size_t {
            const int64_t got = placed ? file.Read(to, int64_t(n)) : 0;
            return size_t(std::max<int64_t>(got, 0));
        };
    };
    int64_t granule = -1;
    if (size - int64_t(length) > kTailBytes)
        granule = ogg_->DeliveredFrames(from(size - kTailBytes), serial, false, bound);
    // A stream is taken as empty only when the whole of it was counted.
    if (granule <= 0) granule = ogg_->DeliveredFrames(from(length), serial, true, bound);
    // Nor fewer samples than a stream with a lowest bit rate could hold in its bytes.
    if (granule > 0 && ogg_->Lowest() > 0 &&
        uint64_t(granule) >
            uint64_t(size) * 8 * 2 * uint64_t(ogg_->Rate()) / uint64_t(ogg_->Lowest()))
        granule = -1;
    if (granule > 0) {
        e.pcmTotal = e.Held(uint64_t(granule) * frameBytes);
        bitrate = uint32_t(std::clamp<uint64_t>(
            uint64_t(size) * 8 * uint64_t(ogg_->Rate()) / uint64_t(granule), 8000, 2000000));
    } else {
        bitrate = uint32_t(std::clamp<int32_t>(ogg_->Nominal(), 8000, 2000000));
        // Counted as none, a stream decodes to nothing.
        e.pcmTotal =
            granule == 0
                ? 0
                : e.Held(uint64_t(size) * 8 * uint64_t(ogg_->Rate()) / bitrate * frameBytes);
    }
    if (settings.oggBitrate <= 0) settings.oggBitrate = int32_t(bitrate);
    if (file.Seek(e.dataStart, RiffFile::Origin::Begin) != e.dataStart) return FILEACCESS;
    return 0;
}

int16_t FileKindOgg::Create(const std::string& path) {
    EngineSettings& o = e.settings;
    if (o.oggMinBitrate < 0) o.oggMinBitrate = o.oggBitrate;
    if (o.oggMaxBitrate < 0) o.oggMaxBitrate = o.oggBitrate;
    ogg_ = std::make_unique<COggVorbis>();
    std::vector<uint8_t> headers;
    if (ogg_->InitWriter(o.oggRate, o.oggChannels, o.oggBitrate, o.oggMinBitrate, o.oggMaxBitrate,
                         o.oggQuality, headers) < 0)
        return FORMATFILE;
    e.fileFormat = {};
    e.fileFormat.format = mmsystem::MakePcmFormat(uint32_t(o.oggRate), uint16_t(o.oggChannels), 16);
    if (!e.file.Open(path, RiffFile::Access::Create)) return FILEACCESS;
    if (e.file.Write(headers.data(), int64_t(headers.size())) != int64_t(headers.size()))
        return FILEACCESS;
    return 0;
}

// Whole pieces of 4096 bytes only, or everything for the stream's end.
int32_t FileKindOgg::EncodeAndWrite(const uint8_t* pcm, uint32_t bytes, bool last) {
    if (!ogg_) return FORMATFILE;
    const uint32_t frameBytes = std::max<uint32_t>(e.pcmFormat.blockAlign, 1);
    const uint32_t taken = last ? bytes - bytes % frameBytes : bytes / 4096 * 4096;
    std::vector<uint8_t> pages;
    std::vector<int16_t> frames(taken / 2);
    std::memcpy(frames.data(), pcm, frames.size() * 2);
    ogg_->EncodeFrames(frames.data(), taken / frameBytes, pages);
    if (last) ogg_->FinishStream(pages);
    if (!e.WriteData(pages.data(), uint32_t(pages.size()))) return FILEACCESS;
    e.pcmPos += taken;
    return int32_t(taken);
}

// The frame asked for, at the file's rate: decoding starts at a page before it and drops what
// comes first.
int16_t FileKindOgg::SeekTo(int64_t arrayTarget, uint64_t) {
    if (!ogg_) return FILEACCESS;
    const uint16_t arrayAlign = e.arrayFormat.blockAlign;
    const uint16_t pcmAlign = e.pcmFormat.blockAlign;
    const uint32_t arrayRate = e.arrayFormat.samplesPerSec;
    const uint64_t frame = std::min<uint64_t>(
        (uint64_t(arrayTarget / arrayAlign) * e.pcmFormat.samplesPerSec + arrayRate / 2) /
            std::max<uint32_t>(arrayRate, 1),
        e.pcmTotal / pcmAlign);
    const int64_t page = PageBefore(frame);
    if (e.file.Seek(page, RiffFile::Origin::Begin) != page) return FILEACCESS;
    e.dataPos = uint32_t(page - e.dataStart);
    ogg_->Restart(int64_t(frame), page == int64_t(e.dataStart));
    Restarted(frame * pcmAlign);
    return 0;
}

// The offset of a page from which decoding places its samples at or before `frame`: found by
// halving, each step reading the granule position of the first page of this stream after its
// middle.
int64_t FileKindOgg::PageBefore(uint64_t frame) {
    int64_t lo = e.dataStart;
    int64_t hi = int64_t(e.dataStart) + e.dataBytes;
    std::vector<uint8_t> piece(kOggProbeBytes);
    while (hi - lo > kOggSeekSpan) {
        const int64_t mid = lo + (hi - lo) / 2;
        int64_t got = 0;
        if (e.file.Seek(mid, RiffFile::Origin::Begin) == mid)
            got = std::max<int64_t>(e.file.Read(piece.data(), int64_t(piece.size())), 0);
        int64_t pageAt = -1;
        uint64_t granule = 0;
        for (int64_t i = 0; i + 27 <= got && pageAt < 0; ++i) {
            const uint8_t* p = piece.data() + i;
            if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) continue;
            uint32_t pageSerial = 0;
            for (int b = 3; b >= 0; --b) pageSerial = pageSerial << 8 | p[14 + b];
            uint64_t position = 0;
            for (int b = 7; b >= 0; --b) position = position << 8 | p[6 + b];
            // A page on which no packet ends carries all ones.
            if (pageSerial != serial_ || position == UINT64_MAX) continue;
            pageAt = mid + i;
            granule = position;
        }
        if (pageAt >= 0 && pageAt < hi && granule <= frame) {
            lo = pageAt;
        } else {
            hi = mid;
        }
    }
    return lo;
}

std::optional<std::string> FileKindOgg::Describe() const {
    const EngineSettings& s = e.settings;
    const char* mode = s.oggChannels == 1 ? "Mono" : s.oggChannels == 2 ? "Stereo" : "";
    char text[128];
    std::snprintf(text, sizeof text, "%s %d Hz; %s; %d Kbps; ", "Ogg Vorbis ", int(s.oggRate), mode,
                  int(s.oggBitrate / 1000));
    return text;
}

[[maybe_unused]] const bool kInstalled = InstallKind(
    {.kind = FileKind::Ogg, .types = {OGG, 0}, .createType = OGG, .make = NewKind<FileKindOgg>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
