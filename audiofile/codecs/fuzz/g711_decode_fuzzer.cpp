/*
 * Lets the low bit of the first input byte choose A-law or u-law, then decodes the rest into a
 * buffer of one sample per byte.
 */
#include <vector>

#include "audiofile/codecs/CAlaw.h"
#include "audiofile/codecs/CUlaw.h"
#include "audiofile/codecs/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool alaw = in.Take8() & 1;
    std::vector<int16_t> out(static_cast<size_t>(in.restSize()));
    int produced;
    if (alaw) {
        CAlaw().Decode(in.rest(), out.data(), in.restSize(), produced);
    } else {
        CUlaw().Decode(in.rest(), out.data(), in.restSize(), produced);
    }
    return 0;
}
