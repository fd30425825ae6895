#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace HlvAUDIOFILE2Lib {

// Walks the frames of an MPEG audio file (Layer II or III, MPEG-1, 2 or 2.5): skips ID3v2 tags
// and junk before the stream (a frame counts only when the frames after it follow on), then
// steps from frame to frame to the end, so that the count and every frame's place are exact.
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
    // Only a count the frames themselves bear out is kept.
    uint32_t taggedFrames = 0;
    // Sample frames each frame decodes to.
    uint32_t samplesPerFrame = 0;
    // Where each audio frame starts, counted from firstFrameOffset (a tag frame is no audio
    // frame), and where the last whole frame ends.
    std::vector<uint32_t> frameOffsets;
    int64_t streamEnd = 0;
    // The encoder's delay and padding in samples, from a LAME tag; -1 without one.
    int32_t encoderDelay = -1;
    int32_t encoderPadding = -1;
};

// Where the samples a reader is given lie among the samples the frames decode to: the frames'
// own delay and padding are left out where the stream's tag tells them (as mpg123 does in its
// gapless mode), and a decoder started at an earlier frame skips what comes before the place.
struct CMpegSampleWindow {
    uint64_t begin = 0;  // the first sample delivered, counted in the decoded frames
    uint64_t end = 0;    // one past the last

    static CMpegSampleWindow Of(const CMpegInfo& info);
    uint64_t Samples() const { return end > begin ? end - begin : 0; }
};

// Decodes MPEG audio bytes handed to it in blocks to interleaved 16-bit PCM, on libmpg123.
class CMpegXAudioDecoder {
public:
    CMpegXAudioDecoder() = default;
    ~CMpegXAudioDecoder() { Close(); }
    CMpegXAudioDecoder(const CMpegXAudioDecoder&) = delete;
    CMpegXAudioDecoder& operator=(const CMpegXAudioDecoder&) = delete;

    // The stream the scan found, read with `frameBytes` bytes per sample frame; forgotten by
    // nothing but the next stream.
    void SetStream(const CMpegInfo& info, uint32_t frameBytes);
    // The samples the stream delivers (the window's).
    uint64_t Samples() const { return window.Samples(); }
    // Starts a fresh decoder for the stream's first frame.
    bool Open() { return Start(0, 0); }
    // Starts a fresh decoder that delivers from sample `sample` on (at most the stream's
    // samples): it is fed from a frame early enough that the frames before the place are
    // whole again (the bit reservoir, the filter bank), and what decodes before it is
    // dropped. `dataOffset` is where feeding starts, counted from the stream's first frame.
    bool OpenAt(uint64_t sample, uint32_t& dataOffset);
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

    // A fresh decoder whose first frame fed is frame `frame` of the stream and which delivers
    // from decoded sample `first` on (never before the window).
    bool Start(size_t frame, uint64_t first);
    // The part of `bytes` decoded at `audio` that lies inside the window; moves `decoded` on.
    void Window(unsigned char*& audio, size_t& bytes);

    mpg123_handle_struct* handle = nullptr;
    std::vector<uint8_t> held;
    // The stream: its frames' places, their samples, the bytes before a frame's main data
    // (header, side information, check word) and how far back that data may begin.
    std::vector<uint32_t> frameOffsets;
    uint32_t samplesPerFrame = 1152;
    uint32_t sideBytes = 0;
    uint32_t reservoirBytes = 0;
    CMpegSampleWindow window{0, UINT64_MAX};
    uint32_t sampleBytes = 0;
    // The decoded sample the next output starts at, and the first one delivered.
    uint64_t decoded = 0;
    uint64_t deliverFrom = 0;
};

}  // namespace HlvAUDIOFILE2Lib
