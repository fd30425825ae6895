/*
 * Replays the stored seed inputs through the included fuzz target and expects the run to return at
 * least 5.
 */
#include <gtest/gtest.h>

#include "../fuzz/ArchiveNamesFuzz.cpp"
#include "FuzzCorpus.h"

namespace {

TEST(ArchiveNamesFuzz, TheSeedCorpusRunsThroughTheTarget) {
    const QString corpus = QStringLiteral(ORVANE_TEST_DATA "/../../fuzz/corpus/ArchiveNamesFuzz");
    EXPECT_GE(FuzzCorpus::Run(corpus, LLVMFuzzerTestOneInput), 5);
}

}  // namespace
