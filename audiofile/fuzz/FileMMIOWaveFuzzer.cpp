// Opens arbitrary bytes as a WAVE file and reads it to its end, in the file's own format or
// converted to one of a few array formats chosen by the last byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audiofile/FileMMIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("wave", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size)) return 0;

    // One engine for every input, as a component reuses its engine file after file.
    static HlvAUDIOFILE2Lib::FileMMIO engine;
    if (engine.Open(path, 1, 1) == 0) {
        const uint8_t choice = size > 0 ? data[size - 1] : 0;
        static const mmsystem::WaveFormatEx arrays[] = {mmsystem::MakePcmFormat(44100, 2, 16),
                                                        mmsystem::MakePcmFormat(8000, 1, 16),
                                                        mmsystem::MakePcmFormat(22050, 2, 16)};
        if (choice % 4 != 0) engine.SetArrayFormat(arrays[choice % 4 - 1]);
        static std::vector<uint8_t> buffer;
        for (int reads = 0; reads < 4096; ++reads) {
            const int32_t request = engine.ReadRequestSize(4096 + 1000 * (choice % 8), false);
            if (request <= 0) break;
            if (buffer.size() < size_t(request) + 40960) buffer.resize(size_t(request) + 40960);
            uint8_t* out = buffer.data();
            if (engine.Read(&out, request, false) <= 0) break;
        }
    }
    engine.Close();
    return 0;
}
