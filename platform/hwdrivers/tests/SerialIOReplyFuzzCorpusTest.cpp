// The seed corpus of the serial I/O card's reply fuzz target, and random mutations of it, run
// through the target's body, so that every build checks what the fuzzer checks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <random>

#include "../fuzz/serialioreply_fuzzer.cpp"

namespace {

TEST(SerialIOReplyFuzzCorpusTest, TheSeedsAndTheirMutationsGoThroughTheTarget) {
    const QDir folder(QDir::cleanPath(
        QStringLiteral(ORVANE_TEST_DATA "/../../fuzz/corpus/serialioreply_fuzzer")));
    QList<QByteArray> seeds;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) seeds << file.readAll();
    }
    ASSERT_GE(seeds.size(), 3);
    std::mt19937 random(20261217);
    auto byte = [&] { return static_cast<char>(random() & 0xff); };
    for (int round = 0; round < 500; ++round) {
        for (QByteArray input : seeds) {
            if (round > 0) {
                switch (random() % 3) {
                case 0: input[random() % input.size()] = byte(); break;
                case 1: input.insert(random() % input.size(), QByteArray(random() % 64, byte())); break;
                default: input.append(input.mid(random() % input.size()).repeated(random() % 200)); break;
                }
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                                   static_cast<size_t>(input.size()));
        }
    }
}

}  // namespace
