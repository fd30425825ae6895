/*
 * Describes the library's two COM interfaces, its classes, strings and enumerations as constant
 * tables, playing the part of a compiled type library. Each member entry ties a public name and
 * number to parameter types, defaults and a CallMember instance for the C++ method, so a call made
 * by name or number can be led to that method. The tables stay private to this file and are
 * published through the objects at its end, which the registration code also reads. Names, numbers
 * and defaults here are what clients see, so they change only together with the interface.
 */
#include "audiofile/AudioFile2TypeLib.h"

#include "audiofile/IAudioFile2.h"

namespace HlvAUDIOFILE2Lib {

namespace {

using com::CallMember;
using com::MemberInfo;
using com::ParamInfo;
using K = com::MemberKind;
using T = com::ParamType;

// A required parameter. The trailing zero fills the default's place and has no meaning while the
// optional flag is false.
constexpr ParamInfo In(const char* name, T type) { return {name, type, false, 0}; }
// A parameter the caller may leave out, with the value that then stands in for it. Defaults are
// 32-bit integers whatever the declared type, so the Int16 Quality of SetFormatOggVorbis and the
// enumeration values are written the same way.
constexpr ParamInfo Opt(const char* name, T type, int32_t defaultValue) {
    return {name, type, true, defaultValue};
}
// The single argument of a property put, named "newVal" in each of them.
constexpr ParamInfo NewValue(T type) { return In("newVal", type); }

using A = IAudioFile2;

// Members of the main interface, each with name, kind, number, parameters, result type and the
// method that does the work. Numbers fall into groups: file handling and format queries from 1,
// format selection from 20, read-only state from 50, settings from 70 and format details from 80.
// Late-bound clients may store these numbers, so add new ones and do not renumber. A property that
// can be written has two entries sharing one name and number, told apart by kind, as with
// WmaFormatEnabled at 70. Optional parameters come after the required ones.
const MemberInfo kAudioFile2Members[] = {
    {"OpenFile",
     K::Method,
     1,
     {In("fileName", T::String), Opt("FormatType", T::Int32, DEFAULT),
      Opt("FlagOpen", T::Int32, READ)},
     T::None,
     CallMember<&A::OpenFile>},
    {"CloseFile", K::Method, 2, {}, T::None, CallMember<&A::CloseFile>},
    {"CreateFile",
     K::Method,
     3,
     {In("fileName", T::String), Opt("FormatType", T::Int32, DEFAULT)},
     T::None,
     CallMember<&A::CreateFile>},
    {"WriteFile",
     K::Method,
     4,
     {In("PCMArray", T::Int16Array)},
     T::None,
     CallMember<&A::WriteFile>},
    {"ReadFile", K::Method, 5, {In("nSamples", T::Int32)}, T::Int16Array, CallMember<&A::ReadFile>},
    {"SeekFile",
     K::Method,
     6,
     {In("nSamples", T::Int32), Opt("Origin", T::Int32, BEGIN_POS)},
     T::Int32,
     CallMember<&A::SeekFile>},
    {"IsFormatMpegAvailable",
     K::Method,
     7,
     {In("Frequency", T::Int32), In("Bitrate", T::Int32), In("Channels", T::Int32)},
     T::Bool,
     CallMember<&A::IsFormatMpegAvailable>},
    {"IsFormatOggVorbisAvailable",
     K::Method,
     8,
     {Opt("Frequency", T::Int32, 44100), Opt("nChannels", T::Int32, 2),
      Opt("NominalBitrate", T::Int32, 128), Opt("MinBitrate", T::Int32, 0),
      Opt("MaxBitrate", T::Int32, 0)},
     T::Bool,
     CallMember<&A::IsFormatOggVorbisAvailable>},
    {"SetFormatArray",
     K::Method,
     9,
     {Opt("Frequency", T::Int32, 44100), Opt("nChannels", T::Int32, 2)},
     T::None,
     CallMember<&A::SetFormatArray>},
    {"SetFormatFromMenu", K::Method, 20, {}, T::Bool, CallMember<&A::SetFormatFromMenu>},
    {"SetFormatLikeSample",
     K::Method,
     21,
     {In("fileName", T::String)},
     T::None,
     CallMember<&A::SetFormatLikeSample>},
    {"SetFormatPCM",
     K::Method,
     22,
     {Opt("Frequency", T::Int32, 8000), Opt("nChannels", T::Int32, 1),
      Opt("BitsPerSample", T::Int32, 16)},
     T::None,
     CallMember<&A::SetFormatPCM>},
    {"SetFormatRAW",
     K::Method,
     23,
     {Opt("TypeCompress", T::Int32, PCM), Opt("Frequency", T::Int32, 44100),
      Opt("nChannels", T::Int32, 2), Opt("BitsPerSample", T::Int32, 16)},
     T::None,
     CallMember<&A::SetFormatRAW>},
    {"SetFormatALAW",
     K::Method,
     24,
     {Opt("Frequency", T::Int32, 8000), Opt("nChannels", T::Int32, 1)},
     T::None,
     CallMember<&A::SetFormatALAW>},
    {"SetFormatULAW",
     K::Method,
     25,
     {Opt("Frequency", T::Int32, 8000), Opt("nChannels", T::Int32, 1)},
     T::None,
     CallMember<&A::SetFormatULAW>},
    {"SetFormatADPCM",
     K::Method,
     26,
     {Opt("Frequency", T::Int32, 44100), Opt("nChannels", T::Int32, 2)},
     T::None,
     CallMember<&A::SetFormatADPCM>},
    {"SetFormatGSM",
     K::Method,
     27,
     {Opt("Frequency", T::Int32, 8000)},
     T::None,
     CallMember<&A::SetFormatGSM>},
    {"SetFormatVOX",
     K::Method,
     28,
     {Opt("Frequency", T::Int32, 8000)},
     T::None,
     CallMember<&A::SetFormatVOX>},
    {"SetFormatDSP", K::Method, 29, {}, T::None, CallMember<&A::SetFormatDSP>},
    {"SetFormatMP2",
     K::Method,
     30,
     {Opt("Frequency", T::Int32, 44100), Opt("Bitrate", T::Int32, 128),
      Opt("nChannels", T::Int32, 2)},
     T::None,
     CallMember<&A::SetFormatMP2>},
    {"SetFormatMP3",
     K::Method,
     31,
     {Opt("Frequency", T::Int32, 44100), Opt("Bitrate", T::Int32, 128),
      Opt("nChannels", T::Int32, 2)},
     T::None,
     CallMember<&A::SetFormatMP3>},
    {"SetFormatMP3Ex",
     K::Method,
     32,
     {In("LameFormat", T::Object)},
     T::None,
     CallMember<&A::SetFormatMP3Ex>},
    {"SetFormatOggVorbis",
     K::Method,
     33,
     {Opt("Frequency", T::Int32, 44100), Opt("nChannels", T::Int32, 2),
      Opt("NominalBitrate", T::Int32, 128), Opt("MinBitrate", T::Int32, 0),
      Opt("MaxBitrate", T::Int32, 0), Opt("Quality", T::Int16, -1)},
     T::None,
     CallMember<&A::SetFormatOggVorbis>},
    {"SetFormatWMA",
     K::Method,
     34,
     {Opt("Profile", T::Int32, 39)},
     T::None,
     CallMember<&A::SetFormatWMA>},
    {"SetFormatG721",
     K::Method,
     35,
     {Opt("Frequency", T::Int32, 8000)},
     T::None,
     CallMember<&A::SetFormatG721>},
    {"SetFormatG723",
     K::Method,
     36,
     {Opt("Frequency", T::Int32, 8000), Opt("BitsPerSample", T::Int32, 3)},
     T::None,
     CallMember<&A::SetFormatG723>},
    {"SetFormatG726",
     K::Method,
     37,
     {Opt("Frequency", T::Int32, 8000), Opt("BitsPerSample", T::Int32, 4)},
     T::None,
     CallMember<&A::SetFormatG726>},
    {"nSamples", K::PropertyGet, 50, {}, T::Int32, CallMember<&A::nSamples>},
    {"Frequency", K::PropertyGet, 51, {}, T::Int32, CallMember<&A::Frequency>},
    {"Status", K::PropertyGet, 52, {}, T::Int16, CallMember<&A::Status>},
    {"nChannels", K::PropertyGet, 53, {}, T::Int32, CallMember<&A::nChannels>},
    {"FormatString", K::PropertyGet, 54, {}, T::String, CallMember<&A::FormatString>},
    {"BitsPerSample", K::PropertyGet, 55, {}, T::Int32, CallMember<&A::BitsPerSample>},
    {"Bitrate", K::PropertyGet, 56, {}, T::Int32, CallMember<&A::Bitrate>},
    {"Duration", K::PropertyGet, 57, {}, T::Int32, CallMember<&A::Duration>},
    {"LastErrorNum", K::PropertyGet, 58, {}, T::Int32, CallMember<&A::LastErrorNum>},
    {"ArrayChannels", K::PropertyGet, 59, {}, T::Int32, CallMember<&A::ArrayChannels>},
    {"ArrayFrequency", K::PropertyGet, 60, {}, T::Int32, CallMember<&A::ArrayFrequency>},
    {"FormatTag", K::PropertyGet, 61, {}, T::Int32, CallMember<&A::FormatTag>},
    {"WmaFormatEnabled", K::PropertyGet, 70, {}, T::Bool, CallMember<&A::WmaFormatEnabled>},
    {"WmaFormatEnabled",
     K::PropertyPut,
     70,
     {NewValue(T::Bool)},
     T::None,
     CallMember<&A::SetWmaFormatEnabled>},
    {"Mp3EncoderType", K::PropertyGet, 71, {}, T::Int32, CallMember<&A::Mp3EncoderType>},
    {"Mp3EncoderType",
     K::PropertyPut,
     71,
     {NewValue(T::Int32)},
     T::None,
     CallMember<&A::SetMp3EncoderType>},
    {"Mp3DecoderType", K::PropertyGet, 72, {}, T::Int32, CallMember<&A::Mp3DecoderType>},
    {"Mp3DecoderType",
     K::PropertyPut,
     72,
     {NewValue(T::Int32)},
     T::None,
     CallMember<&A::SetMp3DecoderType>},
    {"G723BitsPerSample", K::PropertyGet, 80, {}, T::Int32, CallMember<&A::G723BitsPerSample>},
    {"G726BitsPerSample", K::PropertyGet, 81, {}, T::Int32, CallMember<&A::G726BitsPerSample>},
    {"RawTypeCompress", K::PropertyGet, 82, {}, T::Int32, CallMember<&A::RawTypeCompress>},
};

using L = IAudioFile2LameEnc;

// A property of the settings object: its get and its put.
#define LAME_PROPERTY(name, id, type)                                                      \
    {#name, K::PropertyGet, id, {}, type, CallMember<&L::name>}, {                         \
#name, K::PropertyPut, id, {NewValue(type) }, T::None, CallMember < &L::Set##name> \
    }

// Members of the encoder settings interface. Each LAME_PROPERTY line yields two entries:
// VbrBitrate becomes a get of number 10 calling VbrBitrate and a put of number 10 calling
// SetVbrBitrate, so the setter must be named Set plus the property name. WritingVBRHeader is
// written out by hand because it carries a further field, a second spelling that the macro has no
// place for. Numbers 4 to 9 and 28 are unused; leave the gaps, since closing them would move
// members that clients already know. Property widths differ, Int32 for VbrBitrate but Int16 for
// AbrBitrate, and must follow the method signatures.
const MemberInfo kLameEncMembers[] = {
    {"SetParamsFromCommandLine",
     K::Method,
     1,
     {In("CommandLine", T::String)},
     T::None,
     CallMember<&L::SetParamsFromCommandLine>},
    {"SetParamsFromPreset",
     K::Method,
     2,
     {Opt("Preset", T::Int16, 0)},
     T::None,
     CallMember<&L::SetParamsFromPreset>},
    {"SetParamsFromAltPreset",
     K::Method,
     3,
     {Opt("Preset", T::Int16, 0)},
     T::None,
     CallMember<&L::SetParamsFromAltPreset>},
    LAME_PROPERTY(VbrBitrate, 10, T::Int32),
    LAME_PROPERTY(VbrQuality, 11, T::Int16),
    LAME_PROPERTY(VbrCodingMethod, 12, T::Int32),
    LAME_PROPERTY(AbrBitrate, 13, T::Int16),
    LAME_PROPERTY(TypeStereo, 14, T::Int32),
    LAME_PROPERTY(EncoderQuality, 15, T::Int16),
    {"WritingVBRHeader",
     K::PropertyGet,
     16,
     {},
     T::Bool,
     CallMember<&L::WritingVBRHeader>,
     "WritingVbrHeader"},
    {"WritingVBRHeader",
     K::PropertyPut,
     16,
     {NewValue(T::Bool)},
     T::None,
     CallMember<&L::SetWritingVBRHeader>,
     "WritingVbrHeader"},
    LAME_PROPERTY(BitReservoir, 17, T::Bool),
    LAME_PROPERTY(BlockTypeControl, 18, T::Bool),
    LAME_PROPERTY(ShortBlocks, 19, T::Bool),
    LAME_PROPERTY(Emphasis, 20, T::Int16),
    LAME_PROPERTY(StrictISOCompliance, 21, T::Bool),
    LAME_PROPERTY(StrictlyEnforceMinBitrate, 22, T::Bool),
    LAME_PROPERTY(ATHControlMode, 23, T::Int16),
    LAME_PROPERTY(LowPassFrequency, 24, T::Int32),
    LAME_PROPERTY(HighPassFrequency, 25, T::Int32),
    LAME_PROPERTY(LowPassWidth, 26, T::Int32),
    LAME_PROPERTY(HighPassWidth, 27, T::Int32),
    LAME_PROPERTY(ErrorProtection, 29, T::Bool),
    LAME_PROPERTY(Frequency, 30, T::Int32),
    LAME_PROPERTY(Channels, 31, T::Int32),
    LAME_PROPERTY(Bitrate, 32, T::Int32),
};

#undef LAME_PROPERTY

// One row for each class a client can create, read by registration. The program identifier with a
// version comes before the one without, and the shorter must be the same text less its final
// number. The first row's versioned identifier repeats kAudioFile2ProgId, so change both together.
// The two flags decide whether the type library link and the current-version entry are written;
// they are on for AudioFile2 and off for the settings class. "Both" is the COM threading model
// that allows creation in single-threaded and multithreaded apartments alike.
const ClassInfo kClassTable[] = {
    {"AudioFile2", CLSID_AudioFile2, IID_IAudioFile2, "HlvAudioFile2 Class", "AudioFile2 Class",
     "HlvAudioFile2.AudioFile2.2", "HlvAudioFile2.AudioFile2", true, true, "Both"},
    {"AudioFile2LameEnc", CLSID_AudioFile2LameEnc, IID_IAudioFile2LameEnc,
     "AudioFile2LameEnc Class", "AudioFile2LameEnc Class", "HlvAudioFile2.AudioFile2LameEnc.1",
     "HlvAudioFile2.AudioFile2LameEnc", false, false, "Both"},
};

// Strings keyed by number; 101 to 104 have no entry.
const StringResource kStrings[] = {{100, "HlvAudioFile2"}, {105, "AudioFile2LameEnc Class"}};

// The published names of the enumeration's members. This and the following arrays use the C++
// enumerators for their values, so a changed value carries over by itself, but a new enumerator
// has to be added by hand or clients will not see it.
const EnumMember kFormatType[] = {
    {"DEFAULT", DEFAULT}, {"WAV", WAV}, {"MP3", MP3},   {"VOX", VOX},   {"RAW", RAW},
    {"G726", G726},       {"OGG", OGG}, {"G721", G721}, {"G723", G723}, {"AVI", AVI},
    {"MPC", MPC},         {"MP2", MP2}, {"WMA", WMA},   {"G729", G729}};
const EnumMember kFlagOpen[] = {{"READ", READ}, {"READWRITE", READWRITE}};
// Listed in the order of the C++ enumeration, where END_POS has the lower number but comes last.
const EnumMember kFileSeek[] = {
    {"CURRENT_POS", CURRENT_POS}, {"BEGIN_POS", BEGIN_POS}, {"END_POS", END_POS}};
const EnumMember kBitsPerSample[] = {{"BPS_2_BIT", BPS_2_BIT},   {"BPS_3_BIT", BPS_3_BIT},
                                     {"BPS_4_BIT", BPS_4_BIT},   {"BPS_5_BIT", BPS_5_BIT},
                                     {"BPS_8_BIT", BPS_8_BIT},   {"BPS_16_BIT", BPS_16_BIT},
                                     {"BPS_24_BIT", BPS_24_BIT}, {"BPS_32_BIT", BPS_32_BIT}};
// These are the values that the TypeCompress parameter of SetFormatRAW takes, with PCM as its
// default.
const EnumMember kRawTypeCompress[] = {
    {"PCM", PCM}, {"ALAW", ALAW},           {"ULAW", ULAW},
    {"GSM", GSM}, {"IMA_ADPCM", IMA_ADPCM}, {"MS_ADPCM", MS_ADPCM}};
// Covers success and every failure code, including UNEXPECTED, which the error table keeps outside
// its rows.
const EnumMember kErrors[] = {{"NOERRORS", NOERRORS},
                              {"BUSY", BUSY},
                              {"MEMORY", MEMORY},
                              {"FORMATFILE", FORMATFILE},
                              {"FORMATNOTSUPPORT", FORMATNOTSUPPORT},
                              {"OUTDRIVER", OUTDRIVER},
                              {"INPDRIVER", INPDRIVER},
                              {"MIXERDRIVER", MIXERDRIVER},
                              {"ACMDRIVER", ACMDRIVER},
                              {"FILEACCESS", FILEACCESS},
                              {"INVALIDOPERATION", INVALIDOPERATION},
                              {"INVALIDPARAM", INVALIDPARAM},
                              {"ASPIDRIVER", ASPIDRIVER},
                              {"CONTROLNOTINSTALLED", CONTROLNOTINSTALLED},
                              {"INDEXOUTOFRANGE", INDEXOUTOFRANGE},
                              {"STREAM", STREAM},
                              {"UNEXPECTED", UNEXPECTED}};
// The settings for the Mp3EncoderType property; the array after it serves Mp3DecoderType. The
// driver choice is 1 in both, but its name differs because the enumerators share a namespace.
const EnumMember kMp3Encoder[] = {{"ACM_DRIVER_IN", ACM_DRIVER_IN}, {"LAME", LAME}};
const EnumMember kMp3Decoder[] = {
    {"ACM_DRIVER_OUT", ACM_DRIVER_OUT}, {"X_AUDIO", X_AUDIO}, {"MAD", MAD}};
// BR_NONE, with value 0, closes the list after the real rates, which run downward from 350.
const EnumMember kBitrate[] = {
    {"BR_350_KBPS", BR_350_KBPS}, {"BR_320_KBPS", BR_320_KBPS}, {"BR_256_KBPS", BR_256_KBPS},
    {"BR_224_KBPS", BR_224_KBPS}, {"BR_192_KBPS", BR_192_KBPS}, {"BR_160_KBPS", BR_160_KBPS},
    {"BR_128_KBPS", BR_128_KBPS}, {"BR_112_KBPS", BR_112_KBPS}, {"BR_96_KBPS", BR_96_KBPS},
    {"BR_80_KBPS", BR_80_KBPS},   {"BR_64_KBPS", BR_64_KBPS},   {"BR_56_KBPS", BR_56_KBPS},
    {"BR_48_KBPS", BR_48_KBPS},   {"BR_40_KBPS", BR_40_KBPS},   {"BR_32_KBPS", BR_32_KBPS},
    {"BR_24_KBPS", BR_24_KBPS},   {"BR_16_KBPS", BR_16_KBPS},   {"BR_8_KBPS", BR_8_KBPS},
    {"BR_NONE", BR_NONE}};
// Runs downward from 96000 to 6000 hertz. The published names are rounded, so a client should use
// the value and not read the rate from the name.
const EnumMember kFrequency[] = {
    {"FQ_96_KHZ", FQ_96_KHZ}, {"FQ_88_KHZ", FQ_88_KHZ}, {"FQ_48_KHZ", FQ_48_KHZ},
    {"FQ_44_KHZ", FQ_44_KHZ}, {"FQ_32_KHZ", FQ_32_KHZ}, {"FQ_24_KHZ", FQ_24_KHZ},
    {"FQ_22_KHZ", FQ_22_KHZ}, {"FQ_16_KHZ", FQ_16_KHZ}, {"FQ_12_KHZ", FQ_12_KHZ},
    {"FQ_11_KHZ", FQ_11_KHZ}, {"FQ_8_KHZ", FQ_8_KHZ},   {"FQ_6_KHZ", FQ_6_KHZ}};
const EnumMember kChannels[] = {{"MONO", MONO}, {"STEREO", STEREO}};
// Starts at -1, so a position in this array is one more than the value stored there.
const EnumMember kLameMethod[] = {{"VBR_NONE", VBR_NONE}, {"VBR_DEFAULT", VBR_DEFAULT},
                                  {"VBR_OLD", VBR_OLD},   {"VBR_NEW", VBR_NEW},
                                  {"VBR_MTRH", VBR_MTRH}, {"VBR_ABR", VBR_ABR}};
const EnumMember kLameTypeStereo[] = {{"SIMPLY", SIMPLY},
                                      {"JOINTSTEREO", JOINTSTEREO},
                                      {"FORCEDJOINTSTEREO", FORCEDJOINTSTEREO},
                                      {"DUALCHANNEL", DUALCHANNEL}};

// Gathers the arrays above under their public enumeration names, in the order the header declares
// them. An enumeration left out here is not published, even if its member array exists. The first
// string is what clients see and must be kept equal to the C++ type name by hand.
const EnumInfo kEnumTable[] = {
    {"FormatTypeConstants", kFormatType},
    {"FlagOpen", kFlagOpen},
    {"FileSeekConstants", kFileSeek},
    {"BitsPerSampleConstants", kBitsPerSample},
    {"RawTypeCompressConstants", kRawTypeCompress},
    {"ErrorConstants", kErrors},
    {"Mp3EncoderConstants", kMp3Encoder},
    {"Mp3DecoderConstants", kMp3Decoder},
    {"BitrateConstants", kBitrate},
    {"FrequencyConstants", kFrequency},
    {"ChannelsConstants", kChannels},
    {"Mp3LameMethodConstants", kLameMethod},
    {"Mp3LameTypeStereoConstants", kLameTypeStereo},
};

}  // namespace

// Identity of the library as a whole. Version 2 and 0 and locale 1033 are not just descriptive:
// registration builds the type library's key from them, so changing one moves the key that is
// written.
const TypeLibraryInfo kTypeLibrary = {
    "HlvAUDIOFILE2Lib", LIBID_HlvAUDIOFILE2Lib, 2, 0, 1033, "HlvAudioFile 2.0 Type Library", 1};

// Views over the private tables. They copy nothing, and the length comes from the array, so a new
// row is picked up without a count to update. Within this file objects are initialised from top to
// bottom, which is why the views follow their tables.
const std::span<const ClassInfo> kClasses = kClassTable;
const std::span<const StringResource> kStringTable = kStrings;
const std::span<const EnumInfo> kEnumerations = kEnumTable;

// Joins the interface's name and identifier to its member table. The identifier is the same
// constant that the class table gives for AudioFile2, so the two descriptions agree.
const com::InterfaceInfo kIAudioFile2Info = {"IAudioFile2", IID_IAudioFile2,
                                             "IAudioFile2 Interface", kAudioFile2Members};
// The same for the encoder settings object, which clients pass to SetFormatMP3Ex as its LameFormat
// argument.
const com::InterfaceInfo kIAudioFile2LameEncInfo = {
    "IAudioFile2LameEnc", IID_IAudioFile2LameEnc, "IAudioFile2LameEnc Interface", kLameEncMembers};

}  // namespace HlvAUDIOFILE2Lib
