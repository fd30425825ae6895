/*
 * Keeps a registry of codecs and uses it to name formats, describe them and convert between them.
 * A Stream gets its converter from MakeConverter, which picks the built-in PcmConverter for two
 * PCM formats or asks the registered codec's factory when one side is compressed. SuggestPcmFormat
 * and CanConvert go the same way, so their answers match what Open would find. The registry is
 * shared by all callers under one mutex, which is not held while codec code runs.
 */
#include "platform/mmsystem/Acm.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace mmsystem::acm {

namespace {

// A fallback name, used by FormatTagName when the codec brings none.
struct TagName {
    uint16_t tag;
    const char* name;
};

// The names the platform's drivers give their tags.
constexpr TagName kTagNames[] = {
    {FormatTag::Pcm, "PCM"},
    {FormatTag::MsAdpcm, "Microsoft ADPCM"},
    {FormatTag::Alaw, "CCITT A-Law"},
    {FormatTag::Mulaw, "CCITT u-Law"},
    {FormatTag::ImaAdpcm, "IMA ADPCM"},
    {FormatTag::DspTrueSpeech, "DSP Group TrueSpeech(TM)"},
    {FormatTag::Gsm610, "GSM 6.10"},
    {FormatTag::Mpeg, "MPEG"},
    {FormatTag::MpegLayer3, "MPEG Layer-3"},
};

// A local static is built on first use, so codecs can be registered from other static initialisers
// in whatever order these run.
std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hold RegistryMutex for as long as the returned map or anything inside it is used.
std::map<uint16_t, CodecDriver>& Codecs() {
    static std::map<uint16_t, CodecDriver> codecs;
    return codecs;
}

// Copies the driver out so that its factory can run without the lock. A factory may then call back
// into the registry, and removing the codec meanwhile does not affect the copy.
bool FindCodec(uint16_t tag, CodecDriver& out) {
    std::lock_guard lock(RegistryMutex());
    const auto it = Codecs().find(tag);
    if (it == Codecs().end()) return false;
    out = it->second;
    return true;
}

// A compressed record that a codec may be shown: sane counts and an extension that fits.
bool IsPlausibleRecord(const WaveFormatEx& format) {
    // The bits per sample are not checked, since 0 is accepted for compressed formats;
    // FormatDetails allows for it.
    return format.channels != 0 && format.samplesPerSec != 0 &&
           format.extraSize <= kMaxExtensionBytes;
}

std::string RateText(uint32_t rate) {
    char text[32];
    // The padding keeps the zeros of the fraction: 22050 gives "22.050 kHz". The largest rate,
    // "4294967.295 kHz", fits the buffer.
    std::snprintf(text, sizeof text, "%u.%03u kHz", rate / 1000, rate % 1000);
    return text;
}

std::string ChannelText(uint16_t channels) {
    if (channels == 1) return "Mono";
    if (channels == 2) return "Stereo";
    return std::to_string(channels) + " Channels";
}

// Reads one sample as a left-aligned 32-bit value.
int32_t LoadSample(const uint8_t* p, int bytes) {
    // With the top byte always in bits 24 to 31, all sample sizes share one full scale, and
    // changing size needs no scaling.
    switch (bytes) {
        case 1:
            // 8-bit PCM is unsigned with silence at 0x80. Flipping the top bit makes it signed:
            // 0x80 becomes 0, 0xFF becomes 0x7F000000.
            return int32_t(uint32_t(p[0] ^ 0x80) << 24);
        case 2:
            return int32_t(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 24);
        case 3:
            return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
        default:
            return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                           uint32_t(p[3]) << 24);
    }
}

// The reverse of LoadSample: writes the top bytes, lowest first, and cuts the rest without
// rounding. 0x12345678 stored in two bytes becomes 34 12.
void StoreSample(uint8_t* p, int bytes, int32_t value) {
    const auto v = uint32_t(value);
    switch (bytes) {
        case 1:
            p[0] = uint8_t((v >> 24) ^ 0x80);
            break;
        case 2:
            p[0] = uint8_t(v >> 16);
            p[1] = uint8_t(v >> 24);
            break;
        case 3:
            p[0] = uint8_t(v >> 8);
            p[1] = uint8_t(v >> 16);
            p[2] = uint8_t(v >> 24);
            break;
        default:
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
            p[3] = uint8_t(v >> 24);
    }
}

// PCM to PCM at one rate: sample size, and mono to stereo or back.
class PcmConverter final : public StreamConverter {
public:
    // Both formats must have passed PcmPairSupported: the methods divide by blockAlign and count
    // on equal rates and matching channels.
    PcmConverter(const WaveFormatEx& from, const WaveFormatEx& to) : from_(from), to_(to) {}

    uint32_t DestinationSize(uint32_t sourceBytes) const override {
        // Counts whole frames only: 10 bytes of 16-bit stereo, 4 per frame, to 8-bit mono give 2
        // bytes.
        return uint32_t(uint64_t(sourceBytes / from_.blockAlign) * to_.blockAlign);
    }
    uint32_t SourceSize(uint32_t destinationBytes) const override {
        return uint32_t(uint64_t(destinationBytes / to_.blockAlign) * from_.blockAlign);
    }
    bool Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                 uint32_t capacity, uint32_t& used, uint32_t& produced) override {
        used = produced = 0;
        // A null buffer is accepted as long as its size is 0.
        if ((sourceBytes > 0 && source == nullptr) || (capacity > 0 && destination == nullptr))
            return false;
        // The shorter side decides. With 10 source bytes in 4-byte frames and room for three
        // 1-byte frames, 2 frames are converted: used is 8, produced is 2, and the last 2 source
        // bytes stay with the caller.
        const uint32_t frames = std::min(sourceBytes / from_.blockAlign, capacity / to_.blockAlign);
        const int inBytes = from_.bitsPerSample / 8;
        const int outBytes = to_.bitsPerSample / 8;
        for (uint32_t f = 0; f < frames; ++f) {
            const uint8_t* in = source + size_t(f) * from_.blockAlign;
            uint8_t* out = destination + size_t(f) * to_.blockAlign;
            if (from_.channels == 2 && to_.channels == 1) {
                // Two full-scale samples would overflow 32 bits, so the sum is made in 64; half of
                // it fits again.
                const int64_t sum =
                    int64_t(LoadSample(in, inBytes)) + LoadSample(in + inBytes, inBytes);
                StoreSample(out, outBytes, int32_t(sum / 2));
                continue;
            }
            for (int c = 0; c < to_.channels; ++c) {
                // A mono source feeds its one channel to every output channel; otherwise channels
                // map one to one.
                const int sourceChannel = from_.channels == 1 ? 0 : c;
                StoreSample(out + c * outBytes, outBytes,
                            LoadSample(in + sourceChannel * inBytes, inBytes));
            }
        }
        used = frames * from_.blockAlign;
        produced = frames * to_.blockAlign;
        return true;
    }

private:
    WaveFormatEx from_;
    WaveFormatEx to_;
};

// Channel counts may differ just between mono and stereo. Six channels to six is accepted, six to
// two is not.
bool PcmPairSupported(const WaveFormatEx& from, const WaveFormatEx& to) {
    if (!IsValidPcmFormat(from) || !IsValidPcmFormat(to)) return false;
    if (from.samplesPerSec != to.samplesPerSec) return false;
    if (from.channels == to.channels) return true;
    return from.channels <= 2 && to.channels <= 2;
}

// Finds the converter for the pair and the driver serving it.
std::unique_ptr<StreamConverter> MakeConverter(const WaveFormatRecord& source,
                                               const WaveFormatRecord& destination,
                                               DriverId& driver) {
    // Cleared first, so each failing return below reports no driver.
    driver = 0;
    const WaveFormatEx& from = source.format;
    const WaveFormatEx& to = destination.format;
    const bool fromPcm = from.formatTag == FormatTag::Pcm;
    const bool toPcm = to.formatTag == FormatTag::Pcm;
    if (fromPcm && toPcm) {
        if (!PcmPairSupported(from, to)) return nullptr;
        driver = FormatTag::Pcm;
        return std::make_unique<PcmConverter>(from, to);
    }
    if (fromPcm == toPcm) return nullptr;  // compressed to compressed goes through PCM
    // Exactly one side is PCM from here on. Its position gives the direction: PCM as the source
    // needs the encoder, PCM as the destination the decoder.
    const WaveFormatEx& pcm = fromPcm ? from : to;
    const WaveFormatEx& coded = fromPcm ? to : from;
    if (!IsValidPcmFormat(pcm) || !IsPlausibleRecord(coded)) return nullptr;
    CodecDriver codec;
    if (!FindCodec(coded.formatTag, codec)) return nullptr;
    const ConverterFactory& factory = fromPcm ? codec.encoder : codec.decoder;
    if (!factory) return nullptr;
    std::unique_ptr<StreamConverter> converter;
    // The factory is codec code; an exception from it counts as a pair that cannot be converted.
    try {
        converter = factory(source, destination);
    } catch (...) {
        return nullptr;
    }
    if (converter) driver = coded.formatTag;
    return converter;
}

}  // namespace

WaveFormatRecord RecordOf(const WaveFormatEx& format) {
    WaveFormatRecord record;
    record.format = format;
    return record;
}

// Tag 0 is refused because 0 stands for "no driver" in a DriverId.
bool RegisterCodec(CodecDriver driver) {
    if (driver.formatTag == 0 || driver.formatTag == FormatTag::Pcm) return false;
    std::lock_guard lock(RegistryMutex());
    // The key is taken before the driver is moved into the map.
    const uint16_t tag = driver.formatTag;
    Codecs()[tag] = std::move(driver);
    return true;
}

// Streams already open keep working from the registry's side, because each owns its converter and
// never looks the codec up again.
void UnregisterCodec(uint16_t formatTag) {
    std::lock_guard lock(RegistryMutex());
    Codecs().erase(formatTag);
}

DriverId FindDriver(uint16_t formatTag) {
    if (formatTag == FormatTag::Pcm) return FormatTag::Pcm;
    std::lock_guard lock(RegistryMutex());
    return Codecs().count(formatTag) != 0 ? formatTag : 0;
}

bool FormatTagName(DriverId driver, uint16_t formatTag, std::string& name) {
    // The test for 0 is needed because FindDriver also returns 0 for a tag nobody serves, and the
    // two would compare equal.
    if (driver == 0 || driver != FindDriver(formatTag)) return false;
    CodecDriver codec;
    // The codec's own name wins, then the table, then the bare number, such as "Format 1234". PCM
    // is never in the registry, so its name comes from the table.
    if (FindCodec(formatTag, codec) && !codec.name.empty()) {
        name = codec.name;
        return true;
    }
    for (const TagName& entry : kTagNames) {
        if (entry.tag == formatTag) {
            name = entry.name;
            return true;
        }
    }
    name = "Format " + std::to_string(formatTag);
    return true;
}

bool FormatDetails(DriverId driver, const WaveFormatRecord& record, uint32_t recordSize,
                   std::string& text) {
    const WaveFormatEx& format = record.format;
    if (driver == 0 || driver != FindDriver(format.formatTag)) return false;
    if (recordSize > kMaxFormatSize) return false;
    // A 16-byte PCM record ends before the extension size, so that field is not consulted here.
    // Other tags need 18 bytes plus the extension: one of 32 bytes requires 50.
    if (format.formatTag == FormatTag::Pcm) {
        if (recordSize < 16 || !IsValidPcmFormat(format)) return false;
    } else if (recordSize < 18 || recordSize < 18u + format.extraSize ||
               !IsPlausibleRecord(format)) {
        return false;
    }
    const std::string rate = RateText(format.samplesPerSec);
    const std::string channels = ChannelText(format.channels);
    // MPEG formats are described by bit rate: 16000 bytes per second give "128 kBit/s". The
    // product is made in 64 bits so that a large byte rate cannot overflow.
    if (format.formatTag == FormatTag::MpegLayer3 || format.formatTag == FormatTag::Mpeg) {
        text = std::to_string(uint64_t(format.avgBytesPerSec) * 8 / 1000) + " kBit/s, " + rate +
               ", " + channels;
    } else if (format.bitsPerSample != 0) {
        text = rate + ", " + std::to_string(format.bitsPerSample) + " Bit, " + channels;
    } else {
        text = rate + ", " + channels;
    }
    return true;
}

bool SuggestPcmFormat(const WaveFormatRecord& source, WaveFormatEx& pcm) {
    const WaveFormatEx& format = source.format;
    if (format.formatTag == FormatTag::Pcm) {
        if (!IsValidPcmFormat(format)) return false;
        pcm = format;
        // The rest of the format is passed on as it is, but the suggestion carries no extension.
        pcm.extraSize = 0;
        return true;
    }
    // Keeps channels times 16 bits within a 16-bit value: 4095 channels give 65520 and pass, 4096
    // would give 65536.
    if (format.channels > 0xFFFF / 16) return false;
    const WaveFormatEx candidate = MakePcmFormat(format.samplesPerSec, format.channels, 16);
    // The codec itself decides, by making a converter or not, so pcm is written only when decoding
    // is possible.
    if (!Stream::CanConvert(source, RecordOf(candidate))) return false;
    pcm = candidate;
    return true;
}

Stream::~Stream() { Close(); }

bool Stream::Open(const WaveFormatRecord& source, const WaveFormatRecord& destination) {
    // The old conversion ends before the new one is tried, so a failed Open leaves the stream
    // closed, not on its previous formats.
    Close();
    converter_ = MakeConverter(source, destination, driver_);
    if (!converter_) driver_ = 0;
    return converter_ != nullptr;
}

void Stream::Close() {
    converter_.reset();
    driver_ = 0;
}

uint32_t Stream::DestinationSize(uint32_t sourceBytes) const {
    return converter_ ? converter_->DestinationSize(sourceBytes) : 0;
}

uint32_t Stream::SourceSize(uint32_t destinationBytes) const {
    return converter_ ? converter_->SourceSize(destinationBytes) : 0;
}

bool Stream::Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                     uint32_t capacity, uint32_t& used, uint32_t& produced) {
    used = produced = 0;
    if (!converter_) return false;
    // Exceptions from a codec end here and become a plain failure with both counts at 0.
    try {
        if (!converter_->Convert(source, sourceBytes, destination, capacity, used, produced))
            return false;
    } catch (...) {
        used = produced = 0;
        return false;
    }
    // A codec may not claim more than it was given.
    if (used > sourceBytes || produced > capacity) {
        used = produced = 0;
        return false;
    }
    return true;
}

// Builds a real converter and throws it away at once, so each query costs as much as an Open.
bool Stream::CanConvert(const WaveFormatRecord& source, const WaveFormatRecord& destination) {
    DriverId driver = 0;
    return MakeConverter(source, destination, driver) != nullptr;
}

}  // namespace mmsystem::acm
