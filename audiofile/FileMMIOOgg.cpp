// Ogg Vorbis files in the format engine: reading through the Vorbis bridge, and the sizes and
// positions of the stream.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AudioFile2Lib.h"
#include "FileMMIO.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// The headers are looked for in the first kHeaderBytes, then in eight times as much, up to
// kMaxHeaderBytes: a stream's comments (pictures, a cart's information) may be large.
constexpr uint32_t kHeaderBytes = 32768;
constexpr uint32_t kMaxHeaderBytes = 16 * 1024 * 1024;
// The end of the file searched for the last page's position.
constexpr int64_t kTailBytes = 65536;

// The stream's length in samples from the granule positions of its last pages (in the file's
// tail), held against what the pages can hold: a packet is at least two bytes (its lacing
// value and one of data) and completes at most `packetSamples`. A last position that cannot be
// true is estimated from the page before it (its audio pages start at `audioStart`); -1 when
// the tail tells nothing.
int64_t LastGranule(mmsystem::RiffFile& file, uint32_t serial, uint32_t packetSamples,
                    int64_t audioStart) {
    const int64_t size = file.Size();
    const int64_t start = std::max<int64_t>(size - kTailBytes, 0);
    std::vector<uint8_t> tail(size_t(size - start));
    if (tail.size() < 27 || file.Seek(start, mmsystem::RiffFile::Origin::Begin) != start ||
        file.Read(tail.data(), int64_t(tail.size())) != int64_t(tail.size()))
        return -1;
    // No stream holds more samples than its whole file could.
    const uint64_t bound = (uint64_t(size) / 2 + 1) * packetSamples;
    struct Page {
        uint64_t granule;
        int64_t end;        // offset in the file just past the page
        uint32_t segments;  // lacing values: the most packets the page can complete
    };
    Page last{}, before{};
    int found = 0;
    for (size_t i = tail.size() - 27 + 1; i-- > 0 && found < 2;) {
        const uint8_t* p = tail.data() + i;
        if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) continue;
        uint32_t pageSerial = 0;
        uint64_t granule = 0;
        for (int b = 3; b >= 0; --b) pageSerial = pageSerial << 8 | p[14 + b];
        for (int b = 7; b >= 0; --b) granule = granule << 8 | p[6 + b];
        // A page on which no packet ends carries all ones.
        if (pageSerial != serial || granule == UINT64_MAX) continue;
        const uint32_t segments = p[26];
        int64_t body = 0;
        if (i + 27 + segments <= tail.size())
            for (uint32_t k = 0; k < segments; ++k) body += p[27 + k];
        const Page page{granule, start + int64_t(i) + 27 + segments + body, segments};
        (found++ == 0 ? last : before) = page;
    }
    if (found == 0) return -1;
    const auto possible = [&](const Page& page) { return page.granule <= bound; };
    if (found == 1) return possible(last) ? int64_t(last.granule) : -1;
    if (!possible(before)) return -1;
    const uint64_t most = before.granule + uint64_t(last.segments) * packetSamples;
    if (possible(last) && last.granule >= before.granule && last.granule <= most)
        return int64_t(last.granule);
    // The last page's share in proportion to its bytes, no more than its packets can hold.
    const int64_t earlier = std::max<int64_t>(before.end - audioStart, 1);
    const uint64_t share = uint64_t(std::max<int64_t>(last.end - before.end, 0)) * before.granule /
                           uint64_t(earlier);
    return int64_t(std::min(before.granule + share, most));
}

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
    settings.oggRate = ogg->Rate();
    settings.oggChannels = ogg->Channels();
    settings.oggBitrate = ogg->Nominal();
    fileFormat = {};
    fileFormat.format = mmsystem::MakePcmFormat(uint32_t(ogg->Rate()), uint16_t(ogg->Channels()), 16);
    dataStart = length;
    dataBytes = Held(uint64_t(std::max<int64_t>(size - length, 0)));
    const uint64_t frameBytes = uint64_t(ogg->Channels()) * 2;
    // The last page tells the length exactly; the nominal bit rate (which a stream may leave
    // at 0) only estimates it.
    int64_t granule = LastGranule(file, serial, ogg->MaxPacketSamples(), length);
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
        pcmTotal = Held(uint64_t(size) * 8 * uint64_t(ogg->Rate()) / streamBitrate * frameBytes);
    }
    if (settings.oggBitrate <= 0) settings.oggBitrate = int32_t(streamBitrate);
    if (file.Seek(dataStart, mmsystem::RiffFile::Origin::Begin) != dataStart) return FILEACCESS;
    kind = kOgg;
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
    kind = kOgg;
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

// Ogg and Musepack: the data offset in proportion to the length; MPEG by its frames.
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
    if (kind == kMpeg) {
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
    const uint64_t off =
        pcmTotal == 0 ? 0 : std::min<uint64_t>(q * dataBytes / pcmTotal, dataBytes);
    if (kind == kMusepack) {
        // The decoder finds the sample itself.
        if (!musepack || !musepack->Seek(q / pcmFormat.blockAlign)) return FILEACCESS;
        dataPos = uint32_t(off);
    } else {
        const int64_t at =
            file.Seek(int64_t(dataStart) + int64_t(off), mmsystem::RiffFile::Origin::Begin);
        if (at < int64_t(dataStart)) return FILEACCESS;
        dataPos = uint32_t(at - dataStart);
    }
    // The decoders find the next frame or page from there.
    if (kind == kOgg && ogg) ogg->Restart();
    readConverter.Prepare();
    pcmPos = Held(q);
    arrayPos = uint32_t(t);
    return 0;
}

bool FileMMIO::DecoderHolds() const {
    if (kind == kMpeg) return mpegDecoder.Holds();
    if (kind == kOgg) return ogg && ogg->Holds();
    if (kind == kMusepack) return musepack && !musepack->Ended();
    return false;
}

std::string FileMMIO::OggText() const {
    const char* mode = settings.oggChannels == 1 ? "Mono" : settings.oggChannels == 2 ? "Stereo" : "";
    char text[128];
    std::snprintf(text, sizeof text, "%s %d Hz; %s; %d Kbps; ", "Ogg Vorbis ",
                  int(settings.oggRate), mode, int(settings.oggBitrate / 1000));
    return text;
}

}  // namespace HlvAUDIOFILE2Lib
