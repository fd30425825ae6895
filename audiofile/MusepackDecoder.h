#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct mpc_demux_t;
struct mpc_reader_t;

namespace HlvAUDIOFILE2Lib {

// Musepack streams (SV7 and SV8) to interleaved 16-bit PCM on libmpcdec, which reads the file
// itself. Older stream versions (SV4 to SV6) are not read by the library and are refused.
class CMusepackDecoder {
public:
    CMusepackDecoder() = default;
    ~CMusepackDecoder() { Close(); }
    CMusepackDecoder(const CMusepackDecoder&) = delete;
    CMusepackDecoder& operator=(const CMusepackDecoder&) = delete;

    bool Open(const std::string& path);
    void Close();
    // Decodes frames into out while one more whole frame fits in `capacity` and fewer than
    // `bytes` of the stream were taken; returns the stream bytes taken. A frame that does not
    // fit waits in the decoder for the next call.
    uint32_t Decode(uint32_t bytes, uint8_t* out, uint32_t capacity, uint32_t& produced);
    // Goes on from sample frame `frame` of the stream.
    bool Seek(uint64_t frame);
    bool Ended() const { return ended; }

    uint32_t Rate() const { return rate; }
    uint32_t Channels() const { return channels; }
    uint32_t StreamVersion() const { return version; }
    uint64_t Frames() const { return frames; }
    uint32_t AverageBitrate() const { return average; }  // bit/s
    const std::string& ProfileName() const { return profile; }

private:
    mpc_reader_t* reader = nullptr;
    mpc_demux_t* demux = nullptr;
    std::vector<float> frame;
    uint32_t pending = 0;  // samples of `frame` not yet delivered
    uint32_t pendingAt = 0;
    bool ended = false;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t version = 0;
    uint64_t frames = 0;
    uint32_t average = 0;
    std::string profile;
};

}  // namespace HlvAUDIOFILE2Lib
