// AIFF, AIFF-C and Sun/NeXT AU files: reads all three, writes AIFF-C (and AU for the AU kind
// where the format fits it). Handles the container only: PCM is converted between the file's
// big-endian signed form and the engine's little-endian form (8-bit unsigned); compressed data
// passes through unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/mmsystem/WaveFormat.h"

namespace HlvAUDIOFILE2Lib {

struct CodecTag;

class CAiffFile {
public:
    enum Container : int32_t { kNone = 0, kAiff = 1, kAu = 2 };

    CAiffFile() = default;
    ~CAiffFile();
    CAiffFile(const CAiffFile&) = delete;
    CAiffFile& operator=(const CAiffFile&) = delete;

    bool Open(const std::string& path, int16_t mode);
    bool Create(const std::string& path, int16_t container);
    int32_t Read(void* buffer, int32_t bytes);
    int32_t Write(const void* buffer, int32_t bytes);
    int32_t Seek(int32_t position);
    void Close();

    // The 80-bit extended numbers of AIFF sample rates.
    static void DoubleToExtended(double value, uint8_t out[10]);
    static double ExtendedToDouble(const uint8_t in[10]);

    int32_t dataBytes = 0;
    int32_t position = 0;
    mmsystem::WaveFormatRecord format;
    int32_t container = kNone;
    int16_t mode = 0;
    uint32_t dataStart = 0;
    uint32_t framesOffset = 0;
    uint32_t ssndSizeOffset = 0;

private:
    bool ReadAiffHeader(int64_t fileLength);
    bool ReadAuHeader(int64_t fileLength);
    bool SetFormat(uint32_t rate, int channels, int sampleSize, uint16_t tag);
    bool WriteAiffHeader();
    bool WriteAuHeader(uint32_t encoding);
    void CompleteHeader();
    int BytesPerPcmSample() const;
    void ToEngine(uint8_t* bytes, int32_t count) const;

    FILE* file_ = nullptr;
    // The codec tag of coded data, which says how AIFF-C names it; null: PCM.
    const CodecTag* coded_ = nullptr;
};

}  // namespace HlvAUDIOFILE2Lib
