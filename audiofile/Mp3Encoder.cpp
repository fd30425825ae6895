/*
 * Turns 16-bit PCM into MP3 frames by driving one libmp3lame handle. Init builds and configures
 * the handle, Encode and Flush append to the caller's vector, and WriteVbrHeader patches the
 * finished file. The handle ties them together: it must outlive Flush, since the tag is read from
 * it, and a null handle marks the encoder as not set up.
 */
#include "audiofile/Mp3Encoder.h"

#include <lame/lame.h>

#include <cstdio>

namespace HlvAUDIOFILE2Lib {

CMp3Encoder::~CMp3Encoder() { Close(); }

// Harmless to repeat, because the handle is nulled; Init relies on this both at its start and
// after a refusal.
void CMp3Encoder::Close() {
    if (lame != nullptr) lame_close(lame);
    lame = nullptr;
    chunkBytes = outputBytes = 0;
}

// Any former stream ends first, even when the new settings are then refused.
bool CMp3Encoder::Init(const LameParams& p) {
    Close();
    if (p.channels < 1 || p.channels > 2 || p.frequency <= 0) return false;
    lame = lame_init();
    if (lame == nullptr) return false;
    channels = p.channels;
    lame_set_in_samplerate(lame, p.frequency);
    // Set equal to the input rate so that LAME does not pick a lower one and resample.
    lame_set_out_samplerate(lame, p.frequency);
    lame_set_num_channels(lame, channels);
    // The leading :: takes LAME's enumerator rather than a name of the same spelling in this
    // namespace.
    MPEG_mode mode = ::MONO;
    if (channels == 2) {
        switch (p.typeStereo) {
            case JOINTSTEREO:
                mode = JOINT_STEREO;
                break;
            case FORCEDJOINTSTEREO:
                mode = JOINT_STEREO;
                lame_set_force_ms(lame, 1);
                break;
            case DUALCHANNEL:
                mode = DUAL_CHANNEL;
                break;
            default:
                mode = ::STEREO;
                break;
        }
    }
    lame_set_mode(lame, mode);
    lame_set_quality(lame, p.encoderQuality);
    switch (p.vbrCodingMethod) {
        case VBR_NONE:
            lame_set_VBR(lame, vbr_off);
            lame_set_brate(lame, p.bitrate);
            break;
        case VBR_ABR:
            lame_set_VBR(lame, vbr_abr);
            lame_set_VBR_mean_bitrate_kbps(lame, p.abrBitrate);
            break;
        // Here bitrate is the floor and vbrBitrate the ceiling: 128 and 256 keep frames between
        // those rates, while a ceiling of 0 leaves LAME's own.
        default:
            lame_set_VBR(lame, p.vbrCodingMethod == VBR_OLD ? vbr_rh : vbr_mtrh);
            lame_set_VBR_q(lame, p.vbrQuality);
            lame_set_VBR_min_bitrate_kbps(lame, p.bitrate);
            if (p.vbrBitrate > 0) lame_set_VBR_max_bitrate_kbps(lame, p.vbrBitrate);
            break;
    }
    lame_set_VBR_hard_min(lame, p.strictlyEnforceMinBitrate != 0);
    // The tag is left out at the lower rates, as files of this system always were.
    tagWanted = p.writingVbrHeader != 0 && p.frequency > 22050;
    // Passed either way, because LAME writes the tag by default. The bound is strict: 22050 Hz
    // goes without, 24000 Hz can have one.
    lame_set_bWriteVbrTag(lame, tagWanted ? 1 : 0);
    lame_set_error_protection(lame, p.errorProtection != 0);
    lame_set_disable_reservoir(lame, p.noBitReservoir != 0);
    lame_set_no_short_blocks(lame, p.noShortBlocks != 0);
    lame_set_strict_ISO(lame, p.strictIsoCompliance != 0);
    lame_set_emphasis(lame, uint16_t(p.emphasis));
    if (p.lowPassFrequency >= 0) lame_set_lowpassfreq(lame, p.lowPassFrequency);
    if (p.highPassFrequency >= 0) lame_set_highpassfreq(lame, p.highPassFrequency);
    if (p.lowPassWidth > 0) lame_set_lowpasswidth(lame, p.lowPassWidth);
    if (p.highPassWidth > 0) lame_set_highpasswidth(lame, p.highPassWidth);
    // Must follow all the setters, whose own results are not looked at.
    if (lame_init_params(lame) < 0) {
        Close();
        return false;
    }
    // Known only after lame_init_params. A stereo frame of 1152 samples gives 4608 chunk bytes and
    // 8640 output bytes.
    const uint32_t frame = uint32_t(lame_get_framesize(lame));
    chunkBytes = frame * uint32_t(channels) * 2;
    outputBytes = frame * 5 / 4 + 7200;
    return true;
}

int32_t CMp3Encoder::Encode(const int16_t* samples, uint32_t count, std::vector<uint8_t>& out) {
    if (lame == nullptr) return -1;
    // 2304 stereo values make 1152 frames; an odd value left over is not encoded.
    const uint32_t frames = count / uint32_t(channels);
    const size_t before = out.size();
    // The encoder's own bound for its output.
    const size_t room = size_t(frames) * 5 / 4 + 7200;
    out.resize(before + room);
    // For mono the same buffer stands for both sides.
    const int made =
        channels == 2
            ? lame_encode_buffer_interleaved(lame, const_cast<short*>(samples), int(frames),
                                             out.data() + before, int(room))
            : lame_encode_buffer(lame, samples, samples, int(frames), out.data() + before,
                                 int(room));
    // Trims the unused room. A result of 0 is normal, as LAME holds samples back until it can
    // complete a frame.
    out.resize(before + size_t(made > 0 ? made : 0));
    return made < 0 ? -1 : made;
}

// Leaves the handle open for WriteVbrHeader; without a handle there is nothing to end, which
// counts as success.
bool CMp3Encoder::Flush(std::vector<uint8_t>& out) {
    if (lame == nullptr) return true;
    const size_t before = out.size();
    out.resize(before + 7200);
    const int made = lame_encode_flush(lame, out.data() + before, 7200);
    out.resize(before + size_t(made > 0 ? made : 0));
    return made >= 0;
}

bool CMp3Encoder::WriteVbrHeader(const std::string& path) {
    if (lame == nullptr || !tagWanted) return true;
    unsigned char frame[2880];
    const size_t size = lame_get_lametag_frame(lame, frame, sizeof frame);
    // A size beyond the buffer means LAME copied nothing, so the file is left as it is.
    if (size == 0 || size > sizeof frame) return true;
    // "r+b" overwrites from offset 0 without truncating, so the stream must begin at the file's
    // first byte.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) return false;
    const bool written = std::fwrite(frame, 1, size, f) == size;
    // fclose runs whether or not the write succeeded, and its result counts because buffered bytes
    // may fail only then.
    return std::fclose(f) == 0 && written;
}

}  // namespace HlvAUDIOFILE2Lib
