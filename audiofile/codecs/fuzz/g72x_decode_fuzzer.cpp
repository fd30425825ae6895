#include "audiofile/codecs/CG72x.h"
#include "audiofile/codecs/fuzz/FuzzInput.h"

namespace {

struct Width {
    int bits;
    CG72x coder;
    int Decode(const uint8_t* s, int16_t* d, int n, int& p) {
        return coder.Decode(bits, s, d, n, p);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // Widths 2 to 5 and some that must be refused; 8 codes per group of `bits` bytes.
    Width width{in.Take8() & 7, {}};
    DecodeRest(width, in, width.bits > 0 ? width.bits : 1, 16);
    return 0;
}
