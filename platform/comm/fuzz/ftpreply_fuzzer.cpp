// What an FTP server sends: its reply lines and the data ports of its passive replies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/comm/FtpSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    int code = 0;
    for (const QByteArray& line : text.split('\n')) {
        const bool ends = FtpSession::EndsReply(line, code);
        if (ends && (code < 0 || code > 999)) abort();
        if (ends) code = 0;
    }
    for (const int c : {227, 229, 200}) {
        const quint16 port = FtpSession::PassivePort(c, text);
        if (c == 200 && port != 0) abort();
    }
    return 0;
}
