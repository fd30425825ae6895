#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "audiofile/CAudioFile2LameEnc.h"
#include "platform/mmsystem/WaveFormat.h"

// The format engine as the component drives it: one file at a time, opened or created by type
// number, read and written in the caller's array format. Results are 0 or a count on success
// and a negative ErrorConstants code on failure.
namespace HlvAUDIOFILE2Lib {

// What the component hands the engine before an open or a create, and reads back after one.
struct EngineSettings {
    LameParams mpeg;  // the MP3 encoder's block; after an open, what the MPEG reader found
    int16_t mp2Bitrate = 128;
    int16_t mp2Mode = 2;
    int32_t mp2Rate = 44100;
    int32_t g726Rate = 0;
    int32_t g726Bits = 0;
    int32_t g723Rate = 0;
    int32_t g723Bits = 0;
    int32_t g721Rate = 0;
    int32_t rawRate = 44100;
    int32_t rawBits = 16;
    int32_t rawChannels = 2;
    int32_t rawCompression = 1;
    int32_t oggRate = 44100;
    int32_t oggChannels = 2;
    int32_t oggBitrate = 128000;  // bit/s
    int32_t oggMinBitrate = -1;
    int32_t oggMaxBitrate = -1;
    int32_t oggQuality = -1;
    int16_t mp3EncoderType = 2;
    int16_t mpegDecoderType = 2;
    int32_t voxRate = 8000;
};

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
    // True while Read produces no more than the bytes asked for (the file's own samples in the
    // array format), so that the buffer needs no room beyond them.
    virtual bool ReadsWithinRequest() const { return false; }
    // Array bytes taken (possibly fewer than offered).
    virtual int32_t Write(const uint8_t* buffer, int32_t bytes) = 0;
    // origin: 1 current, 2 end, 3 begin; the position in array bytes.
    virtual int16_t Seek(int32_t position, int16_t origin) = 0;
    virtual void SetArrayFormat(const mmsystem::WaveFormatEx& format) = 0;
    // Before Close of a written file: the array bytes the engine did not take. An Ogg Vorbis
    // writer encodes them; a block coder pads them to a whole unit, so no file loses its end.
    virtual void FinishOgg(const uint8_t* bytes, int32_t count) = 0;
    virtual int16_t Close() = 0;

    virtual mmsystem::WaveFormatEx ArrayFormat() const = 0;
    virtual uint32_t ArrayTotal() const = 0;
    virtual uint32_t ArrayPosition() const = 0;

    // Settings copied in before an open or a create; the write format before a create.
    virtual void SetSettings(const EngineSettings& settings) {}
    virtual EngineSettings Settings() const { return {}; }
    virtual void SetFileFormat(const mmsystem::WaveFormatRecord& format) {}
    // What an open or a create found or built.
    virtual mmsystem::WaveFormatRecord FileFormat() const {
        return mmsystem::WaveFormatRecord{ArrayFormat()};
    }
    virtual mmsystem::WaveFormatEx PcmFormat() const { return ArrayFormat(); }
    virtual std::string FormatText() const { return {}; }
    virtual int16_t Kind() const { return 0; }
    // The read position and length in file data bytes; an engine that does not count them is
    // read until it delivers nothing.
    virtual uint32_t DataPosition() const { return 0; }
    virtual uint32_t DataBytes() const { return UINT32_MAX; }
};

// The engine a new AudioFile2 object works with.
std::unique_ptr<FileEngine> MakeFileEngine();

}  // namespace HlvAUDIOFILE2Lib
