/*
 * Keeps the table of installed codecs and answers lookups in it by file kind, format tag or raw
 * type. Rows come in through InstallCodec, and a lookup sees only those added before it. The
 * shared part of coding trims each request to whole units and leaves the conversion to the codec's
 * CodeUnits.
 */
#include "audiofile/FileCodec.h"

#include <algorithm>
#include <vector>

namespace HlvAUDIOFILE2Lib {

namespace {

// Built on first use, so a row installed during another file's static initialization finds the
// vector ready.
std::vector<CodecRow>& Rows() {
    static std::vector<CodecRow> rows;
    return rows;
}

void PutLe16(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

}  // namespace

int32_t FileCodec::Code(bool decode, const uint8_t* source, uint32_t bytes, uint8_t* destination,
                        uint32_t capacity, uint32_t& produced) {
    produced = 0;
    const CodecUnit unit = Unit();
    const uint32_t in = decode ? unit.coded : unit.pcm;
    const uint32_t out = decode ? unit.pcm : unit.coded;
    if (in == 0 || out == 0) return kCodecError;
    // Only as many whole units as the destination holds.
    const int n = int(std::min<uint64_t>(std::min(bytes / in, capacity / out) * in, INT32_MAX));
    // With units of 256 coded and 2048 PCM bytes, decoding 1000 bytes into 4096 gives min(3, 2) =
    // 2 units, so n is 512.
    int made = 0;
    const int taken = CodeUnits(decode, source, destination, n, made);
    if (taken < 0 || made < 0) return kCodecError;
    produced = uint32_t(made);
    return taken;
}

uint64_t FileCodec::PcmBefore(uint64_t dataBytes) const {
    const CodecUnit unit = Unit();
    // Dividing first drops a partial unit: 600 bytes in units of 256 count as two.
    return unit.coded == 0 ? 0 : dataBytes / unit.coded * unit.pcm;
}

bool InstallCodec(const CodecRow& row) {
    Rows().push_back(row);
    return true;
}

// A later InstallCodec may move the rows, which invalidates this span and row pointers from
// CodecFor.
std::span<const CodecRow> InstalledCodecs() { return Rows(); }

const CodecRow* CodecFor(FileKind kind, uint16_t tag) {
    for (const CodecRow& row : Rows()) {
        if (std::ranges::find(row.kinds, kind) != row.kinds.end()) return &row;
    }
    // Tags are tried only after every row's kinds, so an earlier row's tag cannot win over a kind.
    for (const CodecRow& row : Rows()) {
        for (const CodecTag& entry : row.tags) {
            if (entry.tag == tag) return &row;
        }
    }
    return nullptr;
}

const CodecTag* CodecTagOf(uint16_t tag) {
    for (const CodecRow& row : Rows()) {
        for (const CodecTag& entry : row.tags) {
            if (entry.tag == tag) return &entry;
        }
    }
    return nullptr;
}

const CodecTag* CodecTagOfRawType(int32_t type) {
    // Zero marks tags without a raw row and would otherwise match the first of them.
    if (type == 0) return nullptr;
    for (const CodecRow& row : Rows()) {
        for (const CodecTag& entry : row.tags) {
            if (entry.rawType == type) return &entry;
        }
    }
    return nullptr;
}

std::string FilledText(const char* pattern, uint32_t rate, uint16_t channels) {
    const char* mode = channels == 1 ? "Mono" : "Stereo";
    std::string out;
    for (const char* p = pattern; *p != 0; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += std::to_string(rate);
            ++p;
        } else if (p[0] == '%' && p[1] == 's') {
            out += mode;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

void DescribeBlocks(mmsystem::WaveFormatRecord& record, uint32_t blockBytes,
                    uint32_t samplesPerBlock) {
    mmsystem::WaveFormatEx& f = record.format;
    f.blockAlign = uint16_t(blockBytes);
    f.bitsPerSample = 4;
    // The product is taken in 64 bits to avoid overflow; samplesPerBlock must not be zero.
    f.avgBytesPerSec = uint32_t(uint64_t(f.samplesPerSec) * blockBytes / samplesPerBlock);
    // extraSize is left as it was, and SamplesPerBlockOf returns 0 while it is below 2.
    PutLe16(record.extension, samplesPerBlock);
}

uint16_t SamplesPerBlockOf(const mmsystem::WaveFormatRecord& record) {
    if (record.format.extraSize < 2) return 0;
    return uint16_t(record.extension[0] | record.extension[1] << 8);
}

}  // namespace HlvAUDIOFILE2Lib
