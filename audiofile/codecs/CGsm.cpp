#include "audiofile/codecs/CGsm.h"

#include <gsm.h>

#include <cstring>

#include "audiofile/codecs/CodecCommon.h"

namespace {

gsm_state* CreateWav49Coder() {
    gsm_state* coder = gsm_create();
    if (coder != nullptr) {
        int on = 1;
        gsm_option(coder, GSM_OPT_WAV49, &on);
    }
    return coder;
}

// In the WAV49 packing the even frame takes the block's first 33 bytes when decoding, while
// the encoder writes it as 32 bytes and lets the odd frame complete the shared byte.
constexpr int kEvenFrameDecodeBytes = 33;
constexpr int kEvenFrameEncodeBytes = 32;

}  // namespace

CGsm::CGsm() : coder_(CreateWav49Coder()) {}

CGsm::~CGsm() {
    if (coder_ != nullptr) gsm_destroy(coder_);
}

void CGsm::Reset() {
    if (coder_ != nullptr) gsm_destroy(coder_);
    coder_ = CreateWav49Coder();
}

int CGsm::Decode(const uint8_t* src, int16_t* dst, int n, int& produced) {
    produced = 0;
    if (coder_ == nullptr) return kCodecError;
    if (n <= 0) return 0;
    const int blocks = n / kBlockBytes;
    gsm_byte block[kBlockBytes];
    for (int i = 0; i < blocks; ++i) {
        std::memcpy(block, src + i * kBlockBytes, kBlockBytes);
        gsm_signal* out = dst + i * kBlockSamples;
        if (gsm_decode(coder_, block, out) < 0 ||
            gsm_decode(coder_, block + kEvenFrameDecodeBytes, out + kFrameSamples) < 0) {
            return kCodecError;
        }
    }
    produced = blocks * kBlockSamples * 2;
    return blocks * kBlockBytes;
}

int CGsm::Encode(const int16_t* src, uint8_t* dst, int m, int& produced) {
    produced = 0;
    if (coder_ == nullptr) return kCodecError;
    if (m <= 0) return 0;
    const int blocks = (m / 2) / kBlockSamples;
    gsm_signal frame[kFrameSamples];
    for (int i = 0; i < blocks; ++i) {
        // libgsm takes its input as writable; the caller's samples stay untouched.
        uint8_t* block = dst + i * kBlockBytes;
        std::memcpy(frame, src + i * kBlockSamples, sizeof frame);
        gsm_encode(coder_, frame, block);
        std::memcpy(frame, src + i * kBlockSamples + kFrameSamples, sizeof frame);
        gsm_encode(coder_, frame, block + kEvenFrameEncodeBytes);
    }
    produced = blocks * kBlockBytes;
    return blocks * kBlockSamples * 2;
}
