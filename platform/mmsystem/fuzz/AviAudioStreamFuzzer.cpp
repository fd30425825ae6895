// Opens arbitrary bytes as an AVI file and reads its sound track through, by sample and by
// chunk, so that every size in the file is taken from outside.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/mmsystem/AviAudioStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/avi-fuzz-" + std::to_string(::getpid()) + ".avi";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    mmsystem::AviAudioStream stream;
    if (stream.Open(path)) {
        std::vector<uint8_t> buffer(4096);
        int64_t bytes = 0;
        int64_t samples = 0;
        for (int64_t start = 0; start < stream.SampleCount() && start < 100000; start += samples) {
            if (!stream.Read(start, 512, buffer.data(), int64_t(buffer.size()), bytes, samples) ||
                samples == 0)
                break;
        }
        stream.Read(stream.SampleCount(), 1, buffer.data(), int64_t(buffer.size()), bytes, samples);
    }
    return 0;
}
