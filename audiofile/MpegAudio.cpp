#include "MpegAudio.h"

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

// The scan gives up on a file without three frames in its first megabyte, and reads no
// further than this into any file.
constexpr int64_t kSearchLimit = 1000000;
constexpr int64_t kReadLimit = 4000000;
constexpr int kMaxFrames = 200;
constexpr uint32_t kScanBlock = 10000;

struct Frame {
    uint16_t bitrate;
    uint32_t rate;
    uint32_t version;
    uint32_t layer;
    uint16_t channels;
    int64_t offset;
};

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

void CMpegInfo::ScanFile(const std::string& fileName) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(fileName.c_str(), "rb"));
    if (!f) return;
    firstFrameOffset = -1;
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return;
    fileSize = std::max<int64_t>(ftello(f.get()), 0);
    if (fileSize == 0) return;

    std::vector<Frame> frames;
    std::vector<uint8_t> block(kScanBlock);
    int64_t p = 0;
    bool full = false;
    while (!full && (p <= kSearchLimit || frames.size() >= 3)) {
        if (fseeko(f.get(), p, SEEK_SET) != 0) break;
        const size_t got = std::fread(block.data(), 1, block.size(), f.get());
        if (got < 6 || p + int64_t(got) > kReadLimit) break;
        int64_t j = 0;
        while (j + 4 < int64_t(got)) {
            const CFrameHeader h(Be32(block.data() + j));
            if (!h.IsValid() || h.Layer() == 1) {
                ++j;
                continue;
            }
            frames.push_back({h.Bitrate(), h.SampleRate(), h.VersionCode(), h.Layer(),
                              h.ChannelCode(), p + j});
            const int64_t y = int64_t(h.Bitrate()) *
                              FrameLengthFactor(h.VersionCode(), h.Layer()) / h.SampleRate();
            j += std::max<int64_t>(y - 2, 1);
            if (int(frames.size()) > kMaxFrames) {
                full = true;
                break;
            }
        }
        p += j;
        if (p >= fileSize) break;
    }

    // The last frame recorded may be cut off by the end of the scan; it has no vote.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint16_t>, int> votes;
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        const Frame& r = frames[i];
        ++votes[{r.rate, r.layer, r.version, r.channels}];
    }
    int best = 0;
    std::tuple<uint32_t, uint32_t, uint32_t, uint16_t> winner{};
    for (const auto& [key, count] : votes) {
        if (count > best) {
            best = count;
            winner = key;
        }
    }
    if (best > 0) {
        std::tie(sampleRate, layer, versionCode, channelCode) = winner;
        int counted = 0;
        double sum = 0;
        int lowStrikes = 0;
        int highStrikes = 0;
        for (size_t i = 0; i + 1 < frames.size(); ++i) {
            const Frame& r = frames[i];
            if (std::make_tuple(r.rate, r.layer, r.version, r.channels) != winner) continue;
            if (counted == 0) {
                firstFrameOffset = int32_t(std::min<int64_t>(r.offset, INT32_MAX));
                minBitrate = maxBitrate = int16_t(r.bitrate);
            }
            ++counted;
            sum += r.bitrate;
            // A bound moves only after repeated frames beyond it, so that strays do not count.
            if (r.bitrate < minBitrate && lowStrikes++ > 2) {
                minBitrate = int16_t(r.bitrate);
                lowStrikes = 0;
            }
            if (r.bitrate > maxBitrate && highStrikes++ > 2) {
                maxBitrate = int16_t(r.bitrate);
                highStrikes = 0;
            }
        }
        averageBitrate = std::trunc(sum / counted);
        frameBytes = int32_t(averageBitrate * FrameLengthFactor(uint32_t(versionCode),
                                                                uint32_t(layer)) /
                             sampleRate);
        // Counted with the frames' true mean length (padding slots included), which the
        // whole-byte frame length understates by up to one byte a frame.
        const double meanBytes =
            averageBitrate * FrameLengthFactor(uint32_t(versionCode), uint32_t(layer)) / sampleRate;
        if (frameBytes > 0 && meanBytes > 0)
            frameCount = int32_t(std::min<double>(
                std::floor(double(fileSize - firstFrameOffset) / meanBytes), INT32_MAX));

        // A Xing or Info tag in the first frame counts the stream's frames exactly. Some
        // writers give the tag frame a channel mode of its own: the frame just before the
        // first one voted for is then the stream's start.
        const auto tagFrames = [&](int64_t offset) -> uint32_t {
            uint8_t first[64] = {};
            if (layer != 3 || fseeko(f.get(), offset, SEEK_SET) != 0 ||
                std::fread(first, 1, sizeof first, f.get()) != sizeof first)
                return 0;
            const CFrameHeader h(Be32(first));
            const bool mono = h.ChannelCode() == 1;
            const int side = h.VersionCode() == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
            const uint8_t* tag = first + 4 + side + (((first[1] & 1) == 0) ? 2 : 0);
            if ((std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0) &&
                (Be32(tag + 4) & 1))
                return Be32(tag + 8);
            return 0;
        };
        taggedFrames = tagFrames(firstFrameOffset);
        if (taggedFrames == 0) {
            for (size_t i = 1; i < frames.size(); ++i) {
                const Frame& r = frames[i - 1];
                if (frames[i].offset != firstFrameOffset) continue;
                if (r.rate == sampleRate && r.layer == uint32_t(layer) &&
                    r.version == uint32_t(versionCode) && (taggedFrames = tagFrames(r.offset)) > 0)
                    firstFrameOffset = int32_t(r.offset);
                break;
            }
        }
    }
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

// --- Decoder. ------------------------------------------------------------------------------

bool CMpegXAudioDecoder::Open() {
    Close();
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });
    int error = MPG123_OK;
    handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return false;
    // Always 16-bit output at the stream's own rate and channels.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Every frame is played, the encoder's delay and padding too, so that the samples fill
    // the length the frames give.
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
