// MPEG audio Layer II files, written only (a Layer II file is read as MPEG audio): its codec
// makes the frames at the settings' rate, mode and bit rate.
#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileKindIO.h"
#include "audiofile/FormatTexts.h"

namespace HlvAUDIOFILE2Lib {

namespace {

class FileKindMp2 final : public FileKindIO {
public:
    using FileKindIO::FileKindIO;

    int16_t Create(const std::string& path) override {
        if (!e.MakeCodec(FileKind::Mp2, false)) return FORMATNOTSUPPORT;
        if (!e.file.Open(path, mmsystem::RiffFile::Access::Create)) return FILEACCESS;
        return 0;
    }
    std::optional<int16_t> Seek(int32_t, int16_t) override { return FORMATNOTSUPPORT; }
    std::optional<std::string> Describe() const override {
        static const char* const kModes[] = {"Stereo", "Mono", "Stereo", "Joint Stereo",
                                             "Dual Stereo"};
        const EngineSettings& s = e.settings;
        const int code = s.mp2Mode >= 1 && s.mp2Mode <= 4 ? s.mp2Mode : 0;
        return "MPEG2 " + RateText(s.mp2Rate) + " kHz; " + kModes[code] + "; " +
               std::to_string(s.mp2Bitrate) + " Kbps; ";
    }
    bool Finishes() const override { return true; }
};

[[maybe_unused]] const bool kInstalled =
    InstallKind({.kind = FileKind::Mp2, .createType = MP2, .make = NewKind<FileKindMp2>});

}  // namespace

}  // namespace HlvAUDIOFILE2Lib
