// The split remote-control fuzz target's body run over its committed seed corpus.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

// The entry points are renamed while the fuzzer source is included, so this test can call them as
// ordinary functions and the program does not define the names a fuzzing runtime looks for.
#define LLVMFuzzerInitialize SplitRemoteFuzzInitialize
#define LLVMFuzzerTestOneInput SplitRemoteFuzzOne
#include "../fuzz/splitremote_fuzzer.cpp"
#undef LLVMFuzzerInitialize
#undef LLVMFuzzerTestOneInput

namespace {

TEST(SplitRemoteFuzzCorpusTest, TheSeedsRunClean) {
    static int argc = 1;
    static char name[] = "network_tests";
    static char* args[] = {name, nullptr};
    char** argv = args;
    SplitRemoteFuzzInitialize(&argc, &argv);
    const QDir corpus(
        QDir::cleanPath(QStringLiteral(ORVANE_TEST_DATA "/../../fuzz/corpus/splitremote_fuzzer")));
    int runs = 0;
    for (const QString& file : corpus.entryList(QDir::Files)) {
        QFile seed(corpus.filePath(file));
        ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
        const QByteArray bytes = seed.readAll();
        SplitRemoteFuzzOne(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        ++runs;
    }
    // A missing or empty corpus folder gives an empty list, and the loop would then pass without
    // running anything; the count turns that into a failure.
    EXPECT_GE(runs, 3);
}

}  // namespace
