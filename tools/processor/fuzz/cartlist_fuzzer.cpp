// Arbitrary bytes as the processor's list of carts: the columns found, every cart number
// checked and every length read.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/processor/CartListFile.h"
#include "platform/playout/CartReference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = QDir::tempPath() + QStringLiteral("/cartlist_fuzzer.%1.csv").arg(::getpid());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QList<processor::ListedCart> carts;
    processor::ReadCartListFile(path, carts);
    QFile::remove(path);  // each run of the corpus would leave one behind
    if (carts.size() > 32767) abort();
    for (const processor::ListedCart& c : carts) {
        if (CartReference::Parse(c.cart) == 0) abort();
        if (!(c.length >= 0 && c.length < 86400) || std::isnan(c.length)) abort();
    }
    return 0;
}
