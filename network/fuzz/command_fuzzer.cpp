// Arbitrary bytes as received lines: cut into fields and greetings, and carried through the
// link manager's dispatch and handlers from every kind of source, on a station whose splits
// hold no profile and whose links stay closed.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/utility/GeneralUtilities.h"
#include "network/NetworkProtocol.h"
#include "platform/utility/TextFile.h"
#include "network/cNetworkControl.h"
#include "engine/cSplits.h"
#include "network/frmNetworkManager.h"

namespace {
frmNetworkManager* g_manager = nullptr;
cNetworkControl* g_control = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QTemporaryDir root;
    qputenv("ORVANE_ROOT", root.path().toUtf8());
    qputenv("ORVANE_UNATTENDED", "1");
    if (!QCoreApplication::instance()) new QCoreApplication(*argc, *argv);
    static cNetworkControl control;
    static cSplits splits;
    static frmNetworkManager manager(&control);
    control.RespondSlavePlayCommands = control.RespondSlaveOtherCommands = true;
    control.RespondMasterPlayCommands = control.RespondMasterOtherCommands = true;
    control.SerialEnabled = true;
    manager.SetSplits(&splits);
    // Configuration lines may reopen the links; they stay closed.
    GeneralUtilities::SetCommandLine(QStringLiteral("/NONETWORK"));
    g_manager = &manager;
    g_control = &control;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the source and whether the line is a refusal coming back.
    static const qint32 sources[] = {-1, 0, 1, 2, 3, 4, 7};
    const qint32 source = sources[data[0] % 7];
    const bool fail = (data[0] & 0x80) != 0;
    const QString line =
        TextFile::DecodeLine(QByteArrayView(reinterpret_cast<const char*>(data + 1), size - 1));

    const NetworkProtocol::LineFields fields = NetworkProtocol::SplitCommandLine(line);
    if (!fields.Arguments.isEmpty() && fields.ArgumentList.isEmpty()) abort();
    (void)NetworkProtocol::IsRelayed(fields);
    (void)NetworkProtocol::ReadWhole16(fields.Arguments);
    (void)NetworkProtocol::ReadTime(fields.Arguments);
    (void)NetworkProtocol::ParseGreeting(line);

    g_control->MasterMode = data[0] % 4;
    if (line.startsWith(QLatin1String("+CONNECTED"), Qt::CaseInsensitive)) {
        frmNetworkManager::GrowTable(g_manager->ConnectionTable, source);
        g_manager->ProcessGreeting(line, source);
    } else {
        g_manager->ProcessMessage(QStringLiteral("[F:fuzz]"), line, source, fail);
    }
    // A loop found by one input must not hide the handlers from the next.
    g_manager->LoopDetected = false;
    return 0;
}
