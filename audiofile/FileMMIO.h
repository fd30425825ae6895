#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/mmsystem/Acm.h"
#include "platform/mmsystem/AviAudioStream.h"
#include "audiofile/CAiffFile.h"
#include "audiofile/CPcmConvert.h"
#include "audiofile/FileCodec.h"
#include "audiofile/FileEngine.h"
#include "audiofile/MpegAudio.h"
#include "audiofile/MusepackDecoder.h"
#include "audiofile/Mp3Encoder.h"
#include "audiofile/OggVorbis.h"
#include "platform/mmsystem/RiffFile.h"

namespace HlvAUDIOFILE2Lib {

// The format engine: opens or creates one file at a time and moves 16-bit PCM between the
// caller's arrays and the file, decoding and encoding through its codecs or the compression
// manager and converting rate and channels on the way. Positions are kept in three units:
// file data bytes, bytes of the file's samples as PCM (pcmFormat) and array bytes.
class FileMMIO final : public FileEngine {
public:
    // The file types the engine opens beyond the component's (FormatTypeConstants).
    static constexpr int16_t kTypeG7231 = 14;
    static constexpr int16_t kTypeAiff = 16;
    static constexpr int16_t kTypeSplit = 17;
    static constexpr int16_t kTypeAu = 18;

    FileMMIO();
    ~FileMMIO() override;
    FileMMIO(const FileMMIO&) = delete;
    FileMMIO& operator=(const FileMMIO&) = delete;

    int16_t Open(const std::string& path, int16_t type, int16_t access) override;
    int16_t Create(const std::string& path, int16_t type) override;
    int32_t Read(uint8_t** buffer, int32_t bytes, bool toEnd) override;
    int32_t ReadRequestSize(int32_t bytes, bool toEnd) override;
    bool ReadsWithinRequest() const override;
    int32_t Write(const uint8_t* buffer, int32_t bytes) override;
    int16_t Seek(int32_t position, int16_t origin) override;
    void SetArrayFormat(const mmsystem::WaveFormatEx& format) override;
    void FinishOgg(const uint8_t* bytes, int32_t count) override;
    int16_t Close() override;
    // The record of a row of the raw table (`RawTypeCompressConstants`); false when the values
    // have no row.
    static bool BuildRawFormat(int32_t type, int32_t rate, int32_t channels, int32_t bits,
                               mmsystem::WaveFormatRecord& record);
    // 0 when the compression manager can decode fileFormat to PCM, -1 otherwise.
    int16_t ProbeAcm();

    void SetSettings(const EngineSettings& value) override { settings = value; }
    EngineSettings Settings() const override { return settings; }
    void SetFileFormat(const mmsystem::WaveFormatRecord& format) override { fileFormat = format; }
    mmsystem::WaveFormatRecord FileFormat() const override { return fileFormat; }
    mmsystem::WaveFormatEx PcmFormat() const override { return pcmFormat; }
    mmsystem::WaveFormatEx ArrayFormat() const override { return arrayFormat; }
    std::string FormatText() const override { return formatText; }
    int16_t Kind() const override { return int16_t(kind); }
    uint32_t ArrayTotal() const override { return arrayTotal; }
    uint32_t ArrayPosition() const override { return arrayPos; }
    // Short of the end while the decoder or the converter still holds samples of the data read.
    uint32_t DataPosition() const override {
        return dataPos >= dataBytes && dataBytes > 0 &&
                       (DecoderHolds() || ConverterHolds() || ConverterTailDue())
                   ? dataBytes - 1
                   : dataPos;
    }
    uint32_t DataBytes() const override { return dataBytes; }
    uint32_t DataStart() const { return dataStart; }
    uint32_t PcmTotal() const { return pcmTotal; }
    int16_t Mode() const { return mode; }

    EngineSettings settings;

private:
    // Room the caller's read buffer has beyond the bytes asked for, and the frames a conversion
    // may deliver beyond its estimate, kept free in every destination.
    static constexpr uint32_t kReadSlack = 40960;
    static constexpr uint32_t kConvertMargin = 64;
    // The least file PCM a decode of new data has room for: four of the largest frames.
    static constexpr uint32_t kMinDecodeRoom = 4 * 1152 * 2 * 2;
    // A size held to 32 bits.
    static uint32_t Held(uint64_t value) {
        return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
    }

    // The kinds of file, one row each: how a file of the kind is opened, sized, positioned,
    // read, coded, written, finished and described. A new kind is a row (FileMMIOKinds.cpp)
    // and its reader; a null entry takes what most kinds do, said beside it.
    struct KindRow {
        FileKind kind = FileKind::Wave;
        // The file types given to Open that this kind reads (0: none).
        int16_t types[2] = {0, 0};
        int16_t (*open)(FileMMIO& engine, const std::string& path, FileKind kind) = nullptr;
        // The file type given to Create that writes this kind (0: none), and how.
        int16_t createType = 0;
        int16_t (*create)(FileMMIO& engine, const std::string& path, FileKind kind) = nullptr;
        // The kind's reader keeps the file open itself; otherwise it is opened as `file`, and
        // `findData` (null: none) finds where the data starts in it.
        bool ownFile = false;
        int16_t (FileMMIO::*findData)() = nullptr;
        // IMA ADPCM in the kind's files is in Apple's packets.
        bool applePackets = false;
        // Sizes: null for kinds read in codec units; stream kinds reckon by their bit rate.
        uint32_t (FileMMIO::*decodedLength)(uint32_t bytes) const = nullptr;
        uint32_t (FileMMIO::*readBytes)(uint32_t pcmBytes) const = nullptr;
        int32_t (FileMMIO::*requestSize)(uint32_t bytes, bool toEnd) const = nullptr;
        // Null: the kind cannot be positioned.
        int16_t (FileMMIO::*seek)(int32_t position, int16_t origin) = nullptr;
        // Kinds positioned in units: moves to `target` bytes of data and sets dataPos, false
        // when it cannot. Null: `file`, after dataStart.
        bool (FileMMIO::*moveData)(int64_t target) = nullptr;
        // Null: the format tag's name and details, after `prefix`.
        std::string (FileMMIO::*describe)() const = nullptr;
        const char* prefix = "";
        // Coded bytes in and back. Null: the bytes of `file` and its position.
        int64_t (FileMMIO::*read)(uint8_t* buffer, uint32_t bytes, uint32_t capacity) = nullptr;
        bool (FileMMIO::*unread)(uint32_t bytes) = nullptr;
        bool (FileMMIO::*write)(const uint8_t* data, uint32_t bytes) = nullptr;
        // The kind's own decoder of whole input, and what readies it (null: nothing); null: the
        // codec of the kind or of the format tag.
        int32_t (FileMMIO::*decode)(const uint8_t* source, uint32_t bytes, uint8_t* destination,
                                    uint32_t capacity, uint32_t& produced) = nullptr;
        int16_t (FileMMIO::*prepare)() = nullptr;
        // Kinds written as one stream: sets `result` and says true when the kind's encoder
        // took the samples (`last` ends the stream); false leaves them to the unit coding.
        bool (FileMMIO::*encodeStream)(const uint8_t* pcm, uint32_t bytes, bool last,
                                       int32_t& result) = nullptr;
        // The PCM bytes the kind's stream encoder takes at a time (0: it takes none now).
        uint32_t (FileMMIO::*streamChunk)() const = nullptr;
        // Whether the kind's own decoder holds samples that did not fit the last read.
        bool (FileMMIO::*holds)() const = nullptr;
        // Whether a file of the kind being written is finished by coding what is left; null:
        // never written so.
        bool (FileMMIO::*finishes)() const = nullptr;
        // Closing a written file: its headers made complete before the file is closed (the
        // result or 0), and what is written over it after (false: it could not be).
        int16_t (FileMMIO::*complete)(bool created) = nullptr;
        bool (FileMMIO::*completeClosed)() = nullptr;
    };
    static std::span<const KindRow> Kinds();
    static const KindRow* RowOf(FileKind kind);
    static const KindRow* RowOfType(int16_t type);
    static const KindRow* RowOfCreateType(int16_t type);
    int16_t SeekUnits(int32_t position, int16_t origin);
    bool MoveFileData(int64_t target);
    std::string Mp2Text() const;
    std::string VoxText() const;
    std::string G72xText() const;
    std::string G7231Text() const { return {}; }
    // The codec of `codecKind` or of fileFormat's tag, made ready to decode or to encode (then
    // completing fileFormat); none when the compression manager codes the format. False when the
    // codec cannot code the data.
    bool MakeCodec(FileKind codecKind, bool decode, bool applePackets = false);
    // Whether the open file's data is written by its codec rather than the compression manager.
    bool CodecEncodes() const;

    // Open, create and close.
    int16_t OpenRead(const std::string& path, int16_t type, bool readWrite);
    int16_t RunReader(const std::string& path, int16_t type);
    int16_t ReadWaveHeader(const std::string& path);
    int16_t FindWaveData();
    int16_t OpenAvi(const std::string& path);
    // AIFF, AIFF-C and AU files (the Aiff and Au kinds), through `aiff`.
    int16_t OpenAiff(const std::string& path, FileKind type);
    int16_t CreateAiff(const std::string& path, FileKind type);
    // Headerless raw, VOX, G.72x, G.723.1 and split channel files, by the kind of the file type
    // given to Open or Create; the rate of the telephony kinds.
    int32_t TelephonyRate(FileKind headerlessKind) const;
    int16_t OpenHeaderless(const std::string& path, FileKind headerlessKind);
    int16_t CreateHeaderless(const std::string& path, FileKind headerlessKind);
    int16_t OpenSplit(const std::string& path, int64_t size);
    // The write format, or the format of a raw file, from the raw settings.
    int16_t SetRawFormat();
    // The kinds' own parts of the table.
    int64_t ReadSplit(uint8_t* buffer, uint32_t bytes, uint32_t capacity);
    bool UnreadSplit(uint32_t bytes);
    bool MoveSplit(int64_t target);
    int64_t ReadAiff(uint8_t* buffer, uint32_t bytes, uint32_t capacity);
    bool UnreadAiff(uint32_t bytes);
    bool MoveAiff(int64_t target);
    bool WriteAiff(const uint8_t* data, uint32_t bytes);
    int64_t ReadAvi(uint8_t* buffer, uint32_t bytes, uint32_t capacity);
    // The AVI stream is read by sample: a move only sets the place of the next read.
    bool MoveAvi(int64_t target) {
        dataPos = uint32_t(target);
        return true;
    }
    int64_t ReadMpcCount(uint8_t* buffer, uint32_t bytes, uint32_t capacity);
    bool UnreadNothing(uint32_t) { return true; }
    bool OggStream(const uint8_t* pcm, uint32_t bytes, bool last, int32_t& result);
    bool Mp3Stream(const uint8_t* pcm, uint32_t bytes, bool last, int32_t& result);
    uint32_t OggChunk() const { return 4096; }
    uint32_t Mp3Chunk() const {
        return mp3Encoder ? std::max<uint32_t>(mp3Encoder->ChunkBytes(), 1) : 0;
    }
    bool MpegHolds() const { return mpegDecoder.Holds(); }
    bool OggHolds() const { return ogg && ogg->Holds(); }
    bool MpcHolds() const { return musepack && !musepack->Ended(); }
    bool Finishes() const { return true; }
    bool OggFinishes() const;
    bool Mp3Finishes() const { return mp3Encoder && !mp3Finished; }
    int16_t CompleteWaveFile(bool created);
    int16_t CompleteAiff(bool created);
    bool WriteMp3Tag();
    int16_t PrepareDecoder();
    // Completes the write format as its codec codes it (IMA ADPCM of AIFF-C in Apple's packets).
    int16_t NormaliseWriteFormat(bool applePackets = false);
    int16_t CreateWave(const std::string& path);
    int16_t CreateMp2(const std::string& path);
    int16_t PrepareEncoder();
    int16_t CompleteWave();
    int16_t CompleteInPlace();
    void DescribeFormat();
    void ResetState();

    // MPEG audio (FileMMIOMpeg.cpp).
    int16_t OpenMpeg(const std::string& path);
    int16_t FindMpegData();
    int16_t PrepareMpegDecoder();
    int32_t DecodeMpeg(const uint8_t* source, uint32_t bytes, uint8_t* destination,
                       uint32_t capacity, uint32_t& produced);
    uint32_t MpegEstimateRate() const;
    uint32_t MpegDecodedLength(uint32_t bytes) const;
    uint32_t MpegReadBytes(uint32_t pcmBytes) const;
    int32_t MpegRequestSize(uint32_t bytes, bool toEnd) const;
    std::string MpegText() const;
    void SetMp3WaveFormat(uint16_t channels, uint32_t rate, uint32_t kbps);
    int16_t CreateMp3(const std::string& path);
    int32_t EncodeMp3AndWrite(const uint8_t* pcm, uint32_t bytes, bool last);
    // Ogg Vorbis (FileMMIOOgg.cpp).
    int16_t OpenOgg(const std::string& path);
    int16_t CreateOgg(const std::string& path);
    int32_t EncodeOggAndWrite(const uint8_t* pcm, uint32_t bytes, bool last);
    int32_t DecodeOgg(const uint8_t* source, uint32_t bytes, uint8_t* destination,
                      uint32_t capacity, uint32_t& produced);
    uint32_t StreamReadBytes(uint32_t pcmBytes) const;
    uint32_t StreamDecodedLength(uint32_t bytes) const;
    int32_t StreamRequestSize(uint32_t bytes, bool toEnd) const;
    std::string OggText() const;
    int64_t OggPageBefore(uint64_t frame);
    // Musepack (FileMMIOMusepack.cpp).
    int16_t OpenMpc(const std::string& path);
    int32_t DecodeMpc(const uint8_t* source, uint32_t bytes, uint8_t* destination,
                      uint32_t capacity, uint32_t& produced);
    std::string MpcText() const;
    // MPEG, Ogg Vorbis and Musepack: positioned by their average bit rate.
    int16_t SeekStream(int32_t position, int16_t origin);
    // True while the stream decoder holds samples that did not fit the last read.
    bool DecoderHolds() const;
    // True while the read converter holds flushed samples that did not fit the last read.
    bool ConverterHolds() const { return readConverter.Flushed() && readConverter.FlushBytes() > 0; }
    // True while the read converter's look-ahead tail has not been asked for: the read that
    // took the last data may have left it behind a decoder that still held samples.
    bool ConverterTailDue() const {
        return readOpen && readConverter.NeedsConversion && !readConverter.Flushed() &&
               readConverter.FlushBytes() > 0;
    }

    // Formats.
    mmsystem::WaveFormatEx PcmFormOf(const mmsystem::WaveFormatEx& file, bool limitChannels) const;
    bool FormatsMatch() const;
    // PCM that is read and written as it stands (8 or 16 bits); wider PCM goes through the
    // compression manager's PCM converter like any coded format.
    bool DirectPcm() const;

    // The bytes one unit of the file's codec codes from and to: file data and PCM. None (0)
    // when the compression manager codes the format.
    CodecUnit UnitOfCodec() const { return codec ? codec->Unit() : CodecUnit{}; }

    // Sizes, by kind and format tag.
    // PCM bytes that `bytes` of file data decode to.
    uint32_t DecodedLength(uint32_t bytes) const;
    uint32_t ReadDataBytes(uint32_t arrayBytes, bool toEnd) const;
    uint32_t WriteDataEstimate(uint32_t pcmBytes) const;
    uint32_t PcmBytesFitting(uint32_t arrayCapacity) const;

    // Data in and out.
    int32_t ReadOnce(uint8_t** buffer, int32_t bytes, bool toEnd);
    int64_t ReadData(uint8_t* buffer, uint32_t bytes, uint32_t capacity);
    bool UnreadData(uint32_t bytes);
    int32_t Code(bool decode, const uint8_t* source, uint32_t bytes, uint8_t* destination,
                 uint32_t capacity, uint32_t& produced);
    int32_t EncodeAndWrite(const uint8_t* pcm, uint32_t bytes);
    bool WriteData(const uint8_t* data, uint32_t bytes);
    // Adds what the write converter still holds back to the pending file PCM.
    bool FlushWriteConverter();
    int32_t AcmConvert(mmsystem::acm::Stream& stream, const uint8_t* source, uint32_t& sourceBytes,
                       uint8_t* destination, uint32_t capacity, uint32_t& destinationBytes);
    uint8_t* AllocWork(int index, uint64_t bytes);

    // The codec of the open file (none: the compression manager's), made at every open and
    // create, and the converters, configured at every open and create.
    std::unique_ptr<FileCodec> codec;
    CPcmConvert readConverter;
    CPcmConvert writeConverter;
    CAiffFile aiff;
    // The partner of a two-file split recording, and the bytes read from both files.
    mmsystem::RiffFile secondFile;
    std::vector<uint8_t> splitWork;
    CMpegXAudioDecoder mpegDecoder;
    std::unique_ptr<CMp3Encoder> mp3Encoder;
    bool mp3Finished = false;
    std::unique_ptr<COggVorbis> ogg;
    std::unique_ptr<CMusepackDecoder> musepack;
    uint32_t oggSerial = 0;
    uint32_t streamBitrate = 128000;  // bit/s the Ogg and Musepack sizes are reckoned at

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
    int16_t mode = -1;
    bool readOpen = false;
    FileKind kind = FileKind::Wave;

    mmsystem::RiffFile file;
    std::unique_ptr<mmsystem::AviAudioStream> avi;
    std::string path;
    int64_t factOffset = 0;
    mmsystem::RiffChunk riffChunk;
    mmsystem::RiffChunk dataChunk;
    int64_t dataEndAtOpen = 0;  // read and write: where the data ended before any write
    mmsystem::acm::Stream readStream;
    mmsystem::acm::Stream writeStream;
    mmsystem::acm::DriverId acmDriver = 0;
    std::string formatText;
    bool lameAvailable = true;  // the MP3 encoder is linked in
    int16_t finishError = 0;  // a failure of FinishOgg, reported by Close

    // File PCM converted from the caller's arrays but not yet taken by a block coder.
    std::vector<uint8_t> pendingPcm;
    std::unique_ptr<uint8_t[]> work[2];
    uint64_t workSize[2] = {0, 0};
};

}  // namespace HlvAUDIOFILE2Lib
