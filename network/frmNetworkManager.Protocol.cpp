// Line dispatch of the text command protocol, and the greetings by which peers identify
// themselves.
#include <QStringList>

#include "network/NetworkProtocol.h"
#include "engine/cSplits.h"
#include "network/frmNetworkManager.h"
#include "common/hvGeneral.h"
#include "platform/comm/uComm3.h"

using namespace NetworkProtocol;

bool frmNetworkManager::ProcessMessage(const QString& MessageReference, const QString& strMessage,
                                       qint32 SourceReference, bool FailNotification) {
    if (strMessage == QLatin1String("*")) return true;
    if (strMessage != QLatin1String("?"))
        AddToCommLog(QStringLiteral("PrcMsg:") + MessageReference + QLatin1Char(':') + strMessage);
    if (strMessage.isEmpty()) return false;
    if (strMessage.startsWith(QLatin1Char('+'))) return true;

    const LineFields line = SplitCommandLine(strMessage);
    const QString& command = line.Command;
    // The lists of the stations below pass: they renew or end the loop report itself.
    const bool slaveList = Is(command, "SET") && Is(line.SubCommand, "SLAVES") && Is(line.Element(0), "GUIDS");
    if (LoopDetected && !IsOneOf(command, {"CFG", "CONFIG", "GET"}) && !slaveList) return false;

    if (!FailNotification && IsRelayedCommand(command)) RelayLine(strMessage, SourceReference);

    if (command == QLatin1String("?")) return SendMessageToNetwork(QStringLiteral("*"), SourceReference, false);
    if (IsOneOf(command, {"CFG", "CONFIG"}))
        return !FailNotification && ProcessConfigMessage(line, SourceReference);
    if (IsOneOf(command, {"DIS", "DISPLAY"})) {
        if (FailNotification || line.Arguments.isEmpty()) return false;
        if (!IsOneOf(line.SubCommand, {"CG", "CARTGROUP"})) return false;
        if (line.ArgumentList.size() < 2 || !IsOneOf(line.Element(0), {"RANGE", "RG"})) return false;
        // A base that no 16-bit number holds is outside the pages anyway.
        if (const auto base = ReadWhole16(line.Element(1)); base && Host)
            Host->SetDisplayCartGroupRangeBase(*base, false);
        return true;
    }
    if (IsOneOf(command, {"GET", "REQUEST"}))
        return !FailNotification && AnswerQuery(line, strMessage, SourceReference);
    if (Is(command, "SET")) {
        if (FailNotification) return false;
        ProcessSetMessage(line, SourceReference);
        return true;
    }
    if (Is(command, "CART")) return false;
    if (IsOneOf(command, {"CARTGROUP", "CG"})) {
        if (FailNotification) return false;
        if (!IsStatusReport(line.SubCommand)) RelayLine(strMessage, SourceReference);
        return ProcessCartGroupMessage(line, SourceReference);
    }
    if (IsOneOf(command, {"CARTGROUPRANGE", "CGR"})) return Is(line.SubCommand, "EDITED");
    if (Is(command, "LOG")) {
        if (FailNotification) return false;
        if (!IsStatusReport(line.SubCommand)) RelayLine(strMessage, SourceReference);
        return ProcessLogMessage(line, SourceReference);
    }
    if (Is(command, "KILL")) {
        // No acceptance setting refuses a stop; the listener's allow-list decides who may
        // connect at all.
        return !FailNotification && Splits && Splits->KillAllOutput(SourceReference);
    }
    // Any other line is for the ZPR application behind the split displays.
    if (FailNotification) return false;
    if (Splits) Splits->SendToZPR(strMessage);
    return true;
}

void frmNetworkManager::RelayLine(const QString& strMessage, qint32 SourceReference) {
    if (!hvCommRemote) return;
    // Never more than the slaves take: a refused line would cost them their link.
    hvCommRemote->SendLine(strMessage, 0, SourceReference > 0 ? SourceReference : 0);
}

void frmNetworkManager::ProcessGreeting(const QString& strMessage, qint32 SourceReference) {
    if (SourceReference < uComm3::OutgoingReference || !GrowTable(ConnectionTable, SourceReference))
        return;
    ConnectionRecord& record = ConnectionTable[SourceReference];
    // A peer that connected here says once per connection who it is; a later greeting cannot
    // raise its class. The master this station chose greets again after each reconnection.
    if (record.Greeted && SourceReference != uComm3::OutgoingReference) {
        hvGeneral::DebugLog(QStringLiteral("Repeated greeting ignored from %1").arg(SourceReference));
        return;
    }
    const Greeting greeting = ParseGreeting(strMessage);
    record.Greeted = true;
    record.AppName = greeting.AppName;
    record.Version = greeting.Version;
    record.GUID = greeting.GUID;
    record.VersionClass = 0;
    const PeerKind kind = KindOfApp(greeting.AppName);

    if (SourceReference == uComm3::OutgoingReference) {
        MasterIsOrvNetMaster = kind == PeerKind::Master4;
        SetMasterUsesXML(kind == PeerKind::Master4);
    } else if (const qint16 versionClass = VersionClassOf(kind); versionClass != 0) {
        if (GuidInUse(greeting.GUID, SourceReference)) {
            // The connection that already carries this GUID stays; the newcomer goes.
            hvGeneral::DebugLog(QStringLiteral("Duplicate GUID %1 refused on connection %2")
                                    .arg(greeting.GUID)
                                    .arg(SourceReference));
            record = ConnectionRecord{};
            if (hvCommRemote) hvCommRemote->CloseConnection(SourceReference);
            return;
        }
        record.VersionClass = versionClass;
        if (hvCommRemote) hvCommRemote->SetIdentified(SourceReference);
        const QStringList questions =
            versionClass == 3
                ? QStringList{QStringLiteral("GET SPLITS NAMES"), QStringLiteral("GET CG INS,INUSE"),
                              QStringLiteral("GET CGR INS"), QStringLiteral("GET CG STATUS"),
                              QStringLiteral("GET LOG STATUS")}
                : QStringList{QStringLiteral("GET STATUSXML")};
        for (const QString& question : questions)
            SendMessageToNetwork(question, SourceReference, true);
    } else if (kind == PeerKind::Director) {
        record.IsDirector = true;
        if (hvCommRemote) hvCommRemote->SetIdentified(SourceReference);
    }
    SendNetworkStatusToMaster();
    if (Host) Host->UpdateNetMasterCaption();
    emit LinksChanged();
}

bool frmNetworkManager::GuidInUse(const QString& guid, qint32 except) const {
    if (guid.isEmpty()) return false;
    for (qint32 n = uComm3::FirstAcceptedReference; n < ConnectionTable.size(); ++n) {
        if (n == except) continue;
        if (ConnectionTable[n].GUID.compare(guid, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}
