#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audiofile/IWmaFile.h"
#include "audiofile/ServerObject.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace HlvAUDIOFILE2Lib {

// A WMA profile: what a written file holds.
struct WmaProfile {
    int32_t number = 0;
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t kbps = 0;
    std::string description;  // from a profile file; empty for the built-in ones
};

// Reads the profiles of a profile file: one a line, "number rate channels kbps description",
// '#' starting a comment. Lines that do not describe a profile the encoder takes are skipped.
std::vector<WmaProfile> ParseWmaProfiles(const std::string& text);

// The WMA component on FFmpeg's libraries: reads ASF files of any WMA codec the installed
// decoders take (to 16-bit PCM, more than two channels mixed to two) and writes Windows Media
// Audio 2 in ASF by profile number.
class CWmaFile final : public IWmaFile, private ServerObject {
public:
    CWmaFile();

    com::HRESULT QueryInterface(const com::Guid& iid, void** object) override;
    uint32_t AddRef() override { return AddReference(); }
    uint32_t Release() override { return ReleaseReference(); }

    com::HRESULT OpenFile(const std::u16string& fileName) override;
    com::HRESULT CloseFile() override;
    com::HRESULT CreateFile(const std::u16string& fileName) override;
    com::HRESULT WriteSamples(com::SafeArray& samples) override;
    com::HRESULT ReadSamples(int32_t frames, com::SafeArray* samples) override;
    com::HRESULT Seek(int32_t frames, int32_t origin, int32_t* position) override;
    com::HRESULT SetFormat(int32_t rate, int32_t channels) override;
    com::HRESULT SetProfileText(const std::u16string& text) override;
    com::HRESULT SampleCount(int32_t* value) override;
    com::HRESULT Channels(int32_t* value) override;
    com::HRESULT DurationMs(int32_t* value) override;
    com::HRESULT SampleRate(int32_t* value) override;
    com::HRESULT Bitrate(int32_t* value) override;
    com::HRESULT FormatString(std::u16string* value) override;
    com::HRESULT ErrorCode(int32_t* value) override;
    com::HRESULT SetProfileNumber(int32_t value) override;
    com::HRESULT FormatTag(int32_t* value) override;
    com::HRESULT ProfileDescription(std::u16string* value) override;

    // The built-in profiles; 39 is the default.
    static const std::vector<WmaProfile>& BuiltInProfiles();
    static constexpr int32_t kDefaultProfile = 39;
    static constexpr int32_t kWmaV2Tag = 0x161;

private:
    ~CWmaFile() override;
    void Close();
    // The profile in use: the profile file's when one is set, else the built-in ones; null
    // when the number names none.
    const WmaProfile* Profile() const;
    // Reading: decodes into `decoded` until it holds `frames` or the stream ends.
    bool Fill(size_t frames);
    bool ReceiveFrames();
    // Writing: encodes whole encoder frames of `pending` (all of them, padded, at the end).
    bool Encode(bool last);
    bool Send(AVFrame* frame);

    int32_t error = 0;
    bool reading = false, writing = false;
    // The file open for reading.
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* toPcm = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int32_t rate = 0, channels = 0, bitrate = 0;
    int64_t total = 0;      // frames the file holds
    int64_t position = 0;   // the frame the next read starts at
    int64_t dropBefore = -1;  // after a seek: decoded frames before this one are dropped
    int64_t decodedAt = -1;   // the frame the next decoded sample is, once known
    int64_t firstStamp = 0;   // the time stamp of the stream's first decoded frame
    bool inputEnded = false;
    std::vector<int16_t> decoded;  // interleaved, not yet handed out
    // The file being written.
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* fromPcm = nullptr;
    int32_t arrayRate = 0, arrayChannels = 0;  // what WriteSamples takes
    std::vector<float> pending[2];             // planar, at the profile's rate
    int64_t written = 0;                       // frames encoded
    int64_t lead = 0;                          // of them, the silence put first
    std::string formatText;
    // Profiles: the built-in ones, or those of the profile text (a file's name, or profile
    // lines themselves).
    int32_t profileNumber = kDefaultProfile;
    bool profileFileSet = false;
    std::vector<WmaProfile> fileProfiles;
};

}  // namespace HlvAUDIOFILE2Lib
