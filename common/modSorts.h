#pragma once
#include <cstdint>

// Sorting of a block of fixed-size records in place, whatever their layout, through a
// comparison function: Shell sort with the gaps 1, 4, 13, 40, ... Equal records may change
// their order. Nothing is allocated.
namespace modSorts {

// Above 0 when the first record belongs after the second, 0 or below otherwise. The two
// further arguments are always 0.
using CompareFunction = int16_t (*)(const void* first, const void* second, int32_t reserved1,
                                    int32_t reserved2);

// Sorts `count` records of `recordSize` bytes from `records` in ascending order, moving them
// as raw bytes. Nothing happens for a count or size below 1 or a missing block or function.
void ShellSortMemory(void* records, int32_t count, int16_t recordSize, CompareFunction compare);

// The signed 32-bit values at the start of the two records: -1, 0 or 1.
int16_t CompareLongs(const void* first, const void* second, int32_t reserved1, int32_t reserved2);
// CompareLongs, under the name the callers pass.
int16_t CompareLongsCallback(const void* first, const void* second, int32_t reserved1,
                             int32_t reserved2);

// The 8-byte real numbers at the start of the two records: -1, 0 or 1; 0 also when either is
// not a number.
int16_t CompareDoubles(const void* first, const void* second, int32_t reserved1, int32_t reserved2);

}  // namespace modSorts
