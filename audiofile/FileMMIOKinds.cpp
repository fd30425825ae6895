// The engine's AIFF, AIFF-C and AU kinds (the container is CAiffFile's) and its headerless
// kinds: raw, VOX, G.72x and split channel files. Their data goes through the engine's codecs
// as for WAVE files.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "AudioFile2Lib.h"
#include "FileMMIO.h"

namespace HlvAUDIOFILE2Lib {

namespace Tag = mmsystem::FormatTag;
using mmsystem::RiffFile;

namespace {

// The size of a file that can be opened for reading, or -1.
int64_t ReadableSize(const std::string& path) {
    RiffFile probe;
    if (!probe.Open(path, RiffFile::Access::Read)) return -1;
    return probe.Size();
}

// The extension of the file name part, in lower case, with its dot; empty when none.
std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

int16_t FileMMIO::OpenAiff(const std::string& filePath, int16_t type) {
    if (ReadableSize(filePath) < 0) return FILEACCESS;
    if (!aiff.Open(filePath, 1)) return FORMATFILE;
    fileFormat = aiff.format;
    dataStart = aiff.dataStart;
    dataBytes = uint32_t(aiff.dataBytes);
    kind = type;
    return 0;
}

int16_t FileMMIO::CreateAiff(const std::string& filePath, int16_t type) {
    const int16_t described = SetRawFormat();
    if (described < 0) return described;
    const mmsystem::WaveFormatEx& f = fileFormat.format;
    // AIFF-C holds IMA ADPCM as Apple's packets.
    if (f.formatTag == Tag::ImaAdpcm &&
        !imaAdpcm.Configure(CImaAdpcm::kIma4Packets, int(f.samplesPerSec), f.channels, 4, 0, 0))
        return FORMATNOTSUPPORT;
    aiff.format = fileFormat;
    if (!aiff.Create(filePath, type == kAu ? CAiffFile::kAu : CAiffFile::kAiff)) return FILEACCESS;
    dataStart = aiff.dataStart;
    kind = type;
    return 0;
}

int16_t FileMMIO::SetRawFormat() {
    if (settings.rawRate <= 0 || settings.rawChannels <= 0 || settings.rawChannels > 0xFFFF)
        return FORMATNOTSUPPORT;
    fileFormat = {};
    mmsystem::WaveFormatEx& f = fileFormat.format;
    f.samplesPerSec = uint32_t(settings.rawRate);
    f.channels = uint16_t(settings.rawChannels);
    f.bitsPerSample = 8;
    switch (settings.rawCompression) {
        case 1:
            f.formatTag = Tag::Pcm;
            f.bitsPerSample = uint16_t(std::clamp(settings.rawBits, 0, 0xFFFF));
            break;
        case 2:
            f.formatTag = Tag::Alaw;
            break;
        case 3:
            f.formatTag = Tag::Mulaw;
            break;
        case 4:
            f.formatTag = Tag::Gsm610;
            f.channels = 1;
            break;
        case 5:
            f.formatTag = Tag::ImaAdpcm;
            break;
        case 6:
            f.formatTag = Tag::MsAdpcm;
            break;
        default:
            if (settings.rawCompression > 0) return FORMATNOTSUPPORT;
            f.formatTag = Tag::Pcm;
            break;
    }
    // Block sizes, averages and extensions as the codecs code the data, at any rate.
    return NormaliseWriteFormat();
}

int FileMMIO::G72xBits() const {
    switch (kind) {
        case kG726:
            return settings.g726Bits;
        case kG721:
            return 4;
        case kG723:
            return settings.g723Bits == 3 || settings.g723Bits == 5 ? settings.g723Bits : 0;
        default:
            return 0;
    }
}

// The sound of a VOX or G.72x file: 16-bit mono PCM at the kind's rate.
static mmsystem::WaveFormatRecord TelephonyFormat(int32_t rate) {
    mmsystem::WaveFormatRecord record;
    record.format = mmsystem::MakePcmFormat(uint32_t(std::max(rate, 0)), 1, 16);
    return record;
}

int16_t FileMMIO::OpenHeaderless(const std::string& filePath, int16_t type) {
    const int64_t size = ReadableSize(filePath);
    if (size < 0) return FILEACCESS;
    dataStart = 0;
    dataBytes = Held(uint64_t(size));
    kind = type;
    switch (type) {
        case kRaw:
            // Raw settings that describe no sound make the file unreadable as such.
            return SetRawFormat() < 0 ? FORMATFILE : 0;
        case kVox:
            fileFormat = TelephonyFormat(settings.voxRate);
            return 0;
        case kG726:
        case kG721:
        case kG723: {
            const int32_t rate = type == kG726   ? settings.g726Rate
                                 : type == kG721 ? settings.g721Rate
                                                 : settings.g723Rate;
            fileFormat = TelephonyFormat(rate);
            return 0;
        }
        case kSplit:
            return OpenSplit(filePath, size);
        default:
            return FORMATNOTSUPPORT;
    }
}

int16_t FileMMIO::CreateHeaderless(const std::string& filePath, int16_t type) {
    kind = type;
    if (type == kRaw) {
        const int16_t described = SetRawFormat();
        if (described < 0) return described;
    } else {
        const int32_t rate = type == kVox    ? settings.voxRate
                             : type == kG726 ? settings.g726Rate
                             : type == kG721 ? settings.g721Rate
                                             : settings.g723Rate;
        if (rate <= 0 || (G72xKind() && !CG72x::ValidBits(G72xBits()))) return FORMATNOTSUPPORT;
        fileFormat = TelephonyFormat(rate);
        vox.Reset();
        g72x.Reset();
    }
    if (!file.Open(filePath, RiffFile::Access::Create)) return FILEACCESS;
    dataStart = 0;
    return 0;
}

int16_t FileMMIO::OpenSplit(const std::string& filePath, int64_t size) {
    const std::string ext = LowerExtension(filePath);
    uint16_t channels = 1;
    if (ext == ".l" || ext == ".r") {
        // The partner's extension in the case of the given one.
        std::string partner = filePath;
        char& last = partner.back();
        last = last == 'l' ? 'r' : last == 'r' ? 'l' : last == 'L' ? 'R' : 'L';
        if (secondFile.Open(partner, RiffFile::Access::Read)) {
            if (secondFile.Size() != size) return FORMATFILE;
            channels = 2;
            dataBytes = Held(uint64_t(size) * 2);
        }
    }
    fileFormat = {};
    fileFormat.format = mmsystem::MakePcmFormat(uint32_t(std::max(settings.rawRate, 0)), channels,
                                                16);
    return 0;
}

// Split files hold 16-bit big-endian samples, one channel each; the file opened gives the
// first channel, its partner the second.
int64_t FileMMIO::ReadSplit(uint8_t* buffer, uint32_t bytes) {
    const auto swap = [](uint8_t* to, const uint8_t* from) {
        to[0] = from[1];
        to[1] = from[0];
    };
    if (!secondFile.IsOpen()) {
        const int64_t got = file.Read(buffer, bytes & ~1u);
        for (int64_t i = 0; i + 1 < got; i += 2) std::swap(buffer[i], buffer[i + 1]);
        return got;
    }
    const uint32_t half = bytes / 4 * 2;
    if (splitWork.size() < size_t(half) * 2) splitWork.resize(size_t(half) * 2);
    uint8_t* first = splitWork.data();
    uint8_t* second = first + half;
    const int64_t a = file.Read(first, half);
    const int64_t b = secondFile.Read(second, half);
    if (a < 0 || b < 0) return -1;
    const int64_t both = std::min(a, b) & ~int64_t(1);
    // What one file gave beyond the other is read again next time.
    if ((a > both && file.Seek(both - a, RiffFile::Origin::Current) < 0) ||
        (b > both && secondFile.Seek(both - b, RiffFile::Origin::Current) < 0))
        return -1;
    for (int64_t i = 0; i < both; i += 2) {
        swap(buffer + 2 * i, first + i);
        swap(buffer + 2 * i + 2, second + i);
    }
    return both * 2;
}

}  // namespace HlvAUDIOFILE2Lib
