#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mmsystem/RiffFile.h"

// Reads the first audio stream of an AVI file: its stream header, its format record and its
// data by sample index. The data chunks are found by walking every "movi" list (those of the
// "AVIX" extension forms included), so files with or without an index are read alike.
namespace mmsystem {

struct AviStreamInfo {
    uint32_t type = 0;  // "auds"
    uint32_t handler = 0;
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;  // in samples, as the stream header states it
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0;  // 0: every data chunk is one sample
};

class AviAudioStream {
public:
    // The largest stream format accepted; an audio format record is far smaller.
    static constexpr uint32_t kMaxFormatBytes = 65536;

    // False when the file cannot be opened, is not an AVI file or has no audio stream.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }

    const AviStreamInfo& Info() const { return info_; }
    // The stream format as stored (a wave format record, possibly with an extension).
    const std::vector<uint8_t>& Format() const { return format_; }
    // Samples present in the file's data chunks (may differ from Info().length).
    int64_t SampleCount() const;
    int64_t DataBytes() const { return totalBytes_; }

    // Reads up to `count` samples from sample `start` (0 = the first sample of the stream),
    // no more than fit in `capacity` bytes. At or past the end it succeeds with nothing read.
    // False on a bad argument or a read error.
    bool Read(int64_t start, int64_t count, void* buffer, int64_t capacity, int64_t& bytesRead,
              int64_t& samplesRead);

private:
    struct Segment {
        int64_t fileOffset;
        int64_t streamOffset;  // bytes of the stream before this chunk
        uint32_t size;
    };

    bool ReadHeaderList(const RiffChunk& hdrl);
    bool ReadStreamList(const RiffChunk& strl, int streamIndex);
    void CollectData(const RiffChunk& list, int depth);
    bool ReadBytes(int64_t streamOffset, uint8_t* out, int64_t bytes);

    RiffFile file_;
    int64_t fileSize_ = 0;
    AviStreamInfo info_;
    std::vector<uint8_t> format_;
    int streamIndex_ = -1;
    std::vector<Segment> segments_;
    int64_t totalBytes_ = 0;
};

}  // namespace mmsystem
