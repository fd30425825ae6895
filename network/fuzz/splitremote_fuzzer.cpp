// Arbitrary bytes as a split remote-control client's lines: cut into fields and carried through
// the split remote control's handlers, on a station whose splits hold no profile.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/comm/LineFramer.h"
#include "network/NetworkProtocol.h"
#include "network/cSplitRemote.h"
#include "engine/cSplits.h"

namespace {
cSplitRemote* g_remote = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QTemporaryDir root;
    qputenv("ORVANE_ROOT", root.path().toUtf8());
    qputenv("ORVANE_UNATTENDED", "1");
    if (!QCoreApplication::instance()) new QCoreApplication(*argc, *argv);
    static cSplits splits;
    static cSplitRemote remote;
    g_remote = &remote;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LineFramer framer;
    framer.Append(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    framer.Append("\r");
    QString line;
    while (framer.Next(line)) {
        const auto fields = NetworkProtocol::SplitCommandLine(line, NetworkProtocol::Blanks::Repeated);
        if (!fields.Arguments.isEmpty() && fields.ArgumentList.isEmpty()) abort();
        if (fields.Command.contains(QLatin1Char(' ')) || fields.SubCommand.contains(QLatin1Char(' '))) abort();
        g_remote->ProcessRemoteMessage(QStringLiteral("[Remote]"), line, true, 3);
    }
    return 0;
}
