// The engine's arithmetic between file data bytes, file PCM bytes and array bytes, in the units
// of the file's codec or the compression manager unless its kind reckons them; seeking and the
// format description.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/mmsystem/Acm.h"

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileMMIO.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// Steps enough to reach any request, however large, since each halves what is missing.
constexpr int kMaxRequestSteps = 4096;

uint64_t Units(uint64_t bytes, uint32_t from, uint32_t to) { return bytes / from * to; }

}  // namespace

// Codecs count in their own units (a block coder's unit is one block, so that a short read
// still gets one); the compression manager sizes the formats it codes.
uint32_t FileMMIO::DecodedLength(uint32_t bytes) const {
    if (const std::optional<uint32_t> own = Io().DecodedLength(bytes)) return *own;
    const CodecUnit unit = UnitOfCodec();
    if (unit.coded == 0) return readStream.DestinationSize(bytes);
    return Held(Units(bytes, unit.coded, unit.pcm));
}

uint32_t FileMMIO::ReadDataBytes(uint32_t arrayBytes, bool toEnd) const {
    const uint32_t remaining = dataPos < dataBytes ? dataBytes - dataPos : 0;
    if (toEnd) return remaining;
    const uint32_t c = readConverter.InputSize(arrayBytes);
    if (const std::optional<uint32_t> own = Io().ReadBytes(c)) return std::min(*own, remaining);
    const CodecUnit unit = UnitOfCodec();
    uint64_t d = unit.coded == 0 ? readStream.SourceSize(c) : Units(c, unit.pcm, unit.coded);
    // A read shorter than a unit still decodes one: less would decode nothing at all.
    if (unit.coded != 0) d = std::max<uint64_t>(d, codec->LeastRead());
    return uint32_t(std::min<uint64_t>(d, remaining));
}

uint32_t FileMMIO::WriteDataEstimate(uint32_t pcmBytes) const {
    if (const uint32_t chunk = Io().StreamChunk()) return pcmBytes / chunk * chunk;
    const CodecUnit unit = UnitOfCodec();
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
    if (const std::optional<int32_t> own = Io().RequestSize(uint32_t(bytes), toEnd)) return *own;
    const CodecUnit unit = UnitOfCodec();
    if (toEnd) {
        const uint32_t rest = dataPos < dataBytes ? dataBytes - dataPos : 0;
        return int32_t(
            std::min<uint32_t>(readConverter.OutputSize(DecodedLength(rest)), kMaxRequest));
    }
    const uint32_t n = uint32_t(bytes);
    const uint32_t p = readConverter.InputSize(n);
    // File PCM in whole codec units, or what the compression manager makes of whole blocks.
    uint64_t d = unit.coded == 0 ? readStream.SourceSize(p) : 0;
    uint64_t x = unit.coded == 0 ? readStream.DestinationSize(Held(d))
                                 : std::max<uint64_t>(Units(p, unit.pcm, unit.pcm), unit.pcm);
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

int16_t FileMMIO::Seek(int32_t position, int16_t origin) {
    // A file being written keeps its position.
    if (!readOpen) return 0;
    if (position < 0 || pcmFormat.blockAlign == 0 || arrayFormat.blockAlign == 0)
        return FILEACCESS;
    // Stream kinds place themselves; the rest are placed in units of their codec.
    if (const std::optional<int16_t> own = Io().Seek(position, origin)) return *own;
    return SeekUnits(position, origin);
}

// Kinds read in units of their codec (or the compression manager's blocks): the unit that
// holds the position.
int16_t FileMMIO::SeekUnits(int32_t position, int16_t origin) {
    // File PCM for the array position: whole frames at the file's rate.
    const uint64_t arrayFrames = uint64_t(position) / arrayFormat.blockAlign;
    const uint64_t pcmFrames =
        arrayFormat.samplesPerSec == pcmFormat.samplesPerSec || arrayFormat.samplesPerSec == 0
            ? arrayFrames
            : (arrayFrames * pcmFormat.samplesPerSec + arrayFormat.samplesPerSec / 2) /
                  arrayFormat.samplesPerSec;
    const uint64_t q = pcmFrames * pcmFormat.blockAlign;
    // Data offset of the codec unit or block holding that PCM.
    const CodecUnit unit = UnitOfCodec();
    uint64_t d;
    if (DirectPcm()) {
        d = q;
    } else if (unit.coded != 0) {
        d = q / unit.pcm * unit.coded;
    } else {
        d = readStream.SourceSize(Held(q));
    }
    int64_t target;
    if (origin == 1) {
        target = int64_t(d) + dataPos;
    } else if (origin == 2) {
        target = int64_t(dataBytes) - int64_t(d);
    } else {
        target = int64_t(d);
    }
    if (target < 0) return FILEACCESS;
    target = std::min<int64_t>(target, dataBytes);
    if (!Io().MoveData(target)) return FILEACCESS;
    if (DirectPcm()) {
        pcmPos = dataPos;
    } else if (unit.coded != 0) {
        pcmPos = Held(codec->PcmBefore(dataPos));
    } else {
        pcmPos = readStream.DestinationSize(dataPos);
    }
    // The converter starts afresh from the new place, and so does a codec that keeps state.
    if (codec) codec->Restart();
    readConverter.Prepare();
    arrayPos = readConverter.DestinationLength(pcmPos);
    return 0;
}

void FileMMIO::DescribeFormat() {
    if (std::optional<std::string> own = Io().Describe()) {
        formatText = std::move(*own);
        return;
    }
    const mmsystem::WaveFormatEx& f = fileFormat.format;
    std::string name;
    std::string details;
    if (const CodecTag* coded = CodecTagOf(f.formatTag)) {
        name = coded->name;
        details = FilledText(coded->details, f.samplesPerSec, f.channels);
    } else {
        // The compression manager names the rest; without a name the text stays as it was.
        mmsystem::acm::DriverId driver = acmDriver;
        if (driver == 0) driver = mmsystem::acm::FindDriver(f.formatTag);
        const uint32_t recordSize =
            f.formatTag == mmsystem::FormatTag::Pcm ? 16u : 18u + f.extraSize;
        if (!mmsystem::acm::FormatTagName(driver, f.formatTag, name) ||
            !mmsystem::acm::FormatDetails(driver, fileFormat, recordSize, details))
            return;
    }
    std::string text = Io().Prefix() + name + " " + details;
    if (text.size() > 1024) text.resize(1024);
    formatText = text;
}

}  // namespace HlvAUDIOFILE2Lib
