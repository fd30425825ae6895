#include "audiofile/MpegAudio.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace HlvAUDIOFILE2Lib {

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index].
constexpr uint16_t kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

constexpr uint32_t kRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Junk searched for the stream's first frame after any ID3v2 tags; frames that must follow
// a first frame for it to count; frames whose bit rates and channels describe the stream.
constexpr int64_t kSearchLimit = 16 * 1024 * 1024;
constexpr int kChain = 3;
constexpr int kMaxFrames = 200;
constexpr size_t kWindowBytes = 1 << 20;
// mpg123's decoder delay, which its gapless mode adds to the encoder's.
constexpr uint64_t kDecoderDelay = 529;

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Layer III at the lower rates codes 576 samples a frame; every other frame 1152.
uint32_t FrameLengthFactor(uint32_t version, uint32_t layer) {
    return layer == 3 && version > 1 ? 72000 : 144000;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool CMpegInfo::CFrameHeader::IsValid() const {
    return (header >> 21) == 0x7FF && ((header >> 19) & 3) != 1 && ((header >> 17) & 3) != 0 &&
           ((header >> 12) & 15) != 0 && ((header >> 12) & 15) != 15 &&
           ((header >> 10) & 3) != 3 && (header & 3) != 2;
}

uint16_t CMpegInfo::CFrameHeader::Bitrate() const {
    const uint32_t index = (header >> 12) & 15;
    const uint32_t layerBits = (header >> 17) & 3;
    if (layerBits == 0) return 0;
    return kBitrates[((header >> 19) & 1) ? 0 : 1][3 - layerBits][index];
}

uint16_t CMpegInfo::CFrameHeader::ChannelCode() const {
    switch ((header >> 6) & 3) {
        case 1:
            return 3;
        case 3:
            return 1;
        default:
            return 2;
    }
}

uint32_t CMpegInfo::CFrameHeader::VersionCode() const {
    switch ((header >> 19) & 3) {
        case 3:
            return 1;
        case 2:
            return 2;
        default:
            return 3;
    }
}

uint32_t CMpegInfo::CFrameHeader::SampleRate() const {
    const uint32_t index = (header >> 10) & 3;
    return index < 3 ? kRates[VersionCode() - 1][index] : 0;
}

bool CMpegInfo::Analyse(const std::string& fileName, int) {
    ScanFile(fileName);
    return firstFrameOffset >= 0;
}

namespace {

// The bytes of a file through a window of kWindowBytes.
class FileBytes {
public:
    explicit FileBytes(std::FILE* f) : file(f) {
        if (std::fseek(f, 0, SEEK_END) == 0) size = std::max<int64_t>(ftello(f), 0);
    }
    int64_t Size() const { return size; }
    // n bytes at `at` (n at most 64), or nullptr where the file has fewer.
    const uint8_t* At(int64_t at, size_t n) {
        if (at < 0 || at + int64_t(n) > size) return nullptr;
        if (at < start || at + int64_t(n) > start + int64_t(window.size())) {
            window.resize(size_t(std::min<int64_t>(int64_t(kWindowBytes), size - at)));
            if (fseeko(file, at, SEEK_SET) != 0 ||
                std::fread(window.data(), 1, window.size(), file) != window.size()) {
                window.clear();
                start = -1;
                return nullptr;
            }
            start = at;
        }
        return window.data() + (at - start);
    }
    // The next offset from `at` on, before `limit`, where a byte 0xFF stands; -1 when none.
    int64_t NextSync(int64_t at, int64_t limit) {
        while (at < limit) {
            const uint8_t* p = At(at, 1);
            if (p == nullptr) return -1;
            const size_t span = size_t(std::min<int64_t>(limit, start + int64_t(window.size())) - at);
            const void* hit = std::memchr(p, 0xFF, span);
            if (hit != nullptr) return at + (static_cast<const uint8_t*>(hit) - p);
            at += int64_t(span);
        }
        return -1;
    }

private:
    std::FILE* file;
    int64_t size = 0;
    std::vector<uint8_t> window;
    int64_t start = -1;
};

struct Header {
    uint32_t word = 0;
    uint32_t length = 0;  // bytes, with the padding slot
    uint16_t bitrate = 0;
    uint16_t channels = 0;
};

// The frame header at `at`, when it is one of the kinds read (Layer II or III) and the frame
// lies wholly in the file.
bool FrameAt(FileBytes& bytes, int64_t at, Header& h) {
    const uint8_t* p = bytes.At(at, 4);
    if (p == nullptr) return false;
    const CMpegInfo::CFrameHeader f(Be32(p));
    if (!f.IsValid() || f.Layer() == 1) return false;
    h.word = Be32(p);
    h.bitrate = f.Bitrate();
    h.channels = f.ChannelCode();
    h.length = uint32_t(uint64_t(h.bitrate) * FrameLengthFactor(f.VersionCode(), f.Layer()) /
                        f.SampleRate()) +
               ((h.word >> 9) & 1);
    return h.length >= 4 && at + h.length <= bytes.Size();
}

// Version, layer and sample rate: what stays the same through a stream.
constexpr uint32_t kStreamMask = 0xFFFE0C00;

// A frame at `at` begins a stream when kChain frames of the same kind follow it, or when the
// frames after it run exactly to the end of the file.
bool ChainAt(FileBytes& bytes, int64_t at, Header& first) {
    if (!FrameAt(bytes, at, first)) return false;
    int64_t next = at + first.length;
    for (int i = 0; i < kChain; ++i) {
        if (next == bytes.Size()) return i > 0;
        Header h;
        if (!FrameAt(bytes, next, h) || (h.word & kStreamMask) != (first.word & kStreamMask))
            return false;
        next += h.length;
    }
    return true;
}

// The first stream frame from `from` on, before `limit`; -1 when none.
int64_t FindStream(FileBytes& bytes, int64_t from, int64_t limit, Header& first) {
    for (int64_t at = from; (at = bytes.NextSync(at, limit)) >= 0; ++at)
        if (ChainAt(bytes, at, first)) return at;
    return -1;
}

// Past the ID3v2 tags at `at` (several may stand one after the other).
int64_t SkipId3v2(FileBytes& bytes, int64_t at) {
    for (;;) {
        const uint8_t* p = bytes.At(at, 10);
        if (p == nullptr || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF ||
            ((p[6] | p[7] | p[8] | p[9]) & 0x80) != 0)
            return at;
        const int64_t size = int64_t(p[6]) << 21 | int64_t(p[7]) << 14 | int64_t(p[8]) << 7 | p[9];
        const int64_t end = at + 10 + size + ((p[5] & 0x10) ? 10 : 0);
        if (end > bytes.Size()) return at;
        at = end;
    }
}

struct StreamTag {
    bool found = false;
    uint32_t frames = 0;  // 0 when the tag gives no count
    int32_t delay = -1;
    int32_t padding = -1;
};

// A Xing or Info tag in the frame at `at`, and the LAME extension after it. (A VBRI frame is
// decoded as a frame of audio by the decoder, and is counted as one.)
StreamTag TagIn(FileBytes& bytes, int64_t at, const Header& h) {
    StreamTag tag;
    const CMpegInfo::CFrameHeader f(h.word);
    if (f.Layer() != 3) return tag;
    std::vector<uint8_t> frame(h.length);
    for (uint32_t i = 0; i < h.length; i += 64) {
        const uint32_t n = std::min<uint32_t>(64, h.length - i);
        const uint8_t* p = bytes.At(at + i, n);
        if (p == nullptr) return tag;
        std::memcpy(frame.data() + i, p, n);
    }
    const bool mono = f.ChannelCode() == 1;
    const uint32_t side = f.VersionCode() == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    uint32_t x = 4 + side + (((h.word >> 16) & 1) == 0 ? 2 : 0);
    const auto has = [&](uint32_t offset, uint32_t n) { return offset + n <= frame.size(); };
    if (has(x, 8) && (std::memcmp(&frame[x], "Xing", 4) == 0 ||
                      std::memcmp(&frame[x], "Info", 4) == 0)) {
        tag.found = true;
        const uint32_t flags = Be32(&frame[x + 4]);
        x += 8;
        if (flags & 1) {
            if (!has(x, 4)) return tag;
            tag.frames = Be32(&frame[x]);
            x += 4;
        }
        x += (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
        // The LAME extension: encoder name (9), revision, low pass, peak (4), two gains (4),
        // flags, ABR rate, then delay and padding in 12 bits each.
        if (has(x, 24) && frame[x] != 0) {
            const uint8_t* d = &frame[x + 21];
            tag.delay = int32_t(d[0]) << 4 | d[1] >> 4;
            tag.padding = (int32_t(d[1]) & 15) << 8 | d[2];
        }
        return tag;
    }
    return tag;
}

}  // namespace

void CMpegInfo::ScanFile(const std::string& fileName) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(fileName.c_str(), "rb"));
    firstFrameOffset = -1;
    frameOffsets.clear();
    if (!f) return;
    FileBytes bytes(f.get());
    fileSize = bytes.Size();
    if (fileSize == 0) return;

    // A false tag length must not hide the stream: without a stream after the tags, the
    // search starts again at the beginning.
    Header first;
    const int64_t afterTags = SkipId3v2(bytes, 0);
    int64_t at = FindStream(bytes, afterTags, afterTags + kSearchLimit, first);
    if (at < 0 && afterTags > 0) at = FindStream(bytes, 0, kSearchLimit, first);
    if (at < 0 || at > INT32_MAX) return;
    const CFrameHeader kindOf(first.word);
    sampleRate = kindOf.SampleRate();
    layer = int32_t(kindOf.Layer());
    versionCode = int32_t(kindOf.VersionCode());
    samplesPerFrame = layer == 3 && versionCode > 1 ? 576 : 1152;
    firstFrameOffset = int32_t(at);

    const StreamTag tag = TagIn(bytes, at, first);
    if (tag.found) at += first.length;

    // Every frame to the end; after damage, the next place where frames follow on again.
    int counted = 0;
    double sum = 0;
    int channelVotes[4] = {};
    minBitrate = maxBitrate = 0;
    Header h;
    while (at < fileSize) {
        if (!FrameAt(bytes, at, h) || (h.word & kStreamMask) != (first.word & kStreamMask)) {
            Header found;
            at = FindStream(bytes, at + 1, fileSize, found);
            if (at < 0 || (found.word & kStreamMask) != (first.word & kStreamMask)) break;
            continue;
        }
        if (at - firstFrameOffset > int64_t(UINT32_MAX)) break;
        frameOffsets.push_back(uint32_t(at - firstFrameOffset));
        if (counted < kMaxFrames) {
            if (counted == 0 || h.bitrate < minBitrate) minBitrate = int16_t(h.bitrate);
            if (h.bitrate > maxBitrate) maxBitrate = int16_t(h.bitrate);
            sum += h.bitrate;
            ++channelVotes[h.channels];
            ++counted;
        }
        at += h.length;
        streamEnd = at;
    }
    if (counted == 0) {
        firstFrameOffset = -1;
        frameOffsets.clear();
        return;
    }
    channelCode = int16_t(std::max_element(channelVotes + 1, channelVotes + 4) - channelVotes);
    frameCount = int32_t(std::min<size_t>(frameOffsets.size(), INT32_MAX));
    averageBitrate = std::trunc(sum / counted);
    frameBytes = int32_t(averageBitrate * FrameLengthFactor(uint32_t(versionCode), uint32_t(layer)) /
                         sampleRate);
    // The tag's count is kept where the frames bear it out; a tag that promises other frames
    // than the file holds (damaged, or the file cut) says nothing of the stream's end either.
    if (tag.frames != 0 && tag.frames == frameOffsets.size()) {
        taggedFrames = tag.frames;
        encoderPadding = tag.padding;
    }
    encoderDelay = tag.delay;
    if (int(std::trunc(averageBitrate - minBitrate)) <= 5 &&
        int(std::trunc(averageBitrate - minBitrate)) >= -5) {
        averageBitrate = minBitrate;
        maxBitrate = minBitrate;
    }
    if (int(std::trunc(averageBitrate - maxBitrate)) <= 5 &&
        int(std::trunc(averageBitrate - maxBitrate)) >= -5) {
        averageBitrate = maxBitrate;
        minBitrate = maxBitrate;
    }
}

CMpegSampleWindow CMpegSampleWindow::Of(const CMpegInfo& info) {
    CMpegSampleWindow w;
    const uint64_t decoded = uint64_t(info.frameOffsets.size()) * info.samplesPerFrame;
    w.end = decoded;
    if (info.encoderDelay >= 0) {
        w.begin = std::min<uint64_t>(uint64_t(info.encoderDelay) + kDecoderDelay, decoded);
        if (info.encoderPadding >= 0 && info.taggedFrames != 0)
            w.end = std::clamp<uint64_t>(decoded + kDecoderDelay - uint64_t(info.encoderPadding),
                                         w.begin, decoded);
    }
    return w;
}

// --- Decoder. ------------------------------------------------------------------------------

void CMpegXAudioDecoder::SetStream(const CMpegInfo& info, uint32_t frameBytes) {
    frameOffsets = info.frameOffsets;
    samplesPerFrame = std::max<uint32_t>(info.samplesPerFrame, 1);
    sampleBytes = frameBytes;
    window = CMpegSampleWindow::Of(info);
    const bool lsf = info.versionCode > 1;
    // Layer III only; the stereo side information, which is the longer, and a check word.
    sideBytes = info.layer == 3 ? 4 + (lsf ? 17 : 32) + 2 : 0;
    reservoirBytes = info.layer == 3 ? (lsf ? 255 : 511) : 0;
}

bool CMpegXAudioDecoder::OpenAt(uint64_t sample, uint32_t& dataOffset) {
    dataOffset = 0;
    if (frameOffsets.empty()) return Start(0, 0);
    const uint64_t target = window.begin + std::min(sample, window.Samples());
    const size_t frame = size_t(std::min<uint64_t>(target / samplesPerFrame, frameOffsets.size() - 1));
    // The two frames before the place must decode whole, for the overlap and the filter
    // bank's memory: their main data may begin in the frames before them, and the decoder
    // keeps none of the first frame it is fed.
    size_t from = frame < 2 ? 0 : frame - 2;
    if (reservoirBytes > 0 && from > 0) {
        uint64_t held = 0;
        while (from > 0 && held < reservoirBytes) {
            --from;
            const uint32_t length = frameOffsets[from + 1] - frameOffsets[from];
            held += length > sideBytes ? length - sideBytes : 0;
        }
        if (from > 0) --from;
    }
    // The first frame is fed with the tag frame before it, as when the stream is opened.
    dataOffset = from == 0 ? 0 : frameOffsets[from];
    return Start(from, target);
}

bool CMpegXAudioDecoder::Start(size_t frame, uint64_t first) {
    Close();
    decoded = uint64_t(frame) * samplesPerFrame;
    deliverFrom = std::max(window.begin, first);
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });
    int error = MPG123_OK;
    handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return false;
    // Always 16-bit output at the stream's own rate and channels.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Every frame is decoded; the window leaves out the encoder's delay and padding, since
    // the decoder could not tell them after a seek.
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(handle);
    for (const long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle) != MPG123_OK) {
        Close();
        return false;
    }
    held.clear();
    return true;
}

void CMpegXAudioDecoder::Close() {
    if (handle != nullptr) {
        mpg123_delete(handle);
        handle = nullptr;
    }
    held.clear();
}

void CMpegXAudioDecoder::Window(unsigned char*& audio, size_t& bytes) {
    if (sampleBytes == 0) {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || channels <= 0)
            return;
        sampleBytes = uint32_t(channels) * 2;
    }
    const uint64_t n = bytes / sampleBytes;
    const uint64_t from = std::clamp(deliverFrom, decoded, decoded + n);
    const uint64_t to = std::clamp(window.end, from, decoded + n);
    decoded += n;
    audio += (from - (decoded - n)) * sampleBytes;
    bytes = size_t(to - from) * sampleBytes;
}

void CMpegXAudioDecoder::Drain(uint8_t* out, uint32_t capacity, uint32_t& produced) {
    if (!held.empty()) {
        const uint32_t room = capacity - produced;
        const uint32_t n = std::min<uint32_t>(room, uint32_t(held.size()));
        std::memcpy(out + produced, held.data(), n);
        produced += n;
        held.erase(held.begin(), held.begin() + n);
        if (!held.empty()) return;
    }
    for (int guard = 0; guard < 1 << 20; ++guard) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(handle, &frame, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT) continue;
        if (result != MPG123_OK) break;
        if (audio == nullptr || bytes == 0) continue;
        Window(audio, bytes);
        if (bytes == 0) continue;
        const uint32_t n = std::min<uint32_t>(capacity - produced, uint32_t(bytes));
        std::memcpy(out + produced, audio, n);
        produced += n;
        if (n < bytes) {
            held.assign(audio + n, audio + bytes);
            return;
        }
    }
}

uint32_t CMpegXAudioDecoder::Decode(const uint8_t* data, uint32_t n, uint8_t* out,
                                    uint32_t capacity, uint32_t& produced, bool final) {
    produced = 0;
    if (handle == nullptr || out == nullptr) return 0;
    uint32_t fed = 0;
    Drain(out, capacity, produced);
    while (fed < n && held.empty()) {
        uint32_t piece = std::min<uint32_t>(1024, n - fed);
        if (piece < 1024 && !final) break;
        // The frames a piece can complete: one begun before it, and one per 24 bytes of it.
        const uint32_t room = capacity - produced;
        if (room < 2 * kMaxFramePcm) break;
        piece = std::min<uint32_t>(piece, (room - 2 * kMaxFramePcm) / kMaxPcmPerByte);
        if (piece == 0) break;
        if (mpg123_feed(handle, data + fed, piece) != MPG123_OK) break;
        fed += piece;
        Drain(out, capacity, produced);
    }
    return fed;
}

}  // namespace HlvAUDIOFILE2Lib
