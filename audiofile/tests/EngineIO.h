// Reading and writing whole files through the format engine, as its callers do.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audiofile/FileMMIO.h"

// Everything the engine reads from a file, 4096 array bytes at a time; empty when it does not
// open.
inline std::vector<int16_t> EngineRead(const std::filesystem::path& file, int16_t type,
                                       HlvAUDIOFILE2Lib::FileMMIO& engine) {
    std::vector<int16_t> all;
    if (engine.Open(file.string(), type, 1) != 0) return all;
    std::vector<uint8_t> buffer(4096 + 40960);
    for (;;) {
        uint8_t* out = buffer.data();
        const int32_t got = engine.Read(&out, 4096, false);
        if (got <= 0) break;
        const size_t at = all.size();
        all.resize(at + size_t(got) / 2);
        std::memcpy(all.data() + at, out, size_t(got) / 2 * 2);
    }
    return all;
}

// Writes through the engine as the component does, the tail handed over before the close; the
// result of the close, or of what failed. `record`: the format of a WAVE file.
inline int16_t EngineWrite(const std::filesystem::path& file, int16_t type,
                           const HlvAUDIOFILE2Lib::EngineSettings& settings,
                           const std::vector<int16_t>& signal,
                           const mmsystem::WaveFormatRecord* record = nullptr) {
    HlvAUDIOFILE2Lib::FileMMIO engine;
    engine.settings = settings;
    if (record != nullptr) engine.SetFileFormat(*record);
    if (const int16_t created = engine.Create(file.string(), type); created < 0) return created;
    const auto bytes = int32_t(signal.size() * 2);
    const auto* in = reinterpret_cast<const uint8_t*>(signal.data());
    const int32_t taken = engine.Write(in, bytes);
    if (taken < 0) return int16_t(taken);
    engine.FinishOgg(in + taken, bytes - taken);
    return engine.Close();
}
