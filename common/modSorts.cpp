/*
 * Sorts fixed-size records in place and supplies comparison functions for integers and real
 * numbers. ShellSortMemory insertion-sorts the records lying one gap apart, with shrinking gaps;
 * the last pass, at gap 1, leaves the block in order. Only the comparison function knows what the
 * bytes mean.
 */
#include "common/modSorts.h"

#include <cstring>

namespace modSorts {

void ShellSortMemory(void* records, int32_t count, int16_t recordSize, CompareFunction compare) {
    // With no records the gap would fall to 0 and the passes would never reach gap 1.
    if (records == nullptr || compare == nullptr || count < 1 || recordSize < 1) return;
    // One record at most 32,767 bytes: the scratch record fits on the stack.
    unsigned char scratch[INT16_MAX];
    auto* base = static_cast<unsigned char*>(records);
    const size_t size = static_cast<size_t>(recordSize);
    auto at = [&](int64_t index) { return base + index * static_cast<int64_t>(size); };

    // The climb ends one step beyond the last useful gap and the first division undoes that: 5
    // records climb 1, 4, 13, then sort at 13 / 3 = 4 and 4 / 3 = 1.
    int64_t gap = 1;
    while (gap <= count) gap = 3 * gap + 1;
    do {
        gap /= 3;
        for (int64_t i = gap; i < count; ++i) {
            if (compare(at(i - gap), at(i), 0, 0) <= 0) continue;
            std::memcpy(scratch, at(i), size);
            int64_t hole = i;
            // The first move overwrites the lifted record's slot, so later comparisons use the
            // scratch copy.
            do {
                std::memcpy(at(hole), at(hole - gap), size);
                hole -= gap;
            } while (hole - gap >= 0 && compare(at(hole - gap), scratch, 0, 0) > 0);
            std::memcpy(at(hole), scratch, size);
        }
    } while (gap > 1);
}

int16_t CompareLongs(const void* first, const void* second, int32_t, int32_t) {
    int32_t a = 0;
    int32_t b = 0;
    std::memcpy(&a, first, sizeof a);
    std::memcpy(&b, second, sizeof b);
    // A subtraction could overflow and would be cut to 16 bits.
    return a == b ? 0 : (a < b ? -1 : 1);
}

int16_t CompareLongsCallback(const void* first, const void* second, int32_t reserved1,
                             int32_t reserved2) {
    return CompareLongs(first, second, reserved1, reserved2);
}

int16_t CompareDoubles(const void* first, const void* second, int32_t, int32_t) {
    double a = 0, b = 0;
    std::memcpy(&a, first, sizeof a);
    std::memcpy(&b, second, sizeof b);
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;
}

}  // namespace modSorts
