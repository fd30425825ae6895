// The comm fuzz targets' bodies run over their committed seed corpus, so that every build checks
// what the fuzzers check without a fuzzing compiler.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#define LLVMFuzzerTestOneInput LineFramerFuzzOne
#include "../fuzz/lineframer_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput ControlServerFuzzOne
#include "../fuzz/controlserver_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

int RunCorpus(const QString& target, int (*run)(const uint8_t*, size_t)) {
    const QDir corpus(QDir::cleanPath(QStringLiteral(ORVANE_TEST_DATA "/../../fuzz/corpus/") + target));
    int runs = 0;
    for (const QString& name : corpus.entryList(QDir::Files)) {
        QFile file(corpus.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        run(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        ++runs;
    }
    return runs;
}

TEST(CommFuzzCorpusTest, TheSeedsOfEachTargetRunClean) {
    EXPECT_GE(RunCorpus(QStringLiteral("lineframer_fuzzer"), LineFramerFuzzOne), 3);
    EXPECT_GE(RunCorpus(QStringLiteral("controlserver_fuzzer"), ControlServerFuzzOne), 3);
}

}  // namespace
