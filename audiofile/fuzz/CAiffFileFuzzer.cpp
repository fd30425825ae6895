// Opens arbitrary bytes as an AIFF, AIFF-C or AU file and reads its sound data, seeking once.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audiofile/CAiffFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("aiff", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size)) return 0;

    static HlvAUDIOFILE2Lib::CAiffFile file;
    if (file.Open(path, 1)) {
        // What the engine divides by and sizes buffers from.
        const auto& f = file.format.format;
        if (f.channels == 0 || f.samplesPerSec == 0 || f.blockAlign == 0 ||
            file.dataBytes < 0 || int64_t{file.dataStart} + file.dataBytes > int64_t(size)) {
            abort();
        }
        static uint8_t buffer[4096];
        while (file.Read(buffer, sizeof buffer) > 0) {
        }
        if (file.Seek(file.dataBytes / 2) == file.dataBytes / 2) file.Read(buffer, 64);
    }
    file.Close();
    return 0;
}
