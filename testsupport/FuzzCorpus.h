#pragma once
// A fuzz target's seed corpus run through its body in the normal tests, so that every build
// checks what the fuzzer checks without a fuzzing compiler. The corpus is the folder
// fuzz/corpus/<target> beside the target's source, found from the tests' ORVANE_TEST_DATA.
#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace FuzzCorpus {

// Runs `body` on every file of the corpus; the number of files run.
template <typename Body>
int Run(const QString& corpusFolder, Body body) {
    int runs = 0;
    const QDir corpus(QDir::cleanPath(corpusFolder));
    for (const QString& name : corpus.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile file(corpus.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        body(reinterpret_cast<const uint8_t*>(bytes.constData()),
             static_cast<size_t>(bytes.size()));
        ++runs;
    }
    return runs;
}

}  // namespace FuzzCorpus
