/*
 * Decodes Ogg Vorbis to interleaved 16-bit PCM and encodes such PCM, moving pages and packets
 * between libogg and libvorbis. Reading begins with ReadHeaders, which sets up the decoder; Decode
 * then feeds bytes to the sync layer, and Drain pulls pages, packets and samples through until
 * input or room runs out. Restart empties the pipeline for a jump, and DeliveredFrames counts a
 * stream's frames without decoding them. Writing goes from InitWriter through EncodeFrames to
 * FinishStream, with Pages collecting finished pages. Flags record which library states exist, so
 * that closing releases just those.
 */
#include "audiofile/OggVorbis.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audiofile/FloatSamples.h"

namespace HlvAUDIOFILE2Lib {

namespace {

constexpr uint32_t kPiece = 4096;
// The bytes read at a time when counting a stream's frames.
constexpr size_t kWalkPiece = 65536;

void Feed(ogg_sync_state& sync, const uint8_t* data, uint32_t n) {
    char* buffer = ogg_sync_buffer(&sync, long(n));
    if (buffer == nullptr) return;
    std::memcpy(buffer, data, n);
    ogg_sync_wrote(&sync, long(n));
}

// Scaled and rounded as the reference decoder does, so that both give the same samples.
int16_t ToSample(float s) { return HeldSample(std::nearbyint(s * 32768.0f)); }

}  // namespace

COggVorbis::~COggVorbis() {
    CloseReader();
    CloseWriter();
}

// `length` brings the bytes on hand and returns how many the headers took; it stays 0 on failure.
// States set up before a failure are released by the next CloseReader.
int COggVorbis::ReadHeaders(const uint8_t* data, uint32_t& length) {
    CloseReader();
    const uint32_t total = length;
    length = 0;
    ogg_sync_init(&sync);
    syncReady = true;
    uint32_t fed = std::min(total, kPiece);
    Feed(sync, data, fed);
    ogg_page page;
    // The first page must start at the first byte and end within the first piece: -1 (bytes
    // skipped) and 0 (page incomplete) are both refused.
    if (ogg_sync_pageout(&sync, &page) != 1) return 0;
    ogg_stream_init(&stream, ogg_page_serialno(&page));
    streamReady = true;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    infoReady = true;
    ogg_packet packet;
    if (ogg_stream_pagein(&stream, &page) < 0 || ogg_stream_packetout(&stream, &packet) != 1 ||
        vorbis_synthesis_headerin(&info, &comment, &packet) < 0)
        return 0;
    int headers = 0;
    while (headers < 2) {
        const int got = ogg_sync_pageout(&sync, &page);
        if (got > 0) {
            // A page with another serial number is refused by the stream state and passed over.
            if (ogg_stream_pagein(&stream, &page) < 0) continue;
            while (headers < 2) {
                const int result = ogg_stream_packetout(&stream, &packet);
                if (result == 0) break;
                if (result < 0 || vorbis_synthesis_headerin(&info, &comment, &packet) < 0)
                    return 0;
                ++headers;
            }
            continue;
        }
        if (got < 0) continue;
        if (fed >= total) return 0;
        const uint32_t piece = std::min(total - fed, kPiece);
        Feed(sync, data + fed, piece);
        fed += piece;
    }
    // The stream's shape must be one the engine can take.
    if (info.rate <= 0 || info.rate > 384000 || info.channels < 1 || info.channels > 2) return 0;
    rate = int32_t(info.rate);
    channels = info.channels;
    nominal = int32_t(std::clamp<long>(info.bitrate_nominal, INT32_MIN, INT32_MAX));
    lowest = int32_t(std::clamp<long>(info.bitrate_lower, 0, INT32_MAX));
    // A packet yields at most a quarter of the block before it plus a quarter of its own, so half
    // the long block is the most: 2048 gives 1024.
    maxPacketSamples = uint32_t(std::clamp(vorbis_info_blocksize(&info, 1), 64, 8192)) / 2;
    if (vorbis_synthesis_init(&dsp, &info) != 0) return 0;
    vorbis_block_init(&dsp, &block);
    decoderReady = true;
    position = 0;
    dropBefore = -1;
    // The headers end where the sync layer stopped taking pages: reading goes on from there,
    // so that the audio pages after them are fed once and the data starts with them.
    const uint32_t unread = uint32_t(std::clamp<long>(sync.fill - sync.returned, 0, long(fed)));
    ogg_sync_reset(&sync);
    length = fed - unread;
    return 1;
}

// Returns true when more input is needed or the stream has ended, false when samples wait but not
// one more frame fits. Samples not copied stay in libvorbis for the next call.
bool COggVorbis::Drain(uint8_t* out, uint32_t capacity, uint32_t& produced) {
    const uint32_t frameBytes = uint32_t(channels) * 2;
    for (;;) {
        float** pcm = nullptr;
        int frames;
        while ((frames = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
            // Looking for frame 1500 at position 1000 with 1024 frames ready, 500 are dropped; on
            // the next turn the difference is 0, dropping ends and the other 524 go out. While the
            // position is unknown, all frames are dropped.
            if (dropBefore >= 0) {
                // Before the place asked for, or not yet placed: dropped.
                const int64_t drop =
                    position < 0 ? frames : std::min<int64_t>(frames, dropBefore - position);
                if (drop > 0) {
                    vorbis_synthesis_read(&dsp, int(drop));
                    if (position >= 0) position += drop;
                    continue;
                }
                dropBefore = -1;
            }
            const uint32_t room = (capacity - produced) / frameBytes;
            const int m = int(std::min<uint32_t>(uint32_t(frames), room));
            if (m == 0) return false;
            auto* to = reinterpret_cast<int16_t*>(out + produced);
            for (int i = 0; i < m; ++i)
                for (int c = 0; c < channels; ++c) {
                    const int16_t v = ToSample(pcm[c][i]);
                    std::memcpy(to++, &v, 2);
                }
            produced += uint32_t(m) * frameBytes;
            vorbis_synthesis_read(&dsp, m);
            if (position >= 0) position += m;
        }
        ogg_packet packet;
        const int result = ogg_stream_packetout(&stream, &packet);
        if (result > 0) {
            // A granule position of 5000 with 1024 frames ready puts the next sample at 3976.
            // After packets without one, the position moves on by the samples read.
            if (vorbis_synthesis(&block, &packet) == 0 &&
                vorbis_synthesis_blockin(&dsp, &block) == 0 && packet.granulepos >= 0) {
                // The packet's position is that of the end of what it makes available.
                position = packet.granulepos - vorbis_synthesis_pcmout(&dsp, nullptr);
            }
            continue;
        }
        if (result < 0) continue;
        // Asked once the packets are used up, so those of the last page are still decoded.
        if (ended) return true;
        ogg_page page;
        const int pages = ogg_sync_pageout(&sync, &page);
        if (pages == 0) return true;
        if (pages < 0) continue;
        // Pages of other streams are ignored by the stream state.
        if (ogg_stream_pagein(&stream, &page) == 0 && ogg_page_eos(&page)) ended = true;
    }
}

uint32_t COggVorbis::Decode(const uint8_t* data, uint32_t n, bool wholePieces, uint8_t* out,
                            uint32_t capacity, uint32_t& produced) {
    produced = 0;
    if (!decoderReady || out == nullptr) return 0;
    uint32_t fed = 0;
    bool room = Drain(out, capacity, produced);
    while (room && !ended && fed < n) {
        const uint32_t piece = std::min(n - fed, kPiece);
        // With n = 10000 two pieces go in and 1808 bytes are left to the caller; without
        // `wholePieces` they are fed too.
        if (wholePieces && piece < kPiece) break;
        Feed(sync, data + fed, piece);
        fed += piece;
        room = Drain(out, capacity, produced);
    }
    holding = !room;
    // Bytes after the stream's last page are taken as read.
    if (ended && room) fed = n;
    return fed;
}

uint32_t COggVorbis::DecodeBytes(const uint8_t* data, uint32_t n, uint8_t* out,
                                 uint32_t capacity, uint32_t& produced) {
    return Decode(data, n, false, out, capacity, produced);
}

uint32_t COggVorbis::DecodeChunks(const uint8_t* data, uint32_t n, uint8_t* out,
                                  uint32_t capacity, uint32_t& produced) {
    return Decode(data, n, true, out, capacity, produced);
}

// The headers and codec setup stay, so ReadHeaders is not needed again. With `fromStart` the next
// bytes must be the stream's beginning; otherwise the position is -1 until a granule position
// tells it.
void COggVorbis::Restart(int64_t frame, bool fromStart) {
    if (!decoderReady) return;
    ogg_sync_reset(&sync);
    ogg_stream_reset(&stream);
    vorbis_synthesis_restart(&dsp);
    ended = false;
    holding = false;
    position = fromStart ? 0 : -1;
    dropBefore = frame;
}

namespace {

// The decoder's count of delivered frames, packet by packet, as the synthesis reckons its
// block overlaps and trims the stream's ends to their granule positions.
struct DeliveryCount {
    const vorbis_info* info;
    long lastBlock = -1;
    int64_t granule = -1;       // the synthesis's own position, once one was met
    int64_t sampleCount = -1;   // frames since the start
    int64_t delivered = 0;

    void Packet(const ogg_packet& packet) {
        const long size = vorbis_packet_blocksize(const_cast<vorbis_info*>(info),
                                                  const_cast<ogg_packet*>(&packet));
        if (size <= 0) return;  // a header or a packet the synthesis refuses
        // The first block primes the overlap and yields nothing. After that, a block of 256
        // following one of 2048 gives 512 + 64 = 576 frames.
        const int64_t made = lastBlock < 0 ? 0 : lastBlock / 4 + size / 4;
        lastBlock = size;
        sampleCount = sampleCount < 0 ? 0 : sampleCount + made;
        int64_t kept = made;
        if (granule < 0) {
            if (packet.granulepos >= 0) {
                // With 1600 frames counted and a granule position of 1500, 100 of this packet's
                // frames are cut.
                granule = packet.granulepos;
                // Cut at the end (a last page) or at the start, never more than is there.
                if (sampleCount > granule) kept -= std::min(sampleCount - granule, made);
            }
        } else {
            granule += made;
            if (packet.granulepos >= 0 && granule != packet.granulepos) {
                // A position behind the count shortens the output just on the stream's last
                // packet; elsewhere the count moves to the packet's position and its frames stay
                // delivered.
                if (granule > packet.granulepos && packet.e_o_s)
                    kept -= std::min(granule - packet.granulepos, made);
                granule = packet.granulepos;
            }
        }
        delivered += kept;
    }
};

}  // namespace

// Walks the pages with sync and stream states of its own, so a decoder in the middle of its work
// is not disturbed. Without `fromStart`, counting needs a packet with a granule position of at
// most `bound`; the result is -1 if none turns up.
int64_t COggVorbis::DeliveredFrames(const std::function<size_t(uint8_t*, size_t)>& read,
                                    uint32_t serial, bool fromStart, uint64_t bound) const {
    if (!infoReady) return -1;
    ogg_sync_state walkSync;
    ogg_stream_state walkStream;
    ogg_sync_init(&walkSync);
    ogg_stream_init(&walkStream, int(serial));
    DeliveryCount count{&info};
    bool anchored = fromStart;
    bool done = false;
    while (!done) {
        char* buffer = ogg_sync_buffer(&walkSync, long(kWalkPiece));
        const size_t piece = buffer == nullptr ? 0 : read(reinterpret_cast<uint8_t*>(buffer), kWalkPiece);
        if (piece == 0) break;
        ogg_sync_wrote(&walkSync, long(piece));
        ogg_page page;
        int got;
        while (!done && (got = ogg_sync_pageout(&walkSync, &page)) != 0) {
            if (got < 0 || ogg_stream_pagein(&walkStream, &page) != 0) continue;
            ogg_packet packet;
            int result;
            while ((result = ogg_stream_packetout(&walkStream, &packet)) != 0) {
                if (result < 0) continue;
                if (!anchored) {
                    // Anchored at the end of an audio packet whose place is known: the frames
                    // before it are its granule position.
                    const long size = vorbis_packet_blocksize(const_cast<vorbis_info*>(&info), &packet);
                    if (size > 0 && packet.granulepos >= 0 && uint64_t(packet.granulepos) <= bound) {
                        anchored = true;
                        // The block size is kept for the next packet's overlap; without it that
                        // packet would count as yielding nothing.
                        count.lastBlock = size;
                        count.granule = count.sampleCount = count.delivered = packet.granulepos;
                    }
                    continue;
                }
                count.Packet(packet);
            }
            // The decoder reads no page after the stream's last.
            if (ogg_page_eos(&page)) done = true;
        }
    }
    ogg_stream_clear(&walkStream);
    ogg_sync_clear(&walkSync);
    return anchored ? count.delivered : -1;
}

// Each state is cleared if its flag says it exists, so this also suits a ReadHeaders that failed
// halfway. The block and dsp go before the info they refer to.
void COggVorbis::CloseReader() {
    if (decoderReady) {
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    if (infoReady) {
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    if (streamReady) ogg_stream_clear(&stream);
    if (syncReady) ogg_sync_clear(&sync);
    syncReady = streamReady = infoReady = decoderReady = ended = holding = false;
    rate = channels = nominal = 0;
}

// --- Writing. ------------------------------------------------------------------------------

namespace {

constexpr int kSerial = 55555;
constexpr uint32_t kFramesPerPiece = 1024;

void Append(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

// Returns the number of header bytes appended to `out`, or -1. A `quality` of 0 or more chooses
// variable bitrate in thousandths (400 is 0.4); a negative one uses the three bitrates.
int COggVorbis::InitWriter(int32_t sampleRate, int32_t channelCount, int32_t nominalRate,
                           int32_t minimum, int32_t maximum, int32_t quality,
                           std::vector<uint8_t>& out) {
    CloseWriter();
    if (channelCount < 1 || channelCount > 2 || sampleRate <= 0) return -1;
    rate = sampleRate;
    channels = channelCount;
    vorbis_info_init(&info);
    const int result =
        quality >= 0
            ? vorbis_encode_init_vbr(&info, channels, rate, float(quality) / 1000.0f)
            : vorbis_encode_init(&info, channels, rate, maximum, nominalRate, minimum);
    if (result != 0) {
        vorbis_info_clear(&info);
        return -1;
    }
    nominal = int32_t(std::clamp<long>(info.bitrate_nominal, INT32_MIN, INT32_MAX));
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "Hlv");
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_init(&stream, kSerial);
    writerReady = true;
    ended = false;
    ogg_packet id, tags, setup;
    vorbis_analysis_headerout(&dsp, &comment, &id, &tags, &setup);
    ogg_stream_packetin(&stream, &id);
    ogg_stream_packetin(&stream, &tags);
    ogg_stream_packetin(&stream, &setup);
    // Flushing closes the header pages here, so that the first audio packet starts a new page, as
    // Ogg Vorbis demands.
    const size_t before = out.size();
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);
    return int(out.size() - before);
}

// Runs the blocks libvorbis has ready through analysis and the bitrate manager, which may give a
// packet out later. Packets of an unfinished page wait in the stream state for the next call.
void COggVorbis::Pages(std::vector<uint8_t>& out) {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
            ogg_stream_packetin(&stream, &packet);
            ogg_page page;
            while (!ended && ogg_stream_pageout(&stream, &page) != 0) {
                Append(out, page);
                if (ogg_page_eos(&page)) ended = true;
            }
        }
    }
}

void COggVorbis::EncodeFrames(const int16_t* frames, uint32_t count, std::vector<uint8_t>& out) {
    if (!writerReady || ended) return;
    for (uint32_t done = 0; done < count;) {
        const uint32_t piece = std::min(count - done, kFramesPerPiece);
        // libvorbis takes one array per channel, so the interleaved samples are split and scaled:
        // -32768 becomes -1.0, 16384 becomes 0.5.
        float** buffer = vorbis_analysis_buffer(&dsp, int(piece));
        const int16_t* from = frames + size_t(done) * channels;
        for (uint32_t i = 0; i < piece; ++i)
            for (int c = 0; c < channels; ++c) {
                int16_t v;
                std::memcpy(&v, from + size_t(i) * channels + c, 2);
                buffer[c][i] = float(v) / 32768.0f;
            }
        vorbis_analysis_wrote(&dsp, int(piece));
        Pages(out);
        done += piece;
    }
}

void COggVorbis::FinishStream(std::vector<uint8_t>& out) {
    if (!writerReady || ended) return;
    // Zero samples tell libvorbis that the input is over, so the last packet carries the end mark.
    // The flush below then writes the last page even if it is not full.
    vorbis_analysis_wrote(&dsp, 0);
    Pages(out);
    ogg_page page;
    while (!ended && ogg_stream_flush(&stream, &page) != 0) {
        Append(out, page);
        if (ogg_page_eos(&page)) ended = true;
    }
    // EncodeFrames and FinishStream do nothing from here on until InitWriter starts a new stream.
    ended = true;
}

void COggVorbis::CloseWriter() {
    if (!writerReady) return;
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    writerReady = ended = false;
}

}  // namespace HlvAUDIOFILE2Lib
