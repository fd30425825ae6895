#pragma once
#include <cstdint>
#include <string>

namespace HlvAUDIOFILE2Lib {

// The rate's digits with a comma before the last three ("44,100").
inline std::string RateText(int32_t rate) {
    std::string digits = std::to_string(int64_t(rate) < 0 ? -int64_t(rate) : int64_t(rate));
    if (digits.size() > 3) digits.insert(digits.size() - 3, ",");
    return rate < 0 ? "-" + digits : digits;
}

// "CCITT G.726 ADPCM 8000 kHz; Mono; 4 Bit; 32 Kbps": the rate in Hz before "kHz", as the
// format has always stood.
inline std::string TelephonyText(const char* name, int32_t rate, int32_t bits) {
    return std::string("CCITT ") + name + " ADPCM " + std::to_string(rate) + " kHz; Mono; " +
           std::to_string(bits) + " Bit; " + std::to_string(int64_t(rate) * bits / 1000) +
           " Kbps";
}

// A Dialogic VOX file as it is read.
inline std::string VoxText(int32_t rate) { return "Dialogic ADPCM: " + RateText(rate) + " kHz; 4 Bit"; }

}  // namespace HlvAUDIOFILE2Lib
