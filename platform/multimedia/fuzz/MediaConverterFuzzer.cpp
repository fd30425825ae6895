// Hands arbitrary bytes to the converter of files the audio file library cannot read, as a
// file of unknown kind from outside, and resamples what decodes to a fixed target.

#include <cstddef>
#include <cstdint>

#include "platform/multimedia/MediaConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t total = 0;
    MediaConverter::DecodeMemory(data, size, 22050, 1, [&](const int16_t*, size_t count) {
        total += count;
        return total < 4 * 1024 * 1024;  // enough to reach every part of a small input
    });
    return 0;
}
