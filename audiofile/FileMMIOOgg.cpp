// Ogg Vorbis files in the format engine: reading through the Vorbis bridge, and the sizes and
// positions of the stream.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileMMIO.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// The headers are looked for in the first kHeaderBytes, then in eight times as much, up to
// kMaxHeaderBytes: a stream's comments (pictures, a cart's information) may be large.
constexpr uint32_t kHeaderBytes = 32768;
constexpr uint32_t kMaxHeaderBytes = 16 * 1024 * 1024;
// The end of the file whose pages count the stream's length.
constexpr int64_t kTailBytes = 65536;
// A seek reads this much to find a page, and ends its halving within kOggSeekSpan bytes.
constexpr size_t kOggProbeBytes = 32768;
constexpr int64_t kOggSeekSpan = 8192;

}  // namespace

int16_t FileMMIO::OpenOgg(const std::string& filePath) {
    if (!file.Open(filePath, mmsystem::RiffFile::Access::Read)) return FILEACCESS;
    const int64_t size = file.Size();
    std::vector<uint8_t> head;
    uint32_t length = 0;
    for (uint32_t cap = kHeaderBytes;; cap *= 8) {
        head.resize(size_t(std::clamp<int64_t>(size, 0, cap)));
        if (head.size() < 28 || file.Seek(0, mmsystem::RiffFile::Origin::Begin) != 0 ||
            file.Read(head.data(), int64_t(head.size())) != int64_t(head.size()))
            return FORMATFILE;
        ogg = std::make_unique<COggVorbis>();
        length = uint32_t(head.size());
        if (ogg->ReadHeaders(head.data(), length) == 1) break;
        // A file without Vorbis headers is refused: nothing could decode it.
        if (int64_t(head.size()) >= size || cap >= kMaxHeaderBytes) return FORMATFILE;
    }
    uint32_t serial = 0;
    for (int b = 3; b >= 0; --b) serial = serial << 8 | head[14 + b];
    oggSerial = serial;
    settings.oggRate = ogg->Rate();
    settings.oggChannels = ogg->Channels();
    settings.oggBitrate = ogg->Nominal();
    fileFormat = {};
    fileFormat.format = mmsystem::MakePcmFormat(uint32_t(ogg->Rate()), uint16_t(ogg->Channels()), 16);
    dataStart = length;
    dataBytes = Held(uint64_t(std::max<int64_t>(size - length, 0)));
    const uint64_t frameBytes = uint64_t(ogg->Channels()) * 2;
    // The length is what decoding delivers: counted from the last pages, anchored at the
    // first granule position among them, or, when none can anchor it (a short file, a damaged
    // tail), over the whole stream. The count follows the decoder's rules, so a last granule
    // position that is wrong neither adds nor loses frames. No stream holds more samples than
    // its whole file could. The nominal bit rate (which a stream may leave at 0) only
    // estimates a length where nothing was counted.
    const uint64_t bound = (uint64_t(size) / 2 + 1) * ogg->MaxPacketSamples();
    const auto from = [&](int64_t offset) {
        const bool placed = file.Seek(offset, mmsystem::RiffFile::Origin::Begin) == offset;
        return [this, placed](uint8_t* to, size_t n) -> size_t {
            const int64_t got = placed ? file.Read(to, int64_t(n)) : 0;
            return size_t(std::max<int64_t>(got, 0));
        };
    };
    int64_t granule = -1;
    if (size - int64_t(length) > kTailBytes)
        granule = ogg->DeliveredFrames(from(size - kTailBytes), serial, false, bound);
    // A stream is taken as empty only when the whole of it was counted.
    if (granule <= 0) granule = ogg->DeliveredFrames(from(length), serial, true, bound);
    // Nor fewer samples than a stream with a lowest bit rate could hold in its bytes.
    if (granule > 0 && ogg->Lowest() > 0 &&
        uint64_t(granule) > uint64_t(size) * 8 * 2 * uint64_t(ogg->Rate()) / uint64_t(ogg->Lowest()))
        granule = -1;
    if (granule > 0) {
        pcmTotal = Held(uint64_t(granule) * frameBytes);
        streamBitrate = uint32_t(std::clamp<uint64_t>(
            uint64_t(size) * 8 * uint64_t(ogg->Rate()) / uint64_t(granule), 8000, 2000000));
    } else {
        streamBitrate = uint32_t(std::clamp<int32_t>(ogg->Nominal(), 8000, 2000000));
        // Counted as none, a stream decodes to nothing.
        pcmTotal = granule == 0 ? 0
                                : Held(uint64_t(size) * 8 * uint64_t(ogg->Rate()) / streamBitrate *
                                       frameBytes);
    }
    if (settings.oggBitrate <= 0) settings.oggBitrate = int32_t(streamBitrate);
    if (file.Seek(dataStart, mmsystem::RiffFile::Origin::Begin) != dataStart) return FILEACCESS;
    kind = FileKind::Ogg;
    return 0;
}

int16_t FileMMIO::CreateOgg(const std::string& filePath) {
    EngineSettings& o = settings;
    if (o.oggMinBitrate < 0) o.oggMinBitrate = o.oggBitrate;
    if (o.oggMaxBitrate < 0) o.oggMaxBitrate = o.oggBitrate;
    ogg = std::make_unique<COggVorbis>();
    std::vector<uint8_t> headers;
    if (ogg->InitWriter(o.oggRate, o.oggChannels, o.oggBitrate, o.oggMinBitrate, o.oggMaxBitrate,
                        o.oggQuality, headers) < 0)
        return FORMATFILE;
    fileFormat = {};
    fileFormat.format = mmsystem::MakePcmFormat(uint32_t(o.oggRate), uint16_t(o.oggChannels), 16);
    if (!file.Open(filePath, mmsystem::RiffFile::Access::Create)) return FILEACCESS;
    if (file.Write(headers.data(), int64_t(headers.size())) != int64_t(headers.size()))
        return FILEACCESS;
    kind = FileKind::Ogg;
    return 0;
}

// Whole pieces of 4096 bytes only, or everything for the stream's end.
int32_t FileMMIO::EncodeOggAndWrite(const uint8_t* pcm, uint32_t bytes, bool last) {
    if (!ogg) return FORMATFILE;
    const uint32_t frameBytes = std::max<uint32_t>(pcmFormat.blockAlign, 1);
    const uint32_t taken = last ? bytes - bytes % frameBytes : bytes / 4096 * 4096;
    std::vector<uint8_t> pages;
    std::vector<int16_t> frames(taken / 2);
    std::memcpy(frames.data(), pcm, frames.size() * 2);
    ogg->EncodeFrames(frames.data(), taken / frameBytes, pages);
    if (last) ogg->FinishStream(pages);
    if (!WriteData(pages.data(), uint32_t(pages.size()))) return FILEACCESS;
    pcmPos += taken;
    return int32_t(taken);
}

bool FileMMIO::OggStream(const uint8_t* pcm, uint32_t bytes, bool last, int32_t& result) {
    result = EncodeOggAndWrite(pcm, bytes, last);
    return true;
}

bool FileMMIO::OggFinishes() const { return ogg && ogg->Writing(); }

int32_t FileMMIO::DecodeOgg(const uint8_t* source, uint32_t bytes, uint8_t* destination,
                            uint32_t capacity, uint32_t& produced) {
    produced = 0;
    if (!ogg) return -1;
    return int32_t(bytes < 4096 ? ogg->DecodeBytes(source, bytes, destination, capacity, produced)
                                : ogg->DecodeChunks(source, bytes, destination, capacity, produced));
}

// Data bytes for `pcmBytes` of file PCM at the stream's bit rate: half of it, in whole
// 256-sample steps, so that a read rarely decodes more than asked.
uint32_t FileMMIO::StreamReadBytes(uint32_t pcmBytes) const {
    const uint64_t perSecond = std::max<uint64_t>(uint64_t(pcmFormat.avgBytesPerSec), 1);
    const uint64_t h = uint64_t(pcmBytes) * streamBitrate / (perSecond * 16);
    const uint64_t step = uint64_t(pcmFormat.channels) * 256;
    return Held((h / step + 1) * step);
}

uint32_t FileMMIO::StreamDecodedLength(uint32_t bytes) const {
    return Held(uint64_t(bytes) * 8 * pcmFormat.avgBytesPerSec / std::max(streamBitrate, 1u) +
                4096);
}

int32_t FileMMIO::StreamRequestSize(uint32_t bytes, bool toEnd) const {
    constexpr uint32_t kMaxRequest = INT32_MAX - kReadSlack;
    if (toEnd) {
        const uint32_t rest = dataPos < dataBytes ? dataBytes - dataPos : 0;
        return int32_t(
            std::min<uint32_t>(readConverter.OutputSize(StreamDecodedLength(rest)), kMaxRequest));
    }
    const uint64_t p = std::max<uint64_t>(2ull * readConverter.InputSize(bytes),
                                          4ull * pcmFormat.avgBytesPerSec);
    return int32_t(std::min(std::max(readConverter.OutputSize(Held(p)), bytes), kMaxRequest));
}

// MPEG by its frames, Ogg by its pages' granule positions, Musepack by the data offset in
// proportion to the length; MPEG and Ogg land on the sample asked.
int16_t FileMMIO::SeekStream(int32_t position, int16_t origin) {
    int64_t t;
    if (origin == 1) {
        t = int64_t(arrayPos) + position;
    } else if (origin == 2) {
        t = int64_t(arrayTotal) - position;
    } else {
        t = position;
    }
    t = std::clamp<int64_t>(t, 0, arrayTotal);
    t -= t % arrayFormat.blockAlign;
    uint64_t q = readConverter.InputSize(Held(uint64_t(t)));
    q -= q % pcmFormat.blockAlign;
    if (kind == FileKind::Mpeg) {
        // Exactly at the sample asked: the decoder starts at a frame before it and drops what
        // comes first.
        q = std::min<uint64_t>(q, pcmTotal);
        uint32_t off = 0;
        if (!mpegDecoder.OpenAt(q / pcmFormat.blockAlign, off)) return FILEACCESS;
        const int64_t at =
            file.Seek(int64_t(dataStart) + int64_t(off), mmsystem::RiffFile::Origin::Begin);
        if (at < int64_t(dataStart)) return FILEACCESS;
        dataPos = uint32_t(at - dataStart);
        readConverter.Prepare();
        pcmPos = Held(q);
        arrayPos = readConverter.DestinationLength(pcmPos);
        return 0;
    }
    if (kind == FileKind::Ogg) {
        if (!ogg) return FILEACCESS;
        // The frame asked for, at the file's rate: decoding starts at a page before it and
        // drops what comes first.
        // Copied first: std::max must not bind a reference to a member of a packed record.
        const uint32_t arrayRate = arrayFormat.samplesPerSec;
        const uint64_t frame = std::min<uint64_t>(
            (uint64_t(t / arrayFormat.blockAlign) * pcmFormat.samplesPerSec + arrayRate / 2) /
                std::max<uint32_t>(arrayRate, 1),
            pcmTotal / pcmFormat.blockAlign);
        const int64_t page = OggPageBefore(frame);
        if (file.Seek(page, mmsystem::RiffFile::Origin::Begin) != page) return FILEACCESS;
        dataPos = uint32_t(page - dataStart);
        ogg->Restart(int64_t(frame), page == int64_t(dataStart));
        readConverter.Prepare();
        pcmPos = Held(frame * pcmFormat.blockAlign);
        arrayPos = readConverter.DestinationLength(pcmPos);
        return 0;
    }
    const uint64_t off =
        pcmTotal == 0 ? 0 : std::min<uint64_t>(q * dataBytes / pcmTotal, dataBytes);
    if (kind == FileKind::Musepack) {
        // The decoder finds the sample itself.
        if (!musepack || !musepack->Seek(q / pcmFormat.blockAlign)) return FILEACCESS;
        dataPos = uint32_t(off);
    } else {
        const int64_t at =
            file.Seek(int64_t(dataStart) + int64_t(off), mmsystem::RiffFile::Origin::Begin);
        if (at < int64_t(dataStart)) return FILEACCESS;
        dataPos = uint32_t(at - dataStart);
    }
    // The decoder finds the next frame from there.
    readConverter.Prepare();
    pcmPos = Held(q);
    arrayPos = uint32_t(t);
    return 0;
}

// The offset of a page from which decoding places its samples at or before `frame`: found by
// halving, each step reading the granule position of the first page of this stream after its
// middle.
int64_t FileMMIO::OggPageBefore(uint64_t frame) {
    int64_t lo = dataStart;
    int64_t hi = int64_t(dataStart) + dataBytes;
    std::vector<uint8_t> piece(kOggProbeBytes);
    while (hi - lo > kOggSeekSpan) {
        const int64_t mid = lo + (hi - lo) / 2;
        int64_t got = 0;
        if (file.Seek(mid, mmsystem::RiffFile::Origin::Begin) == mid)
            got = std::max<int64_t>(file.Read(piece.data(), int64_t(piece.size())), 0);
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
            if (pageSerial != oggSerial || position == UINT64_MAX) continue;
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

bool FileMMIO::DecoderHolds() const {
    const KindRow& row = *RowOf(kind);
    return row.holds != nullptr && (this->*row.holds)();
}

std::string FileMMIO::OggText() const {
    const char* mode = settings.oggChannels == 1 ? "Mono" : settings.oggChannels == 2 ? "Stereo" : "";
    char text[128];
    std::snprintf(text, sizeof text, "%s %d Hz; %s; %d Kbps; ", "Ogg Vorbis ",
                  int(settings.oggRate), mode, int(settings.oggBitrate / 1000));
    return text;
}

}  // namespace HlvAUDIOFILE2Lib
