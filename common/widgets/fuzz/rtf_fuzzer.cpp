// Arbitrary bytes as a rich text file, read into a document as the print preview reads the
// program's update notes, and written back.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>

#include "common/widgets/RichTextFile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance()) new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QTextDocument document;
    if (!RichTextFile::Read(bytes, document)) return 0;
    // What was read writes out as a file that reads again.
    QTextDocument again;
    if (!RichTextFile::Read(RichTextFile::Write(document), again)) abort();
    return 0;
}
