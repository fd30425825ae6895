// Arbitrary bytes as one log line through the normalisation and every reader, and as the
// fields and notes of a built line that must read back as they were written.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/AdvertLog_FN.h"
#include "platform/utility/TextFile.h"

using namespace AdvertLog_FN;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString line =
        TextFile::DecodeLine(QByteArrayView(reinterpret_cast<const char*>(data), size));
    const qint32 offset = size > 0 ? static_cast<qint8>(data[0]) * 1000 : 0;

    // Parsed once: the normalised text, and every field read from it.
    const LogLine parsed(line);
    if (parsed.Text() != NormaliseLogLine(line)) abort();
    (void)GetLogLineChainCode(parsed);
    (void)GetLogLineCart(parsed, offset);
    (void)LogLineFault(parsed);
    (void)GetLogLineTime(line);
    (void)GetLogLineLength(line);
    (void)GetLogLineChainCode(line);
    (void)GetLogLineCart(line, offset);
    (void)GetLogLineTitle(line);
    (void)GetLogLineSchedulerRef(line);
    (void)GetLogLineNotes(line);
    (void)DecodeLogNotes(line);
    (void)LogLineColumns(line, static_cast<qsizetype>(offset) / 100, offset % 50);

    // The same text as a title and as notes of a line with a valid time.
    const QString built =
        MakeLogLine(QStringLiteral("10:00:00"), line, line, line, line, offset, line, offset);
    const QString title = TrimBlanks(LogLineColumns(line, 1, 30)).toString();
    if (GetLogLineTitle(built) != title) abort();
    if (!line.isEmpty() && GetLogLineNotes(built) != line) abort();
    if (GetLogLineTime(built) != 36000) abort();

    // A line found playable has a time of the day; a built line of an ordinary cart is playable.
    if (!line.isEmpty() && LogLineFault(line).isEmpty()) {
        const float time = GetLogLineTime(line);
        if (!(time >= 0 && time < 86400)) abort();
    }
    const QString ordinary =
        MakeLogLine(QStringLiteral("23:59:59"), line, QStringLiteral("101"), line, line, offset);
    if (!LogLineFault(ordinary).isEmpty()) abort();
    return 0;
}
