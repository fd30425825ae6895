#pragma once
#include <cstddef>
#include <string>

#include "audiofile/AudioFile2TypeLib.h"
#include "audiofile/IAudioFile2.h"
#include "audiofile/ServerObject.h"

namespace HlvAUDIOFILE2Lib {

// The MP3 encoder's parameter block. The format engine and the encoder read it at these
// offsets, so the layout is fixed (68 bytes, little-endian).
struct LameParams {
    int16_t bitrate = 128;     // kbit/s; the lowest rate of variable-rate coding
    int16_t vbrBitrate = 192;  // highest rate of variable-rate coding
    int16_t channels = 2;
    int16_t encoderQuality = 5;  // 0 best to 9
    int16_t vbrQuality = 7;      // 0 best to 9
    int16_t alignment1 = 0;
    int32_t frequency = 44100;
    int16_t vbrCodingMethod = VBR_NONE;
    int16_t abrBitrate = 128;
    int16_t errorProtection = 0;
    int16_t writingVbrHeader = 1;
    int16_t noBitReservoir = 0;  // the BitReservoir property, inverted
    int16_t blockTypeControl = 0;
    int16_t noShortBlocks = 0;  // the ShortBlocks property, inverted
    int16_t strictIsoCompliance = 0;
    int16_t strictlyEnforceMinBitrate = 0;
    int16_t alignment2 = 0;
    int32_t lowPassFrequency = -1;  // -1: none set
    int32_t highPassFrequency = -1;
    int32_t lowPassWidth = 0;
    int32_t highPassWidth = 0;
    int16_t athControlMode = 0;
    int16_t emphasis = 0;
    int16_t presetCode = 0;  // 1 to 4: a quality preset of the encoder
    int16_t typeStereo = SIMPLY;
    int32_t layer = 3;
    int32_t mpegVersion = 1;
};
static_assert(sizeof(LameParams) == 68);
static_assert(offsetof(LameParams, frequency) == 12);
static_assert(offsetof(LameParams, vbrCodingMethod) == 16);
static_assert(offsetof(LameParams, lowPassFrequency) == 36);
static_assert(offsetof(LameParams, athControlMode) == 52);
static_assert(offsetof(LameParams, typeStereo) == 58);
static_assert(offsetof(LameParams, mpegVersion) == 64);

// Sets the fields of preset `number` (1 to 11, 101 to 105); any other number applies the
// default row.
void ApplyPreset(LameParams& params, int16_t number);
// Applies a LAME-style command line: the default row, then each switch in turn.
void ApplyCommandLine(LameParams& params, const std::string& commandLine);

// The MP3 encoder settings object.
class CAudioFile2LameEnc final
    : public DispatchObject<IAudioFile2LameEnc, kIAudioFile2LameEncInfo> {
public:
    CAudioFile2LameEnc() = default;

    // The settings of an object of this library behind `settings`; null for any other object.
    static CAudioFile2LameEnc* FromInterface(IAudioFile2LameEnc* settings);
    LameParams& Params() { return params_; }

    HRESULT SetParamsFromCommandLine(const std::u16string& CommandLine) override;
    HRESULT SetParamsFromPreset(int16_t Preset) override;
    HRESULT SetParamsFromAltPreset(int16_t Preset) override;
    HRESULT VbrBitrate(int32_t* value) override;
    HRESULT SetVbrBitrate(int32_t value) override;
    HRESULT VbrQuality(int16_t* value) override;
    HRESULT SetVbrQuality(int16_t value) override;
    HRESULT VbrCodingMethod(int32_t* value) override;
    HRESULT SetVbrCodingMethod(int32_t value) override;
    HRESULT AbrBitrate(int16_t* value) override;
    HRESULT SetAbrBitrate(int16_t value) override;
    HRESULT TypeStereo(int32_t* value) override;
    HRESULT SetTypeStereo(int32_t value) override;
    HRESULT EncoderQuality(int16_t* value) override;
    HRESULT SetEncoderQuality(int16_t value) override;
    HRESULT WritingVBRHeader(VariantBool* value) override;
    HRESULT SetWritingVBRHeader(VariantBool value) override;
    HRESULT BitReservoir(VariantBool* value) override;
    HRESULT SetBitReservoir(VariantBool value) override;
    HRESULT BlockTypeControl(VariantBool* value) override;
    HRESULT SetBlockTypeControl(VariantBool value) override;
    HRESULT ShortBlocks(VariantBool* value) override;
    HRESULT SetShortBlocks(VariantBool value) override;
    HRESULT Emphasis(int16_t* value) override;
    HRESULT SetEmphasis(int16_t value) override;
    HRESULT StrictISOCompliance(VariantBool* value) override;
    HRESULT SetStrictISOCompliance(VariantBool value) override;
    HRESULT StrictlyEnforceMinBitrate(VariantBool* value) override;
    HRESULT SetStrictlyEnforceMinBitrate(VariantBool value) override;
    HRESULT ATHControlMode(int16_t* value) override;
    HRESULT SetATHControlMode(int16_t value) override;
    HRESULT LowPassFrequency(int32_t* value) override;
    HRESULT SetLowPassFrequency(int32_t value) override;
    HRESULT HighPassFrequency(int32_t* value) override;
    HRESULT SetHighPassFrequency(int32_t value) override;
    HRESULT LowPassWidth(int32_t* value) override;
    HRESULT SetLowPassWidth(int32_t value) override;
    HRESULT HighPassWidth(int32_t* value) override;
    HRESULT SetHighPassWidth(int32_t value) override;
    HRESULT ErrorProtection(VariantBool* value) override;
    HRESULT SetErrorProtection(VariantBool value) override;
    HRESULT Frequency(int32_t* value) override;
    HRESULT SetFrequency(int32_t value) override;
    HRESULT Channels(int32_t* value) override;
    HRESULT SetChannels(int32_t value) override;
    HRESULT Bitrate(int32_t* value) override;
    HRESULT SetBitrate(int32_t value) override;

private:
    ~CAudioFile2LameEnc() override = default;

    LameParams params_;
};

}  // namespace HlvAUDIOFILE2Lib
