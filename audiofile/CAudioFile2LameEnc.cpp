/*
 * Fills and exposes one block of MP3 encoder settings, held as a single LameParams per object. The
 * settings can be set in three ways: by preset number, by a LAME-style command line, or one
 * property at a time. Presets come from a table of rows. The command line is split at blanks,
 * starts from the default row and runs each token through two switch tables, which may in turn
 * apply a preset. All three ways write the same block and the last write to a field wins, so a
 * preset has to come before the individual changes meant to refine it.
 */
#include "audiofile/CAudioFile2LameEnc.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "audiofile/AudioFile2TypeLib.h"
#include "platform/component/model/Text.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// One line of the preset table, copied field by field by ApplyPreset. Frequencies and widths are
// in Hz, and -1 as a filter frequency means none is set. A row covers only part of LameParams, so
// a field without a column here is not affected by choosing a preset.
struct PresetRow {
    int16_t number;
    const char* name;
    int32_t frequency;
    int16_t channels;
    int16_t typeStereo;
    int16_t bitrate;
    int16_t vbrBitrate;
    int16_t vbrCodingMethod;
    int16_t vbrQuality;
    int16_t encoderQuality;
    int32_t lowPassFrequency;
    int32_t lowPassWidth;
    int32_t highPassFrequency;
    int32_t highPassWidth;
    // Passed on to the encoder. The numbered presets 1 to 10 carry 0; r3mix carries 1 and the
    // alternative presets 2 to 4, with 101 and 102 sharing 2, and 103 and 104 sharing 3. No switch
    // or property writes this field by itself, so it stays in force when other fields are changed
    // afterwards.
    int16_t presetCode;
    bool shortBlocksOff;
};

// Presets 1 to 11 and the alternative presets 1 to 5 (101 to 105).
constexpr PresetRow kPresets[] = {
    {1, "phone", 8000, 1, 1, 8, 56, 0, 6, 5, 3200, 1000, -1, 0, 0, false},
    {2, "sw", 11025, 1, 1, 8, 64, 0, 5, 5, 4800, 500, -1, 0, 0, false},
    {3, "am", 16000, 1, 1, 24, 160, 0, 5, 5, 7200, 500, -1, 0, 0, false},
    {4, "fm", 22050, 2, 2, 16, 128, 0, 5, 5, 9950, 880, -1, 0, 0, false},
    {5, "voice", 32000, 1, 2, 32, 128, 0, 5, 5, 12300, 2000, -1, 0, 0, true},
    {6, "radio", 44100, 2, 2, 64, 256, 0, 4, 5, 15000, 0, -1, 0, 0, false},
    {7, "tape", 44100, 2, 2, 96, 320, 0, 4, 5, 18500, 2000, -1, 0, 0, false},
    {8, "hifi", 44100, 2, 2, 112, 320, 0, 3, 2, 20240, 2200, -1, 0, 0, false},
    {9, "cd", 44100, 2, 1, 128, 320, 0, 2, 2, -1, 0, -1, 0, 0, false},
    {10, "studio", 44100, 2, 1, 160, 320, 0, 0, 2, -1, 0, -1, 0, 0, false},
    {11, "r3mix", 44100, 2, 2, 96, 320, 3, 1, 2, 19500, 0, -1, 0, 1, false},
    {101, "fast standard", 44100, 2, 2, 128, 320, 2, 1, 2, 19000, 0, -1, 0, 2, false},
    {102, "standard", 44100, 2, 2, 128, 320, 1, 1, 2, 19000, 0, -1, 0, 2, false},
    {103, "fast extreme", 44100, 2, 2, 128, 320, 2, 1, 2, 19500, 0, -1, 0, 3, false},
    {104, "extreme", 44100, 2, 2, 128, 320, 1, 1, 2, 19500, 0, -1, 0, 3, false},
    {105, "insane", 44100, 2, 2, 320, 320, 1, 1, 2, 20500, 0, -1, 0, 4, false},
};

// Resets the fields that presets, switches and properties can change, including those no preset
// row covers. Only the layer, the MPEG version and the alignment fields keep their values.
void ApplyDefaultRow(LameParams& p) {
    p.bitrate = 128;
    p.vbrBitrate = 128;
    p.abrBitrate = 128;
    p.channels = 2;
    p.vbrQuality = 7;
    p.encoderQuality = 5;
    p.frequency = 44100;
    p.vbrCodingMethod = VBR_NONE;
    p.errorProtection = 0;
    p.writingVbrHeader = 1;
    p.noBitReservoir = 0;
    p.blockTypeControl = 0;
    p.noShortBlocks = 0;
    p.strictIsoCompliance = 0;
    p.strictlyEnforceMinBitrate = 0;
    p.lowPassFrequency = -1;
    p.highPassFrequency = -1;
    p.lowPassWidth = 0;
    p.highPassWidth = 0;
    p.athControlMode = 0;
    p.emphasis = 0;
    p.typeStereo = SIMPLY;
    p.presetCode = 0;
}

// The standard decimal conversion: leading blanks, a sign, digits; 0 without digits.
long ToInteger(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Yields 0 when no number can be read, which the filter switches rely on to tell a value from
// another switch. It also accepts "inf" and "nan", hence the checks in KiloHertz. The decimal
// point is that of the current C locale.
double ToReal(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// kHz to Hz, rounded as the encoder's front end does; values beyond 32 bits are held at the
// nearest end.
int32_t KiloHertz(double value) {
    // Adding 0.5 and cutting off the fraction rounds positive values to the nearest Hz: 44.1
    // becomes 44100.5 and then 44100.
    const double hertz = value * 1000 + 0.5;
    // NaN has to be caught first: it compares false with both limits and would otherwise reach the
    // cast, which is undefined for a value that int32_t cannot hold.
    if (std::isnan(hertz)) return 0;
    if (hertz >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (hertz <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(hertz);
}

// Looks up a preset by its exact, case-sensitive name within a range of numbers. The range keeps
// the two families apart: "standard" is found for 101 to 105 but not for 1 to 11. An unknown name
// returns false and leaves the settings as they were, unlike an unknown number in ApplyPreset.
bool ApplyNamedPreset(LameParams& p, const std::string& name, int16_t first, int16_t last) {
    for (const PresetRow& row : kPresets) {
        if (row.number >= first && row.number <= last && name == row.name) {
            ApplyPreset(p, row.number);
            return true;
        }
    }
    return false;
}

// Tells ApplyCommandLine whether a switch takes the following token. Integer and Text are handled
// alike there; the conversion is done in the switch's own function.
enum class Value { None, Integer, Text };

struct Switch {
    const char* text;
    Value value;
    // Called without a null check, so every entry needs a function. For a switch without a value
    // the string is empty.
    void (*apply)(LameParams& p, const std::string& value);
};

// For switches that are recognised but have no field here. They are listed without a value, so an
// argument behind one is looked up as a token of its own and ignored if it matches nothing.
void NoChange(LameParams&, const std::string&) {}

// The switches of the encoder's command line that the settings take, in the order they are
// compared.
const Switch kSwitches[] = {
    {"-b", Value::Integer,
     [](LameParams& p, const std::string& v) { p.bitrate = int16_t(ToInteger(v)); }},
    {"-B", Value::Integer,
     [](LameParams& p, const std::string& v) { p.vbrBitrate = int16_t(ToInteger(v)); }},
    {"-m", Value::Text,
     [](LameParams& p, const std::string& v) {
         // Mono changes the channel count alone and keeps the stereo type. The other letters set
         // two channels and a type by position: "s" gives 1, "j" 2, "f" 3 and "d" 4. An unknown
         // letter changes nothing.
         if (v == "m") {
             p.channels = 1;
             return;
         }
         const char* modes[] = {"s", "j", "f", "d"};
         for (int16_t i = 0; i < 4; ++i) {
             if (v == modes[i]) {
                 p.channels = 2;
                 p.typeStereo = int16_t(i + 1);
             }
         }
     }},
    {"--abr", Value::Integer,
     [](LameParams& p, const std::string& v) {
         // The switch selects average-rate coding as well as its rate, whereas the AbrBitrate
         // property sets the rate alone.
         p.vbrCodingMethod = VBR_ABR;
         p.abrBitrate = int16_t(ToInteger(v));
     }},
    {"-f", Value::None,
     [](LameParams& p, const std::string&) {
         p.vbrQuality = 9;
         p.encoderQuality = 1;
     }},
    {"-h", Value::None,
     [](LameParams& p, const std::string&) {
         p.vbrQuality = 0;
         p.encoderQuality = 3;
     }},
    {"--comp", Value::None, NoChange},
    {"--r3mix", Value::None, [](LameParams& p, const std::string&) { ApplyPreset(p, 11); }},
    {"--preset", Value::Text,
     [](LameParams& p, const std::string& v) {
         // Has to come before the lookup: a known name overwrites the method with that of its row,
         // so VBR_DEFAULT remains only when the name is unknown. With "--preset r3mix" the method
         // ends as 3.
         p.vbrCodingMethod = VBR_DEFAULT;
         ApplyNamedPreset(p, v, 1, 11);
     }},
    {"--alt-preset", Value::Text,
     [](LameParams& p, const std::string& v) {
         p.vbrCodingMethod = VBR_DEFAULT;
         ApplyNamedPreset(p, v, 101, 105);
     }},
    {"-q", Value::Integer,
     [](LameParams& p, const std::string& v) { p.encoderQuality = int16_t(ToInteger(v)); }},
    {"-s", Value::None, NoChange},
    {"--resample", Value::Text,
     [](LameParams& p, const std::string& v) { p.frequency = KiloHertz(ToReal(v)); }},
    {"-t", Value::None, [](LameParams& p, const std::string&) { p.writingVbrHeader = 0; }},
    {"-v", Value::Integer,
     [](LameParams& p, const std::string& v) { p.vbrQuality = int16_t(ToInteger(v)); }},
    {"--ath", Value::None, [](LameParams& p, const std::string&) { p.athControlMode = 1; }},
    {"--noath", Value::None, [](LameParams& p, const std::string&) { p.athControlMode = 2; }},
    {"--athshort", Value::None, [](LameParams& p, const std::string&) { p.athControlMode = 3; }},
    {"-k", Value::None,
     [](LameParams& p, const std::string&) {
         // Back to "none set" for both filters. The widths stay, and a later --lowpass or
         // --highpass sets its frequency again.
         p.lowPassFrequency = -1;
         p.highPassFrequency = -1;
     }},
    {"--athlower", Value::None, NoChange},
    {"-a", Value::None, NoChange},
    {"-freeformat", Value::None, NoChange},
    {"-c", Value::None, NoChange},
    {"-o", Value::None, NoChange},
    {"-cwlimit", Value::None, NoChange},
    {"-x", Value::None, NoChange},
    {"-F", Value::None, [](LameParams& p, const std::string&) { p.strictlyEnforceMinBitrate = 1; }},
    {"-p", Value::None, [](LameParams& p, const std::string&) { p.errorProtection = 1; }},
    {"-e", Value::Integer,
     [](LameParams& p, const std::string& v) { p.emphasis = int16_t(ToInteger(v)); }},
    {"--nores", Value::None, [](LameParams& p, const std::string&) { p.noBitReservoir = 1; }},
    {"-noshort", Value::None, [](LameParams& p, const std::string&) { p.noShortBlocks = 1; }},
    {"--strictly-enforce-ISO", Value::None,
     [](LameParams& p, const std::string&) { p.strictIsoCompliance = 1; }},
    {"-d", Value::None, [](LameParams& p, const std::string&) { p.blockTypeControl = 1; }},
    {"-vbr", Value::None,
     [](LameParams& p, const std::string&) { p.vbrCodingMethod = VBR_DEFAULT; }},
    {"--vbr-new", Value::None,
     [](LameParams& p, const std::string&) { p.vbrCodingMethod = VBR_NEW; }},
    {"--vbr-old", Value::None,
     [](LameParams& p, const std::string&) { p.vbrCodingMethod = VBR_OLD; }},
    {"--vbr-mtrh", Value::None,
     [](LameParams& p, const std::string&) { p.vbrCodingMethod = VBR_MTRH; }},
};

// The filter switches: the field is cleared, and takes the next token only when it reads as a
// frequency above 0.
struct FilterSwitch {
    const char* text;
    // A pointer to member lets one piece of code in ApplyCommandLine serve all four fields. The
    // widths are therefore also given in kHz on the command line.
    int32_t LameParams::*field;
};
const FilterSwitch kFilterSwitches[] = {
    {"--highpass", &LameParams::highPassFrequency},
    {"--highpass-width", &LameParams::highPassWidth},
    {"--lowpass", &LameParams::lowPassFrequency},
    {"--lowpass-width", &LameParams::lowPassWidth},
};

// Upper limit on the tokens of one command line; text behind the 127th token is dropped.
constexpr size_t kMaxTokens = 127;

// Splits at each single space, so "-b 192 -h" gives three tokens. Two spaces in a row, or one at
// the end, give an empty token, which matches no switch. Tabs do not separate.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (tokens.size() < kMaxTokens) {
        const size_t blank = text.find(' ', start);
        // npos as the length takes the rest of the text. After a trailing space, start equals the
        // text's length, which substr allows and answers with an empty string.
        tokens.push_back(text.substr(start, blank == std::string::npos ? blank : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return tokens;
}

}  // namespace

// Copies the matching row into the settings. ApplyCommandLine passes 0, which no row has, to reach
// the default row on purpose.
void ApplyPreset(LameParams& params, int16_t number) {
    for (const PresetRow& row : kPresets) {
        if (row.number != number) continue;
        params.frequency = row.frequency;
        params.channels = row.channels;
        params.typeStereo = row.typeStereo;
        params.bitrate = row.bitrate;
        params.vbrBitrate = row.vbrBitrate;
        params.vbrCodingMethod = row.vbrCodingMethod;
        params.vbrQuality = row.vbrQuality;
        params.encoderQuality = row.encoderQuality;
        params.lowPassFrequency = row.lowPassFrequency;
        params.lowPassWidth = row.lowPassWidth;
        params.highPassFrequency = row.highPassFrequency;
        params.highPassWidth = row.highPassWidth;
        params.presetCode = row.presetCode;
        // Rows can only set this flag. Choosing another row afterwards leaves it at 1; the default
        // row or the ShortBlocks property brings it back to 0.
        if (row.shortBlocksOff) params.noShortBlocks = 1;
        return;
    }
    ApplyDefaultRow(params);
}

// Works through the tokens from left to right, so later switches override earlier ones: "-b 192
// --preset cd" ends at 128 kbit/s, "--preset cd -b 192" at 192. Tokens found in neither table are
// skipped without an error.
void ApplyCommandLine(LameParams& params, const std::string& commandLine) {
    // An empty line keeps the current settings, while any other line, even a single space, first
    // resets them to the default row.
    if (commandLine.empty()) return;
    // Splitting comes before the reset because it allocates memory: if that throws, the settings
    // are still untouched.
    const std::vector<std::string> tokens = SplitAtBlanks(commandLine);
    ApplyPreset(params, 0);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        const bool hasNext = i + 1 < tokens.size();
        bool matched = false;
        for (const Switch& s : kSwitches) {
            if (token != s.text) continue;
            matched = true;
            if (s.value == Value::None) {
                s.apply(params, {});
            } else if (hasNext) {
                // Advancing i consumes the value, so it is not looked up as a switch itself. The
                // next token is taken whatever it holds. A switch at the end of the line that
                // lacks its value has no effect at all; a final "--abr" does not change the coding
                // method.
                s.apply(params, tokens[++i]);
            }
            break;
        }
        if (matched) continue;
        for (const FilterSwitch& s : kFilterSwitches) {
            if (token != s.text) continue;
            // "--lowpass 16" stores 16000 and consumes the number. In "--lowpass -k" the second
            // token reads as 0, so the field stays 0 and the token is left for the next round,
            // where -k sets both filter frequencies to -1.
            params.*s.field = 0;
            if (hasNext && ToReal(tokens[i + 1]) > 0)
                params.*s.field = KiloHertz(ToReal(tokens[++i]));
            break;
        }
    }
}

// The cast also gives null for a null argument. It takes no reference, so the result is usable
// only while the caller keeps the object alive.
CAudioFile2LameEnc* CAudioFile2LameEnc::FromInterface(IAudioFile2LameEnc* settings) {
    return dynamic_cast<CAudioFile2LameEnc*>(settings);
}

// Reports success whatever the line contains; unknown switches and exceptions alike stay invisible
// to the caller.
HRESULT CAudioFile2LameEnc::SetParamsFromCommandLine(const std::u16string& CommandLine) {
    try {
        ApplyCommandLine(params_, com::ToUtf8(CommandLine));
    } catch (...) {
        // The settings take what they can; a line that cannot be held changes nothing more.
    }
    return com::S_OK;
}

HRESULT CAudioFile2LameEnc::SetParamsFromPreset(int16_t Preset) {
    ApplyPreset(params_, Preset);
    return com::S_OK;
}

HRESULT CAudioFile2LameEnc::SetParamsFromAltPreset(int16_t Preset) {
    // Alternative presets are stored 100 higher, so 2 selects row 102, "standard". A sum that
    // matches no row, such as 106, applies the default row.
    ApplyPreset(params_, int16_t(Preset + 100));
    return com::S_OK;
}

namespace {

// Shared by the property getters: a null target gives E_POINTER, and otherwise the field is
// converted to the property's type, so a 16-bit field widens with its sign.
template <class T, class F>
HRESULT Get(T* out, F field) {
    if (out == nullptr) return com::E_POINTER;
    *out = T(field);
    return com::S_OK;
}

// Shared by the property setters. It converts to the field's type and succeeds for any value;
// ranges are not checked here, and no other field is adjusted to match.
template <class T, class V>
HRESULT Store(T& field, V value) {
    field = T(value);
    return com::S_OK;
}

// The flags kept inverted: a stored 0 reads as true (1), a put of false stores 1.
VariantBool Inverted(int16_t stored) { return stored == 0 ? 1 : 0; }

}  // namespace

// 16-bit fields behind 32-bit properties keep the low 16 bits.
HRESULT CAudioFile2LameEnc::VbrBitrate(int32_t* v) { return Get(v, params_.vbrBitrate); }
// For example, 70000 is stored as 4464, which is 70000 - 65536, and reads back as that.
HRESULT CAudioFile2LameEnc::SetVbrBitrate(int32_t v) {
    return Store(params_.vbrBitrate, int16_t(v));
}
HRESULT CAudioFile2LameEnc::VbrQuality(int16_t* v) { return Get(v, params_.vbrQuality); }
HRESULT CAudioFile2LameEnc::SetVbrQuality(int16_t v) { return Store(params_.vbrQuality, v); }
HRESULT CAudioFile2LameEnc::VbrCodingMethod(int32_t* v) { return Get(v, params_.vbrCodingMethod); }
HRESULT CAudioFile2LameEnc::SetVbrCodingMethod(int32_t v) {
    return Store(params_.vbrCodingMethod, int16_t(v));
}
HRESULT CAudioFile2LameEnc::AbrBitrate(int16_t* v) { return Get(v, params_.abrBitrate); }
HRESULT CAudioFile2LameEnc::SetAbrBitrate(int16_t v) { return Store(params_.abrBitrate, v); }
HRESULT CAudioFile2LameEnc::TypeStereo(int32_t* v) { return Get(v, params_.typeStereo); }
HRESULT CAudioFile2LameEnc::SetTypeStereo(int32_t v) {
    return Store(params_.typeStereo, int16_t(v));
}
HRESULT CAudioFile2LameEnc::EncoderQuality(int16_t* v) { return Get(v, params_.encoderQuality); }
HRESULT CAudioFile2LameEnc::SetEncoderQuality(int16_t v) {
    return Store(params_.encoderQuality, v);
}
HRESULT CAudioFile2LameEnc::WritingVBRHeader(VariantBool* v) {
    return Get(v, params_.writingVbrHeader);
}
HRESULT CAudioFile2LameEnc::SetWritingVBRHeader(VariantBool v) {
    // Flags that are not inverted are stored as passed, not reduced to 0 or 1, and read back the
    // same way.
    return Store(params_.writingVbrHeader, v);
}
HRESULT CAudioFile2LameEnc::BitReservoir(VariantBool* v) {
    return Get(v, Inverted(params_.noBitReservoir));
}
HRESULT CAudioFile2LameEnc::SetBitReservoir(VariantBool v) {
    // Any non-zero value counts as true and stores 0, so the getter returns 1 for it whatever the
    // caller passed.
    return Store(params_.noBitReservoir, v == 0 ? 1 : 0);
}
HRESULT CAudioFile2LameEnc::BlockTypeControl(VariantBool* v) {
    return Get(v, params_.blockTypeControl);
}
HRESULT CAudioFile2LameEnc::SetBlockTypeControl(VariantBool v) {
    return Store(params_.blockTypeControl, v);
}
HRESULT CAudioFile2LameEnc::ShortBlocks(VariantBool* v) {
    return Get(v, Inverted(params_.noShortBlocks));
}
HRESULT CAudioFile2LameEnc::SetShortBlocks(VariantBool v) {
    return Store(params_.noShortBlocks, v == 0 ? 1 : 0);
}
HRESULT CAudioFile2LameEnc::Emphasis(int16_t* v) { return Get(v, params_.emphasis); }
HRESULT CAudioFile2LameEnc::SetEmphasis(int16_t v) { return Store(params_.emphasis, v); }
HRESULT CAudioFile2LameEnc::StrictISOCompliance(VariantBool* v) {
    return Get(v, params_.strictIsoCompliance);
}
HRESULT CAudioFile2LameEnc::SetStrictISOCompliance(VariantBool v) {
    return Store(params_.strictIsoCompliance, v);
}
HRESULT CAudioFile2LameEnc::StrictlyEnforceMinBitrate(VariantBool* v) {
    return Get(v, params_.strictlyEnforceMinBitrate);
}
HRESULT CAudioFile2LameEnc::SetStrictlyEnforceMinBitrate(VariantBool v) {
    return Store(params_.strictlyEnforceMinBitrate, v);
}
HRESULT CAudioFile2LameEnc::ATHControlMode(int16_t* v) { return Get(v, params_.athControlMode); }
HRESULT CAudioFile2LameEnc::SetATHControlMode(int16_t v) {
    return Store(params_.athControlMode, v);
}
HRESULT CAudioFile2LameEnc::LowPassFrequency(int32_t* v) {
    return Get(v, params_.lowPassFrequency);
}
HRESULT CAudioFile2LameEnc::SetLowPassFrequency(int32_t v) {
    // Taken in Hz like the preset rows, not in kHz as on the command line: 16000 here matches
    // "--lowpass 16". A value of -1 removes the setting.
    return Store(params_.lowPassFrequency, v);
}
HRESULT CAudioFile2LameEnc::HighPassFrequency(int32_t* v) {
    return Get(v, params_.highPassFrequency);
}
HRESULT CAudioFile2LameEnc::SetHighPassFrequency(int32_t v) {
    return Store(params_.highPassFrequency, v);
}
HRESULT CAudioFile2LameEnc::LowPassWidth(int32_t* v) { return Get(v, params_.lowPassWidth); }
HRESULT CAudioFile2LameEnc::SetLowPassWidth(int32_t v) { return Store(params_.lowPassWidth, v); }
HRESULT CAudioFile2LameEnc::HighPassWidth(int32_t* v) { return Get(v, params_.highPassWidth); }
HRESULT CAudioFile2LameEnc::SetHighPassWidth(int32_t v) { return Store(params_.highPassWidth, v); }
HRESULT CAudioFile2LameEnc::ErrorProtection(VariantBool* v) {
    return Get(v, params_.errorProtection);
}
HRESULT CAudioFile2LameEnc::SetErrorProtection(VariantBool v) {
    return Store(params_.errorProtection, v);
}
HRESULT CAudioFile2LameEnc::Frequency(int32_t* v) { return Get(v, params_.frequency); }
HRESULT CAudioFile2LameEnc::SetFrequency(int32_t v) { return Store(params_.frequency, v); }
HRESULT CAudioFile2LameEnc::Channels(int32_t* v) { return Get(v, params_.channels); }
// Leaves the stereo type alone, as "-m m" does, so going back to two channels restores the earlier
// type.
HRESULT CAudioFile2LameEnc::SetChannels(int32_t v) { return Store(params_.channels, int16_t(v)); }
HRESULT CAudioFile2LameEnc::Bitrate(int32_t* v) { return Get(v, params_.bitrate); }
// Changes neither the coding method nor the highest variable rate; those have their own
// properties.
HRESULT CAudioFile2LameEnc::SetBitrate(int32_t v) { return Store(params_.bitrate, int16_t(v)); }

}  // namespace HlvAUDIOFILE2Lib
