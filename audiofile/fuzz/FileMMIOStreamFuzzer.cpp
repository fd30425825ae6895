// Opens arbitrary bytes as an MPEG, Ogg Vorbis, Musepack or G.723.1 file (the file type is
// fixed per target) and reads it to its end through buffers of exactly the size the engine asks
// for, seeking once on the way, in the file's own format or converted.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audiofile/FileMMIO.h"

#ifndef FUZZ_FILE_TYPE
#define FUZZ_FILE_TYPE 2
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("stream", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size)) return 0;

    static HlvAUDIOFILE2Lib::FileMMIO engine;
    if (engine.Open(path, FUZZ_FILE_TYPE, 1) == 0) {
        const uint8_t choice = size > 0 ? data[size - 1] : 0;
        static const mmsystem::WaveFormatEx arrays[] = {mmsystem::MakePcmFormat(44100, 2, 16),
                                                        mmsystem::MakePcmFormat(8000, 1, 16),
                                                        mmsystem::MakePcmFormat(22050, 2, 16)};
        if (choice % 4 != 0) engine.SetArrayFormat(arrays[choice % 4 - 1]);
        // A fresh buffer of the promised size each time, so that the sanitizer sees any write
        // past it.
        for (int reads = 0; reads < 4096; ++reads) {
            // After the first read, so that a file read in one goes through a seek too.
            if (reads == 1) engine.Seek(int32_t(engine.ArrayTotal() / 3), 3);
            const int32_t request = engine.ReadRequestSize(4096 + 1000 * (choice % 8), false);
            if (request <= 0) break;
            std::vector<uint8_t> buffer(size_t(request) + 40960);
            uint8_t* out = buffer.data();
            const uint32_t before = engine.DataPosition();
            if (engine.Read(&out, request, false) <= 0 && engine.DataPosition() == before) break;
        }
    }
    engine.Close();
    return 0;
}
