// Arbitrary bytes as the text form of a cart and of a log entry, as peers send them: a text
// that is taken must write back to a text that reads back to the same entry, and one that is
// refused leaves the entry as it was.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/audioengine/HDItem.h"
#include "platform/audioengine/LogItem.h"
#include "platform/utility/TextFile.h"

namespace {

template <typename Item>
void RoundTrip(const QString& text) {
    Item item;
    const QString fresh = item.Serialise();
    if (!item.Deserialise(text)) {
        if (item.Serialise() != fresh) abort();
        return;
    }
    const QString written = item.Serialise();
    Item again;
    if (!again.Deserialise(written)) abort();
    if (again.Serialise() != written) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        TextFile::DecodeLine(QByteArrayView(reinterpret_cast<const char*>(data), size));
    RoundTrip<HDItem>(text);
    RoundTrip<LogItem>(text);
    // A log entry read over one that holds values keeps those its text does not carry.
    LogItem kept;
    kept.SetTitle(QStringLiteral("kept"));
    (void)kept.Deserialise(text, false);
    return 0;
}
