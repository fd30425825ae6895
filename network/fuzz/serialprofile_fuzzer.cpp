// Arbitrary bytes as a serial profile (.ns4): read as the station reads its profile, and the
// codes it compiles then read a fixed run of serial text, as the link manager would.
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "network/cNetworkControl.h"
#include "network/serialinput/cSerialPacketReader.h"

namespace {

QString ProfileFile() {
    static QTemporaryDir folder;
    return folder.path() + QStringLiteral("/fuzz.ns4");
}

// Framed, length and RCS text that some profile reads something from.
const char kSerialText[] =
    "\x02G1\x03<<B>>KI\r@A@B@T<MASTER UID=\"7\">BREAK 10:00:00\r\x02" "AB1\x03junk\x02\x03";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = ProfileFile();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    cNetworkControl control;
    if (!control.ReadSerialProfile(path)) return 0;

    cSerialPacketReader reader;
    reader.OnLog = [](const QString&) {};
    reader.SetProfile(control.SerialProfileMode, control.SerialStartCode, control.SerialEndCode,
                      control.SerialPacketLength, control.SerialControlString);
    QString buffer;
    cSerialPacketReader::AppendBounded(buffer, QString::fromLatin1(kSerialText));
    cSerialPacketReader::Message message;
    for (qsizetype before = buffer.size(); reader.Next(buffer, message); before = buffer.size())
        if (buffer.size() >= before) abort();
    return 0;
}
