#include "FileEngine.h"

#include "AudioFile2Lib.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// Stands in until the format engine reads and writes files: every file is refused as a format
// that is not supported, and nothing is ever open.
class NoFormatEngine final : public FileEngine {
public:
    int16_t Open(const std::string&, int16_t, int16_t access) override {
        return access == 1 || access == 2 ? int16_t(FORMATNOTSUPPORT) : int16_t(0);
    }
    int16_t Create(const std::string&, int16_t) override { return FORMATNOTSUPPORT; }
    int32_t Read(uint8_t**, int32_t, bool) override { return 0; }
    int32_t ReadRequestSize(int32_t bytes, bool) override { return bytes; }
    int32_t Write(const uint8_t*, int32_t) override { return FORMATNOTSUPPORT; }
    int16_t Seek(int32_t, int16_t) override { return FORMATNOTSUPPORT; }
    void SetArrayFormat(const mmsystem::WaveFormatEx& format) override { arrayFormat_ = format; }
    void FinishOgg(const uint8_t*, int32_t) override {}
    int16_t Close() override { return 0; }
    mmsystem::WaveFormatEx ArrayFormat() const override { return arrayFormat_; }
    uint32_t ArrayTotal() const override { return 0; }
    uint32_t ArrayPosition() const override { return 0; }

private:
    mmsystem::WaveFormatEx arrayFormat_;
};

}  // namespace

std::unique_ptr<FileEngine> MakeFileEngine() { return std::make_unique<NoFormatEngine>(); }

}  // namespace HlvAUDIOFILE2Lib
