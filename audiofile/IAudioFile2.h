/*
 * Declares the contract through which callers read and write audio files, with no implementation
 * or state of its own. IAudioFile2 joins file access, the choice of a format and the reading of
 * properties; PCM goes in through WriteFile and comes out through ReadFile, both in SafeArray
 * objects. IAudioFile2LameEnc carries the detailed MP3 settings, and the two meet in
 * SetFormatMP3Ex, which takes such a settings object. The order of the virtual members is the
 * layout compiled callers rely on, so moving, inserting or removing one breaks them until they are
 * rebuilt.
 */
#pragma once
#include <string>

#include "AudioFile2Lib.h"
#include "Dispatch.h"

// The two interfaces of the audio file library. Both are dual: the members below are the
// direct calls, in the order of the interface's operations after those of IUnknown and
// IDispatch; the same members are reached by dispatch id through IDispatch::Invoke. Every
// member returns a status code; an out parameter is the member's value. The defaults of
// optional parameters belong to late binding (the member tables); direct callers pass every
// argument. A property X is read by X(&value) and written by SetX(value).
namespace HlvAUDIOFILE2Lib {

using com::HRESULT;
using com::SafeArray;
using com::VariantBool;

// Declared ahead because SetFormatMP3Ex takes a pointer to it before the full class appears.
class IAudioFile2LameEnc;

// No name is overloaded: a reader such as Mp3EncoderType and its writer SetMp3EncoderType are
// separate slots. A property without a writer, such as Duration, can only be read through this
// interface.
class IAudioFile2 : public com::IDispatch {
public:
    // A static constant, so it takes no slot among the virtual members; it is the id to pass to
    // QueryInterface when asking for this interface.
    static constexpr com::Guid IID = IID_IAudioFile2;

    virtual HRESULT OpenFile(const std::u16string& fileName, int32_t FormatType,
                             int32_t FlagOpen) = 0;
    virtual HRESULT CloseFile() = 0;
    virtual HRESULT CreateFile(const std::u16string& fileName, int32_t FormatType) = 0;
    // The array comes by non-const reference, so the signature does not promise the caller that it
    // stays unchanged.
    virtual HRESULT WriteFile(SafeArray& PCMArray) = 0;
    virtual HRESULT ReadFile(int32_t nSamples, SafeArray* PCMArray) = 0;
    // Positions are signed 32-bit counts and end at 2147483647, which at 44100 samples a second is
    // about 13.5 hours.
    virtual HRESULT SeekFile(int32_t nSamples, int32_t Origin, int32_t* CurrentSamples) = 0;
    // There are two answers here: the status tells whether the question could be handled, Result
    // whether the format is available. A caller that tests only the status misses a plain "no".
    virtual HRESULT IsFormatMpegAvailable(int32_t Frequency, int32_t Bitrate, int32_t Channels,
                                          VariantBool* Result) = 0;
    virtual HRESULT IsFormatOggVorbisAvailable(int32_t Frequency, int32_t nChannels,
                                               int32_t NominalBitrate, int32_t MinBitrate,
                                               int32_t MaxBitrate, VariantBool* Result) = 0;
    virtual HRESULT SetFormatArray(int32_t Frequency, int32_t nChannels) = 0;
    virtual HRESULT SetFormatFromMenu(VariantBool* Result) = 0;
    virtual HRESULT SetFormatLikeSample(const std::u16string& fileName) = 0;
    virtual HRESULT SetFormatPCM(int32_t Frequency, int32_t nChannels, int32_t BitsPerSample) = 0;
    virtual HRESULT SetFormatRAW(int32_t TypeCompress, int32_t Frequency, int32_t nChannels,
                                 int32_t BitsPerSample) = 0;
    virtual HRESULT SetFormatALAW(int32_t Frequency, int32_t nChannels) = 0;
    virtual HRESULT SetFormatULAW(int32_t Frequency, int32_t nChannels) = 0;
    virtual HRESULT SetFormatADPCM(int32_t Frequency, int32_t nChannels) = 0;
    virtual HRESULT SetFormatGSM(int32_t Frequency) = 0;
    virtual HRESULT SetFormatVOX(int32_t Frequency) = 0;
    virtual HRESULT SetFormatDSP() = 0;
    virtual HRESULT SetFormatMP2(int32_t Frequency, int32_t Bitrate, int32_t nChannels) = 0;
    virtual HRESULT SetFormatMP3(int32_t Frequency, int32_t Bitrate, int32_t nChannels) = 0;
    // Takes a whole settings object where SetFormatMP3 takes three numbers, which is how variable
    // bit rate, filters and stereo modes can be expressed.
    virtual HRESULT SetFormatMP3Ex(IAudioFile2LameEnc* LameFormat) = 0;
    virtual HRESULT SetFormatOggVorbis(int32_t Frequency, int32_t nChannels, int32_t NominalBitrate,
                                       int32_t MinBitrate, int32_t MaxBitrate, int16_t Quality) = 0;
    virtual HRESULT SetFormatWMA(int32_t Profile) = 0;
    // G.721 fixes the code at 4 bits a sample, so only the rate is passed; G.723 and G.726 have
    // several widths and take the bits as well.
    virtual HRESULT SetFormatG721(int32_t Frequency) = 0;
    virtual HRESULT SetFormatG723(int32_t Frequency, int32_t BitsPerSample) = 0;
    // Rate times bits gives the bit rate: 8000 Hz at 4 bits is 32 kbit/s, at 5 bits 40 kbit/s.
    virtual HRESULT SetFormatG726(int32_t Frequency, int32_t BitsPerSample) = 0;
    virtual HRESULT nSamples(int32_t* value) = 0;
    virtual HRESULT Frequency(int32_t* value) = 0;
    virtual HRESULT Status(int16_t* value) = 0;
    virtual HRESULT nChannels(int32_t* value) = 0;
    virtual HRESULT FormatString(std::u16string* value) = 0;
    virtual HRESULT BitsPerSample(int32_t* value) = 0;
    virtual HRESULT Bitrate(int32_t* value) = 0;
    virtual HRESULT Duration(int32_t* value) = 0;
    virtual HRESULT LastErrorNum(int32_t* value) = 0;
    virtual HRESULT ArrayChannels(int32_t* value) = 0;
    virtual HRESULT ArrayFrequency(int32_t* value) = 0;
    virtual HRESULT FormatTag(int32_t* value) = 0;
    virtual HRESULT WmaFormatEnabled(VariantBool* value) = 0;
    virtual HRESULT SetWmaFormatEnabled(VariantBool value) = 0;
    virtual HRESULT Mp3EncoderType(int32_t* value) = 0;
    virtual HRESULT SetMp3EncoderType(int32_t value) = 0;
    virtual HRESULT Mp3DecoderType(int32_t* value) = 0;
    virtual HRESULT SetMp3DecoderType(int32_t value) = 0;
    virtual HRESULT G723BitsPerSample(int32_t* value) = 0;
    virtual HRESULT G726BitsPerSample(int32_t* value) = 0;
    virtual HRESULT RawTypeCompress(int32_t* value) = 0;

protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, so
    // callers give an object up with Release, and the destructor adds no slot to the member order.
    ~IAudioFile2() = default;
};

// The settings matter in groups: the coding method decides which of the bit rates below the
// encoder looks at. The remarks on single members tell how CMp3Encoder::Init treats the matching
// fields of its settings block.
class IAudioFile2LameEnc : public com::IDispatch {
public:
    static constexpr com::Guid IID = IID_IAudioFile2LameEnc;

    virtual HRESULT SetParamsFromCommandLine(const std::u16string& CommandLine) = 0;
    virtual HRESULT SetParamsFromPreset(int16_t Preset) = 0;
    virtual HRESULT SetParamsFromAltPreset(int16_t Preset) = 0;
    // With variable bit rate the encoder takes this as the ceiling, and only when it is above 0.
    virtual HRESULT VbrBitrate(int32_t* value) = 0;
    virtual HRESULT SetVbrBitrate(int32_t value) = 0;
    virtual HRESULT VbrQuality(int16_t* value) = 0;
    virtual HRESULT SetVbrQuality(int16_t value) = 0;
    virtual HRESULT VbrCodingMethod(int32_t* value) = 0;
    virtual HRESULT SetVbrCodingMethod(int32_t value) = 0;
    // The encoder reads it for average bit rate coding alone. It is 16 bits wide while the other
    // bit rates have 32, so their out variables are not interchangeable.
    virtual HRESULT AbrBitrate(int16_t* value) = 0;
    virtual HRESULT SetAbrBitrate(int16_t value) = 0;
    virtual HRESULT TypeStereo(int32_t* value) = 0;
    virtual HRESULT SetTypeStereo(int32_t value) = 0;
    virtual HRESULT EncoderQuality(int16_t* value) = 0;
    virtual HRESULT SetEncoderQuality(int16_t value) = 0;
    virtual HRESULT WritingVBRHeader(VariantBool* value) = 0;
    virtual HRESULT SetWritingVBRHeader(VariantBool value) = 0;
    virtual HRESULT BitReservoir(VariantBool* value) = 0;
    virtual HRESULT SetBitReservoir(VariantBool value) = 0;
    virtual HRESULT BlockTypeControl(VariantBool* value) = 0;
    virtual HRESULT SetBlockTypeControl(VariantBool value) = 0;
    virtual HRESULT ShortBlocks(VariantBool* value) = 0;
    virtual HRESULT SetShortBlocks(VariantBool value) = 0;
    virtual HRESULT Emphasis(int16_t* value) = 0;
    virtual HRESULT SetEmphasis(int16_t value) = 0;
    virtual HRESULT StrictISOCompliance(VariantBool* value) = 0;
    virtual HRESULT SetStrictISOCompliance(VariantBool value) = 0;
    virtual HRESULT StrictlyEnforceMinBitrate(VariantBool* value) = 0;
    virtual HRESULT SetStrictlyEnforceMinBitrate(VariantBool value) = 0;
    virtual HRESULT ATHControlMode(int16_t* value) = 0;
    virtual HRESULT SetATHControlMode(int16_t value) = 0;
    // The encoder skips a negative filter frequency and a width of 0 or less, which leaves LAME's
    // own choice in force.
    virtual HRESULT LowPassFrequency(int32_t* value) = 0;
    virtual HRESULT SetLowPassFrequency(int32_t value) = 0;
    virtual HRESULT HighPassFrequency(int32_t* value) = 0;
    virtual HRESULT SetHighPassFrequency(int32_t value) = 0;
    virtual HRESULT LowPassWidth(int32_t* value) = 0;
    virtual HRESULT SetLowPassWidth(int32_t value) = 0;
    virtual HRESULT HighPassWidth(int32_t* value) = 0;
    virtual HRESULT SetHighPassWidth(int32_t value) = 0;
    virtual HRESULT ErrorProtection(VariantBool* value) = 0;
    virtual HRESULT SetErrorProtection(VariantBool value) = 0;
    virtual HRESULT Frequency(int32_t* value) = 0;
    virtual HRESULT SetFrequency(int32_t value) = 0;
    virtual HRESULT Channels(int32_t* value) = 0;
    virtual HRESULT SetChannels(int32_t value) = 0;
    // Has two roles in the encoder: the fixed rate when variable coding is off, and the floor when
    // it is on.
    virtual HRESULT Bitrate(int32_t* value) = 0;
    virtual HRESULT SetBitrate(int32_t value) = 0;

protected:
    ~IAudioFile2LameEnc() = default;
};

}  // namespace HlvAUDIOFILE2Lib
