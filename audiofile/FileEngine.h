#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "WaveFormat.h"

// The format engine as the component drives it: one file at a time, opened or created by type
// number, read and written in the caller's array format. Results are 0 or a count on success
// and a negative ErrorConstants code on failure.
namespace HlvAUDIOFILE2Lib {

class FileEngine {
public:
    virtual ~FileEngine() = default;

    // access: 1 read, 2 read and write; any other value opens nothing and returns 0.
    virtual int16_t Open(const std::string& path, int16_t type, int16_t access) = 0;
    virtual int16_t Create(const std::string& path, int16_t type) = 0;
    // Array bytes produced into *buffer (0 at the end of the data); the buffer holds
    // `bytes` + 40960.
    virtual int32_t Read(uint8_t** buffer, int32_t bytes, bool toEnd) = 0;
    virtual int32_t ReadRequestSize(int32_t bytes, bool toEnd) = 0;
    // Array bytes taken (possibly fewer than offered).
    virtual int32_t Write(const uint8_t* buffer, int32_t bytes) = 0;
    // origin: 1 current, 2 end, 3 begin; the position in array bytes.
    virtual int16_t Seek(int32_t position, int16_t origin) = 0;
    virtual void SetArrayFormat(const mmsystem::WaveFormatEx& format) = 0;
    virtual void FinishOgg(const uint8_t* bytes, int32_t count) = 0;
    virtual int16_t Close() = 0;

    virtual mmsystem::WaveFormatEx ArrayFormat() const = 0;
    virtual uint32_t ArrayTotal() const = 0;
    virtual uint32_t ArrayPosition() const = 0;
};

// The engine a new AudioFile2 object works with.
std::unique_ptr<FileEngine> MakeFileEngine();

}  // namespace HlvAUDIOFILE2Lib
