#include <vector>

#include "audiofile/codecs/CG723_1.h"
#include "audiofile/codecs/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // A room of any size, often not a whole number of frames: nothing may be written past it.
    const int room = in.Take16() * 4 + in.Take8();
    const bool erasing = in.Take8() & 1;
    const int n = in.restSize();
    std::vector<int16_t> out(static_cast<size_t>(room / 2));
    CG723_1 decoder;
    int produced = 0;
    const int taken = decoder.Decode(in.rest(), n, out.data(), room, produced);
    if (taken > n || produced > room || produced % CG723_1::kFrameBytes != 0) abort();
    // Any bytes as lost frames too.
    if (erasing && n >= CG723_1::kFrameBufferBytes) {
        int16_t frame[CG723_1::kFrameSamples];
        decoder.DecodeFrame(frame, in.rest(), 1);
    }
    return 0;
}
