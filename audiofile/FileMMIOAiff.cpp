// The engine's AIFF, AIFF-C and AU kinds: the container is CAiffFile's, the data goes through
// the engine's codecs as for WAVE files.
#include "AudioFile2Lib.h"
#include "FileMMIO.h"

namespace HlvAUDIOFILE2Lib {

namespace Tag = mmsystem::FormatTag;

int16_t FileMMIO::OpenAiff(const std::string& filePath, int16_t type) {
    {
        mmsystem::RiffFile probe;
        if (!probe.Open(filePath, mmsystem::RiffFile::Access::Read)) return FILEACCESS;
    }
    if (!aiff.Open(filePath, 1)) return FORMATFILE;
    fileFormat = aiff.format;
    dataStart = aiff.dataStart;
    dataBytes = uint32_t(aiff.dataBytes);
    kind = type;
    return 0;
}

int16_t FileMMIO::CreateAiff(const std::string& filePath, int16_t type) {
    const uint16_t tag = fileFormat.format.formatTag;
    // The formats an AIFF-C compression type (or an AU encoding) names.
    if (tag != Tag::Pcm && tag != Tag::Alaw && tag != Tag::Mulaw && tag != Tag::ImaAdpcm &&
        tag != Tag::Gsm610 && tag != Tag::MsAdpcm)
        return FORMATNOTSUPPORT;
    const int16_t normalised = NormaliseWriteFormat();
    if (normalised < 0) return normalised;
    const mmsystem::WaveFormatEx& f = fileFormat.format;
    // AIFF-C holds IMA ADPCM as Apple's packets.
    if (tag == Tag::ImaAdpcm &&
        !imaAdpcm.Configure(CImaAdpcm::kIma4Packets, int(f.samplesPerSec), f.channels, 4, 0, 0))
        return FORMATNOTSUPPORT;
    aiff.format = fileFormat;
    if (!aiff.Create(filePath, type == kAu ? CAiffFile::kAu : CAiffFile::kAiff)) return FILEACCESS;
    dataStart = aiff.dataStart;
    kind = type;
    return 0;
}

}  // namespace HlvAUDIOFILE2Lib
