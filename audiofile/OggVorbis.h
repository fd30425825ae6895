#pragma once
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace HlvAUDIOFILE2Lib {

// Ogg Vorbis to and from interleaved 16-bit PCM on libogg and libvorbis. It does no file input
// or output: the engine hands it the file's bytes and writes the pages it makes.
class COggVorbis {
public:
    COggVorbis() = default;
    ~COggVorbis();
    COggVorbis(const COggVorbis&) = delete;
    COggVorbis& operator=(const COggVorbis&) = delete;

    // Reads the three Vorbis headers from the first bytes of a file; on success returns 1 and
    // sets `length` to the bytes fed, where the engine goes on reading. 0 when the data is not
    // an Ogg stream starting with Vorbis headers.
    int ReadHeaders(const uint8_t* data, uint32_t& length);
    // Feed file bytes (DecodeBytes: all of them; DecodeChunks: whole 4096-byte pieces only)
    // and write the PCM they decode to out, never more than `capacity` bytes. Decoded samples
    // that do not fit stay in the decoder, and no more input is taken while any do; they come
    // first in the next call. Returns the bytes fed.
    uint32_t DecodeBytes(const uint8_t* data, uint32_t n, uint8_t* out, uint32_t capacity,
                         uint32_t& produced);
    uint32_t DecodeChunks(const uint8_t* data, uint32_t n, uint8_t* out, uint32_t capacity,
                          uint32_t& produced);
    // True while decoded samples or stream data wait for room in an output buffer.
    bool Holds() const { return holding; }
    // Forgets buffered data and decoded samples, to go on from another place in the file.
    // With `frame` at 0 or more, the samples before that frame of the stream are dropped: from
    // the stream's start they are counted, elsewhere they are placed by the first granule
    // position met, and those before it are dropped too.
    void Restart(int64_t frame = -1, bool fromStart = false);
    // The frames decoding delivers from the pages read (the whole file's data, or its tail):
    // the decoder's own rules for block overlaps and the end's granule position, applied
    // without decoding. From the stream's start when `fromStart`; otherwise from the first
    // audio packet with a granule position (at most `bound`). -1 when nothing could anchor it.
    // `read` fills its buffer with the next bytes and returns how many (0 at the end).
    int64_t DeliveredFrames(const std::function<size_t(uint8_t*, size_t)>& read, uint32_t serial,
                            bool fromStart, uint64_t bound) const;
    void CloseReader();

    // Sets up the encoder (quality in thousandths selects quality mode; negative, the bit
    // rates in bit/s) and appends the header pages to out. -1 when libvorbis refuses.
    int InitWriter(int32_t rate, int32_t channels, int32_t nominal, int32_t minimum,
                   int32_t maximum, int32_t quality, std::vector<uint8_t>& out);
    // Encodes interleaved frames of the stream's channels and appends the pages made.
    void EncodeFrames(const int16_t* frames, uint32_t count, std::vector<uint8_t>& out);
    // Ends the stream and appends its last pages.
    void FinishStream(std::vector<uint8_t>& out);
    void CloseWriter();
    bool Writing() const { return writerReady && !ended; }

    int32_t Rate() const { return rate; }
    int32_t Channels() const { return channels; }
    int32_t Nominal() const { return nominal; }
    // The most samples one packet can complete (half the long block), and the stream's lowest
    // bit rate where it names one (0 otherwise).
    uint32_t MaxPacketSamples() const { return maxPacketSamples; }
    int32_t Lowest() const { return lowest; }

private:
    uint32_t Decode(const uint8_t* data, uint32_t n, bool wholePieces, uint8_t* out,
                    uint32_t capacity, uint32_t& produced);
    // Moves decoded samples, then packets, then pages to out while there is room; false
    // when out filled first.
    bool Drain(uint8_t* out, uint32_t capacity, uint32_t& produced);
    void Pages(std::vector<uint8_t>& out);

    ogg_sync_state sync{};
    ogg_stream_state stream{};
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool syncReady = false;
    bool streamReady = false;
    bool infoReady = false;
    bool decoderReady = false;
    bool ended = false;
    bool holding = false;
    bool writerReady = false;
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t nominal = 0;
    uint32_t maxPacketSamples = 4096;
    int32_t lowest = 0;
    // The stream frame of the next sample the synthesis hands out (-1: not known yet), and
    // the frame before which samples are dropped (-1: none).
    int64_t position = -1;
    int64_t dropBefore = -1;
};

}  // namespace HlvAUDIOFILE2Lib
