// What the engine's stream kinds (MPEG audio, Ogg Vorbis, Musepack) share: they decode by
// themselves, are sized by their bit rate and are positioned at the sample asked for.
#pragma once

#include "audiofile/FileKindIO.h"

namespace HlvAUDIOFILE2Lib {

class FileKindStream : public FileKindIO {
public:
    using FileKindIO::FileKindIO;

    bool DecodesItself() const override { return true; }
    // Sizes reckoned at `bitrate`.
    std::optional<uint32_t> DecodedLength(uint32_t bytes) const override;
    std::optional<uint32_t> ReadBytes(uint32_t pcmBytes) const override;
    std::optional<int32_t> RequestSize(uint32_t bytes, bool toEnd) const override;
    std::optional<int16_t> Seek(int32_t position, int16_t origin) override;

protected:
    // Positions the stream at `arrayTarget` array bytes, which are `pcmTarget` bytes of file
    // PCM, both in whole frames.
    virtual int16_t SeekTo(int64_t arrayTarget, uint64_t pcmTarget) = 0;
    // The converter starts afresh at `pcmAt` bytes of file PCM, the array position with it.
    void Restarted(uint64_t pcmAt);

    uint32_t bitrate = 128000;  // bit/s
};

}  // namespace HlvAUDIOFILE2Lib
