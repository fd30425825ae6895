// The format engine's codecs behind one interface. Each codec installs a row saying which file
// kinds it codes whatever their record says and which format tags it codes in any container,
// with what is known of each tag: its words, its blocks, whether the compression manager converts
// it. The engine finds the codec of an open file by its kind, then by its format tag, and formats
// no codec codes go to the compression manager. A new codec is one file: its adapter and its row.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "audiofile/codecs/CodecCommon.h"
#include "platform/mmsystem/WaveFormat.h"

namespace HlvAUDIOFILE2Lib {

// Which reader or writer of the engine serves the open file; not the component's type numbers
// (those of the engine's own kinds beyond them are the kinds' numbers).
enum class FileKind : int16_t {
    Wave = 0,
    Mpeg = 1,
    Vox = 2,
    Raw = 3,
    G726 = 4,
    MpegAcm = 5,
    Ogg = 6,
    G721 = 7,
    G723 = 8,
    Avi = 9,
    Musepack = 10,
    Mp2 = 11,
    G7231 = 14,
    Aiff = 16,
    Split = 17,
    Au = 18,
};

struct EngineSettings;

// What a codec is set up from beside the file's format record.
struct CodecSetup {
    FileKind kind = FileKind::Wave;
    const EngineSettings* settings = nullptr;
    // IMA ADPCM in Apple's packets (AIFF-C) rather than in WAVE blocks.
    bool applePackets = false;
};

// The bytes one unit of a codec codes from and to: file data and 16-bit PCM.
struct CodecUnit {
    uint32_t coded = 0;
    uint32_t pcm = 0;
};

class FileCodec {
public:
    virtual ~FileCodec() = default;

    // Ready to decode the data `record` describes; false when the codec cannot.
    virtual bool OpenDecoder(const mmsystem::WaveFormatRecord& record, const CodecSetup& setup) = 0;
    // Ready to encode, with `record` completed to describe the data as coded (block size, rates,
    // extension); false when the values cannot be written so.
    virtual bool OpenEncoder(mmsystem::WaveFormatRecord& record, const CodecSetup& setup) = 0;
    virtual CodecUnit Unit() const = 0;
    // Codes as many whole units of `bytes` as `capacity` holds; returns the source bytes taken,
    // or kCodecError.
    virtual int32_t Code(bool decode, const uint8_t* source, uint32_t bytes, uint8_t* destination,
                         uint32_t capacity, uint32_t& produced);
    // The least file data a read asks for, so that it decodes something.
    virtual uint32_t LeastRead() const { return Unit().coded; }
    // PCM bytes that the data before `dataBytes` decodes to.
    virtual uint64_t PcmBefore(uint64_t dataBytes) const;
    // Decoding goes on from another place of the data.
    virtual void Restart() {}
    // Ready to convert between the data `record` describes and 16-bit PCM of its rate and
    // channels, either way, for the compression manager; false when the codec cannot.
    virtual bool OpenConverter(const mmsystem::WaveFormatRecord& record) {
        return OpenDecoder(record, CodecSetup{});
    }

protected:
    // `n` source bytes of whole units; returns the bytes taken and sets `made`.
    virtual int CodeUnits(bool decode, const uint8_t* source, uint8_t* destination, int n,
                          int& made) = 0;
};

// The adapter of a codec class with Decode and Encode on 16-bit samples.
template <typename Codec>
class FileCodecOf : public FileCodec {
protected:
    int CodeUnits(bool decode, const uint8_t* source, uint8_t* destination, int n,
                  int& made) override {
        return decode
                   ? codec_.Decode(source, reinterpret_cast<int16_t*>(destination), n, made)
                   : codec_.Encode(reinterpret_cast<const int16_t*>(source), destination, n, made);
    }

    Codec codec_;
};

// The `make` of a codec's row.
template <typename Adapter>
std::unique_ptr<FileCodec> NewCodec() {
    return std::make_unique<Adapter>();
}

// A format tag a codec codes, with the words the engine describes it by ("%d" the rate, "%s"
// the channel mode).
struct CodecTag {
    uint16_t tag = 0;
    const char* name = "";
    const char* details = "";
    // The PCM the data decodes to whatever the record says; 0: the record's rate and channels.
    uint32_t pcmRate = 0;
    uint16_t pcmChannels = 0;
    // WAVE records of the tag carry no extension, whatever their size field says.
    bool plainRecord = false;
    // The compression manager converts data of the tag with the codec, of up to this many
    // channels; 0: it does not.
    uint16_t managerChannels = 0;
    // Completes a record holding the tag, a rate and channels to describe the codec's standard
    // blocks, sized as the codec writes them at `blockRate`; false when it has none for the
    // channels. Null: the codec has no blocks of a standard size.
    bool (*blocks)(mmsystem::WaveFormatRecord& record, uint32_t blockRate) = nullptr;
    // The component's description of a write format of the tag ("%d" the rate, "%s" the channel
    // mode); null: the compression manager's.
    const char* formatText = nullptr;
    // The row of the raw table (`RawTypeCompressConstants`) that writes the tag in its standard
    // blocks (0: none), and whether the row takes rates beyond the table's, in the blocks and at
    // the average of 44100 Hz.
    int32_t rawType = 0;
    bool rawAnyRate = true;
    // How AIFF-C files name data of the tag: the compression identifier read (in any case), the
    // identifier and name written (null: not written), and the bytes of one channel's frame
    // that the header's frame count is reckoned in (0: the frames are not counted). Null: AIFF-C
    // files hold none.
    const char* aiffId = nullptr;
    const char* aiffWritten = nullptr;
    const char* aiffName = nullptr;
    uint16_t aiffFrameBytes = 0;
};

struct CodecRow {
    const char* name = "";
    std::span<const FileKind> kinds = {};
    std::span<const CodecTag> tags = {};
    // Codecs that only decode leave writing their formats to the compression manager.
    bool encodes = true;
    std::unique_ptr<FileCodec> (*make)() = nullptr;
};

// Adds a codec's row; called once by each codec's file as the library loads.
bool InstallCodec(const CodecRow& row);
std::span<const CodecRow> InstalledCodecs();
// The codec of data of `tag` in a file of `kind`: the kind's own, else the tag's; null when
// none is installed.
const CodecRow* CodecFor(FileKind kind, uint16_t tag);
// The codec and the words of a format tag; null when no codec codes it.
const CodecTag* CodecTagOf(uint16_t tag);
// The codec tag of a row of the raw table; null when no codec's tag is written by it.
const CodecTag* CodecTagOfRawType(int32_t type);
// A tag's words for `rate` and `channels`: "%d" the rate, "%s" "Mono" or "Stereo".
std::string FilledText(const char* pattern, uint32_t rate, uint16_t channels);

// Describes blocks of `blockBytes` holding `samplesPerBlock` samples of each channel in
// `record` (4-bit samples, the samples per block in the first two extension bytes).
void DescribeBlocks(mmsystem::WaveFormatRecord& record, uint32_t blockBytes,
                    uint32_t samplesPerBlock);
// The samples per block in the extension of a block coder's record; 0 when it has none.
uint16_t SamplesPerBlockOf(const mmsystem::WaveFormatRecord& record);

}  // namespace HlvAUDIOFILE2Lib
