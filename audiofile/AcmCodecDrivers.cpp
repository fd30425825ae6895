/*
 * Connects the library's file codecs to the compression manager as format drivers.
 * RegisterCodecDrivers builds one driver per eligible format tag, and each driver holds two
 * functions that open a stream, one for decoding and one for encoding. Opening a stream checks the
 * two formats, makes a new codec, opens it on the coded format and wraps it in a CodecConverter.
 * That wrapper cuts the manager's byte counts down to whole codec units and passes the data on to
 * the codec. Every stream owns its codec, so streams share no conversion state through this code.
 */
#include "audiofile/AcmCodecDrivers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "audiofile/FileCodec.h"
#include "platform/mmsystem/Acm.h"

namespace HlvAUDIOFILE2Lib {

namespace {

using mmsystem::WaveFormatEx;
using mmsystem::WaveFormatRecord;
using mmsystem::acm::StreamConverter;

// A codec's whole units one way: source units in, destination units out.
class CodecConverter final : public StreamConverter {
public:
    // The codec must already be open and report non-zero unit sizes, because the sizes are read
    // once here and later used as divisors. Driver checks both before it builds a converter.
    CodecConverter(std::unique_ptr<FileCodec> codec, bool decode)
        : codec_(std::move(codec)), decode_(decode) {
        // Goes through codec_ because the parameter has been moved from and is null by now.
        const CodecUnit unit = codec_->Unit();
        inUnit_ = decode ? unit.coded : unit.pcm;
        outUnit_ = decode ? unit.pcm : unit.coded;
    }

    // Counts whole units, so a trailing part of a unit adds nothing. With 32-bit float stereo
    // decoded to 16 bits the units are 8 and 4 bytes, and 100 source bytes give 12 units, or 48
    // bytes. The product is taken in 64 bits and capped, so it cannot wrap.
    uint32_t DestinationSize(uint32_t sourceBytes) const override {
        return uint32_t(std::min<uint64_t>(uint64_t(sourceBytes / inUnit_) * outUnit_, UINT32_MAX));
    }
    // The same sum the other way, also rounded down: in that example 50 destination bytes hold 12
    // units, which take 96 source bytes.
    uint32_t SourceSize(uint32_t destinationBytes) const override {
        return uint32_t(
            std::min<uint64_t>(uint64_t(destinationBytes / outUnit_) * inUnit_, UINT32_MAX));
    }
    bool Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                 uint32_t capacity, uint32_t& used, uint32_t& produced) override {
        used = produced = 0;
        // The scarcer side decides. With units of 8 and 4 bytes, 100 source bytes and room for 40
        // give min(12, 10) = 10 units, so 80 bytes are offered to the codec.
        const uint64_t units = std::min(sourceBytes / inUnit_, capacity / outUnit_);
        const uint64_t bytes = units * inUnit_;
        // Less than one unit on either side is a success that moves nothing, and it is settled
        // before the pointers are looked at.
        if (bytes == 0) return true;
        // The codec reports the bytes it took as a signed 32-bit number, so a larger block could
        // not be reported back.
        if (bytes > uint64_t(INT32_MAX) || source == nullptr || destination == nullptr)
            return false;
        uint32_t made = 0;
        const int32_t taken =
            codec_->Code(decode_, source, uint32_t(bytes), destination, capacity, made);
        // A negative count means failure; used and produced are still zero from the start of the
        // call.
        if (taken < 0) return false;
        used = uint32_t(taken);
        produced = made;
        return true;
    }

private:
    std::unique_ptr<FileCodec> codec_;
    bool decode_;
    uint32_t inUnit_ = 0;
    uint32_t outUnit_ = 0;
};

// The PCM side a codec of `coded` exchanges: 16 bits at the coded rate and channel count.
bool PcmSideFits(const WaveFormatEx& coded, const WaveFormatEx& pcm, int maxChannels) {
    // Rate and channel count must match exactly, so a driver neither resamples nor mixes channels.
    return coded.channels >= 1 && coded.channels <= maxChannels && coded.samplesPerSec > 0 &&
           mmsystem::IsValidPcmFormat(pcm) && pcm.bitsPerSample == 16 &&
           pcm.channels == coded.channels && pcm.samplesPerSec == coded.samplesPerSec;
}

// The driver of a tag whose data `make`'s codec converts, of up to `maxChannels` channels.
mmsystem::acm::CodecDriver Driver(uint16_t tag, int maxChannels,
                                  std::unique_ptr<FileCodec> (*make)()) {
    mmsystem::acm::CodecDriver driver;
    driver.formatTag = tag;
    // Captures by value, since the driver's functions run long after this call has returned.
    auto converter = [maxChannels, make](const WaveFormatRecord& coded, const WaveFormatEx& pcm,
                                         bool decode) -> std::unique_ptr<StreamConverter> {
        if (!PcmSideFits(coded.format, pcm, maxChannels)) return nullptr;
        std::unique_ptr<FileCodec> codec = make();
        if (!codec->OpenConverter(coded)) return nullptr;
        const CodecUnit unit = codec->Unit();
        // A zero size would make CodecConverter divide by zero.
        if (unit.coded == 0 || unit.pcm == 0) return nullptr;
        return std::make_unique<CodecConverter>(std::move(codec), decode);
    };
    driver.decoder = [converter](const WaveFormatRecord& source,
                                 const WaveFormatRecord& destination) {
        return converter(source, destination.format, true);
    };
    // When encoding, the coded format is the destination, so the arguments swap places to keep the
    // coded record first.
    driver.encoder = [converter](const WaveFormatRecord& source,
                                 const WaveFormatRecord& destination) {
        return converter(destination, source.format, false);
    };
    return driver;
}

// IEEE float samples of 32 or 64 bits, scaled by 32768 and rounded to the nearest 16-bit value
// (held to its range), as the reference decoders do. The engine codes no float data itself:
// only the compression manager converts it.
class FloatSamples final : public FileCodec {
public:
    // Leaves bytes_ at 4 or 8, which Decode and Encode rely on when they treat every width other
    // than 4 as 8.
    bool OpenDecoder(const WaveFormatRecord& record, const CodecSetup&) override {
        const WaveFormatEx& f = record.format;
        if (f.bitsPerSample != 32 && f.bitsPerSample != 64) return false;
        bytes_ = f.bitsPerSample / 8;
        channels_ = f.channels;
        return true;
    }
    bool OpenEncoder(WaveFormatRecord&, const CodecSetup&) override { return false; }
    // One unit is one sample for each channel: 32-bit stereo gives 8 coded bytes and 4 PCM bytes.
    CodecUnit Unit() const override { return {uint32_t(bytes_) * channels_, 2u * channels_}; }

protected:
    // n counts source bytes in both directions, and made is returned in destination bytes.
    int CodeUnits(bool decode, const uint8_t* source, uint8_t* destination, int n,
                  int& made) override {
        return decode ? Decode(source, reinterpret_cast<int16_t*>(destination), n, made)
                      : Encode(reinterpret_cast<const int16_t*>(source), destination, n, made);
    }

private:
    int Decode(const uint8_t* source, int16_t* out, int length, int& made) const {
        const int count = length / bytes_;
        for (int i = 0; i < count; ++i) {
            double value;
            if (bytes_ == 4) {
                float f;
                // Copied rather than cast, because the byte buffer need not be aligned for a
                // float.
                std::memcpy(&f, source + size_t(i) * 4, 4);
                value = f;
            } else {
                std::memcpy(&value, source + size_t(i) * 8, 8);
            }
            // NaN is replaced first, as clamping would let it through to the integer conversion.
            // 0.5 becomes 16384, and 1.0 becomes 32768, which is held to 32767.
            value = std::isnan(value) ? 0.0 : std::clamp(value * 32768.0, -32768.0, 32767.0);
            out[i] = int16_t(std::lrint(value));
        }
        made = count * 2;
        return count * bytes_;
    }
    int Encode(const int16_t* in, uint8_t* out, int length, int& made) const {
        const int count = length / 2;
        for (int i = 0; i < count; ++i) {
            // Dividing by a power of two is exact for 16-bit values, even as a 32-bit float, so
            // decoding returns the same sample: 16384 becomes 0.5 and then 16384 again.
            const double value = in[i] / 32768.0;
            if (bytes_ == 4) {
                const auto f = float(value);
                std::memcpy(out + size_t(i) * 4, &f, 4);
            } else {
                std::memcpy(out + size_t(i) * 8, &value, 8);
            }
        }
        made = count * bytes_;
        return count * 2;
    }

    int bytes_ = 4;
    // Zero until a decoder is opened, which makes both unit sizes zero.
    uint16_t channels_ = 0;
};

}  // namespace

// The flag lets one caller register while concurrent callers wait for it to finish; later calls do
// nothing.
void RegisterCodecDrivers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const CodecRow& row : InstalledCodecs()) {
            for (const CodecTag& tag : row.tags) {
                // A limit of zero keeps a tag away from the manager.
                if (tag.managerChannels > 0)
                    mmsystem::acm::RegisterCodec(Driver(tag.tag, tag.managerChannels, row.make));
            }
        }
        mmsystem::acm::RegisterCodec(
            Driver(mmsystem::FormatTag::IeeeFloat, 2, NewCodec<FloatSamples>));
    });
}

}  // namespace HlvAUDIOFILE2Lib
