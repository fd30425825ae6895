#include "audiofile/CAiffFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <strings.h>

#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// PCM as AIFF-C names it: the identifier read (in any case), the one and the name written.
// Coded data is named by its codec's tag; ACE, float, G.721/G.723 and VOX data are not read.
constexpr char kPcmId[] = "none";
constexpr char kPcmWritten[] = "NONE";
constexpr char kPcmName[] = "not compressed ";

// Bounds on header values: larger ones describe no sound the library plays, and would
// overflow the 16- and 32-bit fields of the format record.
constexpr double kMaxRate = 1000000;
constexpr int kMaxChannels = 64;
constexpr uint32_t kAuHeaderBytes = 24;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v);
}

bool ReadExact(FILE* f, void* buffer, size_t bytes) { return fread(buffer, 1, bytes, f) == bytes; }
bool WriteExact(FILE* f, const void* buffer, size_t bytes) {
    return fwrite(buffer, 1, bytes, f) == bytes;
}
bool WriteBe32At(FILE* f, int64_t offset, uint32_t value) {
    uint8_t b[4];
    PutBe32(b, value);
    return fseeko(f, offset, SEEK_SET) == 0 && WriteExact(f, b, 4);
}

// The codec tag AIFF-C names by `id`; null when no codec decodes such data.
const CodecTag* TagOfAiffId(const char* id) {
    for (const CodecRow& row : InstalledCodecs()) {
        for (const CodecTag& tag : row.tags) {
            if (tag.aiffId != nullptr && strncasecmp(id, tag.aiffId, 4) == 0) return &tag;
        }
    }
    return nullptr;
}

// The AU encoding of a write format, 0 when AU cannot hold it.
uint32_t AuEncodingFor(const mmsystem::WaveFormatEx& f) {
    if (f.formatTag == mmsystem::FormatTag::Mulaw) return 1;
    if (f.formatTag == mmsystem::FormatTag::Alaw) return 27;
    if (f.formatTag != mmsystem::FormatTag::Pcm) return 0;
    switch (f.bitsPerSample) {
        case 8: return 2;
        case 16: return 3;
        case 24: return 4;
        case 32: return 5;
        default: return 0;
    }
}

}  // namespace

CAiffFile::~CAiffFile() { Close(); }

void CAiffFile::DoubleToExtended(double value, uint8_t out[10]) {
    std::memset(out, 0, 10);
    if (value == 0 || std::isnan(value)) return;
    int sign = 0;
    if (value < 0) {
        sign = 0x8000;
        value = -value;
    }
    int e;
    double fraction = std::frexp(value, &e);
    int exponent;
    if (std::isinf(value) || e > 16384) {
        exponent = sign | 0x7FFF;
        fraction = 0;
    } else {
        exponent = e + 16382;
        if (exponent < 0) {
            fraction = std::ldexp(fraction, exponent);
            exponent = 0;
        }
        exponent |= sign;
    }
    PutBe16(out, static_cast<uint32_t>(exponent));
    fraction = std::ldexp(fraction, 32);
    const double high = std::floor(fraction);
    fraction = std::ldexp(fraction - high, 32);
    PutBe32(out + 2, static_cast<uint32_t>(high));
    PutBe32(out + 6, static_cast<uint32_t>(std::floor(fraction)));
}

double CAiffFile::ExtendedToDouble(const uint8_t in[10]) {
    const int exponent = Be16(in) & 0x7FFF;
    const uint32_t high = Be32(in + 2);
    const uint32_t low = Be32(in + 6);
    double value;
    if (exponent == 0 && high == 0 && low == 0) {
        value = 0;
    } else if (exponent == 0x7FFF) {
        value = std::numeric_limits<double>::infinity();
    } else {
        value = std::ldexp(high, exponent - 16383 - 31) + std::ldexp(low, exponent - 16383 - 63);
    }
    return (in[0] & 0x80) ? -value : value;
}

bool CAiffFile::Open(const std::string& path, int16_t openMode) {
    if (file_ || mode != 0) Close();
    file_ = fopen(path.c_str(), "rb");
    if (!file_) return false;
    int64_t length = -1;
    if (fseeko(file_, 0, SEEK_END) == 0) length = ftello(file_);
    position = 0;
    dataStart = 0;
    // Positions are 32-bit signed: longer files are not this class's.
    bool ok = length >= 0 && length <= std::numeric_limits<int32_t>::max() &&
              fseeko(file_, 0, SEEK_SET) == 0;
    if (ok && !ReadAiffHeader(length)) {
        ok = fseeko(file_, 0, SEEK_SET) == 0 && ReadAuHeader(length);
    }
    if (!ok || fseeko(file_, dataStart, SEEK_SET) != 0) {
        Close();
        return false;
    }
    mode = openMode;
    return true;
}

bool CAiffFile::ReadAiffHeader(int64_t fileLength) {
    uint8_t b[18];
    if (!ReadExact(file_, b, 12) || std::memcmp(b, "FORM", 4) != 0) return false;
    const bool aifc = std::memcmp(b + 8, "AIFC", 4) == 0;
    if (!aifc && std::memcmp(b + 8, "AIFF", 4) != 0) return false;

    // The chunks are walked by their stated sizes, which must lie within the file: other
    // writers put comment, marker or version chunks before COMM, and SSND may come first.
    int64_t commStart = -1, ssndStart = -1;
    uint32_t commSize = 0, ssndSize = 0;
    while (commStart < 0 || ssndStart < 0) {
        if (!ReadExact(file_, b, 8)) return false;
        const uint32_t size = Be32(b + 4);
        const int64_t start = ftello(file_);
        if (std::memcmp(b, "COMM", 4) == 0 && commStart < 0) {
            commStart = start;
            commSize = size;
        } else if (std::memcmp(b, "SSND", 4) == 0 && ssndStart < 0) {
            ssndStart = start;
            ssndSize = size;
            if (commStart >= 0) break;  // the sound data may run to the end of the file
        }
        const int64_t end = start + size + (size & 1);
        if (end > fileLength || fseeko(file_, end, SEEK_SET) != 0) return false;
    }

    // An AIFF-C COMM shorter than 22 bytes has no room for its compression identifier; the
    // compression name after it is passed over.
    if (aifc ? commSize < 22 : commSize != 18) return false;
    if (fseeko(file_, commStart, SEEK_SET) != 0 || !ReadExact(file_, b, 18)) return false;
    const int channels = Be16(b);
    const int sampleSize = Be16(b + 6);
    const double rate = ExtendedToDouble(b + 8);
    if (!(rate >= 1 && rate <= kMaxRate)) return false;
    uint16_t tag = mmsystem::FormatTag::Pcm;
    if (aifc) {
        char id[5] = {};
        if (!ReadExact(file_, id, 4)) return false;
        if (strncasecmp(id, kPcmId, 4) != 0) {
            const CodecTag* coded = TagOfAiffId(id);
            if (coded == nullptr) return false;
            tag = coded->tag;
        }
    }

    if (fseeko(file_, ssndStart, SEEK_SET) != 0 || !ReadExact(file_, b, 8) || Be32(b) != 0 ||
        Be32(b + 4) != 0) {
        return false;
    }
    if (!SetFormat(static_cast<uint32_t>(rate), channels, sampleSize, tag)) return false;
    container = kAiff;
    dataStart = static_cast<uint32_t>(ssndStart + 8);
    const int64_t rest = fileLength - dataStart;
    const int64_t stated = static_cast<int64_t>(ssndSize) - 8;
    // A size left at 0 while writing runs to the end of the file; so does one beyond it.
    dataBytes = static_cast<int32_t>(stated <= 0 || stated > rest ? rest : stated);
    return true;
}

bool CAiffFile::ReadAuHeader(int64_t fileLength) {
    uint8_t b[kAuHeaderBytes];
    if (!ReadExact(file_, b, sizeof b) || std::memcmp(b, ".snd", 4) != 0) return false;
    const uint32_t offset = Be32(b + 4);
    if (offset < kAuHeaderBytes || offset > fileLength) return false;
    uint16_t tag = mmsystem::FormatTag::Pcm;
    int sampleSize;
    switch (Be32(b + 12)) {
        case 1: tag = mmsystem::FormatTag::Mulaw, sampleSize = 8; break;
        case 2: sampleSize = 8; break;
        case 3: sampleSize = 16; break;
        case 4: sampleSize = 24; break;
        case 5: sampleSize = 32; break;
        case 27: tag = mmsystem::FormatTag::Alaw, sampleSize = 8; break;
        default: return false;
    }
    const uint32_t rate = Be32(b + 16);
    const uint32_t channels = Be32(b + 20);
    if (rate < 1 || rate > kMaxRate || channels > kMaxChannels) return false;
    if (!SetFormat(rate, static_cast<int>(channels), sampleSize, tag)) return false;
    container = kAu;
    dataStart = offset;
    dataBytes = static_cast<int32_t>(fileLength - offset);
    return true;
}

bool CAiffFile::SetFormat(uint32_t rate, int channels, int sampleSize, uint16_t tag) {
    if (channels < 1 || channels > kMaxChannels) return false;
    mmsystem::WaveFormatEx& f = format.format;
    std::memset(format.extension, 0, sizeof format.extension);
    f.channels = static_cast<uint16_t>(channels);
    f.samplesPerSec = rate;
    f.bitsPerSample = static_cast<uint16_t>(sampleSize);
    f.extraSize = 0;
    f.formatTag = tag;
    if (tag != mmsystem::FormatTag::Pcm) {
        // Coded data is in its codec's standard blocks, sized as at the rate of the band:
        // 8000 Hz below 22050 Hz, 22050 Hz below 44100 Hz, 44100 Hz above.
        const uint32_t blockRate = rate >= 44100 ? 44100 : rate >= 22050 ? 22050 : 8000;
        const CodecTag* coded = CodecTagOf(tag);
        if (coded == nullptr || coded->blocks == nullptr || !coded->blocks(format, blockRate))
            return false;
        coded_ = coded;
        return true;
    }
    if (sampleSize != 8 && sampleSize != 16 && sampleSize != 24 && sampleSize != 32) return false;
    f.blockAlign = static_cast<uint16_t>(channels * f.bitsPerSample / 8);
    f.avgBytesPerSec = f.blockAlign * rate;
    coded_ = nullptr;
    return true;
}

bool CAiffFile::Create(const std::string& path, int16_t kind) {
    if (file_ || mode != 0) Close();
    const mmsystem::WaveFormatEx& f = format.format;
    const uint32_t auEncoding = AuEncodingFor(f);
    const bool pcm = f.formatTag == mmsystem::FormatTag::Pcm;
    const CodecTag* coded = pcm ? nullptr : CodecTagOf(f.formatTag);
    // A file only this class's reader could not open again is not written.
    const bool named = pcm || (coded != nullptr && coded->aiffWritten != nullptr);
    const bool pcmOk =
        !pcm || (f.bitsPerSample % 8 == 0 && f.bitsPerSample >= 8 && f.bitsPerSample <= 32);
    if (!named || !pcmOk || f.channels == 0 || f.samplesPerSec == 0) return false;
    file_ = fopen(path.c_str(), "w+b");
    if (!file_) return false;
    coded_ = coded;
    const bool au = kind == kAu && auEncoding != 0;
    if (!(au ? WriteAuHeader(auEncoding) : WriteAiffHeader())) {
        Close();
        return false;
    }
    dataStart = static_cast<uint32_t>(ftello(file_));
    mode = 3;
    container = au ? kAu : kAiff;
    return true;
}

bool CAiffFile::WriteAiffHeader() {
    const mmsystem::WaveFormatEx& f = format.format;
    const char* written = coded_ != nullptr ? coded_->aiffWritten : kPcmWritten;
    const char* name = coded_ != nullptr ? coded_->aiffName : kPcmName;
    const int nameLength = static_cast<int>(std::strlen(name));
    const int pad = nameLength % 2 == 0 ? 1 : 0;
    uint8_t h[96] = {};
    std::memcpy(h, "FORM", 4);
    std::memcpy(h + 8, "AIFCFVER", 8);
    PutBe32(h + 16, 4);
    PutBe32(h + 20, 0xA2805140);
    std::memcpy(h + 24, "COMM", 4);
    PutBe32(h + 28, static_cast<uint32_t>(23 + nameLength + pad));
    PutBe16(h + 32, f.channels);
    PutBe16(h + 38, f.bitsPerSample);
    DoubleToExtended(f.samplesPerSec, h + 40);
    std::memcpy(h + 50, written, 4);
    h[54] = static_cast<uint8_t>(nameLength);
    std::memcpy(h + 55, name, static_cast<size_t>(nameLength));
    const int ssnd = 55 + nameLength + pad;
    std::memcpy(h + ssnd, "SSND", 4);
    framesOffset = 34;
    ssndSizeOffset = static_cast<uint32_t>(ssnd + 4);
    return WriteExact(file_, h, static_cast<size_t>(ssnd + 16));
}

bool CAiffFile::WriteAuHeader(uint32_t encoding) {
    const mmsystem::WaveFormatEx& f = format.format;
    // Readers expect at least four bytes of annotation after the six header words.
    uint8_t h[kAuHeaderBytes + 8] = {};
    std::memcpy(h, ".snd", 4);
    PutBe32(h + 4, sizeof h);
    // "Size unknown" until the close writes it: a file whose writer died still reads.
    PutBe32(h + 8, 0xFFFFFFFF);
    PutBe32(h + 12, encoding);
    PutBe32(h + 16, f.samplesPerSec);
    PutBe32(h + 20, f.channels);
    return WriteExact(file_, h, sizeof h);
}

int CAiffFile::BytesPerPcmSample() const {
    return format.format.formatTag == mmsystem::FormatTag::Pcm ? format.format.bitsPerSample / 8
                                                                : 0;
}

void CAiffFile::ToEngine(uint8_t* bytes, int32_t count) const {
    const int size = BytesPerPcmSample();
    if (size == 1) {
        for (int32_t i = 0; i < count; ++i) bytes[i] ^= 0x80;
    } else if (size > 1) {
        for (int32_t i = 0; i + size <= count; i += size) std::reverse(bytes + i, bytes + i + size);
    }
}

int32_t CAiffFile::Read(void* buffer, int32_t bytes) {
    if (!file_ || mode != 1 || bytes <= 0) return 0;
    // Chunks after the sound data are not sound.
    int64_t count = std::min<int64_t>(bytes, int64_t{dataBytes} - position);
    const int size = BytesPerPcmSample();
    if (size > 1) count -= count % size;
    if (count <= 0) return 0;
    const size_t got = fread(buffer, 1, static_cast<size_t>(count), file_);
    ToEngine(static_cast<uint8_t*>(buffer), static_cast<int32_t>(got));
    position += static_cast<int32_t>(got);
    return static_cast<int32_t>(got);
}

int32_t CAiffFile::Write(const void* buffer, int32_t bytes) {
    if (!file_ || mode != 3 || bytes <= 0) return 0;
    // Converted through a copy: the caller's buffer stays as it was.
    uint8_t copy[16384];
    const auto* in = static_cast<const uint8_t*>(buffer);
    int32_t written = 0;
    while (written < bytes) {
        // A multiple of 1, 2, 3 and 4 bytes: every copy holds whole samples of any size.
        const int32_t n = std::min<int32_t>(bytes - written, 12288);
        std::memcpy(copy, in + written, static_cast<size_t>(n));
        ToEngine(copy, n);
        const size_t put = fwrite(copy, 1, static_cast<size_t>(n), file_);
        written += static_cast<int32_t>(put);
        if (put != static_cast<size_t>(n)) break;
    }
    position += written;
    dataBytes += written;
    return written;
}

int32_t CAiffFile::Seek(int32_t target) {
    if (!file_ || target < 0) return 0;
    if (fseeko(file_, int64_t{dataStart} + target, SEEK_SET) != 0) return 0;
    position = target;
    return target;
}

void CAiffFile::CompleteHeader() {
    const mmsystem::WaveFormatEx& f = format.format;
    if (container == kAu) {
        WriteBe32At(file_, 8, static_cast<uint32_t>(dataBytes));
        fseeko(file_, 0, SEEK_END);
        return;
    }
    fseeko(file_, 0, SEEK_END);
    if (dataBytes % 2 != 0) fputc(0x20, file_);
    const int64_t length = ftello(file_);
    WriteBe32At(file_, 4, static_cast<uint32_t>(length - 8));
    WriteBe32At(file_, ssndSizeOffset, static_cast<uint32_t>(dataBytes) + 8);
    uint32_t frames = 0;
    if (coded_ == nullptr && f.channels > 0 && f.bitsPerSample >= 8) {
        frames = static_cast<uint32_t>(dataBytes) / (f.channels * (f.bitsPerSample / 8u));
    } else if (coded_ != nullptr && coded_->aiffFrameBytes > 0 && f.channels > 0) {
        // Frames of the codec (Apple's packets), so that other readers know the length.
        frames = static_cast<uint32_t>(dataBytes) / (uint32_t(coded_->aiffFrameBytes) * f.channels);
    }
    WriteBe32At(file_, framesOffset, frames);
    fseeko(file_, 0, SEEK_END);
}

void CAiffFile::Close() {
    if (file_ && mode == 3) CompleteHeader();
    dataBytes = 0;
    mode = 0;
    position = 0;
    dataStart = 0;
    container = kNone;
    coded_ = nullptr;
    framesOffset = 0;
    if (file_) fclose(file_);
    file_ = nullptr;
}

}  // namespace HlvAUDIOFILE2Lib
