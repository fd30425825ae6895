#include "audiofile/codecs/CMsAdpcm.h"
#include "audiofile/codecs/fuzz/FuzzInput.h"

// The front of the input is the format a file header would give, the rest its data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int channels = in.Take8() & 3;
    const uint32_t rate = static_cast<uint32_t>(in.Take16()) * 2;
    const int blockBytes = in.Take16();
    CMsAdpcm ms;
    if (ms.SetFormat(rate, channels, blockBytes)) {
        DecodeRest(ms, in, ms.blockBytes(), ms.pcmBytesPerBlock());
    }
    return 0;
}
