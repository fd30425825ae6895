// Arbitrary bytes as the "Cart.txt" of a cart archive: whatever names the import takes from it
// stay plain names, which can never leave the folder they are joined to.
#include <cstdint>
#include <cstdlib>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/audioengine/HDItem.h"
#include "platform/playout/PlaySysAudio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    HDItem item;
    QString entry;
    if (!PlaySysAudio::ReadArchiveInfo(text, item, entry)) return 0;
    if (!item.HDReference().isEmpty() && !FileSystemUtilities::IsPlainFileName(item.HDReference()))
        std::abort();
    if (!entry.isEmpty() &&
        (entry.contains(QLatin1Char('/')) || entry.contains(QLatin1Char('\\')) ||
         entry.contains(QChar(0)) || entry == QLatin1String("..") || entry == QLatin1String(".")))
        std::abort();
    return 0;
}
