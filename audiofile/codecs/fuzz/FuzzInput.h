// Reads configuration values off the front of a fuzzer's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    int Take16() {
        const int low = Take8();
        return low | (Take8() << 8);
    }
    int Take8() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }
    const uint8_t* rest() const { return data_; }
    int restSize() const { return static_cast<int>(size_ > (1u << 24) ? (1u << 24) : size_); }

private:
    const uint8_t* data_;
    size_t size_;
};

// Decodes the rest of the input into a buffer of exactly the size the coder's units promise,
// so that any write beyond it is caught; a report beyond it is a fault too.
template <typename Codec>
void DecodeRest(Codec& codec, FuzzInput& in, int inUnitBytes, int outUnitBytes) {
    const int n = in.restSize();
    const size_t units = static_cast<size_t>(n / inUnitBytes);
    std::vector<int16_t> out(units * static_cast<size_t>(outUnitBytes) / 2);
    int produced;
    const int consumed = codec.Decode(in.rest(), out.data(), n, produced);
    if (produced > static_cast<int>(out.size() * 2) || consumed > n) abort();
}
