// Arbitrary bytes as a CSV/TSV file through the header reader, the record reader and the field
// look-ups; the first byte picks the separator the caller asks for. The same bytes go through
// the URL decoders as text.
#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

#include "platform/utility/TextFile.h"
#include "common/cCSVFile.h"
#include "common/cWinINET.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path =
        QDir::tempPath() + QStringLiteral("/csv_fuzzer.%1.csv").arg(::getpid());
    static const QString separators[] = {QString(), QStringLiteral(","), QStringLiteral("\t"),
                                         QStringLiteral("||")};
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), size);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(bytes.data(), bytes.size());
    }
    const QString sep = size > 0 ? separators[data[0] % 4] : QString();

    cCSVFile csv;
    if (csv.OpenFile(path, sep) != cCSVFile::NoError) abort();
    const QStringList names = csv.Fields();
    QStringList record;
    bool suffix = false;
    csv.SetOptionalFieldSuffix(size > 1 && (data[1] & 1) ? QStringLiteral("on") : QString());
    for (int records = 0; records < 10000; ++records) {
        const qint32 result = csv.ReadRecord(record);
        if (result == cCSVFile::EndOfFile) break;
        if (result != cCSVFile::NoError) abort();
        for (const QString& name : names) {
            (void)csv.GetFieldFromRecordData(name, record, suffix);
            (void)csv.GetFieldAsTimeFromRecordData(name, record, suffix);
        }
    }
    csv.CloseFile();
    QFile::remove(path);

    const QString text = TextFile::DecodeLine(bytes);
    (void)cWinINET::URLDecode2(text);
    (void)cWinINET::URLDecodeB2(text);
    return 0;
}
