#pragma once
#include <memory>
#include <string>
#include <vector>

#include "audiofile/AudioFile2TypeLib.h"
#include "audiofile/FileEngine.h"
#include "audiofile/CPcmConvert.h"
#include "audiofile/IAudioFile2.h"
#include "audiofile/IWmaFile.h"
#include "audiofile/ServerObject.h"
#include "platform/mmsystem/WaveFormat.h"

namespace HlvAUDIOFILE2Lib {

// Reads or writes one audio file at a time and exchanges the audio as arrays of interleaved
// 16-bit samples. Failures reach the caller as status codes with the thread's error
// information describing them.
class CAudioFile2 final : public DispatchObject<IAudioFile2, kIAudioFile2Info> {
public:
    explicit CAudioFile2(std::unique_ptr<FileEngine> fileEngine = MakeFileEngine());

    HRESULT OpenFile(const std::u16string& fileName, int32_t FormatType, int32_t FlagOpen) override;
    HRESULT CloseFile() override;
    HRESULT CreateFile(const std::u16string& fileName, int32_t FormatType) override;
    HRESULT WriteFile(SafeArray& PCMArray) override;
    HRESULT ReadFile(int32_t nSamples, SafeArray* PCMArray) override;
    HRESULT SeekFile(int32_t nSamples, int32_t Origin, int32_t* CurrentSamples) override;
    HRESULT IsFormatMpegAvailable(int32_t Frequency, int32_t Bitrate, int32_t Channels,
                                  VariantBool* Result) override;
    HRESULT IsFormatOggVorbisAvailable(int32_t Frequency, int32_t nChannels, int32_t NominalBitrate,
                                       int32_t MinBitrate, int32_t MaxBitrate,
                                       VariantBool* Result) override;
    HRESULT SetFormatArray(int32_t Frequency, int32_t nChannels) override;
    HRESULT SetFormatFromMenu(VariantBool* Result) override;
    HRESULT SetFormatLikeSample(const std::u16string& fileName) override;
    HRESULT SetFormatPCM(int32_t Frequency, int32_t nChannels, int32_t BitsPerSample) override;
    HRESULT SetFormatRAW(int32_t TypeCompress, int32_t Frequency, int32_t nChannels,
                         int32_t BitsPerSample) override;
    HRESULT SetFormatALAW(int32_t Frequency, int32_t nChannels) override;
    HRESULT SetFormatULAW(int32_t Frequency, int32_t nChannels) override;
    HRESULT SetFormatADPCM(int32_t Frequency, int32_t nChannels) override;
    HRESULT SetFormatGSM(int32_t Frequency) override;
    HRESULT SetFormatVOX(int32_t Frequency) override;
    HRESULT SetFormatDSP() override;
    HRESULT SetFormatMP2(int32_t Frequency, int32_t Bitrate, int32_t nChannels) override;
    HRESULT SetFormatMP3(int32_t Frequency, int32_t Bitrate, int32_t nChannels) override;
    HRESULT SetFormatMP3Ex(IAudioFile2LameEnc* LameFormat) override;
    HRESULT SetFormatOggVorbis(int32_t Frequency, int32_t nChannels, int32_t NominalBitrate,
                               int32_t MinBitrate, int32_t MaxBitrate, int16_t Quality) override;
    HRESULT SetFormatWMA(int32_t Profile) override;
    HRESULT SetFormatG721(int32_t Frequency) override;
    HRESULT SetFormatG723(int32_t Frequency, int32_t BitsPerSample) override;
    HRESULT SetFormatG726(int32_t Frequency, int32_t BitsPerSample) override;
    HRESULT nSamples(int32_t* value) override;
    HRESULT Frequency(int32_t* value) override;
    HRESULT Status(int16_t* value) override;
    HRESULT nChannels(int32_t* value) override;
    HRESULT FormatString(std::u16string* value) override;
    HRESULT BitsPerSample(int32_t* value) override;
    HRESULT Bitrate(int32_t* value) override;
    HRESULT Duration(int32_t* value) override;
    HRESULT LastErrorNum(int32_t* value) override;
    HRESULT ArrayChannels(int32_t* value) override;
    HRESULT ArrayFrequency(int32_t* value) override;
    HRESULT FormatTag(int32_t* value) override;
    HRESULT WmaFormatEnabled(VariantBool* value) override;
    HRESULT SetWmaFormatEnabled(VariantBool value) override;
    HRESULT Mp3EncoderType(int32_t* value) override;
    HRESULT SetMp3EncoderType(int32_t value) override;
    HRESULT Mp3DecoderType(int32_t* value) override;
    HRESULT SetMp3DecoderType(int32_t value) override;
    HRESULT G723BitsPerSample(int32_t* value) override;
    HRESULT G726BitsPerSample(int32_t* value) override;
    HRESULT RawTypeCompress(int32_t* value) override;

    // Stores `code` as the last error and reports it: success for 0, otherwise the code's
    // status code with its message as the thread's error information.
    HRESULT RaiseError(int32_t code);

private:
    ~CAudioFile2() override;

    template <class Body>
    HRESULT Guarded(Body&& body);
    // The start of the write-format members: BUSY while a file is open, else the last error
    // cleared and, with emptyText, the description.
    HRESULT StartWriteFormat(bool emptyText);
    // Takes a record with its description (prefixed); a record no codec describes is not taken.
    HRESULT TakeWaveFormat(const mmsystem::WaveFormatRecord& record, int16_t kind,
                           const std::string& prefix);
    // A WAVE write format from the raw table's row of `type`.
    HRESULT TakeTableFormat(int32_t type, int32_t rate, int32_t channels, int32_t bits);
    static mmsystem::WaveFormatEx SuggestPcmFormat(const mmsystem::WaveFormatRecord& record);
    void BuildMp3Text();
    // The WMA file's part of OpenFile, CreateFile and ReadFile.
    HRESULT StartWma(bool create, const std::u16string& fileName);
    HRESULT OpenWma(const std::u16string& fileName, int32_t FlagOpen);
    HRESULT CreateWma(const std::u16string& fileName);
    HRESULT ReadWma(int32_t nSamples, SafeArray& out);
    bool WmaOpen() const { return fileKind == WMA && wmaFile; }
    int16_t CloseEngine();
    // The settings an engine open takes, and the further ones of a create.
    EngineSettings OpenSettings() const;
    EngineSettings CreateSettings() const;
    // The bit rate reported for a file of this type code once it is open or created.
    int32_t BitrateOf(int32_t type) const;

    // Telephony ADPCM settings, handed to the engine as one block.
    struct TelephonySettings {
        int32_t g726Frequency = 8000;
        int32_t g726Bits = 4;
        int32_t g723Frequency = 8000;
        int32_t g723Bits = 3;
        int32_t g721Frequency = 8000;
        int32_t reserved[2] = {0, 0};
    };

    int16_t status = 0;  // 0 closed, 1 read, 2 created, 3 read and write
    int16_t fileKind = WAV;
    int32_t lastError = NOERRORS;
    int32_t bitrate = 0;
    std::string formatText;
    mmsystem::WaveFormatEx arrayFormat;
    mmsystem::WaveFormatEx pcmFormat;
    mmsystem::WaveFormatRecord fileFormat;
    // What CreateFile writes: set by the write-format members only.
    mmsystem::WaveFormatRecord writeFormat;
    int16_t mp2Bitrate = 128;
    int16_t mp2Mode = 2;
    int32_t mp2Frequency = 44100;
    TelephonySettings telephony;
    int32_t rawFrequency = 44100;
    int16_t rawBits = 16;
    int16_t rawChannels = 2;
    int16_t rawType = PCM;
    int32_t oggFrequency = 44100;
    int16_t oggChannels = 2;
    int32_t oggNominal = 128;
    int32_t oggMin = -1;
    int32_t oggMax = -1;
    int16_t oggQuality = -1;
    int32_t voxFrequency = 8000;
    int16_t mp3EncoderType = LAME;
    int16_t mp3DecoderType = X_AUDIO;
    com::ComPtr<IAudioFile2LameEnc> lameSettings;
    // The outside WMA component, present while WmaFormatEnabled is true.
    com::ComPtr<IWmaFile> wmaFile;
    CPcmConvert wmaConverter;  // what the WMA component delivers, to the array format
    bool wmaCustomProfile = false;
    bool wmaEnded = false;  // the component has delivered its last frame
    std::vector<uint8_t> heldBuffer;  // carried array bytes; heldBytes is its size
    // The engine's reads land here: kept from call to call and never cleared, since a reader
    // asks for the same size again and again.
    std::unique_ptr<uint8_t[]> readWork;
    size_t readWorkBytes = 0;
    // Carried bytes and a written array joined, kept like readWork.
    std::vector<uint8_t> writeWork;
    bool readInProgress = false;
    std::unique_ptr<FileEngine> engine;
};

// The description of a wave format record ("PCM 44.100 kHz, 16 Bit, Stereo", "A-law 2:1  8000
// Hz; Mono; "); false when no codec describes it.
bool BuildFormatText(const mmsystem::WaveFormatRecord& format, std::string& text);

}  // namespace HlvAUDIOFILE2Lib
