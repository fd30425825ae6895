#pragma once
#include <cstdint>
#include <vector>

#include "IAudioFile2.h"

// Every sample left in an open file, read through the component in blocks of `block`.
inline std::vector<int16_t> ReadAllThrough(HlvAUDIOFILE2Lib::IAudioFile2& file, int32_t block) {
    std::vector<int16_t> all;
    for (;;) {
        HlvAUDIOFILE2Lib::SafeArray out;
        if (file.ReadFile(block, &out) != com::S_OK || out.values.empty()) break;
        all.insert(all.end(), out.values.begin(), out.values.end());
    }
    return all;
}
