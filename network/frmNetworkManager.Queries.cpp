// Queries (GET and REQUEST), the status that peers report (SET) and the master link's
// configuration (CFG).
#include <QStringList>

#include "platform/comm/CommText.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "platform/utility/Clock.h"
#include "network/NetworkProtocol.h"
#include "platform/utility/SystemInformation.h"
#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "network/frmNetworkManager.h"
#include "common/hvGeneral.h"
#include "platform/comm/uComm3.h"

using namespace NetworkProtocol;

namespace {

// Answers GET lines with SET lines to the connection that asked, stores what peers report in SET
// lines, and changes the master link on CFG lines. The loop methods share LoopSources,
// loopRenewedMs_ and LoopDetected: a slave's GUID list that names this station opens or renews a
// report, and a list without it, or silence for LoopReportSeconds, ends the report. While
// LoopDetected is set, ProcessMessage holds back commands but still passes queries, configuration
// and the GUID lists. A configuration line edits a copy of the link settings, which is stored
// before the sockets are set up again.
constexpr qint16 kGroups = 400;

// These defaults go out in the answer wherever GetBreakLengths or GetCartGroupLength leaves a
// value unwritten.
struct Lengths {
    float Shortest = 0;
    float Longest = 0;
    float Priority = -1;
};

// Peers tell the lengths apart by position alone, so the order shortest, longest, priority is part
// of the protocol. The separator is a comma when the answer holds one break and a bar when commas
// already separate several breaks.
QString Joined(const Lengths& lengths, QChar separator) {
    return LengthText(lengths.Shortest) + separator + LengthText(lengths.Longest) + separator +
           LengthText(lengths.Priority);
}

// An absent number fails too, so a caller may dereference the value after true. 1 and 400 pass, 0
// and 401 do not.
bool ValidGroup(std::optional<qint16> group) { return group && *group >= 1 && *group <= kGroups; }

}  // namespace

// The checks go from the least demanding query to the most: TIME works without splits, STATUSXML
// needs the splits but no arguments, and everything below needs both. The later branches rely on
// this order and use Splits and the first element unchecked. An unknown subcommand or keyword
// returns false and sends nothing.
bool frmNetworkManager::AnswerQuery(const LineFields& line, const QString& strMessage,
                                    qint32 SourceReference) {
    const QString& sub = line.SubCommand;
    const QString keyword = line.Element(0);
    if (Is(sub, "TIME"))
        return SendMessageToNetwork(QStringLiteral("SET TIME ") + TimeText(DateTimeUtilities::Now()),
                                    SourceReference, false);
    if (!Splits) return false;
    if (Is(sub, "STATUSXML"))
        return SendMessageToNetwork(QStringLiteral("SET STATUSXML ") + Splits->GetStatusXML(),
                                    SourceReference, true);
    if (line.Arguments.isEmpty()) return false;
    if (IsOneOf(sub, {"SYS", "SYSTEM"})) {
        return IsOneOf(keyword, {"NM", "NETMASTER"}) && SendMasterSettings(SourceReference);
    }
    if (IsOneOf(sub, {"SPLITS", "SERVICES"})) {
        QString answer;
        if (Is(keyword, "COUNT")) {
            answer = QStringLiteral("SET SPLITS COUNT,%1").arg(Splits->NumberSplits());
        } else if (Is(keyword, "COUNTALL")) {
            // Splits come before slaves, the order in which ProcessSetMessage at the other end
            // reads the two numbers back.
            answer = QStringLiteral("SET SPLITS COUNTALL,%1,%2")
                         .arg(GetNumberSplitsConnected(true))
                         .arg(GetNumberSlavesConnected());
        } else if (Is(keyword, "NAMES")) {
            answer = QStringLiteral("SET SPLITS NAMES");
            // A number without a split adds nothing, not even an empty place: if 1 and 3 exist and
            // 2 does not, the answer holds two names side by side.
            for (qint16 n = 1; n <= Splits->NumberSplits(); ++n)
                if (const cSplit* split = Splits->Split(n)) answer += QLatin1Char(',') + split->SplitName;
        } else {
            return false;
        }
        return SendMessageToNetwork(answer, SourceReference, true);
    }
    if (IsOneOf(sub, {"CGR", "CARTGROUPRANGE"})) {
        if (Is(keyword, "INFOXML"))
            return SendMessageToNetwork(
                QStringLiteral("SET CGR INFOXML,") + Splits->GetCGRangesInfoXML(), SourceReference,
                true);
        if (!IsOneOf(keyword, {"INFOS", "INS"}) || !Splits->CartGroups()) return false;
        const bool inUse = Is(line.Element(1), "INUSE");
        QString answer = Is(keyword, "INS") ? QStringLiteral("SET CGR INS")
                                            : QStringLiteral("SET CARTGROUPRANGE INFOS");
        for (qint16 range = 1; range <= cCartGroups::kNumberRanges; ++range) {
            const QString name = Splits->CartGroups()->CartGroupRangeName(range);
            // Without INUSE a nameless range is still listed, as ",3|" for range 3; with INUSE it
            // is left out. The number in front of each name keeps the list readable across such
            // gaps.
            if (inUse && name.isEmpty()) continue;
            answer += QStringLiteral(",%1|").arg(range) + GeneralUtilities::XmlEscape(name);
        }
        return SendMessageToNetwork(answer, SourceReference, true);
    }
    if (Is(sub, "LOG")) return ProcessGetLogMessage(line, SourceReference);
    if (IsOneOf(sub, {"CG", "CARTGROUP"})) return ProcessGetCartGroupMessage(line, SourceReference);
    return false;
}

// The branches are ordered by how much they need: first the keywords that stand alone, then the
// break lengths with at least one time, and last the ranges with a start and an end. A new keyword
// has to go on the right side of the HasElement(2) check, or it is refused for lacking an end it
// does not need.
bool frmNetworkManager::ProcessGetLogMessage(const LineFields& line, qint32 SourceReference) {
    if (line.Arguments.isEmpty() || !Splits) return false;
    const QString keyword = line.Element(0);
    // Starts from fresh defaults on each call, so nothing carries over from one break of a list to
    // the next.
    const auto breakLengths = [&](const SDate& when) {
        Lengths lengths;
        Splits->GetBreakLengths(when, lengths.Shortest, lengths.Longest, lengths.Priority);
        return lengths;
    };
    if (Is(keyword, "TIME"))
        return SendMessageToNetwork(
            QStringLiteral("SET LOG TIME ") + TimeText(Splits->GetCurrentBreakDate()),
            SourceReference, true);
    if (Is(keyword, "PLAYERSTATUSXML")) return SendLogPlayerStatusXML(SourceReference);
    if (Is(keyword, "CURRENTITEMS"))
        return SendMessageToNetwork(
            QStringLiteral("SET LOG CURRENTITEMS,") + Splits->GetCurrentZPRItemsSerialisation(),
            SourceReference, true);
    if (IsOneOf(keyword, {"BREAKLENGTH", "BL"}) && line.HasElement(1)) {
        const SDate when = ReadTime(line.Element(1));
        const QString head = Is(keyword, "BL") ? QStringLiteral("SET LOG BL,")
                                               : QStringLiteral("SET LOG BREAKLENGTH,");
        // The time goes back as this station understood it, written anew by TimeText, whereas the
        // list form below echoes the peer's own text.
        return SendMessageToNetwork(
            head + TimeText(when) + QLatin1Char(',') + Joined(breakLengths(when), QLatin1Char(',')),
            SourceReference, true);
    }
    if (IsOneOf(keyword, {"BREAKLENGTHS", "BLS"}) && line.HasElement(1)) {
        QString answer = Is(keyword, "BLS") ? QStringLiteral("SET LOG BLS")
                                            : QStringLiteral("SET LOG BREAKLENGTHS");
        // Element 0 is the keyword, so the times start at 1. Each is returned just as the peer
        // wrote it, which lets the peer match answers to questions by text: "BLS,t1,t2" gives
        // ",t1|...,t2|...".
        for (qsizetype n = 1; n < line.ArgumentList.size(); ++n)
            answer += QLatin1Char(',') + line.ArgumentList[n] + QLatin1Char('|') +
                      Joined(breakLengths(ReadTime(line.ArgumentList[n])), QLatin1Char('|'));
        return SendMessageToNetwork(answer, SourceReference, true);
    }
    if (!line.HasElement(2)) return false;
    const SDate start = ReadTime(line.Element(1));
    const SDate end = ReadTime(line.Element(2));
    if (IsOneOf(keyword, {"BREAKLENGTHSRANGEXML", "BLSRXML"}))
        return SendMessageToNetwork(
            QStringLiteral("SET LOG BLSRXML,") + Splits->GetBreakLengthsRangeXML(start, end),
            SourceReference, true);
    if (IsOneOf(keyword, {"BREAKLENGTHSRANGE", "BLSR"})) {
        const auto breaks = Splits->GetBreakLengthsRange(start, end);
        // No result sends nothing and fails; a result without breaks is still answered, with the
        // head alone.
        if (!breaks) return false;
        // A range is answered in the form of a list of single times, so BLSR comes back as BLS and
        // the peer can read both alike.
        QString answer = Is(keyword, "BLSR") ? QStringLiteral("SET LOG BLS")
                                             : QStringLiteral("SET LOG BREAKLENGTHS");
        for (const BreakLengthEntry& entry : *breaks)
            answer += QLatin1Char(',') + TimeText(DateTimeUtilities::DateToStamp(entry.BreakDate)) +
                      QLatin1Char('|') +
                      Joined({entry.ShortestLength, entry.LongestLength, entry.PriorityLength},
                             QLatin1Char('|'));
        return SendMessageToNetwork(answer, SourceReference, true);
    }
    return false;
}

// The fields are number, shortest, longest, name and priority. The name stands between the
// lengths, which is why Joined cannot build this answer. A group without a definition has an empty
// name but keeps its place, so the priority stays fifth. Splits is used unchecked here; the caller
// has to make sure of it.
QString frmNetworkManager::CartGroupAnswer(qint16 group, QChar separator) const {
    Lengths lengths;
    Splits->GetCartGroupLength(group, lengths.Shortest, lengths.Longest, lengths.Priority, false);
    QString name;
    if (Splits->CartGroups())
        if (const auto definition = Splits->CartGroups()->CartGroup(group)) name = definition->GroupName;
    return QString::number(group) + separator + LengthText(lengths.Shortest) + separator +
           LengthText(lengths.Longest) + separator + GeneralUtilities::XmlEscape(name) + separator +
           LengthText(lengths.Priority);
}

// INFOXML and PLAYERSTATUSXML stand alone, while INFO and INFOS need a second element: INUSE or a
// group number. INFO puts each group on a line of its own with commas inside; INFOS packs the
// groups into one line, with bars inside each and commas between them.
bool frmNetworkManager::ProcessGetCartGroupMessage(const LineFields& line,
                                                   qint32 SourceReference) {
    const QString& strMessage = line.Text;
    if (line.Arguments.isEmpty() || !Splits) return false;
    const QString keyword = line.Element(0);
    if (Is(keyword, "INFOXML"))
        return SendMessageToNetwork(QStringLiteral("SET CG INFOXML,") + Splits->GetCGInfoXML(),
                                    SourceReference, true);
    if (Is(keyword, "PLAYERSTATUSXML")) return SendCGPlayerStatusXML(0, SourceReference);
    const bool length = IsOneOf(keyword, {"LENGTH", "GL"});
    if (length || IsOneOf(keyword, {"LENGTHS", "GLS"})) {
        hvGeneral::DebugLog(length ? QStringLiteral("GET CG LENGTH/GL v3 legacy command not supported in Orvane Network v4")
                                   : QStringLiteral("GET CG LENGTHS/GLS v3 legacy command not supported in Orvane Network v4"),
                            5);
        // ProcessMessage takes a line starting with "+" as dealt with and does nothing more, so a
        // peer running this same code will not answer the refusal with another one.
        SendMessageToNetwork(QStringLiteral("+FAIL ") + CommText::CutForEcho(strMessage), SourceReference, false);
        return false;
    }
    if (!line.HasElement(1)) return false;
    const bool inUse = Is(line.Element(1), "INUSE");
    // A lambda rather than a ready list, so the walk over all 400 groups is made only when INUSE
    // was asked for.
    const auto groupsInUse = [&] {
        QList<qint16> groups;
        for (qint16 group = 1; group <= kGroups; ++group)
            if (Splits->IsCartGroupInUse(group, false)) groups << group;
        return groups;
    };
    if (IsOneOf(keyword, {"INFO", "IN"})) {
        const QString head = Is(keyword, "IN") ? QStringLiteral("SET CG IN,")
                                               : QStringLiteral("SET CARTGROUP INFO,");
        if (!inUse) {
            const auto group = ReadWhole16(line.Element(1));
            if (!ValidGroup(group)) return false;
            return SendMessageToNetwork(head + CartGroupAnswer(*group, QLatin1Char(',')),
                                        SourceReference, true);
        }
        // Stays false when no group is in use: nothing is sent then, unlike INFOS, which answers
        // with its bare head.
        bool sent = false;
        for (const qint16 group : groupsInUse())
            sent = SendMessageToNetwork(head + CartGroupAnswer(group, QLatin1Char(',')),
                                        SourceReference, true);
        return sent;
    }
    if (IsOneOf(keyword, {"INFOS", "INS"})) {
        QList<qint16> groups;
        if (inUse) {
            groups = groupsInUse();
        } else {
            // Unusable numbers are dropped and the others still answered, in the order asked and
            // with repeats kept: "INS,5,0,abc,7" gives groups 5 and 7.
            for (qsizetype n = 1; n < line.ArgumentList.size(); ++n)
                if (const auto group = ReadWhole16(line.ArgumentList[n]); ValidGroup(group))
                    groups << *group;
        }
        QString answer = Is(keyword, "INS") ? QStringLiteral("SET CG INS")
                                            : QStringLiteral("SET CARTGROUP INFOS");
        for (const qint16 group : groups)
            answer += QLatin1Char(',') + CartGroupAnswer(group, QLatin1Char('|'));
        return SendMessageToNetwork(answer, SourceReference, true);
    }
    return false;
}

// The result says whether the report was taken. ProcessMessage does not pass it on: it returns
// true for a SET line that gets this far.
bool frmNetworkManager::ProcessSetMessage(const LineFields& line, qint32 SourceReference) {
    const QString& strMessage = line.Text;
    if (line.Arguments.isEmpty()) return false;
    const QString& sub = line.SubCommand;
    const QString keyword = line.Element(0);
    // What peers report about themselves is kept per connection; the playout program has none.
    const bool hasRecord = SourceReference >= uComm3::OutgoingReference &&
                           SourceReference < ConnectionTable.size();
    if (Is(sub, "SPLITS") && Is(keyword, "COUNTALL")) {
        if (!hasRecord) return false;
        const auto splits = ReadWhole16(line.Element(1));
        const auto slaves = ReadWhole16(line.Element(2));
        // The two counts are taken together or not at all, so a report with one unreadable number
        // leaves the earlier pair standing.
        if (line.HasElement(2) && splits && slaves) {
            ConnectionTable[SourceReference].NumberSplits = *splits;
            ConnectionTable[SourceReference].NumberSlaves = *slaves;
        }
        SendNetworkStatusToMaster();
        if (Host) Host->UpdateNetMasterCaption();
        emit LinksChanged();
        return true;
    }
    if (Is(sub, "SLAVES") && Is(keyword, "GUIDS")) {
        // Only a peer that greeted as a station below this one reports the stations below it.
        if (!hasRecord || SourceReference < uComm3::FirstAcceptedReference) return false;
        ConnectionRecord& record = ConnectionTable[SourceReference];
        if (record.VersionClass == 0 || !line.HasElement(1)) return false;
        // Has to be worked out before the next line overwrites the old list; it decides below
        // whether the master hears of this one.
        const bool changed = record.SlaveGUIDs != line.Element(1);
        record.SlaveGUIDs = line.Element(1);
        const QString own = Splits && Splits->Settings() ? Splits->Settings()->GUID : QString();
        // Spaces separate the GUIDs because a comma would start a new element. "GUIDS,A B C"
        // therefore has the whole list in element 1, as RenewLoopReport writes it.
        const QStringList below = record.SlaveGUIDs.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // This station's GUID among those below its own slave means the chain leads back here: A
        // is above B, and B lists A. A station without a GUID cannot be recognised in a list, so
        // it sees no loop.
        if (!own.isEmpty() && below.contains(own, Qt::CaseInsensitive)) {
            if (LoopReportCounts(SourceReference)) {
                NetworkLoopDetected(SourceReference);
            } else {
                // Any peer could say so: only a slave this station expects, or its own master
                // (the chain closes through it), holds the station's commands.
                const QString text = QStringLiteral("Loop report by %1 (connection %2) ignored: not an expected slave of this station")
                                         .arg(PeerName(SourceReference))
                                         .arg(SourceReference);
                hvGeneral::DebugLog(text);
                AddToCommLog(QStringLiteral("Loop:") + text);
            }
        } else {
            // Ordinary lists come through here too; for a connection without an open report the
            // call changes and logs nothing.
            EndLoopReport(SourceReference, QStringLiteral("it no longer lists this station"));
            // A list repeated as it was (every LoopRenewSeconds) is news to no one above.
            if (changed) SendNetworkStatusToMaster();
        }
        return true;
    }
    if (Is(sub, "LOG") && IsOneOf(keyword, {"CURRENTITEMS", "CURRENTITEM"})) {
        const qint32 mode = mclsNetworkControl ? mclsNetworkControl->Links().MasterMode : 0;
        // Current items count only from the master in force: the outgoing connection in mode 2,
        // reference -1 in mode 1. In other modes the line is refused before it can be relayed to
        // the slaves.
        const bool fromMaster = (mode == 2 && SourceReference == uComm3::OutgoingReference) ||
                                (mode == 1 && SourceReference == -1);
        if (!fromMaster) return false;
        RelayLine(strMessage, SourceReference);
        // With no splits here the relay was all there was to do, and that counts as success.
        return !Splits || Splits->SetCurrentZPRItems(line.Arguments);
    }
    return false;
}

// Opens a report or renews one. The time is stamped on each call, but the log entry is written
// only when the connection is new to LoopSources, so a slave repeating its list does not fill the
// log.
void frmNetworkManager::NetworkLoopDetected(qint32 SourceReference) {
    if (SourceReference < uComm3::FirstAcceptedReference ||
        SourceReference >= ConnectionTable.size())
        return;
    // Taken before the connection is added below, as the list is never empty after that. With
    // loops reported by connections 4 and then 5, only the report from 4 asks for the window.
    const bool first = LoopSources.isEmpty();
    loopRenewedMs_[SourceReference] = Clock::MonotonicMs();
    if (!LoopSources.contains(SourceReference)) {
        LoopSources << SourceReference;
        const QString text =
            QStringLiteral("Loop reported by %1 (connection %2): it lists this station below it; "
                           "commands are held while it stays connected and repeats it")
                .arg(PeerName(SourceReference))
                .arg(SourceReference);
        hvGeneral::DebugLog(text);
        AddToCommLog(QStringLiteral("Loop:") + text);
    }
    LoopDetected = true;
    SetLoopPanel(true);
    // A peer that could open a modal box at will would hold the operator; the panel is enough.
    if (first) emit ShowRequested();
    emit LinksChanged();
}

// The link's own name for the peer comes first; the name in the table serves only when that is
// empty and the reference lies within the table. LoopReportCounts looks up the expected slaves by
// this same name, so a change here also changes whose reports are believed.
QString frmNetworkManager::PeerName(qint32 reference) const {
    const QString address = hvCommRemote->RemoteName(reference);
    return address.isEmpty() && reference >= 0 && reference < ConnectionTable.size() ? ConnectionTable[reference].Name
                                                                                       : address;
}

// Decides whether a report may hold this station's commands. The reference indexes the table
// unchecked, so the caller must have checked its range, as ProcessSetMessage does with hasRecord.
bool frmNetworkManager::LoopReportCounts(qint32 reference) const {
    if (hvCommRemote->Expected(PeerName(reference))) return true;
    // The reporter is this station's own master: the two follow each other.
    const QString guid = ConnectionTable[reference].GUID;
    // An empty GUID never matches, or a peer and a master that both gave none would pass for one
    // station. The master's stored GUID counts only while its link is up.
    return !guid.isEmpty() && ConnectionTable.size() > uComm3::OutgoingReference && hvCommRemote->Connected() &&
           ConnectionTable[uComm3::OutgoingReference].GUID.compare(guid, Qt::CaseInsensitive) == 0;
}

// Ends each report whose last renewal is LoopReportSeconds old or older. Silence raises no event,
// so this works only if it is called again and again. The monotonic clock, also used for the stamp
// in NetworkLoopDetected, keeps a change of the computer's time from ending a hold early or
// stretching it.
void frmNetworkManager::ExpireLoopReports() {
    const qint64 now = Clock::MonotonicMs();
    // The loop walks a copy because EndLoopReport removes entries from LoopSources, which would
    // upset an iteration over the list itself.
    const QList<qint32> sources = LoopSources;
    for (qint32 reference : sources)
        if (now - loopRenewedMs_.value(reference) >= LoopReportSeconds * 1000)
            EndLoopReport(reference, QStringLiteral("not repeated in %1 s").arg(LoopReportSeconds));
}

// Sends the GUIDs of the peers connected here, not the lists those peers sent about their own
// slaves. With no GUID known, nothing is sent.
void frmNetworkManager::RenewLoopReport() {
    // The list goes up even while a loop holds this station's commands: it is what keeps the
    // loop known at the master, and a status, not a command.
    QString guids;
    for (qint32 i = uComm3::FirstAcceptedReference; i < ConnectionTable.size(); ++i)
        if (!ConnectionTable[i].GUID.isEmpty()) guids += QLatin1Char(' ') + ConnectionTable[i].GUID;
    guids = guids.trimmed();
    if (!guids.isEmpty())
        SendMessageToNetwork(QStringLiteral("SET SLAVES GUIDS,") + guids, uComm3::OutgoingReference, false);
}

// May be called for any connection: one without an open report loses at most a leftover renewal
// time and causes no log entry or signal.
void frmNetworkManager::EndLoopReport(qint32 reference, const QString& why) {
    loopRenewedMs_.remove(reference);
    if (!LoopSources.removeOne(reference)) return;
    const QString text = QStringLiteral("Loop report of connection %1 ended: %2").arg(reference).arg(why);
    hvGeneral::DebugLog(text);
    AddToCommLog(QStringLiteral("Loop:") + text);
    // Commands are released only when the last report has gone. With reports from connections 4
    // and 5, ending the one from 4 leaves LoopDetected and the panel on.
    if (!LoopSources.isEmpty()) return;
    LoopDetected = false;
    SetLoopPanel(false);
    emit LinksChanged();
}

// Each master mode from 1 to 3 has a single reference that speaks for the master. A loopback peer
// passes whatever the mode, which leaves this computer a way in when mode 0 names no master. The
// loopback question is put only for references from OutgoingReference up, so -1 never reaches it.
bool frmNetworkManager::FromMasterOrLoopback(qint32 SourceReference) const {
    const qint32 mode = mclsNetworkControl ? mclsNetworkControl->Links().MasterMode : 0;
    if ((mode == 1 && SourceReference == -1) ||
        (mode == 2 && SourceReference == uComm3::OutgoingReference) ||
        (mode == 3 && SourceReference == uComm3::SerialReference))
        return true;
    return SourceReference >= uComm3::OutgoingReference && IsLoopbackPeer(SourceReference);
}

// Reads "SYS NM,mode,details" into a copy of the link settings. Each "return false" comes before
// the first SetLinks, so a refused line leaves the stored links as they were; a new check belongs
// ahead of that point too.
bool frmNetworkManager::ProcessConfigMessage(const LineFields& line, qint32 SourceReference) {
    const QString& strMessage = line.Text;
    if (!mclsNetworkControl || !IsOneOf(line.SubCommand, {"SYS", "SYSTEM"}) ||
        !IsOneOf(line.Element(0), {"NM", "NETMASTER"}) || !line.HasElement(1))
        return false;
    // Which master this station follows is for its own master or this computer to say.
    if (!FromMasterOrLoopback(SourceReference)) {
        hvGeneral::DebugLog(QStringLiteral("Configuration refused from connection %1: %2")
                                .arg(SourceReference)
                                .arg(strMessage));
        AddToCommLog(QStringLiteral("Refused:") + SourceTag(SourceReference) + QLatin1Char(':') +
                     strMessage);
        return false;
    }
    INetworkControl& control = *mclsNetworkControl;
    INetworkControl::LinkSettings settings = control.Links();
    const auto mode = ReadWhole32(line.Element(1));
    if (!mode) return false;
    switch (*mode) {
    case 0:
    // These modes take no further elements, and the stored address and serial details stay as they
    // are.
    case 1: settings.MasterMode = *mode; break;
    case 2: {
        const QString address = line.Element(2).trimmed();
        const QString upper = address.toUpper();
        const QString computer = SystemInformation::ComputerName().toUpper();
        // A station told to follow itself would connect to its own listener, so an empty address,
        // these local names and the computer's own name are refused. Both sides are in upper case,
        // so "LocalHost" is caught as well.
        if (address.isEmpty() || upper == QLatin1String("127.0.0.1") ||
            upper == QLatin1String("LOCALHOST") || upper == computer)
            return false;
        settings.MasterMode = 2;
        settings.MasterAddress = address;
        break;
    }
    case 3: {
        if (!settings.SerialEnabled) {
            MessageService::Show(QStringLiteral("An instruction has been recieved to connect to a "
                                                "Serial Master but no Serial Profile has been "
                                                "configured"),
                                 MessageService::Icon::Warning);
            return false;
        }
        if (!line.HasElement(2)) return false;
        const QString target = line.Element(2);
        settings.MasterMode = 3;
        // The form of the target picks the serial mode: a colon makes it an address (mode 0), a
        // leading COM a port (mode 2), and anything else is read as a plain number (mode 1). The
        // colon is tested first, so "COM3:" counts as an address.
        if (target.contains(QLatin1Char(':'))) {
            settings.SerialMode = 0;
            // A master entry of that name decides the rest.
            control.SetLinks(settings);
            // SetMasterByName works on the control's own links, so mode 3 had to be stored first.
            // On success the copy is fetched again, or the SetLinks at the end would put the old
            // values back over those of the entry.
            if (control.SetMasterByName(target))
                settings = control.Links();
            else
                settings.SerialRemoteAddress = target;
        } else if (target.left(3).compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0) {
            settings.SerialRemoteAddress.clear();
            settings.SerialMode = 2;
            // "COM3" gives 3; a name with no number after COM gives 0.
            settings.SerialPortNumber = ReadWhole32(target.mid(3)).value_or(0);
            // Settings such as "9600,n,8,1" arrive split at their commas.
            if (line.HasElement(3))
                settings.SerialCommSettings =
                    GeneralUtilities::UnquoteToken(line.ArgumentList.mid(3).join(QLatin1Char(',')));
        } else {
            settings.SerialRemoteAddress.clear();
            settings.SerialMode = 1;
            // The same field holds the COM number in mode 2, so it has to be read together with
            // SerialMode.
            settings.SerialPortNumber = ReadWhole32(target).value_or(0);
        }
        break;
    }
    default: return false;
    }
    // The sockets are set up last because InitialiseNetworkSockets is handed nothing from here:
    // the new links must already be in the control when it runs. Its result becomes the answer to
    // the line, so false can also mean that the settings were stored but the sockets did not
    // start.
    control.SetLinks(settings);
    QString lastProfile;
    control.WriteSettings(lastProfile);
    return InitialiseNetworkSockets();
}
