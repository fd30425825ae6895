/*
 * Reads and writes WMA files through FFmpeg, exchanging interleaved 16-bit samples with its
 * caller. OpenFile decodes the file once to count its length; then ReadSamples has Fill send
 * packets and ReceiveFrames collect samples in `decoded`, from which it takes its share, and Seek
 * resets that path. CreateFile sets up encoder and container from the chosen profile, WriteSamples
 * converts into the per-channel `pending` buffers, and Encode cuts those into codec frames for
 * Send. A written file must end with CloseFile, since Close just releases what is open. Failures
 * to open or create return S_OK with the reason in ErrorCode.
 */
#include "audiofile/CWmaFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "audiofile/AudioFile2Errors.h"
#include "audiofile/AudioFile2Lib.h"
#include "audiofile/CPcmConvert.h"
#include "platform/component/model/Text.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// The codecs a WMA file may hold that the decoders here take.
constexpr AVCodecID kWmaCodecs[] = {AV_CODEC_ID_WMAV1, AV_CODEC_ID_WMAV2, AV_CODEC_ID_WMAPRO,
                                    AV_CODEC_ID_WMALOSSLESS, AV_CODEC_ID_WMAVOICE};
constexpr int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
// Seeks start decoding this long before the place asked, in seconds.
constexpr int64_t kSeekLead = 1;

int32_t Held32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

std::string Describe(const char* codec, int32_t rate, int32_t channels, int32_t bitrate) {
    return std::string(codec) + " " + std::to_string(rate) + " Hz; " +
           (channels == 1 ? "Mono; " : "Stereo; ") + std::to_string(bitrate / 1000) + " Kbps; ";
}

// FFmpeg's messages go to the standard error of whichever program reads a WMA file; what a
// file holds is answered through ErrorCode instead. A host that set a level of its own keeps it.
void QuietLibraries() {
    // The level is global to the process, hence set once however many objects are made.
    // AV_LOG_INFO is FFmpeg's default and is taken to mean that the host chose nothing.
    static std::once_flag once;
    std::call_once(once, [] {
        if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_QUIET);
    });
}

// Whether the file opens and reads as a file (not a folder).
bool Readable(const std::string& path) {
    // Opening a folder for reading succeeds, so a one-byte read is what tells it apart. An empty
    // file reads 0 bytes and counts as readable, so OpenFile reports it as a format error.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char byte = 0;
    const bool read = ::pread(fd, &byte, 1, 0) >= 0;
    ::close(fd);
    return read;
}

bool Usable(const WmaProfile& p) {
    return std::find(std::begin(kRates), std::end(kRates), p.rate) != std::end(kRates) &&
           (p.channels == 1 || p.channels == 2) && p.kbps >= 24 && p.kbps <= 384 &&
           p.number >= 0;
}

}  // namespace

// Reads one profile a line: number, rate, channels, kbps, then free text as the description. "6
// 44100 2 96 Music # note" gives profile 6 described as "Music". Lines that lack one of the four
// numbers or fail Usable are passed over without an error, so the result may be empty.
std::vector<WmaProfile> ParseWmaProfiles(const std::string& text) {
    std::vector<WmaProfile> profiles;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        WmaProfile p;
        if (!(fields >> p.number >> p.rate >> p.channels >> p.kbps)) continue;
        std::getline(fields >> std::ws, p.description);
        while (!p.description.empty() && (p.description.back() == '\r' || p.description.back() == ' '))
            p.description.pop_back();
        if (Usable(p)) profiles.push_back(p);
    }
    return profiles;
}

// The table used while no profile text is set. Its descriptions are empty, and Profile hands out
// pointers into it, which stay valid as it is static.
const std::vector<WmaProfile>& CWmaFile::BuiltInProfiles() {
    static const std::vector<WmaProfile> profiles = {
        {1, 16000, 1, 24, {}},  {2, 22050, 1, 32, {}},  {3, 22050, 2, 48, {}},
        {4, 32000, 2, 64, {}},  {5, 44100, 2, 64, {}},  {6, 44100, 2, 96, {}},
        {39, 44100, 2, 128, {}}, {40, 44100, 2, 160, {}}, {41, 44100, 2, 192, {}},
        {42, 48000, 2, 128, {}}, {43, 48000, 2, 192, {}}, {44, 48000, 2, 256, {}},
        {45, 44100, 2, 320, {}},
    };
    return profiles;
}

CWmaFile::CWmaFile() { QuietLibraries(); }

CWmaFile::~CWmaFile() { Close(); }

com::HRESULT CWmaFile::QueryInterface(const com::Guid& iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    if (iid != IWmaFile::IID && iid != com::IUnknown::IID) return com::E_NOINTERFACE;
    AddRef();
    *object = static_cast<IWmaFile*>(this);
    return com::S_OK;
}

// Looks the number up in one table alone: once a profile text is set the built-in profiles are out
// of reach, even if the text held none that is usable. The first of two equal numbers wins. A
// pointer into fileProfiles lasts until SetProfileText rebuilds it; null means no such profile.
const WmaProfile* CWmaFile::Profile() const {
    const std::vector<WmaProfile>& table = profileFileSet ? fileProfiles : BuiltInProfiles();
    for (const WmaProfile& p : table)
        if (p.number == profileNumber) return &p;
    return nullptr;
}

// Can be called with nothing or half of it open, since FFmpeg's free functions accept null and
// reset the pointers. OpenFile relies on this: on failure it leaves half-made contexts for the
// next Close. The format fields, total and error are kept, so ErrorCode still answers afterwards.
void CWmaFile::Close() {
    if (output != nullptr) {
        // avformat_free_context does not close the file itself, so pb goes first.
        if (output->pb != nullptr) avio_closep(&output->pb);
        avformat_free_context(output);
        output = nullptr;
    }
    avcodec_free_context(&encoder);
    swr_free(&fromPcm);
    avcodec_free_context(&decoder);
    if (input != nullptr) avformat_close_input(&input);
    swr_free(&toPcm);
    av_packet_free(&packet);
    av_frame_free(&frame);
    reading = writing = false;
    stream = -1;
    decoded.clear();
    pending[0].clear();
    pending[1].clear();
    written = 0;
    lead = 0;
}

// --- Reading. ------------------------------------------------------------------------------

com::HRESULT CWmaFile::OpenFile(const std::u16string& fileName) {
    Close();
    // Set ahead of the work, so that the early returns below report a format error without setting
    // it themselves.
    error = FORMATFILE;
    const std::string path = com::ToUtf8(fileName);
    // ASF only: the name's extension promises nothing else.
    const AVInputFormat* asf = av_find_input_format("asf");
    if (asf == nullptr) return com::S_OK;
    // A file that cannot be read is an access error; one that is read and is no ASF file
    // (MP3, Ogg, WAVE, anything under the name) a format error.
    if (!Readable(path)) {
        error = FILEACCESS;
        return com::S_OK;
    }
    if (avformat_open_input(&input, path.c_str(), asf, nullptr) < 0) return com::S_OK;
    if (avformat_find_stream_info(input, nullptr) < 0) return com::S_OK;
    stream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) return com::S_OK;
    const AVStream* s = input->streams[stream];
    if (std::find(std::begin(kWmaCodecs), std::end(kWmaCodecs), s->codecpar->codec_id) ==
        std::end(kWmaCodecs))
        return com::S_OK;
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (codec == nullptr) return com::S_OK;
    decoder = avcodec_alloc_context3(codec);
    if (decoder == nullptr || avcodec_parameters_to_context(decoder, s->codecpar) < 0 ||
        avcodec_open2(decoder, codec, nullptr) < 0)
        return com::S_OK;
    if (decoder->sample_rate <= 0 || decoder->sample_rate > 384000 ||
        decoder->ch_layout.nb_channels <= 0)
        return com::S_OK;
    rate = decoder->sample_rate;
    channels = std::min(decoder->ch_layout.nb_channels, 2);
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    const int made = swr_alloc_set_opts2(&toPcm, &layout, AV_SAMPLE_FMT_S16, rate,
                                         &decoder->ch_layout, decoder->sample_fmt, rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (made < 0 || swr_init(toPcm) < 0) return com::S_OK;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr) return com::S_OK;
    // The container's duration is that of its packets, not of the samples they decode to:
    // the length is counted by decoding, so that it is what reading delivers.
    total = 0;
    decodedAt = 0;
    // Decodes the whole stream, so opening takes time in proportion to the file's length. Packets
    // of other streams are dropped.
    for (;;) {
        const int got = av_read_frame(input, packet);
        if (got >= 0 && packet->stream_index != stream) {
            av_packet_unref(packet);
            continue;
        }
        const auto count = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                // The stamp of the first decoded frame is kept as the zero point from which
                // ReceiveFrames places frames after a seek.
                if (total == 0) firstStamp = frame->best_effort_timestamp;
                total += frame->nb_samples;
                av_frame_unref(frame);
            }
        };
        // A null packet at the end of the file makes the decoder give out what it still holds.
        AVPacket* next = got < 0 ? nullptr : packet;
        // EAGAIN means the decoder takes nothing until its frames are fetched, so they are counted
        // and the same packet is sent again.
        if (avcodec_send_packet(decoder, next) == AVERROR(EAGAIN)) {
            count();
            avcodec_send_packet(decoder, next);
        }
        if (got >= 0) av_packet_unref(packet);
        count();
        if (got < 0) break;
    }
    if (av_seek_frame(input, stream, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(input, -1, 0, 0, 0, AVSEEK_FLAG_BYTE) < 0)
        return com::S_OK;
    // Having been drained, the decoder refuses further packets until it is flushed.
    avcodec_flush_buffers(decoder);
    bitrate = Held32(s->codecpar->bit_rate > 0 ? s->codecpar->bit_rate : input->bit_rate);
    formatText = Describe(codec->long_name != nullptr ? codec->long_name : "WMA", rate, channels,
                          bitrate);
    position = 0;
    // -1 in dropBefore means nothing is to be dropped; decodedAt is 0 because the place is known,
    // where -1 would ask ReceiveFrames to work it out.
    dropBefore = -1;
    decodedAt = 0;
    inputEnded = false;
    reading = true;
    error = 0;
    return com::S_OK;
}

// Empties the decoder of finished frames, converts them to interleaved 16-bit samples and appends
// them to `decoded`, less what lies before a seek's target. The result says whether a frame came
// out, which Fill uses to decide between asking again and reading another packet.
bool CWmaFile::ReceiveFrames() {
    bool any = false;
    while (avcodec_receive_frame(decoder, frame) == 0) {
        any = true;
        const int capacity = swr_get_out_samples(toPcm, frame->nb_samples);
        if (capacity <= 0) {
            av_frame_unref(frame);
            continue;
        }
        std::vector<int16_t> pcm(size_t(capacity) * size_t(channels));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
        const int n = swr_convert(toPcm, out, capacity,
                                  const_cast<const uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
        if (decodedAt < 0) {
            // The first frame after a seek is placed by its time stamp against the first
            // frame's, rounded to whole frames of the codec, which start at the stream's start.
            const int64_t stamp = frame->best_effort_timestamp;
            const AVRational base = input->streams[stream]->time_base;
            int64_t at = stamp == AV_NOPTS_VALUE || firstStamp == AV_NOPTS_VALUE
                             ? 0
                             : av_rescale_q(stamp - firstStamp, base, AVRational{1, rate});
            // At 44100 Hz with 2048-sample frames, a stamp 4969 ms after the first gives 219133;
            // (219133 + 1024) / 2048 is 107, so the frame starts at 219136. Millisecond stamps are
            // too coarse to give that alone.
            if (frame->nb_samples > 0)
                at = (at + frame->nb_samples / 2) / frame->nb_samples * frame->nb_samples;
            decodedAt = std::max<int64_t>(at, 0);
        }
        av_frame_unref(frame);
        if (n <= 0) continue;
        int64_t skip = 0;
        // With dropBefore 100000, decodedAt 98304 and 2048 samples, 1696 are skipped and 352 kept;
        // a frame wholly before the target is skipped entirely.
        if (dropBefore >= 0) skip = std::clamp<int64_t>(dropBefore - decodedAt, 0, n);
        decodedAt += n;
        decoded.insert(decoded.end(), pcm.begin() + skip * channels, pcm.begin() + int64_t(n) * channels);
        if (dropBefore >= 0 && decodedAt >= dropBefore) dropBefore = -1;
    }
    return any;
}

// Decodes until `decoded` holds the wanted frames or the input ends, so it may hold more or fewer
// than asked; the caller checks the size. Frames waiting in the decoder are taken before another
// packet is read.
bool CWmaFile::Fill(size_t frames) {
    while (decoded.size() / size_t(channels) < frames && !inputEnded) {
        if (ReceiveFrames()) continue;
        const int got = av_read_frame(input, packet);
        if (got < 0) {
            // The end: what the decoder still holds.
            avcodec_send_packet(decoder, nullptr);
            ReceiveFrames();
            inputEnded = true;
            break;
        }
        if (packet->stream_index == stream) {
            const int sent = avcodec_send_packet(decoder, packet);
            // A damaged packet is skipped; the decoder goes on with the next.
            if (sent == AVERROR(EAGAIN)) {
                ReceiveFrames();
                avcodec_send_packet(decoder, packet);
            }
        }
        av_packet_unref(packet);
    }
    return true;
}

// Past the end the array comes back empty with S_OK; E_FAIL stands for no file open for reading or
// for an exception such as failed memory.
com::HRESULT CWmaFile::ReadSamples(int32_t frames, com::SafeArray* samples) {
    if (samples == nullptr) return com::E_POINTER;
    samples->values.clear();
    if (!reading) return com::E_FAIL;
    if (frames <= 0) return com::S_OK;
    try {
        Fill(size_t(frames));
        // Never past the length told: what the decoder adds beyond it is not handed out.
        const int64_t n = std::min<int64_t>(
            {int64_t(frames), int64_t(decoded.size()) / channels, std::max<int64_t>(total - position, 0)});
        samples->values.assign(decoded.begin(), decoded.begin() + n * channels);
        decoded.erase(decoded.begin(), decoded.begin() + n * channels);
        position += n;
    } catch (...) {
        return com::E_FAIL;
    }
    return com::S_OK;
}

// Origin 1 counts from the current position, 2 backwards from the end, other values from the
// start: with total 441000, origin 2 and 44100 frames give 396900. The target is held within the
// stream. `at` gets the old position first, so it is filled even when the seek does not take
// place.
com::HRESULT CWmaFile::Seek(int32_t frames, int32_t origin, int32_t* at) {
    if (at != nullptr) *at = Held32(position);
    if (!reading) return com::S_OK;
    int64_t target = frames;
    if (origin == 1) target = position + frames;
    if (origin == 2) target = total - frames;
    target = std::clamp<int64_t>(target, 0, total);
    const AVStream* s = input->streams[stream];
    // A codec frame needs the one before it to come out right, so decoding begins a second early
    // and the surplus is dropped. Target 100000 at 44100 Hz starts from 55900; near the beginning
    // the start is held at 0.
    const int64_t lead = std::max<int64_t>(target - kSeekLead * rate, 0);
    const int64_t stamp = av_rescale_q(lead, AVRational{1, rate}, s->time_base);
    // Where the seek to that place fails, decoding from the start and dropping up to the target
    // reaches it too, just more slowly.
    if (av_seek_frame(input, stream, stamp, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(input, stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return com::E_FAIL;
    avcodec_flush_buffers(decoder);
    decoded.clear();
    inputEnded = false;
    dropBefore = target;
    decodedAt = -1;
    position = target;
    if (at != nullptr) *at = Held32(position);
    return com::S_OK;
}

// --- Writing. ------------------------------------------------------------------------------

com::HRESULT CWmaFile::CreateFile(const std::u16string& fileName) {
    Close();
    const WmaProfile* profile = Profile();
    if (profile == nullptr) {
        error = FORMATNOTSUPPORT;
        return com::S_OK;
    }
    error = FORMATNOTSUPPORT;
    const std::string path = com::ToUtf8(fileName);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (codec == nullptr || avformat_alloc_output_context2(&output, nullptr, "asf", path.c_str()) < 0)
        return com::S_OK;
    encoder = avcodec_alloc_context3(codec);
    if (encoder == nullptr) return com::S_OK;
    encoder->sample_rate = profile->rate;
    av_channel_layout_default(&encoder->ch_layout, profile->channels);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->bit_rate = int64_t(profile->kbps) * 1000;
    encoder->time_base = AVRational{1, profile->rate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // avcodec_open2 has the last word on the profile: a combination the encoder refuses ends as
    // FORMATNOTSUPPORT.
    if (avcodec_open2(encoder, codec, nullptr) < 0) return com::S_OK;
    AVStream* s = avformat_new_stream(output, nullptr);
    if (s == nullptr || avcodec_parameters_from_context(s->codecpar, encoder) < 0) return com::S_OK;
    s->time_base = encoder->time_base;
    // Opening for writing creates or empties the file, so it waits until the encoder has accepted
    // the profile; a refused profile leaves an existing file as it was.
    if (avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        error = FILEACCESS;
        return com::S_OK;
    }
    // The encoder stamps the silence put first (below) before 0, so that the first sample
    // written is at 0: the stamps stay as they are.
    output->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    if (avformat_write_header(output, nullptr) < 0) {
        error = FILEACCESS;
        return com::S_OK;
    }
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr) return com::S_OK;
    rate = profile->rate;
    channels = profile->channels;
    bitrate = profile->kbps * 1000;
    formatText = Describe("Windows Media Audio 2", rate, channels, bitrate);
    if (arrayRate <= 0) arrayRate = rate;
    if (arrayChannels <= 0) arrayChannels = channels;
    written = 0;
    // The decoders give out a stream from its second codec frame on: a frame of silence first
    // puts the first sample written at the start of what they read.
    lead = std::max(encoder->frame_size, 1);
    for (int c = 0; c < channels; ++c) pending[c].assign(size_t(lead), 0.0f);
    writing = true;
    error = 0;
    return com::S_OK;
}

com::HRESULT CWmaFile::SetFormat(int32_t newRate, int32_t newChannels) {
    if (newRate <= 0 || newRate > 384000 || newChannels < 1 || newChannels > 2)
        return com::E_INVALIDARG;
    // A converter fits one input format, so a change frees it and the next WriteSamples makes
    // another; the same values again keep it with the samples it holds.
    if (newRate != arrayRate || newChannels != arrayChannels) swr_free(&fromPcm);
    arrayRate = newRate;
    arrayChannels = newChannels;
    return com::S_OK;
}

// Passes one frame to the encoder and writes the packets it gives; null drains it at the end of
// the stream, after which it takes no more frames. EAGAIN means it wants another frame and
// AVERROR_EOF that it is empty: both are success.
bool CWmaFile::Send(AVFrame* input) {
    if (avcodec_send_frame(encoder, input) < 0) return false;
    for (;;) {
        const int got = avcodec_receive_packet(encoder, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // The encoder counts in samples, but writing the header may have given the stream another
        // time base, so stamps are converted.
        av_packet_rescale_ts(packet, encoder->time_base, output->streams[0]->time_base);
        packet->stream_index = 0;
        if (av_interleaved_write_frame(output, packet) < 0) return false;
    }
}

// Cuts `pending` into codec frames. With 2048 samples a frame, 5000 pending give two frames and
// leave 904; with `last` set those go out too, followed by 1144 of silence. The loop measures
// pending[0] alone, so both channels must hold the same number of samples.
bool CWmaFile::Encode(bool last) {
    // At least 1, since a size of 0 would keep the loop from advancing.
    const size_t size = size_t(std::max(encoder->frame_size, 1));
    while (pending[0].size() >= size || (last && !pending[0].empty())) {
        const size_t n = std::min(size, pending[0].size());
        // av_frame_unref below clears these fields and the buffer, so they are set up afresh for
        // each frame.
        frame->nb_samples = int(size);
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
            av_frame_get_buffer(frame, 0) < 0)
            return false;
        for (int c = 0; c < channels; ++c) {
            auto* to = reinterpret_cast<float*>(frame->data[c]);
            std::copy_n(pending[c].begin(), n, to);
            // The last frame is filled with silence.
            std::fill(to + n, to + size, 0.0f);
            pending[c].erase(pending[c].begin(), pending[c].begin() + long(n));
        }
        frame->pts = written;
        written += int64_t(n);
        const bool sent = Send(frame);
        av_frame_unref(frame);
        if (!sent) return false;
    }
    return true;
}

com::HRESULT CWmaFile::WriteSamples(com::SafeArray& samples) {
    if (!writing) return com::E_FAIL;
    try {
        if (fromPcm == nullptr) {
            // Channels are mapped as every other writer maps them (below); the converter
            // changes only the rate and the sample format.
            AVChannelLayout in, out;
            av_channel_layout_default(&in, channels);
            av_channel_layout_default(&out, channels);
            const int made = swr_alloc_set_opts2(&fromPcm, &out, AV_SAMPLE_FMT_FLTP, rate, &in,
                                                 AV_SAMPLE_FMT_S16, arrayRate, 0, nullptr);
            av_channel_layout_uninit(&in);
            av_channel_layout_uninit(&out);
            if (made < 0 || swr_init(fromPcm) < 0) {
                swr_free(&fromPcm);
                return com::E_FAIL;
            }
        }
        // Samples short of a whole frame at the end of the array are left out.
        const int frames = int(samples.values.size() / size_t(arrayChannels));
        if (frames == 0) return com::S_OK;
        // Mono into stereo doubles each sample, stereo into mono takes the pair's mean.
        const int16_t* pcm = samples.values.data();
        std::vector<int16_t> mapped;
        if (arrayChannels != channels) {
            mapped.resize(size_t(frames) * size_t(channels));
            CPcmConvert::MapChannels(arrayChannels == 1 ? 1 : 2, pcm, mapped.data(),
                                     arrayChannels == 1 ? frames : frames * 2);
            pcm = mapped.data();
        }
        const int capacity = swr_get_out_samples(fromPcm, frames);
        std::vector<float> planes[2];
        uint8_t* out[2] = {};
        for (int c = 0; c < channels; ++c) {
            planes[c].resize(size_t(std::max(capacity, 0)));
            out[c] = reinterpret_cast<uint8_t*>(planes[c].data());
        }
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(pcm)};
        const int n = swr_convert(fromPcm, out, capacity, in, frames);
        if (n < 0) return com::E_FAIL;
        for (int c = 0; c < channels; ++c)
            pending[c].insert(pending[c].end(), planes[c].begin(), planes[c].begin() + n);
        return Encode(false) ? com::S_OK : com::E_FAIL;
    } catch (...) {
        return com::E_FAIL;
    }
}

com::HRESULT CWmaFile::CloseFile() {
    com::HRESULT result = com::S_OK;
    if (writing) {
        // The converter's tail, the last frame, the encoder's tail and the file's index.
        if (fromPcm != nullptr) {
            const int capacity = swr_get_out_samples(fromPcm, 0);
            if (capacity > 0) {
                std::vector<float> planes[2];
                uint8_t* out[2] = {};
                for (int c = 0; c < channels; ++c) {
                    planes[c].resize(size_t(capacity));
                    out[c] = reinterpret_cast<uint8_t*>(planes[c].data());
                }
                const int n = swr_convert(fromPcm, out, capacity, nullptr, 0);
                for (int c = 0; c < channels && n > 0; ++c)
                    pending[c].insert(pending[c].end(), planes[c].begin(), planes[c].begin() + n);
            }
        }
        // The decoders need the codec frame after the last one to finish it.
        for (int c = 0; c < channels; ++c) pending[c].insert(pending[c].end(), size_t(lead), 0.0f);
        // The tests run left to right and stop at the first failure: remaining samples, then the
        // encoder's own, then the trailer, which must follow the last packet.
        if (!Encode(true) || !Send(nullptr) || av_write_trailer(output) < 0) {
            error = FILEACCESS;
            result = com::E_FAIL;
        }
    }
    Close();
    return result;
}

// --- Properties and profiles. ------------------------------------------------------------------

com::HRESULT CWmaFile::SetProfileText(const std::u16string& text) {
    fileProfiles.clear();
    profileFileSet = !text.empty();
    if (!profileFileSet) return com::S_OK;
    const std::string name = com::ToUtf8(text);
    std::error_code failed;
    // A profile file, or, where the text names no file, the profiles written out in the text.
    if (!std::filesystem::is_regular_file(name, failed)) {
        fileProfiles = ParseWmaProfiles(name);
        return com::S_OK;
    }
    std::ifstream in(name, std::ios::binary);
    std::string content;
    // A profile file is a few lines: more is not one.
    content.resize(65536);
    // Reading sets the fail state when the file is shorter than the buffer, which is expected;
    // gcount gives the real size.
    in.read(content.data(), std::streamsize(content.size()));
    content.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    fileProfiles = ParseWmaProfiles(content);
    return com::S_OK;
}

// Not checked here: an unknown number shows in CreateFile as FORMATNOTSUPPORT. An open file keeps
// its settings.
com::HRESULT CWmaFile::SetProfileNumber(int32_t value) {
    profileNumber = value;
    return com::S_OK;
}

com::HRESULT CWmaFile::FormatTag(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    *value = Profile() != nullptr ? kWmaV2Tag : 0;
    return com::S_OK;
}

com::HRESULT CWmaFile::ProfileDescription(std::u16string* value) {
    if (value == nullptr) return com::E_POINTER;
    const WmaProfile* p = Profile();
    *value = p != nullptr ? com::FromUtf8(p->description) : std::u16string();
    return com::S_OK;
}

// While writing, the leading silence is taken off: after 5000 samples at the file's rate with
// 2048-sample frames, 6144 are written and 904 pending, and 7048 - 2048 gives 5000. Right after
// CreateFile the result is 0.
com::HRESULT CWmaFile::SampleCount(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    *value = reading   ? Held32(total)
             : writing ? Held32(written + int64_t(pending[0].size()) - lead)
                       : 0;
    return com::S_OK;
}

// An open file answers with its own values; otherwise the chosen profile does, or 0 where the
// number matches none. SampleRate and Bitrate follow the same rule.
com::HRESULT CWmaFile::Channels(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    const WmaProfile* p = Profile();
    *value = reading || writing ? channels : p != nullptr ? p->channels : 0;
    return com::S_OK;
}

com::HRESULT CWmaFile::SampleRate(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    const WmaProfile* p = Profile();
    *value = reading || writing ? rate : p != nullptr ? p->rate : 0;
    return com::S_OK;
}

com::HRESULT CWmaFile::DurationMs(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    // The product below is formed in 64 bits: 4410000 frames x 1000 would not fit in 32; at 44100
    // Hz they give 100000 ms.
    int32_t frames = 0;
    SampleCount(&frames);
    *value = rate > 0 && (reading || writing) ? Held32(int64_t(frames) * 1000 / rate) : 0;
    return com::S_OK;
}

com::HRESULT CWmaFile::Bitrate(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    const WmaProfile* p = Profile();
    *value = reading || writing ? bitrate : p != nullptr ? p->kbps * 1000 : 0;
    return com::S_OK;
}

com::HRESULT CWmaFile::FormatString(std::u16string* value) {
    if (value == nullptr) return com::E_POINTER;
    if (reading || writing) {
        *value = com::FromUtf8(formatText);
        return com::S_OK;
    }
    const WmaProfile* p = Profile();
    *value = p != nullptr
                 ? com::FromUtf8(Describe("Windows Media Audio 2", p->rate, p->channels, p->kbps * 1000))
                 : std::u16string();
    return com::S_OK;
}

com::HRESULT CWmaFile::ErrorCode(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    *value = error;
    return com::S_OK;
}

}  // namespace HlvAUDIOFILE2Lib

