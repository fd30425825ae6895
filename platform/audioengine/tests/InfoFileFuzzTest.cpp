/*
 * Replays the seed corpus through the fuzz entry point, whose source it includes, and expects a
 * count of at least six.
 */
#include <gtest/gtest.h>

#include "../fuzz/InfoFileFuzz.cpp"
#include "FuzzCorpus.h"
#include "TempRoot.h"

namespace {

TEST(InfoFileFuzz, TheSeedCorpusRunsThroughTheTarget) {
    TempRoot root;
    const QString corpus = QStringLiteral(ORVANE_TEST_DATA "/../../fuzz/corpus/InfoFileFuzz");
    EXPECT_GE(FuzzCorpus::Run(corpus, LLVMFuzzerTestOneInput), 6);
}

}  // namespace
