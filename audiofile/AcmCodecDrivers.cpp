#include "audiofile/AcmCodecDrivers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/mmsystem/Acm.h"
#include "audiofile/codecs/CAlaw.h"
#include "audiofile/codecs/CGsm.h"
#include "audiofile/codecs/CImaAdpcm.h"
#include "audiofile/codecs/CMsAdpcm.h"
#include "audiofile/codecs/CUlaw.h"
#include "audiofile/FileCodec.h"

namespace HlvAUDIOFILE2Lib {

namespace {

using mmsystem::WaveFormatEx;
using mmsystem::WaveFormatRecord;
using mmsystem::acm::StreamConverter;

// Codes whole units: `inUnit` source bytes become `outUnit` destination bytes.
class UnitConverter final : public StreamConverter {
public:
    using Code = std::function<int(const uint8_t*, uint8_t*, int, int&)>;

    UnitConverter(uint32_t inUnit, uint32_t outUnit, Code code)
        : inUnit_(inUnit), outUnit_(outUnit), code_(std::move(code)) {}

    uint32_t DestinationSize(uint32_t sourceBytes) const override {
        return uint32_t(std::min<uint64_t>(uint64_t(sourceBytes / inUnit_) * outUnit_, UINT32_MAX));
    }
    uint32_t SourceSize(uint32_t destinationBytes) const override {
        return uint32_t(
            std::min<uint64_t>(uint64_t(destinationBytes / outUnit_) * inUnit_, UINT32_MAX));
    }
    bool Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                 uint32_t capacity, uint32_t& used, uint32_t& produced) override {
        used = produced = 0;
        const uint64_t units = std::min(sourceBytes / inUnit_, capacity / outUnit_);
        const uint64_t bytes = units * inUnit_;
        if (bytes == 0) return true;
        if (bytes > uint64_t(INT32_MAX) || source == nullptr || destination == nullptr)
            return false;
        int made = 0;
        const int taken = code_(source, destination, int(bytes), made);
        if (taken < 0 || made < 0) return false;
        used = uint32_t(taken);
        produced = uint32_t(made);
        return true;
    }

private:
    uint32_t inUnit_;
    uint32_t outUnit_;
    Code code_;
};

// The PCM side a codec of `coded` exchanges: 16 bits at the coded rate and channel count.
bool PcmSideFits(const WaveFormatEx& coded, const WaveFormatEx& pcm, int maxChannels) {
    return coded.channels >= 1 && coded.channels <= maxChannels && coded.samplesPerSec > 0 &&
           mmsystem::IsValidPcmFormat(pcm) && pcm.bitsPerSample == 16 &&
           pcm.channels == coded.channels && pcm.samplesPerSec == coded.samplesPerSec;
}

template <typename Codec>
UnitConverter::Code DecodeWith(std::shared_ptr<Codec> codec) {
    return [codec](const uint8_t* s, uint8_t* d, int n, int& made) {
        return codec->Decode(s, reinterpret_cast<int16_t*>(d), n, made);
    };
}

template <typename Codec>
UnitConverter::Code EncodeWith(std::shared_ptr<Codec> codec) {
    return [codec](const uint8_t* s, uint8_t* d, int n, int& made) {
        return codec->Encode(reinterpret_cast<const int16_t*>(s), d, n, made);
    };
}

// A driver whose coder works in units that `unitsOf` gives for the coded record (coded bytes,
// PCM bytes; nothing when the record does not describe data the coder reads).
template <typename Codec>
mmsystem::acm::CodecDriver Driver(
    uint16_t tag, int maxChannels,
    std::function<bool(Codec&, const WaveFormatRecord&, uint32_t&, uint32_t&)> unitsOf) {
    mmsystem::acm::CodecDriver driver;
    driver.formatTag = tag;
    auto make = [maxChannels, unitsOf](const WaveFormatRecord& coded, const WaveFormatEx& pcm,
                                       bool decode) -> std::unique_ptr<StreamConverter> {
        if (!PcmSideFits(coded.format, pcm, maxChannels)) return nullptr;
        auto codec = std::make_shared<Codec>();
        uint32_t codedUnit = 0;
        uint32_t pcmUnit = 0;
        if (!unitsOf(*codec, coded, codedUnit, pcmUnit) || codedUnit == 0 || pcmUnit == 0)
            return nullptr;
        if (decode) return std::make_unique<UnitConverter>(codedUnit, pcmUnit, DecodeWith(codec));
        return std::make_unique<UnitConverter>(pcmUnit, codedUnit, EncodeWith(codec));
    };
    driver.decoder = [make](const WaveFormatRecord& source, const WaveFormatRecord& destination) {
        return make(source, destination.format, true);
    };
    driver.encoder = [make](const WaveFormatRecord& source, const WaveFormatRecord& destination) {
        return make(destination, source.format, false);
    };
    return driver;
}

// One frame of G.711 codes for one frame of samples.
template <typename Codec>
bool G711Units(Codec&, const WaveFormatRecord& coded, uint32_t& codedUnit, uint32_t& pcmUnit) {
    codedUnit = coded.format.channels;
    pcmUnit = 2u * coded.format.channels;
    return true;
}

// IEEE float samples of 32 or 64 bits, scaled by 32768 and rounded to the nearest 16-bit value
// (held to its range), as the reference decoders do.
struct FloatSamples {
    int bytes = 4;

    int Decode(const uint8_t* source, int16_t* out, int length, int& made) const {
        const int count = length / bytes;
        for (int i = 0; i < count; ++i) {
            double value;
            if (bytes == 4) {
                float f;
                std::memcpy(&f, source + size_t(i) * 4, 4);
                value = f;
            } else {
                std::memcpy(&value, source + size_t(i) * 8, 8);
            }
            value = std::isnan(value) ? 0.0 : std::clamp(value * 32768.0, -32768.0, 32767.0);
            out[i] = int16_t(std::lrint(value));
        }
        made = count * 2;
        return count * bytes;
    }
    int Encode(const int16_t* in, uint8_t* out, int length, int& made) const {
        const int count = length / 2;
        for (int i = 0; i < count; ++i) {
            const double value = in[i] / 32768.0;
            if (bytes == 4) {
                const auto f = float(value);
                std::memcpy(out + size_t(i) * 4, &f, 4);
            } else {
                std::memcpy(out + size_t(i) * 8, &value, 8);
            }
        }
        made = count * bytes;
        return count * 2;
    }
};

}  // namespace

void RegisterCodecDrivers() {
    static std::once_flag once;
    std::call_once(once, [] {
        using mmsystem::FormatTag::Alaw;
        using mmsystem::FormatTag::Gsm610;
        using mmsystem::FormatTag::ImaAdpcm;
        using mmsystem::FormatTag::MsAdpcm;
        using mmsystem::FormatTag::Mulaw;
        mmsystem::acm::RegisterCodec(Driver<CAlaw>(Alaw, 2, G711Units<CAlaw>));
        mmsystem::acm::RegisterCodec(Driver<CUlaw>(Mulaw, 2, G711Units<CUlaw>));
        mmsystem::acm::RegisterCodec(Driver<CImaAdpcm>(
            ImaAdpcm, CImaAdpcm::kMaxChannels,
            [](CImaAdpcm& codec, const WaveFormatRecord& coded, uint32_t& codedUnit,
               uint32_t& pcmUnit) {
                const WaveFormatEx& f = coded.format;
                if (!codec.Configure(CImaAdpcm::kWaveBlocks, int(f.samplesPerSec), f.channels,
                                     f.bitsPerSample == 0 ? 4 : f.bitsPerSample, f.blockAlign,
                                     SamplesPerBlockOf(coded)))
                    return false;
                codedUnit = uint32_t(codec.inBytesPerUnit());
                pcmUnit = uint32_t(codec.outBytesPerUnit());
                return true;
            }));
        mmsystem::acm::RegisterCodec(
            Driver<CMsAdpcm>(MsAdpcm, CMsAdpcm::kMaxChannels,
                             [](CMsAdpcm& codec, const WaveFormatRecord& coded, uint32_t& codedUnit,
                                uint32_t& pcmUnit) {
                                 const WaveFormatEx& f = coded.format;
                                 if (!codec.Configure(f.samplesPerSec, f.channels, f.blockAlign))
                                     return false;
                                 codedUnit = uint32_t(codec.blockBytes());
                                 pcmUnit = uint32_t(codec.pcmBytesPerBlock());
                                 return true;
                             }));
        mmsystem::acm::RegisterCodec(Driver<FloatSamples>(
            mmsystem::FormatTag::IeeeFloat, 2,
            [](FloatSamples& codec, const WaveFormatRecord& coded, uint32_t& codedUnit,
               uint32_t& pcmUnit) {
                const WaveFormatEx& f = coded.format;
                if (f.bitsPerSample != 32 && f.bitsPerSample != 64) return false;
                codec.bytes = f.bitsPerSample / 8;
                codedUnit = uint32_t(codec.bytes) * f.channels;
                pcmUnit = 2u * f.channels;
                return true;
            }));
        mmsystem::acm::RegisterCodec(Driver<CGsm>(
            Gsm610, 1, [](CGsm&, const WaveFormatRecord&, uint32_t& codedUnit, uint32_t& pcmUnit) {
                codedUnit = CGsm::kBlockBytes;
                pcmUnit = CGsm::kBlockSamples * 2;
                return true;
            }));
    });
}

}  // namespace HlvAUDIOFILE2Lib
