/*
 * Decodes the whole input from the reset state, four output bytes per byte.
 */
#include "audiofile/codecs/CVox.h"
#include "audiofile/codecs/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    CVox vox;
    DecodeRest(vox, in, 1, 4);
    return 0;
}
