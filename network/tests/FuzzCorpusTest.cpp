// The seed corpora of the serial profile and now-playing fuzz targets, and random mutations of
// them, run through the targets' bodies, so that every build checks what the fuzzers check.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <random>

// Both targets define a function of this name and are included in one translation unit, so each is
// renamed while its source is read.
#define LLVMFuzzerTestOneInput SerialProfileFuzzOne
#include "../fuzz/serialprofile_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput NowPlayingFuzzOne
#include "../fuzz/nowplaying_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

using FuzzOne = int (*)(const uint8_t*, size_t);

// Reads the seeds in name order, which keeps the mutations repeatable. A missing folder gives an
// empty list and an unreadable file is passed over, so the caller must check the count.
QList<QByteArray> Corpus(const QString& target) {
    QList<QByteArray> inputs;
    const QDir folder(QDir::cleanPath(QStringLiteral(ORVANE_TEST_DATA "/../../fuzz/corpus/") + target));
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) inputs << file.readAll();
    }
    return inputs;
}

void RunInput(FuzzOne one, const QByteArray& input) {
    one(reinterpret_cast<const uint8_t*>(input.constData()), static_cast<size_t>(input.size()));
}

TEST(FuzzCorpusTest, TheSeedsAndTheirMutationsGoThroughTheTargets) {
    const std::pair<const char*, FuzzOne> targets[] = {
        {"serialprofile_fuzzer", &SerialProfileFuzzOne},
        {"nowplaying_fuzzer", &NowPlayingFuzzOne},
    };
    // One generator serves both targets, so adding a seed to the first also changes the mutations
    // of the second.
    std::mt19937 random(20261217);
    auto byte = [&] { return static_cast<char>(random() & 0xff); };
    for (const auto& [target, one] : targets) {
        SCOPED_TRACE(target);
        const QList<QByteArray> seeds = Corpus(target);
        // Without this, a wrong path would leave the loops empty and the test would pass having
        // run nothing.
        ASSERT_GE(seeds.size(), 3);
        // The seeds run unchanged first, so a failure there is not blamed on a mutation.
        for (const QByteArray& seed : seeds) RunInput(one, seed);
        for (int round = 0; round < 60; ++round) {
            for (QByteArray input : seeds) {
                // Each choice takes a remainder by the input's size, so a seed file must hold at
                // least one byte.
                switch (random() % 4) {
                case 0: input[random() % input.size()] = byte(); break;
                case 1: input.truncate(random() % input.size()); break;
                case 2: input.insert(random() % input.size(), QByteArray(random() % 8, byte())); break;
                default: input.append(input.mid(random() % input.size())); break;
                }
                RunInput(one, input);
            }
        }
    }
}

}  // namespace
