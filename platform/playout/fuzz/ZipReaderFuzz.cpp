// Arbitrary bytes as a cart archive: listing and reading every entry must survive them and
// never read more than asked.
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "platform/playout/ZipReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("fuzz.zip"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    ZipReader zip;
    if (!zip.Open(path)) return 0;
    for (const QString& name : zip.EntryNames()) {
        QByteArray bytes;
        if (zip.Read(name, bytes, 4096) && bytes.size() > 4096) std::abort();
    }
    return 0;
}
