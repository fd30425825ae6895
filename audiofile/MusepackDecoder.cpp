/*
 * Decodes a Musepack stream frame by frame through libmpcdec's demuxer, which pulls the bytes from
 * the file by itself. Open builds the reader and then the demuxer on top of it; Close takes them
 * down in reverse order. Decode first delivers what is left in the frame buffer and then decodes
 * the next frame, so a full output loses no samples. Seek throws that rest away.
 */
#include "audiofile/MusepackDecoder.h"

#include <mpc/mpcdec.h>
#include <mpc/reader.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audiofile/FloatSamples.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// Truncated, as the reference decoder does, so that both give the same samples.
int16_t ToSample(float s) { return HeldSample(std::trunc(s * 32768.0f)); }

}  // namespace

bool CMusepackDecoder::Open(const std::string& path) {
    Close();
    reader = new mpc_reader_t{};
    // A reader that failed to open is deleted here and not left to Close, which would run the
    // stdio exit on it.
    if (mpc_reader_init_stdio(reader, path.c_str()) != MPC_STATUS_OK) {
        delete reader;
        reader = nullptr;
        return false;
    }
    demux = mpc_demux_init(reader);
    if (demux == nullptr) {
        Close();
        return false;
    }
    mpc_streaminfo info;
    mpc_demux_get_info(demux, &info);
    if (info.sample_freq == 0 || info.channels < 1 || info.channels > 2) {
        Close();
        return false;
    }
    rate = info.sample_freq;
    channels = info.channels;
    version = info.stream_version;
    // The silence at the start is not counted; a stream no longer than its silence gives 0 instead
    // of wrapping.
    frames = info.samples > info.beg_silence ? info.samples - info.beg_silence : 0;
    average = uint32_t(std::clamp(info.average_bitrate, 0.0, 4.0e9));
    profile = info.profile_name != nullptr ? info.profile_name : "";
    frame.assign(MPC_DECODER_BUFFER_LENGTH, 0.0f);
    return true;
}

void CMusepackDecoder::Close() {
    if (demux != nullptr) mpc_demux_exit(demux);
    demux = nullptr;
    if (reader != nullptr) {
        mpc_reader_exit_stdio(reader);
        delete reader;
        reader = nullptr;
    }
    pending = pendingAt = 0;
    ended = false;
}

uint32_t CMusepackDecoder::Decode(uint32_t bytes, uint8_t* out, uint32_t capacity,
                                  uint32_t& produced) {
    produced = 0;
    if (demux == nullptr || out == nullptr) return 0;
    const uint32_t frameBytes = channels * 2;
    uint64_t bits = 0;
    for (;;) {
        if (pending > 0) {
            // Whole sample frames: 10 bytes of room in stereo (4 bytes each) take 2, and the rest
            // stays pending.
            const uint32_t fit = std::min(pending, (capacity - produced) / frameBytes);
            auto* to = out + produced;
            for (uint32_t i = 0; i < fit * channels; ++i) {
                const int16_t v = ToSample(frame[size_t(pendingAt) * channels + i]);
                std::memcpy(to + 2 * i, &v, 2);
            }
            produced += fit * frameBytes;
            pending -= fit;
            pendingAt += fit;
            if (pending > 0) break;
        }
        if (ended || bits / 8 >= bytes) break;
        mpc_frame_info info{};
        info.buffer = frame.data();
        if (mpc_demux_decode(demux, &info) != MPC_STATUS_OK || info.bits == -1) {
            ended = true;
            break;
        }
        bits += uint64_t(std::max<int32_t>(info.bits, 0));
        pending = std::min<uint32_t>(info.samples, MPC_DECODER_BUFFER_LENGTH / channels);
        pendingAt = 0;
    }
    // Bits are summed over the frames and rounded down to bytes; at the end the whole request
    // counts as taken.
    return ended ? bytes : uint32_t(std::min<uint64_t>(bits / 8, bytes));
}

bool CMusepackDecoder::Seek(uint64_t at) {
    if (demux == nullptr) return false;
    pending = pendingAt = 0;
    ended = false;
    return mpc_demux_seek_sample(demux, at) == MPC_STATUS_OK;
}

}  // namespace HlvAUDIOFILE2Lib
