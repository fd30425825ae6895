// Musepack files in the format engine: the decoder reads the file itself; the engine counts
// the stream bytes it took.
#include <algorithm>
#include <cstdio>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileMMIO.h"

namespace HlvAUDIOFILE2Lib {

// Opens the decoder on the path, then fills in the settings, the PCM format and the totals that
// reading and seeking work from. `kind` is set last, so a refused file leaves it unchanged.
int16_t FileMMIO::OpenMpc(const std::string& filePath) {
    {
        // Tried before the decoder, so that a file that cannot be opened returns FILEACCESS and
        // one the decoder refuses returns FORMATFILE.
        std::FILE* probe = std::fopen(filePath.c_str(), "rb");
        if (probe == nullptr) return FILEACCESS;
        std::fclose(probe);
    }
    musepack = std::make_unique<CMusepackDecoder>();
    if (!musepack->Open(filePath)) return FORMATFILE;
    const uint16_t channels = uint16_t(musepack->Channels());
    LameParams& mpeg = settings.mpeg;
    mpeg.frequency = int32_t(musepack->Rate());
    mpeg.channels = int16_t(channels);
    mpeg.bitrate = mpeg.vbrBitrate = int16_t(std::min<uint32_t>(musepack->AverageBitrate() / 1000, INT16_MAX));
    mpeg.mpegVersion = int32_t(musepack->StreamVersion());
    fileFormat = {};
    fileFormat.format = mmsystem::MakePcmFormat(musepack->Rate(), channels, 16);
    mmsystem::RiffFile probe;
    if (!probe.Open(filePath, mmsystem::RiffFile::Access::Read)) return FILEACCESS;
    dataStart = 0;
    dataBytes = Held(uint64_t(std::max<int64_t>(probe.Size(), 0)));
    pcmTotal = Held(musepack->Frames() * channels * 2);
    // A stream that does not tell its length is reckoned at 128 kbit/s.
    if (pcmTotal == 0) {
        mpeg.bitrate = 128;
        // At 16000 bytes a second, 160000 bytes of 44100 Hz stereo last 10 s: 160000 * 44100 /
        // 4000 * 2 * 2 / 4 = 1764000 PCM bytes.
        pcmTotal = Held(uint64_t(dataBytes) * musepack->Rate() / 4000 * channels * 2 / 4);
    }
    // Measured over the whole file: 200000 bytes for 441000 frames at 44100 Hz give 160000 bit/s.
    streamBitrate = std::clamp<uint32_t>(
        musepack->Frames() > 0
            ? uint32_t(uint64_t(dataBytes) * 8 * musepack->Rate() / musepack->Frames())
            : 128000,
        8000, 2000000);
    kind = FileKind::Musepack;
    return 0;
}

// The decoder reads the file itself: `source` holds nothing (ReadMpcCount).
int32_t FileMMIO::DecodeMpc(const uint8_t*, uint32_t bytes, uint8_t* destination,
                            uint32_t capacity, uint32_t& produced) {
    produced = 0;
    if (!musepack) return -1;
    return int32_t(musepack->Decode(bytes, destination, capacity, produced));
}

// Puts nothing in the buffer. It returns the stream bytes to count for this read, cut to what is
// left before `dataBytes`.
int64_t FileMMIO::ReadMpcCount(uint8_t*, uint32_t bytes, uint32_t) {
    return std::min<int64_t>(bytes, int64_t(dataBytes) - dataPos);
}

std::string FileMMIO::MpcText() const {
    const LameParams& p = settings.mpeg;
    std::string text = "MPEG Plus SV-" + std::to_string(p.mpegVersion == 247 ? 8 : p.mpegVersion) +
                       "  " + (musepack ? musepack->ProfileName() : std::string()) + "  ";
    std::string rate = std::to_string(p.frequency);
    // Groups the thousands: 44100 becomes 44,100, while 8000 becomes 8,000.
    if (rate.size() > 3) rate.insert(rate.size() - 3, ",");
    text += rate + " kHz; " + (p.channels == 1 ? "Mono" : "Stereo") + "; " +
            std::to_string(p.bitrate) + " Kbps; VBR";
    return text;
}

}  // namespace HlvAUDIOFILE2Lib
