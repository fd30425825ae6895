#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace HlvAUDIOFILE2Lib {

// Walks the frame headers at the start of an MPEG audio file (Layer II or III, MPEG-1, 2 or
// 2.5) and decides by a vote which stream it carries, where that stream's first frame starts
// and what bit rates and how many frames it has.
class CMpegInfo {
public:
    class CFrameHeader {
    public:
        explicit CFrameHeader(uint32_t word) : header(word) {}
        bool IsValid() const;
        // kbit/s; 0 for index 0.
        uint16_t Bitrate() const;
        // 1 mono, 2 stereo or dual channel, 3 joint stereo.
        uint16_t ChannelCode() const;
        uint32_t SampleRate() const;
        // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5.
        uint32_t VersionCode() const;
        uint32_t Layer() const { return 4 - ((header >> 17) & 3); }

    private:
        uint32_t header;
    };

    // True when a first frame of a stream was found.
    bool Analyse(const std::string& fileName, int ignored = 0);
    void ScanFile(const std::string& fileName);

    uint32_t sampleRate = 0;
    int16_t channelCode = 0;
    int16_t minBitrate = 0;
    int16_t maxBitrate = 0;
    double averageBitrate = 0;
    int32_t layer = 0;
    int32_t versionCode = 0;
    int32_t frameCount = 0;
    int32_t firstFrameOffset = -1;
    int64_t fileSize = 0;
    int32_t frameBytes = 0;
    // Frames the stream's own tag (Xing or Info, in its first frame) counts; 0 without one.
    uint32_t taggedFrames = 0;
};

// Decodes MPEG audio bytes handed to it in blocks to interleaved 16-bit PCM, on libmpg123.
class CMpegXAudioDecoder {
public:
    CMpegXAudioDecoder() = default;
    ~CMpegXAudioDecoder() { Close(); }
    CMpegXAudioDecoder(const CMpegXAudioDecoder&) = delete;
    CMpegXAudioDecoder& operator=(const CMpegXAudioDecoder&) = delete;

    bool Open();
    // Feeds bytes in pieces of 1024 (the last shorter piece only with `final`) and writes the
    // PCM they decode to `out`, never more than `capacity` bytes: a piece is fed only while
    // the output of any frames it can complete still fits, so bytes may be left unfed. A frame
    // that does not fit after all is held and delivered first by the next call. Returns the
    // bytes fed.
    uint32_t Decode(const uint8_t* data, uint32_t n, uint8_t* out, uint32_t capacity,
                    uint32_t& produced, bool final);
    void Close();
    bool IsOpen() const { return handle != nullptr; }
    // True while a decoded frame waits for room in an output buffer.
    bool Holds() const { return !held.empty(); }

    // The most PCM bytes one input byte can complete (24-byte frames of 576 stereo samples).
    static constexpr uint32_t kMaxPcmPerByte = 96;
    // The most PCM bytes of one frame (1152 stereo samples).
    static constexpr uint32_t kMaxFramePcm = 4608;

private:
    // Moves decoded frames to out until the decoder needs more input or out is full.
    void Drain(uint8_t* out, uint32_t capacity, uint32_t& produced);

    mpg123_handle_struct* handle = nullptr;
    std::vector<uint8_t> held;
};

}  // namespace HlvAUDIOFILE2Lib
