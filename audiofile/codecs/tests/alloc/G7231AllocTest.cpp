// Its own executable: it replaces the global allocation functions to count every allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "audiofile/codecs/CG723_1.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(CG723_1Allocation, DecodingFramesAllocatesNothing) {
    // Frames of both rates, silence descriptors and damaged ones, from a fixed seed.
    std::vector<uint8_t> stream(24 * 2000);
    uint32_t state = 11;
    for (uint8_t& b : stream) {
        state = state * 1664525u + 1013904223u;
        b = uint8_t(state >> 24);
    }
    std::vector<int16_t> out(CG723_1::kFrameSamples * 2000);
    CG723_1 decoder;
    const long before = allocations.load();
    int produced = 0;
    const int taken = decoder.Decode(stream.data(), int(stream.size()), out.data(),
                                     int(out.size() * 2), produced);
    for (int i = 0; i < 100; ++i) decoder.DecodeFrame(out.data(), &stream[size_t(i) * 24], int16_t(i % 2));
    decoder.Reset();
    const long after = allocations.load();
    EXPECT_GT(taken, 0);
    EXPECT_GT(produced, 1000 * CG723_1::kFrameBytes);
    EXPECT_EQ(after - before, 0);
    // The counter does count: a vector allocates.
    std::vector<int> probe(10);
    EXPECT_GT(allocations.load(), after);
}

}  // namespace
