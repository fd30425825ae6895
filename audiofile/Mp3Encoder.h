#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audiofile/CAudioFile2LameEnc.h"

struct lame_global_struct;

namespace HlvAUDIOFILE2Lib {

// The MP3 encoder on libmp3lame: takes the settings block, 16-bit interleaved PCM in chunks,
// and gives the frames to write; at the end, the stream's tag frame for the start of the file.
class CMp3Encoder {
public:
    CMp3Encoder() = default;
    ~CMp3Encoder();
    CMp3Encoder(const CMp3Encoder&) = delete;
    CMp3Encoder& operator=(const CMp3Encoder&) = delete;

    // The encoder is linked in: always there.
    bool Available() const { return true; }
    // Sets up a stream for the settings; false when the encoder refuses them.
    bool Init(const LameParams& params);
    // Encodes `samples` interleaved samples (all channels counted) and appends the frames made.
    // -1 on failure.
    int32_t Encode(const int16_t* samples, uint32_t count, std::vector<uint8_t>& out);
    // Ends the stream and appends its last frames; false on failure.
    bool Flush(std::vector<uint8_t>& out);
    // Rewrites the first frame of the closed file with the stream's tag (frame count, table
    // of contents, delay and padding), when the settings asked for one.
    bool WriteVbrHeader(const std::string& path);

    // Bytes of 16-bit PCM per encoder call (one frame of all channels), and the most bytes one
    // call gives.
    uint32_t ChunkBytes() const { return chunkBytes; }
    uint32_t OutputBytes() const { return outputBytes; }

private:
    void Close();

    lame_global_struct* lame = nullptr;
    int channels = 0;
    bool tagWanted = false;
    uint32_t chunkBytes = 0;
    uint32_t outputBytes = 0;
};

}  // namespace HlvAUDIOFILE2Lib
