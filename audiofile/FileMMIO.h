#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mmsystem/Acm.h"
#include "audiofile/CPcmConvert.h"
#include "audiofile/FileCodec.h"
#include "audiofile/FileEngine.h"
#include "audiofile/FileKindIO.h"
#include "platform/mmsystem/RiffFile.h"

namespace HlvAUDIOFILE2Lib {

// The format engine: opens or creates one file at a time and moves 16-bit PCM between the
// caller's arrays and the file, decoding and encoding through its codecs or the compression
// manager and converting rate and channels on the way. Positions are kept in three units:
// file data bytes, bytes of the file's samples as PCM (pcmFormat) and array bytes. What is
// particular to a kind of file is its kind's (FileKindIO).
class FileMMIO final : public FileEngine, private EngineState {
public:
    // The file types the engine opens beyond the component's (FormatTypeConstants).
    static constexpr int16_t kTypeG7231 = int16_t(FileKind::G7231);
    static constexpr int16_t kTypeAiff = int16_t(FileKind::Aiff);
    static constexpr int16_t kTypeSplit = int16_t(FileKind::Split);
    static constexpr int16_t kTypeAu = int16_t(FileKind::Au);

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
                               mmsystem::WaveFormatRecord& record) {
        return RawTableRecord(type, rate, channels, bits, record);
    }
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

    using EngineState::settings;

private:
    // The frames a conversion may deliver beyond its estimate, kept free in every destination.
    static constexpr uint32_t kConvertMargin = 64;
    // The least file PCM a decode of new data has room for: four of the largest frames.
    static constexpr uint32_t kMinDecodeRoom = 4 * 1152 * 2 * 2;

    // The kind of the row, made for the file about to be opened or created.
    void UseKind(const KindRow& row);
    // Kinds read in units of their codec (or the compression manager's blocks).
    int16_t SeekUnits(int32_t position, int16_t origin);
    // Whether the open file's data is written by its codec rather than the compression manager.
    bool CodecEncodes() const;

    // Open, create and close.
    int16_t OpenRead(const std::string& path, int16_t type, bool readWrite);
    int16_t RunReader(const std::string& path, int16_t type);
    int16_t PrepareDecoder();
    int16_t PrepareEncoder();
    void DescribeFormat();
    void ResetState();

    // True while the kind's decoder holds samples that did not fit the last read.
    bool DecoderHolds() const { return Io().Holds(); }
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
    // Adds what the write converter still holds back to the pending file PCM.
    bool FlushWriteConverter();
    int32_t AcmConvert(mmsystem::acm::Stream& stream, const uint8_t* source, uint32_t& sourceBytes,
                       uint8_t* destination, uint32_t capacity, uint32_t& destinationBytes);
    uint8_t* AllocWork(int index, uint64_t bytes);

    // The converter from arrays to file PCM, configured at every open and create.
    CPcmConvert writeConverter;
    int16_t mode = -1;
    bool readOpen = false;
    mmsystem::acm::Stream readStream;
    mmsystem::acm::Stream writeStream;
    mmsystem::acm::DriverId acmDriver = 0;
    std::string formatText;
    int16_t finishError = 0;  // a failure of FinishOgg, reported by Close

    // File PCM converted from the caller's arrays but not yet taken by a block coder.
    std::vector<uint8_t> pendingPcm;
    std::unique_ptr<uint8_t[]> work[2];
    uint64_t workSize[2] = {0, 0};
};

}  // namespace HlvAUDIOFILE2Lib
