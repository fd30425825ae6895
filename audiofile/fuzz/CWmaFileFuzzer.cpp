// Opens arbitrary bytes as a WMA file through the library's WMA component, reads it to its end,
// seeks into it and reads on.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audiofile/CWmaFile.h"
#include "platform/component/model/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("wma", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size)) return 0;

    auto file = com::ComPtr<HlvAUDIOFILE2Lib::CWmaFile>::Adopt(new HlvAUDIOFILE2Lib::CWmaFile());
    file->OpenFile(com::FromUtf8(path));
    int32_t error = 0, total = 0, channels = 0;
    file->ErrorCode(&error);
    if (error == 0) {
        file->SampleCount(&total);
        file->Channels(&channels);
        if (channels < 1 || channels > 2) abort();
        int64_t delivered = 0;
        for (;;) {
            com::SafeArray out;
            if (file->ReadSamples(4096, &out) < 0 || out.values.empty()) break;
            if (out.values.size() % size_t(channels) != 0) abort();
            delivered += int64_t(out.values.size()) / channels;
        }
        // Never more than the length told.
        if (delivered > total) abort();
        int32_t at = 0;
        file->Seek(total / 2, 0, &at);
        com::SafeArray out;
        file->ReadSamples(1000, &out);
    }
    file->CloseFile();
    return 0;
}
