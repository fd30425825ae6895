/*
 * Checks a Shell sort that works in place on raw memory, given a count, a record size and a
 * comparison function. The tests look at the order, at whole records moving together, at the
 * number of comparisons and at record sizes other than a word. CountingCompare wraps the library's
 * own comparison and counts into a global, which each case has to reset before it sorts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/modSorts.h"

using namespace modSorts;

namespace {

// The key has to stay the first member, since the comparison reads the leading 32 bits of a
// record.
struct Record {
    int32_t key;
    int32_t position;
};

// A plain function pointer carries no state, so the count has to live outside the function.
int g_comparisons = 0;

// Also checks that the sort passes 0 for the last two arguments on each call.
int16_t CountingCompare(const void* first, const void* second, int32_t a, int32_t b) {
    ++g_comparisons;
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    return CompareLongsCallback(first, second, a, b);
}

}  // namespace

TEST(ShellSortMemory, SortsTheLabelRecordsByTheirKey) {
    std::vector<Record> records;
    const int32_t keys[] = {50, 10, 40, 10, 30, 20, 0, -5, 60, 10};
    // Positions run from 100 to 109, so each record can be traced: key 50 has 100 and the last key
    // 10 has 109.
    for (int32_t i = 0; i < 10; ++i) records.push_back({keys[i], 100 + i});

    ShellSortMemory(records.data(), 10, sizeof(Record), CompareLongsCallback);

    // A key's second word travels with it; the three records keyed 10 come in some order.
    const std::vector<Record> expected = {{-5, 107}, {0, 106},  {10, -1},  {10, -1},  {10, -1},
                                          {20, 105}, {30, 104}, {40, 102}, {50, 100}, {60, 108}};
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].key, expected[i].key) << i;
        // A position of -1 marks a record whose place among equal keys isn't fixed, so only its
        // key is compared.
        if (expected[i].position >= 0) {
            EXPECT_EQ(records[i].position, expected[i].position) << i;
        }
    }
    std::vector<int32_t> tens;
    for (const Record& record : records)
        if (record.key == 10) tens.push_back(record.position);
    // Shell sort isn't stable. Sorting the positions first checks that the three records with key
    // 10 are all still there, in whatever order they came.
    std::sort(tens.begin(), tens.end());
    EXPECT_EQ(tens, (std::vector<int32_t>{101, 103, 109}));
}

// A count of 1, 0 or less must return without a comparison and leave the data alone, even when the
// keys are out of order.
TEST(ShellSortMemory, ComparesOnlyWhatItMustAndMovesNothingInOrder) {
    struct Case {
        const char* name;
        std::vector<int32_t> keys;
        int32_t count;
        int comparisons;
    };
    const Case cases[] = {
        {"one record", {7}, 1, 0},
        {"no records", {3, 1}, 0, 0},
        {"a negative count", {3, 1}, -4, 0},
        // Gaps 4 and 1: six positions with gap 4, nine with gap 1.
        {"ten records in order", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, 15},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> keys = c.keys;
        g_comparisons = 0;
        ShellSortMemory(keys.data(), c.count, sizeof(int32_t), CountingCompare);
        EXPECT_EQ(g_comparisons, c.comparisons) << c.name;
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

TEST(ShellSortMemory, SortsRecordsOfAnySize) {
    // 3-byte records keyed by their first byte, through a comparison of the caller's own.
    std::array<unsigned char, 15> bytes = {9,   'a', 'b', 3,   'c', 'd', 7,  'e',
                                           'f', 1,   'g', 'h', 5,   'i', 'j'};
    // A lambda without captures converts to the function pointer. The difference of two bytes lies
    // between -255 and 255, so it fits the 16-bit result.
    ShellSortMemory(bytes.data(), 5, 3, [](const void* a, const void* b, int32_t, int32_t) {
        return int16_t(*static_cast<const unsigned char*>(a) -
                       *static_cast<const unsigned char*>(b));
    });
    const std::array<unsigned char, 15> expected = {1,   'g', 'h', 3,   'c', 'd', 5,  'i',
                                                    'j', 7,   'e', 'f', 9,   'a', 'b'};
    EXPECT_EQ(bytes, expected);
}

// Only the first word counts, so {1, 9} equals {1, 0}. The last pair would overflow if the keys
// were subtracted in 32 bits; a true comparison gives -1.
TEST(CompareLongs, ComparesTheLeadingSignedValues) {
    const std::pair<Record, Record> cases[] = {
        {{1, 9}, {1, 0}}, {{-5, 0}, {3, 0}}, {{3, 0}, {-5, 0}}, {{INT32_MIN, 0}, {INT32_MAX, 0}}};
    const int16_t results[] = {0, -1, 1, -1};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CompareLongs(&cases[i].first, &cases[i].second, 0, 0), results[i]) << i;
}
