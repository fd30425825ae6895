// The engine's arithmetic between file data bytes, file PCM bytes and array bytes, by format
// tag; seeking and the format description.
#include <algorithm>
#include <limits>

#include "AudioFile2Lib.h"
#include "FileMMIO.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// Steps enough to reach any request, however large, since each halves what is missing.
constexpr int kMaxRequestSteps = 4096;

uint64_t Units(uint64_t bytes, uint32_t from, uint32_t to) { return bytes / from * to; }

}  // namespace

// Member codecs count in their own units (a GSM unit is one 65-byte block, so that a short
// read still gets one); the compression manager sizes the formats it codes.
uint32_t FileMMIO::DecodedLength(uint32_t bytes) const {
    const CodecUnit unit = MemberCodecUnit();
    if (unit.coded == 0) return readStream.DestinationSize(bytes);
    return Held(Units(bytes, unit.coded, unit.pcm));
}

uint32_t FileMMIO::ReadDataBytes(uint32_t arrayBytes, bool toEnd) const {
    const uint32_t remaining = dataPos < dataBytes ? dataBytes - dataPos : 0;
    if (toEnd) return remaining;
    const uint32_t c = readConverter.InputSize(arrayBytes);
    const CodecUnit unit = MemberCodecUnit();
    const uint64_t d = unit.coded == 0 ? readStream.SourceSize(c) : Units(c, unit.pcm, unit.coded);
    return uint32_t(std::min<uint64_t>(d, remaining));
}

uint32_t FileMMIO::WriteDataEstimate(uint32_t pcmBytes) const {
    const CodecUnit unit = MemberCodecUnit();
    if (unit.coded == 0) return writeStream.DestinationSize(pcmBytes);
    return Held(Units(pcmBytes, unit.pcm, unit.coded));
}

// The file PCM bytes whose conversion still fits in `arrayCapacity`.
uint32_t FileMMIO::PcmBytesFitting(uint32_t arrayCapacity) const {
    const mmsystem::WaveFormatEx& from = readConverter.SourceFormat();
    const mmsystem::WaveFormatEx& to = readConverter.DestinationFormat();
    if (arrayCapacity <= kConvertMargin + 10 || from.blockAlign == 0 || to.avgBytesPerSec == 0)
        return 0;
    uint64_t x = arrayCapacity - kConvertMargin - 10;
    if (from.avgBytesPerSec != to.avgBytesPerSec) x = x * from.avgBytesPerSec / to.avgBytesPerSec;
    x = x / from.blockAlign * from.blockAlign;
    if (x >= from.blockAlign) x -= from.blockAlign;
    return Held(x);
}

int32_t FileMMIO::ReadRequestSize(int32_t bytes, bool toEnd) {
    if (bytes <= 0 || !readOpen) return 0;
    // What a caller can still add its slack to.
    constexpr uint32_t kMaxRequest = INT32_MAX - kReadSlack;
    const CodecUnit unit = MemberCodecUnit();
    if (toEnd) {
        const uint32_t rest = dataPos < dataBytes ? dataBytes - dataPos : 0;
        return int32_t(
            std::min<uint32_t>(readConverter.OutputSize(DecodedLength(rest)), kMaxRequest));
    }
    const uint32_t n = uint32_t(bytes);
    const uint32_t p = readConverter.InputSize(n);
    // File PCM in whole codec units, or what the compression manager makes of whole blocks.
    uint64_t d = unit.coded == 0 ? readStream.SourceSize(p) : 0;
    uint64_t x =
        unit.coded == 0 ? readStream.DestinationSize(Held(d)) : Units(p, unit.pcm, unit.pcm);
    // Enlarge by whole units until the request is covered; a step may count for several.
    uint32_t r = readConverter.OutputSize(Held(x));
    for (int i = 0; r < n && i < kMaxRequestSteps; ++i) {
        const uint32_t missing = n - r;
        if (unit.coded != 0) {
            const uint32_t perStep = std::max<uint32_t>(readConverter.OutputSize(unit.pcm), 1);
            x += uint64_t(std::max<uint32_t>(missing / (2 * perStep), 1)) * unit.pcm;
        } else {
            d += std::max<uint32_t>(readStream.SourceSize(readConverter.InputSize(missing)) / 2, 1);
            x = readStream.DestinationSize(Held(d));
        }
        r = readConverter.OutputSize(Held(x));
    }
    return int32_t(std::min(r, kMaxRequest));
}

int16_t FileMMIO::Seek(int32_t, int16_t) {
    // A file being written keeps its position.
    if (!readOpen) return 0;
    // Repositioning an open file comes with the seek rules of each kind.
    return FORMATNOTSUPPORT;
}

void FileMMIO::DescribeFormat() {
    // The description texts come with the description rules of each kind; until then the
    // text stays empty.
    formatText.clear();
}

}  // namespace HlvAUDIOFILE2Lib
