#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/component/model/ComBase.h"
#include "platform/component/model/Dispatch.h"

namespace HlvAUDIOFILE2Lib {

// The outside component that reads and writes WMA files. It exchanges 16-bit PCM in the
// file's rate and channels (reading) or in those of the last SetFormat (writing).
class IWmaFile : public com::IUnknown {
public:
    static constexpr com::Guid IID = com::MakeGuid("{77C01676-16B0-4659-B611-E3E9E522085F}");
    static constexpr com::Guid CLSID = com::MakeGuid("{BF8097FC-297B-4DF5-A9D0-C9AF8FE2FCFE}");

    virtual com::HRESULT OpenFile(const std::u16string& fileName) = 0;
    virtual com::HRESULT CloseFile() = 0;
    virtual com::HRESULT CreateFile(const std::u16string& fileName) = 0;
    virtual com::HRESULT WriteSamples(com::SafeArray& samples) = 0;
    virtual com::HRESULT ReadSamples(int32_t frames, com::SafeArray* samples) = 0;
    virtual com::HRESULT Seek(int32_t frames, int32_t origin, int32_t* position) = 0;
    virtual com::HRESULT SetFormat(int32_t rate, int32_t channels) = 0;
    virtual com::HRESULT SetProfileText(const std::u16string& text) = 0;
    virtual com::HRESULT SampleCount(int32_t* value) = 0;
    virtual com::HRESULT Channels(int32_t* value) = 0;
    virtual com::HRESULT DurationMs(int32_t* value) = 0;
    virtual com::HRESULT SampleRate(int32_t* value) = 0;
    virtual com::HRESULT Bitrate(int32_t* value) = 0;
    virtual com::HRESULT FormatString(std::u16string* value) = 0;
    virtual com::HRESULT ErrorCode(int32_t* value) = 0;
    virtual com::HRESULT SetProfileNumber(int32_t value) = 0;
    virtual com::HRESULT FormatTag(int32_t* value) = 0;
    virtual com::HRESULT ProfileDescription(std::u16string* value) = 0;

protected:
    ~IWmaFile() = default;
};

// Creates the WMA component, or fails. The creator in use makes the library's own (on FFmpeg's
// libraries) unless a program (or a test) installs another. Returns the creator it replaces.
using WmaFileCreator = std::function<com::HRESULT(com::ComPtr<IWmaFile>&)>;
WmaFileCreator SetWmaFileCreator(WmaFileCreator creator);

// A component of the creator in use that has created `path` for Windows Media Audio 2 at the
// rate, channels and bit rate given (`description` its profile's text) and takes arrays of
// `arrayRate` and `arrayChannels`; null when none could be made, the encoder refuses the
// format or the file cannot be created (nothing is then left at `path`).
com::ComPtr<IWmaFile> CreateWmaWriter(const std::u16string& path, int32_t rate, int32_t channels,
                                      int32_t kbps, const std::string& description,
                                      int32_t arrayRate, int32_t arrayChannels);

}  // namespace HlvAUDIOFILE2Lib
