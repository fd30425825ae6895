/*
 * Holds the identifiers and numeric constants that make up the library's public COM contract. The
 * server compares class identifiers against these values, the error table is keyed by them, and
 * the type library publishes the enumerations by name. Clients compile the numbers in, so existing
 * values must stay as they are. The enumerations are unscoped and share one namespace, so an
 * enumerator name can be used once across all of them.
 */
#pragma once
#include <cstdint>

#include "ComBase.h"

// The audio file library's type library: identifiers and enumerations. Parameters typed with
// an enumeration are plain 32-bit integers.
namespace HlvAUDIOFILE2Lib {

constexpr com::Guid LIBID_HlvAUDIOFILE2Lib =
    com::MakeGuid("{93245608-8604-4583-9C00-0536263150A9}");
// Identifies the class that clients create; the interface identifier after it is what they then
// ask the object for.
constexpr com::Guid CLSID_AudioFile2 = com::MakeGuid("{496B9F14-7BDD-4C65-AA46-86D77D24C390}");
constexpr com::Guid IID_IAudioFile2 = com::MakeGuid("{10C3B443-BD6E-4340-8C16-8A2CECA5D83A}");
constexpr com::Guid CLSID_AudioFile2LameEnc =
    com::MakeGuid("{AF4A6676-2A89-4F78-9B76-5DFDAD8B297A}");
constexpr com::Guid IID_IAudioFile2LameEnc =
    com::MakeGuid("{F5BED775-26AE-4EC1-976B-9CE7A9B90350}");

// The program identifier that error information names as its source.
constexpr const char16_t* kAudioFile2ProgId = u"HlvAudioFile2.AudioFile2.2";

// The list is not in numeric order: MP2 is 12 and stands before WMA, which is 11.
enum FormatTypeConstants : int32_t {
    DEFAULT = 0,
    WAV = 1,
    MP3 = 2,
    VOX = 3,
    RAW = 4,
    G726 = 5,
    OGG = 6,
    G721 = 7,
    G723 = 8,
    AVI = 9,
    MPC = 10,
    MP2 = 12,
    WMA = 11,
    G729 = 13,
};
enum FlagOpen : int32_t { READ = 1, READWRITE = 2 };
// The end is 2 and the beginning is 3, so these do not line up with the C library's SEEK_ values.
enum FileSeekConstants : int32_t { CURRENT_POS = 1, BEGIN_POS = 3, END_POS = 2 };
enum BitsPerSampleConstants : int32_t {
    BPS_2_BIT = 2,
    BPS_3_BIT = 3,
    BPS_4_BIT = 4,
    BPS_5_BIT = 5,
    BPS_8_BIT = 8,
    BPS_16_BIT = 16,
    BPS_24_BIT = 24,
    BPS_32_BIT = 32,
};
enum RawTypeCompressConstants : int32_t {
    PCM = 1,
    ALAW = 2,
    ULAW = 3,
    GSM = 4,
    IMA_ADPCM = 5,
    MS_ADPCM = 6,
};
// Zero is success and failures are negative. The numbers run from -10 to -24 without a gap, and
// UNEXPECTED stands apart at -40.
enum ErrorConstants : int32_t {
    NOERRORS = 0,
    BUSY = -10,
    MEMORY = -11,
    FORMATFILE = -12,
    FORMATNOTSUPPORT = -13,
    OUTDRIVER = -14,
    INPDRIVER = -15,
    MIXERDRIVER = -16,
    ACMDRIVER = -17,
    FILEACCESS = -18,
    INVALIDOPERATION = -19,
    INVALIDPARAM = -20,
    ASPIDRIVER = -21,
    CONTROLNOTINSTALLED = -22,
    INDEXOUTOFRANGE = -23,
    STREAM = -24,
    UNEXPECTED = -40,
};
enum Mp3EncoderConstants : int32_t { ACM_DRIVER_IN = 1, LAME = 2 };
enum Mp3DecoderConstants : int32_t { ACM_DRIVER_OUT = 1, X_AUDIO = 2, MAD = 3 };
// Values are in kilobits per second.
enum BitrateConstants : int32_t {
    BR_350_KBPS = 350,
    BR_320_KBPS = 320,
    BR_256_KBPS = 256,
    BR_224_KBPS = 224,
    BR_192_KBPS = 192,
    BR_160_KBPS = 160,
    BR_128_KBPS = 128,
    BR_112_KBPS = 112,
    BR_96_KBPS = 96,
    BR_80_KBPS = 80,
    BR_64_KBPS = 64,
    BR_56_KBPS = 56,
    BR_48_KBPS = 48,
    BR_40_KBPS = 40,
    BR_32_KBPS = 32,
    BR_24_KBPS = 24,
    BR_16_KBPS = 16,
    BR_8_KBPS = 8,
    BR_NONE = 0,
};
// Values are in hertz while the names are cut to whole kilohertz: FQ_11_KHZ is 11025 and FQ_88_KHZ
// is 88200.
enum FrequencyConstants : int32_t {
    FQ_96_KHZ = 96000,
    FQ_88_KHZ = 88200,
    FQ_48_KHZ = 48000,
    FQ_44_KHZ = 44100,
    FQ_32_KHZ = 32000,
    FQ_24_KHZ = 24000,
    FQ_22_KHZ = 22050,
    FQ_16_KHZ = 16000,
    FQ_12_KHZ = 12000,
    FQ_11_KHZ = 11025,
    FQ_8_KHZ = 8000,
    FQ_6_KHZ = 6000,
};
enum ChannelsConstants : int32_t { MONO = 1, STEREO = 2 };
// VBR_NONE is -1, so a zero selects VBR_DEFAULT and does not mean none.
enum Mp3LameMethodConstants : int32_t {
    VBR_NONE = -1,
    VBR_DEFAULT = 0,
    VBR_OLD = 1,
    VBR_NEW = 2,
    VBR_MTRH = 3,
    VBR_ABR = 4,
};
enum Mp3LameTypeStereoConstants : int32_t {
    SIMPLY = 1,
    JOINTSTEREO = 2,
    FORCEDJOINTSTEREO = 3,
    DUALCHANNEL = 4,
};

}  // namespace HlvAUDIOFILE2Lib
