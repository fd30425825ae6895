// Arbitrary bytes as what a serial I/O card sends back, in arrivals of the sizes the first
// byte picks: cut into replies and read as input levels, as the hardware poll does.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/hwdrivers/SerialIOCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const qsizetype piece = 1 + data[0] % 32;
    const QByteArray received(reinterpret_cast<const char*>(data + 1),
                              static_cast<qsizetype>(size - 1));
    SerialIOProtocol::ReplyBuffer replies;
    for (qsizetype at = 0; at < received.size(); at += piece) {
        replies.Append(received.mid(at, piece));
        if (replies.Pending().size() > SerialIOProtocol::ReplyBuffer::MaxBuffered +
                                           SerialIOProtocol::ReplyBuffer::MaxPending)
            abort();
        QByteArray reply;
        // Every reply taken leaves less behind and begins with "!".
        for (qsizetype before = replies.Pending().size(); replies.TakeReply(reply);
             before = replies.Pending().size()) {
            if (replies.Pending().size() >= before || !reply.startsWith('!')) abort();
            quint8 levels = 0;
            (void)SerialIOProtocol::ParseInputReply(reply, levels);
        }
    }
    return 0;
}
