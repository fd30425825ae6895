#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/mmsystem/WaveFormat.h"

// The audio compression manager: converts between PCM and the compressed formats of the codecs
// registered with it, names format tags, describes formats and suggests the PCM form of a
// compressed one. PCM to PCM conversion (bits, mono and stereo, same rate) is built in; every
// other tag is served by the codec registered for it, which the audio file library's format
// engine registers for the tags it codes itself.
namespace mmsystem::acm {

// The driver that serves a format tag: the tag itself (1 for the PCM converter), 0 for none.
using DriverId = uint32_t;

// The largest format record the manager hands out or takes.
constexpr uint32_t kMaxFormatSize = sizeof(WaveFormatRecord);

// One open conversion of a codec, in one direction.
class StreamConverter {
public:
    virtual ~StreamConverter() = default;
    // Output bytes for `sourceBytes` of input, and input bytes for `destinationBytes` of output.
    virtual uint32_t DestinationSize(uint32_t sourceBytes) const = 0;
    virtual uint32_t SourceSize(uint32_t destinationBytes) const = 0;
    // Converts whole blocks only and reports the bytes used and produced; false on failure.
    virtual bool Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                         uint32_t capacity, uint32_t& used, uint32_t& produced) = 0;
};

// Makes a converter for the pair of formats, or nothing when the codec cannot convert them.
using ConverterFactory = std::function<std::unique_ptr<StreamConverter>(
    const WaveFormatRecord& source, const WaveFormatRecord& destination)>;

struct CodecDriver {
    uint16_t formatTag = 0;
    std::string name;          // the tag's name; empty takes the manager's own name for it
    ConverterFactory decoder;  // tag to PCM; may be empty
    ConverterFactory encoder;  // PCM to tag; may be empty
};

// Adds the codec, replacing one registered before for the same tag. PCM cannot be replaced.
bool RegisterCodec(CodecDriver driver);
void UnregisterCodec(uint16_t formatTag);

// The driver serving `formatTag`, or 0.
DriverId FindDriver(uint16_t formatTag);

// The name of a format tag ("PCM", "Microsoft ADPCM", ...); false when the driver does not
// serve the tag.
bool FormatTagName(DriverId driver, uint16_t formatTag, std::string& name);

// The description of a format record ("44.100 kHz, 16 Bit, Stereo"). `recordSize` is the size
// the caller gives the record: at least 16 for PCM, 18 + its extension otherwise, and not above
// kMaxFormatSize. False when the record is malformed or no driver serves its tag.
bool FormatDetails(DriverId driver, const WaveFormatRecord& record, uint32_t recordSize,
                   std::string& text);

// The PCM format `source` decodes to: itself when it is valid PCM, otherwise 16-bit PCM at its
// rate and channel count when its codec can decode to that. False when nothing can.
bool SuggestPcmFormat(const WaveFormatRecord& source, WaveFormatEx& pcm);

// A non-real-time conversion stream from one format to another.
class Stream {
public:
    Stream() = default;
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // False when no driver converts `source` to `destination`, or a PCM side is malformed.
    bool Open(const WaveFormatRecord& source, const WaveFormatRecord& destination);
    void Close();
    bool IsOpen() const { return converter_ != nullptr; }
    DriverId Driver() const { return driver_; }

    // 0 when the stream is closed.
    uint32_t DestinationSize(uint32_t sourceBytes) const;
    uint32_t SourceSize(uint32_t destinationBytes) const;
    // Converts whole blocks; false when the stream is closed or the codec fails.
    bool Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                 uint32_t capacity, uint32_t& used, uint32_t& produced);

    // Whether a stream from `source` to `destination` could be opened (a query only).
    static bool CanConvert(const WaveFormatRecord& source, const WaveFormatRecord& destination);

private:
    std::unique_ptr<StreamConverter> converter_;
    DriverId driver_ = 0;
};

// A record holding `format` and no extension.
WaveFormatRecord RecordOf(const WaveFormatEx& format);

}  // namespace mmsystem::acm
