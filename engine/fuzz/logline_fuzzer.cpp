// Arbitrary bytes as one log line through the normalisation and every reader, and as the
// fields and notes of a built line that must read back as they were written. The quick paths
// of the readers give what the general readers give, on every input.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/AdvertLog_FN.h"
#include "platform/utility/Conversions.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/utility/TextFile.h"

using namespace AdvertLog_FN;

namespace {

double General(QStringView text) { return Conversions::LeadingNumberIgnoringBlanks(text); }

// The fields of a parsed line, the whole text and a C layout's length columns read quickly
// and by the general readers; a difference aborts.
void CompareQuickReaders(const QString& text, const LogLine& parsed, qint32 offset) {
    for (const QStringView field : {QStringView(text), parsed.Hours(), parsed.Minutes(),
                                    parsed.Seconds(), parsed.Cart(), parsed.Length()})
        if (FieldNumber(field) != General(field)) abort();
    // The five columns of a C layout line's length, as its conversion reads them.
    const QStringView columns = LogLineColumns(text, 1, 5);
    const QString zeros = columns.toString().replace(QLatin1Char(' '), QLatin1Char('0'));
    if (CLayoutLength(columns) != GeneralUtilities::TimeTextToSeconds(zeros, 3)) abort();
    if (parsed.IsEmpty()) return;
    const float time = static_cast<float>(General(parsed.Hours()) * 3600 +
                                          General(parsed.Minutes()) * 60 + General(parsed.Seconds()));
    if (GetLogLineTime(parsed) != time) abort();
    // A cart moved by the offset, as Conversions::DoubleText writes the sum.
    const QStringView cart = TrimBlanks(parsed.Cart());
    const double number = offset != 0 ? General(cart) : 0;
    const QString moved = number != 0 ? Conversions::DoubleText(number + offset) : cart.toString();
    if (GetLogLineCart(parsed, offset) != QStringView(moved)) abort();
}

}  // namespace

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
    CompareQuickReaders(line, parsed, offset);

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
