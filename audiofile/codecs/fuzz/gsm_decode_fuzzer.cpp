/*
 * Passes the whole input to a fresh GSM decoder, taking no configuration bytes first.
 */
#include "audiofile/codecs/CGsm.h"
#include "audiofile/codecs/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    CGsm gsm;
    DecodeRest(gsm, in, CGsm::kBlockBytes, 2 * CGsm::kBlockSamples);
    return 0;
}
