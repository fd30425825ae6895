/*
 * Turns the audio of a media file or a memory buffer into 16-bit interleaved PCM with FFmpeg,
 * written to a WAVE file or handed to a callback. Both routes open an input and pass it to Decode,
 * which runs packets through the decoder and the resampler and gives each block to a sink. A table
 * of jobs keyed by handle sits on top: create a job, start a conversion on its worker thread, poll
 * it, then close it. Worker and pollers talk through the job's atomic fields, while a mutex guards
 * the table.
 */
#include "platform/multimedia/MediaConverter.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace MediaConverter {
namespace {

constexpr int kMaxRate = 384000;
constexpr int kIoBlock = 64 * 1024;

struct FormatDelete {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecDelete {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrDelete {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FrameDelete {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDelete {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// avio_context_free leaves the buffer alone, so it is freed first. It is taken from the context
// because FFmpeg may have replaced the one originally passed in.
struct IoDelete {
    void operator()(AVIOContext* io) const {
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using Sink = std::function<bool(const int16_t*, size_t)>;

// Decodes the first audio stream of an opened input into the sink; `duration` (microseconds,
// may be unknown) drives the progress.
int Decode(AVFormatContext* input, int rate, int channels, Progress* progress, const Sink& sink) {
    if (avformat_find_stream_info(input, nullptr) < 0) return -7;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return -7;
    AVStream* audio = input->streams[stream];
    std::unique_ptr<AVCodecContext, CodecDelete> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), audio->codecpar) < 0) return -7;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return -7;
    const int sourceChannels = decoder->ch_layout.nb_channels;
    // Checked before anything is sized from these values: the rate feeds the frame limit and the
    // channel count the layouts.
    if (decoder->sample_rate <= 0 || decoder->sample_rate > kMaxRate || sourceChannels < 1 ||
        sourceChannels > MaxChannels)
        return -7;
    const int outRate = rate > 0 ? rate : decoder->sample_rate;
    // With 0 asked for, mono stays mono and a six-channel source comes out as stereo.
    const int outChannels = channels > 0 ? channels : std::min(sourceChannels, 2);

    AVChannelLayout inLayout{};
    // Some streams give only a channel count with no speaker order; the default layout for that
    // count gives the resampler something definite to mix from.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, sourceChannels);
    else if (av_channel_layout_copy(&inLayout, &decoder->ch_layout) < 0)
        return -7;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* raw = nullptr;
    const int made = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, outRate, &inLayout,
                                         decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    // The resampler keeps its own copies of the layouts, so both are released here, before the
    // failure test, and no return path leaks them.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    std::unique_ptr<SwrContext, SwrDelete> resampler(raw);
    if (made < 0 || !resampler || swr_init(resampler.get()) < 0) return -7;

    std::unique_ptr<AVPacket, PacketDelete> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDelete> frame(av_frame_alloc());
    if (!packet || !frame) return -7;
    // MaxSeconds is 64-bit, which the product needs: a day at 44100 Hz is 3,810,240,000 frames,
    // more than an int holds.
    const int64_t maxFrames = MaxSeconds * outRate;
    const int64_t duration = input->duration > 0 ? input->duration : 0;
    int64_t written = 0;
    std::vector<int16_t> out;
    bool stopped = false;

    // Resamples `count` frames and passes them on; null data with 0 frames flushes what the
    // resampler still holds. False means no more is wanted: a resampler error, the frame limit, or
    // a refusal by the sink. Only the refusal sets `stopped`, so the other two still end in
    // success if something was written.
    auto deliver = [&](const uint8_t** data, int count) -> bool {
        // An upper bound that includes samples buffered from earlier calls, so `got` may be
        // smaller and only `got` frames are valid.
        const int room = swr_get_out_samples(resampler.get(), count);
        if (room < 0) return false;
        out.resize(size_t(room) * size_t(outChannels) + 16);
        uint8_t* target = reinterpret_cast<uint8_t*>(out.data());
        const int got = swr_convert(resampler.get(), &target, room, data, count);
        if (got < 0) return false;
        // Cuts the last block at the limit: with 100 frames left and 1024 converted, the sink gets
        // 100.
        const int64_t take = std::min<int64_t>(got, maxFrames - written);
        if (take > 0 && !sink(out.data(), size_t(take) * size_t(outChannels))) {
            stopped = true;
            return false;
        }
        written += take;
        return written < maxFrames;
    };
    // Takes every frame the decoder has ready. True means it needs another packet; false ends the
    // whole decode.
    auto drain = [&]() -> bool {
        while (true) {
            const int r = avcodec_receive_frame(decoder.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return true;  // a damaged frame is skipped
            // The resampler was set up for one channel count, rate and sample format and would
            // misread the planes of a frame in another.
            if (frame->ch_layout.nb_channels != sourceChannels ||
                frame->sample_rate != decoder->sample_rate || frame->format != decoder->sample_fmt) {
                av_frame_unref(frame.get());
                continue;  // a stream that changes its format midway keeps only the first
            }
            const bool more = deliver(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            if (progress && duration > 0 && frame->pts != AV_NOPTS_VALUE) {
                // The duration is in microseconds, so 1e8 is 1e6 times 100 percent: 30 s into a
                // 120 s file gives 30 x 1e8 / 120,000,000 = 25.
                const double seconds = double(frame->pts) * av_q2d(audio->time_base);
                progress->percent = std::clamp(int(seconds * 1e8 / double(duration)), 0, 100);
            }
            av_frame_unref(frame.get());
            if (!more) return false;
            if (progress && progress->cancel) return false;
        }
    };

    bool going = true;
    while (going) {
        if (progress && progress->cancel) return -9;
        const int r = av_read_frame(input, packet.get());
        // End of file and a read error both end the loop; what was decoded up to then still
        // counts.
        if (r < 0) break;
        if (packet->stream_index == stream) {
            if (avcodec_send_packet(decoder.get(), packet.get()) < 0) {
                av_packet_unref(packet.get());
                continue;
            }
            // Emptying the decoder after each packet leaves it ready to accept the next one.
            going = drain();
        }
        av_packet_unref(packet.get());
    }
    // drain also returns false on a cancel, so this is tested before the other reasons for leaving
    // the loop.
    if (progress && progress->cancel) return -9;
    if (stopped) return -8;
    // Still true only when the input ran out. The null packet makes the decoder release the frames
    // it held back, then the resampler gives up its tail; without both steps the end of the sound
    // would be lost.
    if (going) {
        avcodec_send_packet(decoder.get(), nullptr);
        drain();
        if (stopped) return -8;
        if (written < maxFrames && !deliver(nullptr, 0) && stopped) return -8;
    }
    if (written == 0) return -7;
    if (progress) progress->percent = 100;
    return 0;
}

// Zero passes for either value and means the source's own. Channels are tested first, so two bad
// values report -3.
int CheckTarget(int rate, int channels) {
    if (channels < 0 || channels > 2) return -3;
    if (rate < 0 || rate > kMaxRate) return -5;
    return 0;
}

// Writes the 44-byte header of a PCM WAVE file whose data is `bytes` long.
void WaveHeader(uint8_t* h, int rate, int channels, uint32_t bytes) {
    // Low byte first, as WAVE requires: 44100 (0xAC44) is stored as 44 AC 00 00.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](int at, uint16_t v) {
        h[at] = uint8_t(v);
        h[at + 1] = uint8_t(v >> 8);
    };
    std::memcpy(h, "RIFF", 4);
    // This size leaves out the first 8 bytes of the file, hence 44 - 8 = 36 on top of the data.
    put32(4, 36 + bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, uint16_t(channels));
    put32(24, uint32_t(rate));
    // Bytes per second: 44100 Hz in stereo gives 44100 x 2 x 2 = 176400.
    put32(28, uint32_t(rate) * uint32_t(channels) * 2);
    put16(32, uint16_t(channels * 2));
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, bytes);
}

// A read position over memory owned by the caller. `at` stays within 0..size, which the
// subtraction in ReadMemory relies on.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

int ReadMemory(void* opaque, uint8_t* buffer, int size) {
    auto* m = static_cast<MemoryReader*>(opaque);
    const size_t n = std::min(size_t(std::max(size, 0)), m->size - m->at);
    // FFmpeg expects the end to be reported by this code, not by a count of 0.
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, m->data + m->at, n);
    m->at += n;
    return int(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<MemoryReader*>(opaque);
    // A question about the total size, which must not move the position.
    if (whence & AVSEEK_SIZE) return int64_t(m->size);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = int64_t(m->at); break;
        case SEEK_END: base = int64_t(m->size); break;
        default: return -1;
    }
    const int64_t to = base + offset;
    // Landing exactly on the end is allowed and the next read reports end of file. A refused seek
    // leaves the position as it was.
    if (to < 0 || to > int64_t(m->size)) return -1;
    m->at = size_t(to);
    return to;
}

// The log level is global to the process, so this silences FFmpeg for its other users here too.
void QuietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

int ConvertToWave(const QString& source, const QString& target, int rate, int channels,
                  Progress* progress) {
    try {
        if (int bad = CheckTarget(rate, channels)) return bad;
        QuietLibraries();
        AVFormatContext* raw = nullptr;
        const QByteArray path = QFile::encodeName(source);
        if (avformat_open_input(&raw, path.constData(), nullptr, nullptr) < 0)
            return QFile::exists(source) ? -7 : -8;
        std::unique_ptr<AVFormatContext, FormatDelete> input(raw);

        // Opened only after the source, so a source that cannot be opened does not truncate an
        // existing target.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(
            std::fopen(QFile::encodeName(target).constData(), "wb"), &std::fclose);
        if (!out) return -8;
        uint8_t header[44];
        int outRate = rate, outChannels = channels;
        WaveHeader(header, 0, 0, 0);
        // Reserves the first 44 bytes so that the samples start right behind the header.
        if (std::fwrite(header, 1, sizeof header, out.get()) != sizeof header) return -8;
        uint64_t bytes = 0;
        bool writeFailed = false;
        // The actual format is known once the stream is open; the header is finished at the end.
        AVFormatContext* ctx = input.get();
        const int result = Decode(ctx, rate, channels, progress, [&](const int16_t* s, size_t n) {
            if (std::fwrite(s, sizeof(int16_t), n, out.get()) != n) {
                writeFailed = true;
                return false;
            }
            bytes += n * sizeof(int16_t);
            return true;
        });
        // Tested before the result, so a failed write is reported as -8 even if a cancel arrived
        // at the same time.
        if (writeFailed) return -8;
        if (result != 0) return result;
        if (outRate <= 0 || outChannels <= 0) {
            const int stream = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            const AVCodecParameters* p = ctx->streams[stream]->codecpar;
            if (outRate <= 0) outRate = p->sample_rate;
            if (outChannels <= 0) outChannels = std::min(p->ch_layout.nb_channels, 2);
        }
        WaveHeader(header, outRate, outChannels, uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFF0u)));
        // The flush brings out write errors still hidden in the buffer; the automatic fclose at
        // the end drops its result.
        if (std::fseek(out.get(), 0, SEEK_SET) != 0 ||
            std::fwrite(header, 1, sizeof header, out.get()) != sizeof header ||
            std::fflush(out.get()) != 0)
            return -8;
        return 0;
    } catch (...) {
        // Also keeps exceptions, such as a failed allocation, from leaving the worker thread,
        // which would end the program.
        return -7;
    }
}

int DecodeMemory(const uint8_t* data, size_t size, int rate, int channels, const Sink& sink) {
    try {
        if (int bad = CheckTarget(rate, channels)) return bad;
        QuietLibraries();
        MemoryReader reader{data, size};
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBlock));
        if (!buffer) return -7;
        // Declared before `input` so that it is destroyed after it: closing the input may still
        // use the I/O context.
        std::unique_ptr<AVIOContext, IoDelete> io(
            avio_alloc_context(buffer, kIoBlock, 0, &reader, &ReadMemory, nullptr, &SeekMemory));
        if (!io) {
            av_free(buffer);
            return -7;
        }
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw) return -7;
        raw->pb = io.get();
        // Tells FFmpeg that the I/O context belongs to the caller, so closing the input does not
        // free it.
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        // On failure this call frees the context itself, so the owning pointer is made only
        // afterwards.
        if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0) return -7;
        std::unique_ptr<AVFormatContext, FormatDelete> input(raw);
        return Decode(input.get(), rate, channels, nullptr, sink);
    } catch (...) {
        return -7;
    }
}

namespace {

// Held by shared pointer from the table, from callers and from the running worker, so it outlives
// its removal from the table.
struct Job {
    Progress progress;
    std::atomic<int> state{Idle};
    std::atomic<int> result{0};
    std::thread worker;
};

// Guards the table and the handle counter, not what is inside a job.
std::mutex jobsLock;
std::map<int, std::shared_ptr<Job>> jobs;
int nextHandle = 1;

// Returns a shared copy, so the job stays valid after the lock is released even if another thread
// closes the handle.
std::shared_ptr<Job> Find(int handle) {
    std::lock_guard lock(jobsLock);
    const auto found = jobs.find(handle);
    return found == jobs.end() ? nullptr : found->second;
}

}  // namespace

int CreateConvertor() {
    std::lock_guard lock(jobsLock);
    const int handle = nextHandle++;
    jobs[handle] = std::make_shared<Job>();
    return handle;
}

int ConvertFile(int handle, const QString& source, const QString& target, int bitrate, int rate,
                int bits, int channels) {
    const auto job = Find(handle);
    if (!job) return -2;
    if (job->state == Converting) return -2;
    if (int bad = CheckTarget(rate, channels)) return bad;
    if (bitrate != 0) return -4;
    if (bits != 16) return -6;
    // A finished thread remains joinable, and assigning over a joinable std::thread terminates the
    // program.
    if (job->worker.joinable()) job->worker.join();
    job->progress.cancel = false;
    job->progress.percent = 0;
    job->result = 0;
    // Set before the thread starts; set afterwards, it could overwrite the final state of a short
    // conversion.
    job->state = Converting;
    try {
        // Captures copies of the job pointer and the paths, since the caller's may be gone while
        // it runs.
        job->worker = std::thread([job, source, target, rate, channels] {
            const int result = ConvertToWave(source, target, rate, channels, &job->progress);
            // Stored before the state, so whoever sees a final state also finds its result.
            job->result = result;
            job->state = result == 0 ? Finished : result == -9 ? Cancelled : Failed;
        });
    } catch (...) {
        // The thread could not be started; without this the job would stay in Converting and
        // refuse further attempts.
        job->state = Failed;
        job->result = -1;
        return -1;
    }
    return 0;
}

int GetState(int handle, int& state) {
    const auto job = Find(handle);
    if (!job) return -2;
    state = job->state;
    return 0;
}

int GetProgress(int handle, int& percent) {
    const auto job = Find(handle);
    if (!job) return -2;
    percent = job->progress.percent;
    return 0;
}

int CloseConvertor(int handle) {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(jobsLock);
        const auto found = jobs.find(handle);
        if (found == jobs.end()) return -2;
        job = found->second;
        // Removed under the lock but joined outside it, so calls for other handles do not wait for
        // this conversion to wind down. A second close of the handle gets -2.
        jobs.erase(found);
    }
    // Must come before the join; Decode looks at the flag between packets and frames, so the wait
    // is usually short.
    job->progress.cancel = true;
    if (job->worker.joinable()) job->worker.join();
    return 0;
}

}  // namespace MediaConverter
