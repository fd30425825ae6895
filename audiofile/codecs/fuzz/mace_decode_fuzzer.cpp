#include "audiofile/codecs/CMace.h"
#include "audiofile/codecs/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // Variants and channel counts beyond the valid ones must be refused.
    const int variant = in.Take8() & 3;
    const int channels = in.Take8() & 3;
    CMace mace;
    mace.Configure(variant, channels);
    DecodeRest(mace, in, 1, variant == CMace::Mace6 ? 12 : 6);
    return 0;
}
