#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audiofile/IAudioFile2.h"
#include "platform/component/model/Text.h"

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

// A tool's command line with "IN" and "OUT" replaced by the paths.
inline std::vector<std::string> Filled(std::vector<std::string> argv, const std::string& in,
                                       const std::string& out) {
    for (std::string& a : argv) {
        if (a == "IN") a = in;
        if (a == "OUT") a = out;
    }
    return argv;
}

// What a file object reports of its format.
struct Opened {
    int32_t tag = 0, bitrate = 0, duration = 0, frames = 0, rate = 0, channels = 0;
    std::string text;
};

inline Opened Properties(HlvAUDIOFILE2Lib::IAudioFile2& file) {
    Opened o;
    std::u16string text;
    file.FormatString(&text);
    o.text = com::ToUtf8(text);
    file.FormatTag(&o.tag);
    file.Bitrate(&o.bitrate);
    file.Duration(&o.duration);
    file.nSamples(&o.frames);
    file.Frequency(&o.rate);
    file.nChannels(&o.channels);
    return o;
}
