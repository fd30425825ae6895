// Arbitrary bytes through every way of reading a serial master: packets framed by start and
// end codes, by length with and without a start code, unframed, RCS, and the monitor port.
// The first bytes choose the profile and where the text is cut into arrivals.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "network/serialinput/cSerialPacketReader.h"

namespace {

struct Profile {
    int mode;
    const char* start;
    const char* end;
    qint16 length;
};

const Profile kProfiles[] = {
    {cSerialPacketReader::PacketMode, "\x02", "\x03", 0},
    {cSerialPacketReader::PacketMode, "<<", ">>", 0},
    {cSerialPacketReader::PacketMode, "", "\r", 0},
    {cSerialPacketReader::PacketMode, "\x02", "", 4},
    {cSerialPacketReader::PacketMode, "", "", 3},
    {cSerialPacketReader::PacketMode, "A", "A", 0},
    {cSerialPacketReader::PacketMode, "\x02", "", 0},
    {cSerialPacketReader::PacketMode, "\x02", "", -5},
    {cSerialPacketReader::RCSMode, "", "", 0},
    {0, "", "", 0},
};

const char kTable[] = "\x02G1\x03=GR1 <<B>>=BR A\r=KI \x02" "AB1=TE ABC=GR2 @1=GR7 ==X = =Y ";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const Profile& profile = kProfiles[data[0] % std::size(kProfiles)];
    const size_t piece = 1 + data[1] % 16;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 2),
                                             static_cast<qsizetype>(size - 2));

    cSerialPacketReader reader;
    reader.OnLog = [](const QString&) {};
    reader.SetProfile(profile.mode, QString::fromLatin1(profile.start),
                      QString::fromLatin1(profile.end), profile.length,
                      QString::fromLatin1(kTable));
    QString buffer;
    QString monitor;
    for (qsizetype at = 0; at < text.size(); at += static_cast<qsizetype>(piece)) {
        const QString arrival = text.mid(at, static_cast<qsizetype>(piece));
        cSerialPacketReader::AppendBounded(buffer, arrival);
        if (buffer.size() > cSerialPacketReader::MaxBufferChars) abort();
        cSerialPacketReader::Message message;
        // Every message read takes text off the buffer; a key is one of the page's twenty.
        for (qsizetype before = buffer.size(); reader.Next(buffer, message);
             before = buffer.size()) {
            if (buffer.size() >= before) abort();
            if (message.kind == cSerialPacketReader::Message::Kind::CartGroupKey &&
                (message.Key < 1 || message.Key > 20))
                abort();
        }

        cSerialPacketReader::AppendMonitorText(monitor, arrival);
        if (monitor.size() > cSerialPacketReader::MaxBufferChars) abort();
        (void)cSerialPacketReader::TakeMonitorElements(monitor);
    }
    return 0;
}
