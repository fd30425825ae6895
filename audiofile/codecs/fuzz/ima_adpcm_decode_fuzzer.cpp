#include "audiofile/codecs/CImaAdpcm.h"
#include "audiofile/codecs/fuzz/FuzzInput.h"

// The front of the input is the format a file header would give, the rest its data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int framing = in.Take8() & 3;
    const int channels = in.Take8() & 3;
    const int bits = in.Take8() & 7;
    const int rate = in.Take16() * 2;
    const int blockAlign = in.Take16();
    const int samplesPerBlock = in.Take16() << (in.Take8() & 3);
    CImaAdpcm ima;
    if (ima.Configure(framing, rate, channels, bits, blockAlign, samplesPerBlock)) {
        DecodeRest(ima, in, ima.inBytesPerUnit(), ima.outBytesPerUnit());
    }
    return 0;
}
