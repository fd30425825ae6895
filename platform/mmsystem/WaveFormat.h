#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

// The wave format record as RIFF files, AVI streams and codecs exchange it: 18 bytes,
// little-endian, followed by `extraSize` bytes of codec extension. Records are read from and
// written to files as they are stored, so the layout is fixed and the host must be
// little-endian.
namespace mmsystem {

static_assert(std::endian::native == std::endian::little, "records are used as stored");

#pragma pack(push, 1)
struct WaveFormatEx {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

// The form the audio file library keeps for write formats and file formats: the record and up
// to 162 bytes of codec extension.
struct WaveFormatRecord {
    WaveFormatEx format;
    uint8_t extension[162] = {};
};
#pragma pack(pop)

static_assert(sizeof(WaveFormatEx) == 18);
static_assert(sizeof(WaveFormatRecord) == 180);

constexpr uint32_t kMaxExtensionBytes = sizeof(WaveFormatRecord::extension);

// Registered format tags that the library and its files use.
namespace FormatTag {
constexpr uint16_t Pcm = 1;
constexpr uint16_t MsAdpcm = 2;
constexpr uint16_t IeeeFloat = 3;
constexpr uint16_t Alaw = 6;
constexpr uint16_t Mulaw = 7;
constexpr uint16_t ImaAdpcm = 17;
constexpr uint16_t DialogicOkiAdpcm = 23;
constexpr uint16_t DspTrueSpeech = 34;
constexpr uint16_t Gsm610 = 49;
constexpr uint16_t Msg723 = 66;
constexpr uint16_t Mpeg = 80;
constexpr uint16_t MpegLayer3 = 85;
constexpr uint16_t G726Adpcm = 100;
constexpr uint16_t Mace3 = 3324;
constexpr uint16_t Mace6 = 3325;
constexpr uint16_t Extensible = 0xFFFE;
}  // namespace FormatTag

// A consistent PCM record: block align = channels x bits / 8, average = rate x block align.
WaveFormatEx MakePcmFormat(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample);

// True for a PCM record that a converter can use: tag 1, at least one channel, a rate above
// 0, 8, 16, 24 or 32 bits, and block align and average bytes per second that agree with them.
bool IsValidPcmFormat(const WaveFormatEx& format);

// The size a record is described with: 16 bytes for PCM, 18 + the extension otherwise.
uint32_t FormatRecordSize(const WaveFormatEx& format);

}  // namespace mmsystem
