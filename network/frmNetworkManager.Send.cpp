/*
 * Composes the text commands that go out to the master, the slaves and the control server, and
 * keeps the comm log that records them. Commands for the master and the slaves are built as one
 * line and handed to SendMessageToNetwork, which picks the link by a numeric reference and logs
 * the line before sending it. Logged lines pass CommLogAdmits, which charges them to limits per
 * peer, per link port and for the whole log; what is held back is counted and reported by a timed
 * summary. ConnectionTable is indexed by the same references. Splits and mclsNetworkControl may be
 * null, so they are tested before use.
 */
#include <QDateTime>
#include <QHostAddress>
#include <QLocale>
#include <algorithm>
#include <optional>

#include "platform/utility/Clock.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "network/frmNetworkManager.h"
#include "common/hvGeneral.h"
#include "platform/comm/uComm3.h"
#include "platform/comm/uNetControlServer.h"
#include "platform/comm/LogThrottle.h"
#include <QTimer>

namespace {

// Ends the lines sent through hvCommRemote, and also marks where the trimming of the window text
// and of a connection's history may cut.
const QString kCrLf = QStringLiteral("\r\n");

// Pads with zeros but does not cut: 7 gives "007" and 1234 stays "1234".
QString ThreeDigits(qint32 reference) {
    return QStringLiteral("%1").arg(reference, 3, 10, QLatin1Char('0'));
}

QString Iso(const SDate& stamp) { return hvGeneral::FormatISO8601(stamp, true, true); }

}  // namespace

// Destination -1 selects the control server; other values are references of hvCommRemote. The
// result is true whichever branch ran and says nothing about delivery, so callers can't use it to
// detect a lost link.
bool frmNetworkManager::SendMessageToNetwork(const QString& Message, qint32 Destination,
                                             bool AddToLog) {
    hvGeneral::DebugLog(QStringLiteral("Start frmNetworkManager:SendMessageToNetwork ") + Message +
                            QLatin1Char(',') + QString::number(Destination) + QLatin1Char(',') +
                            (AddToLog ? QStringLiteral("True") : QStringLiteral("False")),
                        hvGeneral::dbmMax, hvGeneral::hvIndent);
    if (Destination == -1) {
        if (AddToLog) AddToCommLog(QStringLiteral("MsgOut:[T:Orvane]:") + Message);
        // The control server gets the bare message, while the other branch appends CR LF itself.
        orvNetControl->SendMessage(Message);
    } else {
        QString tag = QStringLiteral("MsgOut:[T:");
        if (Destination >= uComm3::FirstAcceptedReference) {
            // The reference is checked against the table size because a destination may lie past
            // its end. Such a peer, or one without a name, is logged by number, so reference 12
            // appears as "MsgOut:[T:012]:".
            const QString name = Destination < ConnectionTable.size()
                                     ? ConnectionTable[Destination].Name
                                     : QString();
            tag += name.isEmpty() ? ThreeDigits(Destination) : name;
        } else if (Destination == 0) {
            tag += QStringLiteral("All");
        } else if (Destination == uComm3::OutgoingReference) {
            // The suffix is needed by the log limits too: with "(NM)" behind it the address no
            // longer parses as one, so CountsForLinkPort leaves the master's lines out of the link
            // port's share.
            tag += hvCommRemote->RemoteAddress + QStringLiteral("(NM)");
        } else if (Destination == uComm3::SerialReference) {
            tag += hvCommRemote->RemoteAddress + QStringLiteral("(CM)");
        }
        // The closing bracket completes the tag that PeerOfLine later reads to find whose share
        // the line is charged to.
        if (AddToLog) AddToCommLog(tag + QStringLiteral("]:") + Message);
        hvCommRemote->SendData(Message + kCrLf, Destination);
    }
    hvGeneral::DebugLog(QStringLiteral("Finish frmNetworkManager:SendMessageToNetwork"),
                        hvGeneral::dbmMax, hvGeneral::hvOutdent);
    return true;
}

// Returns true in mode 0, where there is no master and so nothing to fail, but false for a
// detected loop, for missing objects and for modes without a text link here, such as 3.
bool frmNetworkManager::SendMessageToMaster(const QString& Message) {
    if (LoopDetected || !Splits || !mclsNetworkControl) return false;
    switch (mclsNetworkControl->Links().MasterMode) {
        case 0:
            return true;
        case 1:
            return SendMessageToNetwork(Message, -1, true);
        case 2:
            return SendMessageToNetwork(Message, uComm3::OutgoingReference, true);
        default:
            return false;
    }
}

// Reference 0 stands for all peers and is logged with the tag "All".
bool frmNetworkManager::SendMessageToSlaves(const QString& Message) {
    return SendMessageToNetwork(Message, 0, true);
}

// Sends the totals to the master and to each named connection flagged IsDirector, for example "SET
// SPLITS COUNTALL,5,2" for five splits and two slaves. The same loop gathers the GUIDs for a
// second message, which goes to the master only and is left out when no connection has one.
void frmNetworkManager::SendNetworkStatusToMaster() {
    const QString status = QStringLiteral("SET SPLITS COUNTALL,") +
                           QString::number(GetNumberSplitsConnected(true)) + QLatin1Char(',') +
                           QString::number(GetNumberSlavesConnected());
    SendMessageToMaster(status);
    QString guids;
    for (qint32 i = uComm3::FirstAcceptedReference; i < ConnectionTable.size(); ++i) {
        // This reference is used only up to the send; afterwards the entry is looked up again by
        // index, with its bound checked again.
        const ConnectionRecord& record = ConnectionTable[i];
        if (!record.AppName.isEmpty() && record.IsDirector) SendMessageToNetwork(status, i, true);
        // The send above may have closed connections; the table itself stays.
        if (i < ConnectionTable.size() && !ConnectionTable[i].GUID.isEmpty())
            guids += QLatin1Char(' ') + ConnectionTable[i].GUID;
    }
    guids = guids.trimmed();
    if (!guids.isEmpty()) SendMessageToMaster(QStringLiteral("SET SLAVES GUIDS,") + guids);
}

bool frmNetworkManager::SendSplitNamesToMaster() {
    QString names = QStringLiteral("SET SPLITS NAMES");
    const qint16 count = Splits ? Splits->NumberSplits() : 0;
    for (qint16 i = 1; i <= count; ++i) {
        const cSplit* split = Splits->Split(i);
        // A null split still adds its comma, so a name's position keeps matching its split number:
        // with split 2 missing the text ends in ",A,,C". Splits are numbered from 1.
        names += QLatin1Char(',') + (split ? split->SplitName : QString());
    }
    return SendMessageToMaster(names);
}

// Replies with the mode and then fields that depend on it. An unlisted mode, or mode 0, sends only
// "SET SYS NM," and the number.
bool frmNetworkManager::SendMasterSettings(qint32 Destination) {
    if (!mclsNetworkControl) return false;
    const INetworkControl::LinkSettings settings = mclsNetworkControl->Links();
    QString text = QStringLiteral("SET SYS NM,") + QString::number(settings.MasterMode);
    switch (settings.MasterMode) {
        case 1:
            if (const NetControlClientInfo* client = orvNetControl->CurrentClient())
                text += QLatin1Char(',') + client->ClientName + QLatin1Char(',') +
                        client->ClientAddress;
            else
                text += QStringLiteral(",,");
            break;
        case 2: {
            QString address = settings.MasterAddress;
            QString port;
            const qsizetype colon = address.indexOf(QLatin1Char(':'));
            // Without a colon the default port is appended to the address. Either way port ends up
            // holding the master's port, which is then reused behind this computer's own IP in the
            // second field.
            if (colon < 0) {
                port = QString::number(DefaultSlavePort);
                address += QLatin1Char(':') + port;
            } else {
                port = address.mid(colon + 1);
            }
            text += QLatin1Char(',') + address + QLatin1Char(',') + hvCommRemote->RemoteHostIP() +
                    QLatin1Char(':') + port;
            break;
        }
        case 3:
            // With serial control switched off the reply stops after the mode, as "SET SYS NM,3".
            // Otherwise SerialMode decides the fields: 0 gives the remote address, 1 the port
            // number, and 2 the COM port with its settings escaped for XML.
            if (!settings.SerialEnabled) break;
            if (settings.SerialMode == 0)
                text += QLatin1Char(',') + settings.SerialRemoteAddress;
            else if (settings.SerialMode == 1)
                text += QLatin1Char(',') + QString::number(settings.SerialPortNumber);
            else if (settings.SerialMode == 2)
                text += QStringLiteral(",COM") + QString::number(settings.SerialPortNumber) +
                        QLatin1Char(',') + GeneralUtilities::XmlEscape(settings.SerialCommSettings);
            break;
        default:
            break;
    }
    return SendMessageToNetwork(text, Destination, true);
}

// Without Splits the text is empty, and SendLogPlayerStatusXML then still sends its command with
// nothing after the comma.
QString frmNetworkManager::LogPlayerStatusXMLText() const {
    return Splits ? Splits->GetLogPlayerStatusXML() : QString();
}
QString frmNetworkManager::CGPlayerStatusXMLText(qint16 Player) const {
    return Splits ? Splits->GetCGPlayerStatusXML(Player) : QString();
}

bool frmNetworkManager::SendLogPlayerStatusXML(qint32 Destination) {
    return SendMessageToNetwork(
        QStringLiteral("SET LOG PLAYERSTATUSXML,") + LogPlayerStatusXMLText(), Destination, true);
}

bool frmNetworkManager::SendCGPlayerStatusXML(qint16 Player, qint32 Destination) {
    return SendMessageToNetwork(
        QStringLiteral("SET CG PLAYERSTATUSXML,") + CGPlayerStatusXMLText(Player), Destination,
        true);
}

namespace {
// The master's destination for the status XML: 0 nothing to send, else the reference.
std::optional<qint32> XmlDestination(const INetworkControl* settings, bool& result) {
    // A missing settings object is mapped to mode -1, which matches no case and so leaves result
    // false.
    const qint32 mode = settings ? settings->Links().MasterMode : -1;
    // The caller returns this value when there is no destination: true for mode 0, where nothing
    // has to be sent, and false for mode 3 or missing settings.
    result = mode == 0;
    if (mode == 1) return -1;
    if (mode == 2) return uComm3::OutgoingReference;
    return std::nullopt;
}
}  // namespace

bool frmNetworkManager::SendLogPlayerStatusXMLToMaster() {
    bool result = false;
    const auto destination = XmlDestination(mclsNetworkControl, result);
    // The test asks whether a destination is present, not what it is worth. That is why an
    // optional is used: -1 is a real destination, the control server.
    return destination ? SendLogPlayerStatusXML(*destination) : result;
}

bool frmNetworkManager::SendCGPlayerStatusXMLToMaster(qint16 Player) {
    bool result = false;
    const auto destination = XmlDestination(mclsNetworkControl, result);
    return destination ? SendCGPlayerStatusXML(Player, *destination) : result;
}

// Adds up in 32 bits and clamps at the end, because the sum of many peers may not fit the 16-bit
// result. Connections without an AppName are skipped. Two own splits with peers reporting 3 and 1
// give 6, or 4 without the own ones.
qint16 frmNetworkManager::GetNumberSplitsConnected(bool IncludeOwn) const {
    qint32 total = IncludeOwn && Splits ? Splits->NumberSplits() : 0;
    for (qint32 i = uComm3::FirstAcceptedReference; i < ConnectionTable.size(); ++i)
        if (!ConnectionTable[i].AppName.isEmpty()) total += ConnectionTable[i].NumberSplits;
    return qint16(qBound<qint32>(0, total, 32767));
}

qint16 frmNetworkManager::GetNumberSlavesConnected() const {
    qint32 total = 0;
    for (qint32 i = uComm3::FirstAcceptedReference; i < ConnectionTable.size(); ++i) {
        const ConnectionRecord& record = ConnectionTable[i];
        // Each slave counts as itself plus the slaves it reports: one with none and one with three
        // give 1 + 4 = 5. A VersionClass of 0 keeps a connection out of the count.
        if (!record.AppName.isEmpty() && record.VersionClass != 0) total += 1 + record.NumberSlaves;
    }
    return qint16(qBound<qint32>(0, total, 32767));
}

qint16 frmNetworkManager::NumberConnections() const {
    // Entry 0 is not counted; the lower bound turns an empty table into 0 instead of -1.
    return qint16(qMax<qsizetype>(0, ConnectionTable.size() - 1));
}

// Hands out a copy, so changes to it do not reach the table. Index 0, negative and too large
// numbers give a default record rather than an error.
ConnectionRecord frmNetworkManager::GetConnection(qint16 n) const {
    return n > 0 && n < ConnectionTable.size() ? ConnectionTable[n] : ConnectionRecord();
}

// The commands from here to SendCGCue go to all slaves through SendMessageToSlaves, so their
// results carry no more than that of SendMessageToNetwork.
bool frmNetworkManager::SendKill() { return SendMessageToSlaves(QStringLiteral("KILL")); }
bool frmNetworkManager::SendBreakReCue() {
    return SendMessageToSlaves(QStringLiteral("LOG RECUE"));
}
// The flag follows the ISO stamp after a comma, as ",1" or ",0"; the play and dump commands below
// send the stamp alone.
bool frmNetworkManager::SendBreakCue(const SDate& sdBreak, bool CueAudioInPlayers) {
    return SendMessageToSlaves(QStringLiteral("LOG CUE ") + Iso(sdBreak) +
                               (CueAudioInPlayers ? QStringLiteral(",1") : QStringLiteral(",0")));
}
bool frmNetworkManager::SendBreakPlay(const SDate& sdBreak) {
    return SendMessageToSlaves(QStringLiteral("LOG PLAY ") + Iso(sdBreak));
}
bool frmNetworkManager::SendBreakDump(const SDate& sdBreak) {
    return SendMessageToSlaves(QStringLiteral("LOG DUMP ") + Iso(sdBreak));
}
bool frmNetworkManager::SendBreakDumpAll() {
    return SendMessageToSlaves(QStringLiteral("LOG DUMPALL"));
}
bool frmNetworkManager::SendCGDumpAll() {
    return SendMessageToSlaves(QStringLiteral("CG DUMPALL"));
}
bool frmNetworkManager::SendCGDumpAllCued() {
    return SendMessageToSlaves(QStringLiteral("CG DUMPALLCUED"));
}
bool frmNetworkManager::SendCGDump(qint16 GroupNumber) {
    return SendMessageToSlaves(QStringLiteral("CG DUMP ") + QString::number(GroupNumber));
}
bool frmNetworkManager::SendCGPlay(qint16 GroupNumber) {
    return SendMessageToSlaves(QStringLiteral("CG PLAY ") + QString::number(GroupNumber));
}
bool frmNetworkManager::SendCGCue(qint16 GroupNumber) {
    return SendMessageToSlaves(QStringLiteral("CG CUE ") + QString::number(GroupNumber));
}

// Answers on the monitor link with one XML element. It bypasses SendMessageToNetwork, so the reply
// is neither written to the comm log nor given a line end.
bool frmNetworkManager::SendSlaveStatusToRCS(qint32 Destination) {
    if (Destination < 0 || !mclsNetworkControl) return false;
    const INetworkControl::LinkSettings settings = mclsNetworkControl->Links();
    if (settings.SerialMonitorPort == 0 || settings.SerialProfileMode != 11) return false;
    QString host;
    QString port;
    // Host and port are filled in only for a serial master. In other modes both attributes are
    // passed on as empty strings.
    if (settings.MasterMode == 3) {
        // "studio:4000" is split into "studio" and "4000"; without a colon the whole text is the
        // host and the port stays empty.
        const qsizetype colon = settings.SerialRemoteAddress.indexOf(QLatin1Char(':'));
        host = colon < 0 ? settings.SerialRemoteAddress : settings.SerialRemoteAddress.left(colon);
        port = colon < 0 ? QString() : settings.SerialRemoteAddress.mid(colon + 1);
    }
    QString element = QStringLiteral("<Slave");
    element =
        GeneralUtilities::AddNameValue(element, QStringLiteral("status"), QStringLiteral("OK"),
                                       QStringLiteral("="), true, QStringLiteral(" "));
    element = GeneralUtilities::AddNameValue(element, QStringLiteral("host"), host,
                                             QStringLiteral("="), true, QStringLiteral(" "));
    element = GeneralUtilities::AddNameValue(element, QStringLiteral("port"), port,
                                             QStringLiteral("="), true, QStringLiteral(" "));
    element += QStringLiteral(" />");
    hvCommMonitor->SendData(element, Destination);
    return true;
}

namespace {
// The peer a comm log line is about: the address in its "[F:...]", "[T:...]" or "[I:...]" tag;
// empty for the station's own lines.
QString PeerOfLine(const QString& line) {
    const qsizetype open = line.indexOf(QLatin1Char('['));
    // "MsgOut:[" and "Msg-In:[" have the bracket at index 7, so the limit of 8 keeps brackets
    // inside a message from being taken for a tag. The size test must come before line[open + 2]
    // is read.
    if (open < 0 || open > 8 || line.size() < open + 3 || line[open + 2] != QLatin1Char(':')) return QString();
    const qsizetype close = line.indexOf(QLatin1Char(']'), open + 3);
    // For "MsgOut:[T:007]:KILL" the brackets are at 7 and 13, so three characters from index 10
    // are taken: "007".
    return close < 0 ? QString() : line.mid(open + 3, close - open - 3);
}
}  // namespace

void frmNetworkManager::WriteCommLogSummary() {
    // Cleared first, so that a line held from now on can schedule the next summary.
    commLogSummaryDue_ = false;
    // One line for everything held back in the interval, naming the peers past their share.
    constexpr int NamedPeers = 3;
    qint64 held = commLogHeld_;
    commLogHeld_ = 0;
    QStringList peers;
    qsizetype pastShare = 0;
    const qint64 now = Clock::MonotonicMs();
    for (auto it = peerLog_.begin(); it != peerLog_.end();) {
        PeerLogBudget& budget = it.value();
        if (budget.heldLines > 0) {
            held += budget.heldLines;
            // Counts every peer with held lines but names only the first three met in the table;
            // with five, three are named and ", ..." follows.
            if (++pastShare <= NamedPeers)
                peers << QStringLiteral("%1 about %2").arg(LogThrottle::Count(budget.heldLines), it.key());
            budget.heldLines = 0;
            budget.heldBytes = 0;
        }
        // A peer whose minute is over can be dropped here, because its held lines were added to
        // the total just above. erase already returns the next entry, so the iterator is advanced
        // only in the other case.
        it = now - budget.periodStartMs >= 60000 ? peerLog_.erase(it) : std::next(it);
    }
    if (held == 0) return;
    QString line = QStringLiteral("... %1 more comm log lines not written").arg(LogThrottle::Count(held));
    if (!peers.isEmpty())
        line += QStringLiteral(" (%1%2 past a peer's share of %3 lines or %4 KiB a minute, or the link port's of %5 lines or %6 KiB)")
                    .arg(peers.join(QStringLiteral(", ")), pastShare > NamedPeers ? QStringLiteral(", ...") : QString())
                    .arg(PeerLogLinesPerMinute)
                    .arg(PeerLogBytesPerMinute / 1024)
                    .arg(ListenerLogLinesPerMinute)
                    .arg(ListenerLogBytesPerMinute / 1024);
    // Written directly and not through AddToCommLog, whose limits could hold back the summary
    // itself.
    WriteCommLogLine(line);
}

void frmNetworkManager::ScheduleCommLogSummary() {
    bool holding = commLogHeld_ > 0;
    for (const PeerLogBudget& budget : std::as_const(peerLog_)) holding |= budget.heldLines > 0;
    // The flag allows one pending timer at a time, however many lines are held meanwhile.
    if (!holding || commLogSummaryDue_) return;
    // One summary a second at most, written whether or not more lines come.
    commLogSummaryDue_ = true;
    // Passing this as the context object ties the timer to the manager: if it is destroyed first,
    // the callback does not run.
    QTimer::singleShot(1000, this, [this] { WriteCommLogSummary(); });
}

// Tests a line against a budget without spending it; CommLogAdmits spends only after all limits
// have agreed. The window is a fixed minute that starts with the first line, and a start of 0
// marks a budget not used yet. The held counters are left alone at a restart, since the summary
// still has to report them.
bool frmNetworkManager::WithinBudget(PeerLogBudget& budget, qint64 now, int lines, qint64 bytes, qint64 lineBytes) {
    if (budget.periodStartMs == 0 || now - budget.periodStartMs >= 60000) {
        budget.periodStartMs = now;
        budget.lines = 0;
        budget.bytes = 0;
    }
    // The line count must still be below its limit, while the bytes may reach theirs exactly.
    return budget.lines < lines && budget.bytes + lineBytes <= bytes;
}

bool frmNetworkManager::CountsForLinkPort(const QString& peer) const {
    QString address = peer;
    bool number = false;
    const int reference = peer.toInt(&number);
    // SendMessageToNetwork tags peers without a name by number, so "007" is turned back into
    // reference 7 and then into that connection's remote name.
    if (number) address = hvCommRemote->RemoteName(reference);
    // The master's tag carries "(NM)"; the playout program, the serial master and the
    // broadcasts have names of their own.
    return !QHostAddress(address).isNull() && !hvCommRemote->Expected(address);
}

// Decides whether a line is written, and counts it as held if not. A tagged line must fit its
// peer's share and, for a link port peer, the shared one; then every line needs a token from the
// common bucket.
bool frmNetworkManager::CommLogAdmits(const QString& line) {
    // Capped because AddToCommLog cuts the text at this limit, so a huge line is charged only for
    // about what is written.
    const qint64 bytes = std::min<qint64>(line.size(), CommLogLineLimit);
    // What one peer's traffic may write in a minute, and the link port's peers together; the
    // station's own lines are its own.
    const QString peer = PeerOfLine(line);
    const qint64 monotonic = Clock::MonotonicMs();
    PeerLogBudget* budget = nullptr;
    PeerLogBudget* listener = nullptr;
    if (!peer.isEmpty()) {
        // The sweep runs before the pointer to this peer's entry is taken below, so it can't erase
        // the entry in use. Entries with held lines stay until the summary has counted them.
        if (peerLog_.size() >= 4096) {
            // Peers that went quiet with nothing held are forgotten.
            for (auto it = peerLog_.begin(); it != peerLog_.end();)
                it = monotonic - it->periodStartMs >= 60000 && it->heldLines == 0 ? peerLog_.erase(it) : std::next(it);
        }
        // Creates an empty budget for a peer seen for the first time; WithinBudget then starts its
        // minute.
        budget = &peerLog_[peer];
        if (CountsForLinkPort(peer)) listener = &listenerLog_;
        if (!WithinBudget(*budget, monotonic, PeerLogLinesPerMinute, PeerLogBytesPerMinute, bytes) ||
            (listener && !WithinBudget(*listener, monotonic, ListenerLogLinesPerMinute, ListenerLogBytesPerMinute, bytes))) {
            // Charged to the peer even when the link port's shared limit was the one reached, so
            // the summary can name it.
            ++budget->heldLines;
            budget->heldBytes += bytes;
            ScheduleCommLogSummary();
            return false;
        }
    }
    // A bucket of lines for the whole log: a burst of CommLogBurstLines passes, then
    // CommLogLinesPerSecond.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The first call only starts the clock; otherwise the elapsed time would be counted from the
    // epoch.
    if (commLogRefilled_ == 0) commLogRefilled_ = now;
    // Half a second adds half of CommLogLinesPerSecond, and the total stops at CommLogBurstLines.
    // Fractions are kept, so frequent calls lose nothing, but a line needs one whole token.
    commLogTokens_ = std::min<double>(CommLogBurstLines, commLogTokens_ + (now - commLogRefilled_) *
                                                                              CommLogLinesPerSecond / 1000.0);
    commLogRefilled_ = now;
    if (commLogTokens_ < 1) {
        ++commLogHeld_;
        ScheduleCommLogSummary();
        return false;
    }
    commLogTokens_ -= 1;
    // Shares are spent last, so a line stopped by the common bucket does not use up its peer's
    // minute. Both pointers are null for the station's own lines.
    for (PeerLogBudget* spent : {budget, listener}) {
        if (!spent) continue;
        ++spent->lines;
        spent->bytes += bytes;
    }
    return true;
}

void frmNetworkManager::AddToCommLog(const QString& RawMessage) {
    // A flood of lines is summed up, and a long line cut: the log and the window stay bounded
    // whatever a peer sends.
    if (!CommLogAdmits(RawMessage)) return;
    // A line of exactly the limit is written whole; a longer one is cut and followed by the number
    // of characters left off.
    if (RawMessage.size() <= CommLogLineLimit) return WriteCommLogLine(RawMessage);
    WriteCommLogLine(RawMessage.left(CommLogLineLimit) +
                     QStringLiteral("... (%1 characters more)")
                         .arg(LogThrottle::Count(RawMessage.size() - CommLogLineLimit)));
}

void frmNetworkManager::WriteCommLogLine(const QString& RawMessage) {
    QString escaped = RawMessage;
    // Replacing the control characters keeps a message on one line of the log file: "KILL" with
    // its line end becomes "KILL{0D}{0A}". The window text below uses the unescaped message.
    escaped.replace(QChar(9), QStringLiteral("{09}"))
        .replace(QChar(10), QStringLiteral("{0A}"))
        .replace(QChar(13), QStringLiteral("{0D}"))
        .replace(QChar(27), QStringLiteral("{1B}"));
    if (Splits)
        Tools4_Common::WriteAppLog(QStringLiteral("COMMLog"), escaped);
    else
        hvGeneral::DebugLog(QStringLiteral("No Splits, so writing direct: ") + escaped);

    // In debug mode the time is passed as seconds since midnight with a fraction, so half a second
    // past one o'clock gives 3600.5.
    const QString time = GeneralUtilities::DebugMode() == 0
                             ? QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))
                             : DateTimeUtilities::SecondsToText(
                                   QTime(0, 0).msecsTo(QTime::currentTime()) / 1000.0, 1);
    QString line = time + QLatin1Char(' ') + RawMessage;
    // A message that already ends in CR LF gets no second one, which would show as a blank line.
    if (!RawMessage.endsWith(kCrLf)) line += kCrLf;
    if (txtLog.size() > CommLogLimit) {
        // Drops the oldest 999 characters and then the rest of the line that was cut, so the text
        // starts on a whole line. Without a line end it stays as cut.
        txtLog = txtLog.mid(999);
        const qsizetype crlf = txtLog.indexOf(kCrLf);
        if (crlf >= 0) txtLog = txtLog.mid(crlf + 2);
        // Emitted before the new line is added: listeners take the shortened text first and then
        // the appended line, which would otherwise reach them twice.
        emit CommLogReset(txtLog);
    }
    txtLog += line;
    emit CommLogAppended(line);
    emit BringToFrontRequested();
}

// Adds a dated entry to one connection's history; 0 marks it "<-", 1 marks it "->" and other
// directions leave it unmarked. No line end is added, so Text has to bring its own.
void frmNetworkManager::AddToConnectionLog(ConnectionRecord& Record, const QString& Text,
                                           qint32 Direction) {
    const QString marked = Direction == 0   ? QStringLiteral("<-") + Text
                           : Direction == 1 ? QStringLiteral("->") + Text
                                            : Text;
    const QDateTime now = QDateTime::currentDateTime();
    Record.History += QLocale::system().toString(now.date(), QLocale::ShortFormat) +
                      QLatin1Char(' ') + now.time().toString(QStringLiteral("HH:mm:ss")) +
                      QLatin1Char(' ') + marked;
    if (Record.History.size() > HistoryLimit) {
        // Keeps the newest part and then removes the broken first line, up to the first CR LF or,
        // failing that, a bare CR. With neither present the shortened text stays.
        Record.History = Record.History.right(HistoryLimit);
        qsizetype cut = Record.History.indexOf(kCrLf);
        if (cut >= 0) {
            Record.History.remove(0, cut + 2);
        } else if ((cut = Record.History.indexOf(QLatin1Char('\r'))) >= 0) {
            Record.History.remove(0, cut + 1);
        }
    }
}

LinkStates frmNetworkManager::GetLinkStates() const {
    LinkStates states;
    states.ControlServerState = orvNetControl->State();
    if (const NetControlClientInfo* client = orvNetControl->CurrentClient())
        states.ControlClientName = client->ClientName;
    states.MasterConnected = hvCommRemote->Connected();
    states.MasterOpen = hvCommRemote->LinkOpen();
    // One control object serves both the COM port and TCP, so its Connected() is reported under
    // one of two names; at most one of SerialConnected and SerialPortOpen is true.
    const bool serialPort = hvcommSerial->UseSerialPort;
    states.SerialConnected = !serialPort && hvcommSerial->Connected();
    states.SerialPortOpen = serialPort && hvcommSerial->Connected();
    states.SerialListening = hvcommSerial->Listening();
    states.SerialClients = hvcommSerial->ConnectionCount();
    return states;
}

QString frmNetworkManager::GreetingText() const {
    const GeneralUtilities::AppInfo app = GeneralUtilities::App();
    // Without Splits or its settings the greeting still carries the field, as GUID="".
    const QString guid = Splits && Splits->Settings() ? Splits->Settings()->GUID : QString();
    return QStringLiteral("+Connected AppName=\"") + AppName + QStringLiteral("\" Version=\"") +
           QStringLiteral("%1.%2.%3").arg(app.Major).arg(app.Minor).arg(app.Revision) +
           QStringLiteral("\" GUID=\"") + guid + QLatin1Char('"');
}
