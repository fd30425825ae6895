// Opens arbitrary bytes through the component under every extension it knows, then reads,
// seeks and reads again, with array formats chosen by the input's last bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audiofile/CAudioFile2.h"
#include "platform/component/model/Text.h"

using namespace HlvAUDIOFILE2Lib;

namespace {

// Stores each input as a file in a temporary folder and has one long-lived component object open
// it by path. The last two bytes choose the extension, open mode, array format and block size, yet
// stay part of the file's content. After a successful open the calls run in a fixed order: format,
// length and description, reads, seeks, close. The file is removed at the end of that run.
constexpr const char* kExtensions[] = {
    ".wav", ".bwf",   ".mp3", ".mp2",  ".mp1", ".mpeg", ".mpg", ".vox", ".pcm", ".raw",
    ".dat", ".gsm",   ".adpcm", ".g726", ".ogg", ".g721", ".g723", ".avi", ".mpc", ".mp+",
    ".wma", ".g7231", ".aif", ".aiff", ".aifc", ".l",    ".m",    ".r",   ".au",  ".snd"};
constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        char pattern[] = "/tmp/audiofile2-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    // One object for every input, as a caller reuses it file after file.
    static com::ComPtr<CAudioFile2> file = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    const uint8_t a = size > 0 ? data[size - 1] : 0;
    const uint8_t b = size > 1 ? data[size - 2] : 0;
    // Byte 31 gives 31 % 30 = 1, so .bwf. Reordering the list changes the extension a saved input
    // is opened under.
    const std::string path = folder + "/input" + kExtensions[a % kExtensionCount];
    {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) return 0;
        const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
        std::fclose(out);
        if (!written) return 0;
    }
    if (file->OpenFile(com::FromUtf8(path), DEFAULT, (b & 1) != 0 ? READWRITE : READ) ==
        com::S_OK) {
        static const int32_t rates[] = {8000, 11025, 22050, 44100, 48000};
        // With b = 39, bits 0 and 1 ask for READWRITE and an array format; 39 >> 2 = 9 and 9 % 5 =
        // 4 pick 48000 Hz, and bit 5 makes it stereo.
        if ((b & 2) != 0) file->SetFormatArray(rates[(b >> 2) % 5], 1 + ((b >> 5) & 1));
        int32_t frames = 0;
        file->nSamples(&frames);
        std::u16string text;
        file->FormatString(&text);
        const int32_t block = 1 + int32_t(a) * 37;
        // The cap bounds the time one input can take.
        for (int reads = 0; reads < 256; ++reads) {
            SafeArray out;
            if (file->ReadFile(block, &out) != com::S_OK || out.values.empty()) break;
        }
        int32_t at = 0;
        for (int32_t origin = 0; origin < 3; ++origin) {
            file->SeekFile(frames / (origin + 2), origin, &at);
            SafeArray out;
            file->ReadFile(block, &out);
        }
        file->CloseFile();
    }
    std::remove(path.c_str());
    return 0;
}
