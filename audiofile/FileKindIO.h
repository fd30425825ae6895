// The format engine's kinds of file behind one interface. A kind says how a file of it is opened
// or created, sized, positioned, read, written, finished and described, and keeps what it needs
// for that; each kind's file installs its row (the file types it opens and creates). The engine
// makes the kind's object at every open and create and shares its state with it. A new kind is
// one file, FileKind<name>.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "audiofile/CPcmConvert.h"
#include "audiofile/FileCodec.h"
#include "audiofile/FileEngine.h"
#include "platform/mmsystem/RiffFile.h"
#include "platform/mmsystem/WaveFormat.h"

namespace HlvAUDIOFILE2Lib {

struct EngineState;

// What a kind does; each default is what most kinds do, said beside it.
class FileKindIO {
public:
    explicit FileKindIO(EngineState& engine) : e(engine) {}
    virtual ~FileKindIO() = default;
    FileKindIO(const FileKindIO&) = delete;
    FileKindIO& operator=(const FileKindIO&) = delete;

    // Reads the file's header into the engine's state; the kind is the engine's `kind`.
    virtual int16_t Open(const std::string& path);
    // After an open: the kind that reads the file instead (MPEG audio in a WAVE file).
    virtual std::optional<FileKind> ReadBy() const { return std::nullopt; }
    virtual int16_t Create(const std::string& path);
    // The kind's reader keeps the file open itself; otherwise the engine opens it as `file`, and
    // FindData finds where the data starts in it.
    virtual bool OwnsFile() const { return false; }
    virtual int16_t FindData() { return 0; }
    // IMA ADPCM in the kind's files is in Apple's packets.
    virtual bool ApplePackets() const { return false; }

    // Sizes of kinds that reckon by their bit rate; none: the engine's, in codec units.
    virtual std::optional<uint32_t> DecodedLength(uint32_t bytes) const;
    virtual std::optional<uint32_t> ReadBytes(uint32_t pcmBytes) const;
    virtual std::optional<int32_t> RequestSize(uint32_t bytes, bool toEnd) const;
    // Positions a kind that places itself at an array position; none: the engine places it in
    // codec units and moves there through MoveData.
    virtual std::optional<int16_t> Seek(int32_t position, int16_t origin);
    // Moves to `target` bytes of data and sets dataPos; false when it cannot. `file`, after
    // dataStart.
    virtual bool MoveData(int64_t target);

    // The kind's own description; none: the format tag's words after Prefix().
    virtual std::optional<std::string> Describe() const { return std::nullopt; }
    virtual const char* Prefix() const { return ""; }

    // Coded bytes in, back and out: the bytes of `file` and its position.
    virtual int64_t Read(uint8_t* buffer, uint32_t bytes, uint32_t capacity);
    virtual bool Unread(uint32_t bytes);
    virtual bool Write(const uint8_t* data, uint32_t bytes);

    // A kind with a decoder of its own decodes whole input after PrepareDecoder readied it;
    // others are decoded by the codec of the kind or of the format tag.
    virtual bool DecodesItself() const { return false; }
    virtual int16_t PrepareDecoder() { return 0; }
    virtual int32_t Decode(const uint8_t* source, uint32_t bytes, uint8_t* destination,
                           uint32_t capacity, uint32_t& produced);
    // Whether the kind's decoder holds samples that did not fit the last read.
    virtual bool Holds() const { return false; }

    // A kind written as one stream: sets `result` and says true when its encoder took the
    // samples (`last` ends the stream); false leaves them to the unit coding.
    virtual bool EncodesStream() const { return false; }
    virtual bool EncodeStream(const uint8_t* pcm, uint32_t bytes, bool last, int32_t& result);
    // The PCM bytes the kind's stream encoder takes at a time (0: it takes none now).
    virtual uint32_t StreamChunk() const { return 0; }
    // Whether a file of the kind being written is finished by coding what is left: never.
    virtual bool Finishes() const { return false; }
    // Closing a written file: its headers made complete before the file is closed (the result
    // or 0), and what is written over it after (false: it could not be).
    virtual int16_t Complete(bool created) { return 0; }
    virtual bool CompleteClosed() { return true; }

protected:
    EngineState& e;
};

// The open file as the engine and its kinds share it.
struct EngineState {
    // Room the caller's read buffer has beyond the bytes asked for.
    static constexpr uint32_t kReadSlack = 40960;
    // A size held to 32 bits.
    static uint32_t Held(uint64_t value) {
        return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
    }

    // The kind of the open file; before one is made, what most kinds do.
    FileKindIO& Io() { return kindIO ? *kindIO : noKind; }
    const FileKindIO& Io() const { return kindIO ? *kindIO : noKind; }

    // Moves `file` to `target` bytes of data after dataStart and sets dataPos.
    bool MoveFileData(int64_t target);
    // Writes coded bytes through the kind and counts them.
    bool WriteData(const uint8_t* data, uint32_t bytes);
    // The codec of `codecKind` or of fileFormat's tag, made ready to decode or to encode (then
    // completing fileFormat); none when the compression manager codes the format. False when
    // the codec cannot code the data.
    bool MakeCodec(FileKind codecKind, bool decode, bool applePackets = false);
    // Completes the write format as its codec codes it (IMA ADPCM of AIFF-C in Apple's packets).
    int16_t NormaliseWriteFormat(bool applePackets = false);
    // The write format, or the format of a raw file, from the raw settings.
    int16_t SetRawFormat();

    EngineSettings settings;
    mmsystem::WaveFormatRecord fileFormat;
    mmsystem::WaveFormatEx pcmFormat;
    mmsystem::WaveFormatEx arrayFormat;
    uint32_t dataStart = 0;
    uint32_t dataBytes = 0;
    uint32_t dataPos = 0;
    uint32_t pcmTotal = 0;
    uint32_t arrayTotal = 0;
    uint32_t pcmPos = 0;
    uint32_t arrayPos = 0;
    FileKind kind = FileKind::Wave;
    mmsystem::RiffFile file;
    // The codec of the open file (none: the compression manager's), made at every open and
    // create; the converter from file PCM to the caller's arrays.
    std::unique_ptr<FileCodec> codec;
    CPcmConvert readConverter;
    std::unique_ptr<FileKindIO> kindIO;

private:
    FileKindIO noKind{*this};
};

// The size of a file that can be opened for reading, or -1.
int64_t ReadableSize(const std::string& path);

// The record of a row of the raw table (`RawTypeCompressConstants`); false when the values have
// no row.
bool RawTableRecord(int32_t type, int32_t rate, int32_t channels, int32_t bits,
                    mmsystem::WaveFormatRecord& record);

struct KindRow {
    FileKind kind = FileKind::Wave;
    // The file types given to Open that this kind reads (0: none), and the one given to Create
    // that writes it (0: none).
    int16_t types[2] = {0, 0};
    int16_t createType = 0;
    std::unique_ptr<FileKindIO> (*make)(EngineState& engine) = nullptr;
};

// Adds a kind's row; called once by each kind's file as the library loads.
bool InstallKind(const KindRow& row);
std::span<const KindRow> InstalledKinds();
const KindRow* KindRowOf(FileKind kind);
const KindRow* KindRowOfType(int16_t type);
const KindRow* KindRowOfCreateType(int16_t type);

// The `make` of a kind's row.
template <typename Kind>
std::unique_ptr<FileKindIO> NewKind(EngineState& engine) {
    return std::make_unique<Kind>(engine);
}

}  // namespace HlvAUDIOFILE2Lib
