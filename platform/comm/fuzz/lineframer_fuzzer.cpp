// Arbitrary bytes as a peer sends them, cut at arbitrary places into reads: the links' line
// framing (CR, LF, CR LF, backspaces, the length limit) and the control server's (LF only).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/comm/LineFramer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte picks the framing and the limit, the second the size of the reads.
    const bool links = (data[0] & 1) != 0;
    const qsizetype limit = 1 + (data[0] >> 1) * 4;
    const size_t read = 1 + data[1] % 64;
    LineFramer framer({links ? LineFramer::Ends::CrOrLf : LineFramer::Ends::Lf, limit, links});
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    size = size - 2;
    QString line;
    for (size_t at = 0; at < size; at += read) {
        framer.Append(QByteArrayView(bytes + at, qsizetype(std::min(read, size - at))));
        // What waits costs no more than the read, the line it finishes and one stamp: short and
        // empty lines included.
        if (framer.BytesWaiting() < 0 || framer.BytesWaiting() > qsizetype(read) + limit + 1 + 16) abort();
        while (framer.Next(line)) {
            // A line never holds its end, nor more than the limit (in characters, at most bytes).
            if (line.contains(QLatin1Char('\n'))) abort();
            if (links && line.contains(QLatin1Char('\r'))) abort();
            if (line.size() > limit) abort();
        }
    }
    if (framer.LinesWaiting() != 0) abort();
    return 0;
}
