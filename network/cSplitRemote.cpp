/*
 * Lets remote clients watch and control one split over a line-based text protocol on a TCP port of
 * its own. A received line passes from the connection object through DispatchLine, which either
 * finds its first word in a small table and runs that handler or hands the line to the macro
 * processor. In the other direction player events and requests end in the Send methods, which
 * consult the per-client records in clients_ to decide who gets what. Those records hold the
 * subscriptions and last sent positions, keyed by the client's reference number. SetSplit has to
 * come before RestartListener, because without a split nothing listens and nothing is sent.
 */
#include "platform/comm/CommText.h"
#include "network/cSplitRemote.h"

#include <QDateTime>
#include <QFileInfo>
#include <cmath>
#include <limits>

#include "platform/utility/Conversions.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "engine/ILinkManager.h"
#include "network/NetworkProtocol.h"
#include "network/OrvaneNet4_FN.h"
#include "platform/comm/PeerAllowList.h"
#include "platform/audioengine/Player.h"
#include "platform/audioengine/Players.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "common/hvGeneral.h"
#include "platform/comm/uComm3.h"

namespace {

// The protocol speaks of five players whatever the number in the program. Asking for one beyond
// the real count is accepted, but SendPlayerInformation then sends nothing for it.
constexpr int kRemotePlayers = 5;
constexpr qint32 kDefaultAdvertsColour = 65535;
// Used for START and -1, and lent for one send to a client that asks for the current items without
// subscribing.
constexpr qint16 kLogItemsOnStart = 20;
// Highest cart group number, inclusive. It also limits the base number that DISPLAY may set.
constexpr qint16 kMaxCartGroup = 400;
constexpr qint16 kRanges = 20;

// A client that has said nothing for this long gives its slot back.
constexpr int kSilentLimitMs = 60000;

// A line that fails in a way the tables do not cover (a number outside 16 bits) fails whole.
struct LineFailed {};

using Conversions::FiniteLeadingNumber;
using NetworkProtocol::Is;

// The argument's whole number; one that does not fit 16 bits fails the line whole.
qint16 Whole16(const QString& text) {
    // The throw leaves the handler at once and is caught in ProcessRemoteFields, which puts the
    // client records back. A call from anywhere else has to catch LineFailed itself.
    if (const std::optional<qint16> whole = NetworkProtocol::ReadWhole16(text)) return *whole;
    throw LineFailed{};
}

using Conversions::SingleText;

// The result can be null, when there are no splits or no settings yet, so callers test it before
// reading a permission.
const INetworkControl* NetworkSettings(const cSplits* Splits) {
    if (!Splits || !Splits->Settings()) return nullptr;
    return Splits->Settings()->NetworkControl();
}

}  // namespace

cSplitRemote::cSplitRemote(QObject* parent) : QObject(parent), hvCommRemote(new uComm3(this)) {
    using hvGeneral::ConnectGuarded;
    // These signals count clients in two ways: connecting and disconnecting give an index, a
    // received line gives a reference, which is the index plus 2. The records are keyed by the
    // reference.
    ConnectGuarded(hvCommRemote, &uComm3::ClientConnected, this, &cSplitRemote::OnClientConnected);
    ConnectGuarded(hvCommRemote, &uComm3::ClientDisconnected, this,
                   &cSplitRemote::OnClientDisconnected);
    ConnectGuarded(hvCommRemote, &uComm3::LineReceived, this, &cSplitRemote::OnLineReceived);
    ConnectGuarded(hvCommRemote, &uComm3::ConnectionError, this,
                   &cSplitRemote::OnConnectionError);
    // Refused peers and overlong lines go where the station links' go: the comm log.
    ConnectGuarded(hvCommRemote, &uComm3::LogMessage, this, [this](const QString& text) {
        // The split number is read when the message arrives, not when the connection is made,
        // since SetSplit can change split_ later. Without a split it is 0.
        const QString line = QStringLiteral("Split %1 remote: ").arg(split_ ? split_->SplitNumber() : 0) + text;
        hvGeneral::DebugLog(QStringLiteral("Link : ") + line);
        LinkManager().AddToCommLog(QStringLiteral("Link:") + line);
    });
    hvCommRemote->SilentLimitMs = kSilentLimitMs;
}

cSplitRemote::~cSplitRemote() {
    // The signals are cut before the connections are closed. Otherwise closing could call
    // OnClientDisconnected and UpdateRemoteStatus on an object that is already being destroyed.
    disconnect(playersConnection_);
    hvCommRemote->disconnect(this);
    hvCommRemote->CloseAll();
}

void cSplitRemote::SetSplit(cSplit* split) {
    split_ = split;
    ::Players* players = split ? split->Players() : nullptr;
    // The pointer alone would not do: a new players object can lie at the address of a deleted
    // one. Qt ends a connection with its sender, so playersConnection_ then tests false and the
    // new object is connected.
    if (players == players_ && playersConnection_) return;
    // The old connection goes first, so that events of the former players no longer reach this
    // split's clients.
    disconnect(playersConnection_);
    players_ = players;
    if (players)
        playersConnection_ = hvGeneral::ConnectGuarded(
            players, &::Players::PlayerEvent, this,
            [this](qint16 player, qint32 event, const QString&, float value1, float,
                   const QString&, const QString&) { OnPlayerEvent(player, event, value1); });
}

// ---- Listener --------------------------------------------------------------------------------

void cSplitRemote::RestartListener() {
    // The players object may have been made again with the settings.
    SetSplit(split_);
    // With no settings to read, a default-made SplitControl decides below whether anything
    // listens.
    const INetworkControl* network = NetworkSettings(Splits);
    const INetworkControl::SplitControl settings =
        network ? network->SplitControlSettings() : INetworkControl::SplitControl{};
    // The old error is cleared as well, so a listener that is switched off on purpose does not go
    // on reporting a failure.
    if (!split_ || split_->SplitNumber() < 1 || !settings.AllowTCPControl) {
        StopListener();
        LastNetError.clear();
        return;
    }
    // Split 1 listens on kBasePort + 1, split 2 on kBasePort + 2, so several splits can listen
    // side by side. Numbers below 1 were turned away above.
    const int port = kBasePort + split_->SplitNumber();
    // Trimmed here, so that the comparison below and the value handed to the listener are the same
    // text.
    const QString address = settings.ListenAddress.trimmed();
    // An empty list would shut every peer out unnoticed; it means the default ranges.
    const QString allowed = settings.AllowedPeers.trimmed().isEmpty()
                                ? PeerAllowList::DefaultText()
                                : settings.AllowedPeers;
    // A listener that would come back the same stays: closing it would drop the clients
    // that are connecting just now.
    if (Listening() && hvCommRemote->LocalPort == port && hvCommRemote->LocalAddress == address &&
        hvCommRemote->AllowedPeers() == allowed)
        return;
    // The order matters: stop, set the port, address and allowed peers, then listen, so that the
    // new listener starts with the complete new settings.
    StopListener();
    LastNetError.clear();
    hvCommRemote->DebugLevel = GeneralUtilities::DebugMode();
    hvCommRemote->LocalPort = port;
    hvCommRemote->LocalAddress = address;
    hvCommRemote->SetAllowedPeers(allowed);
    // A failure is not returned to the caller. It shows in LastNetError, which stays empty after
    // success, and in Listening().
    if (!hvCommRemote->Listen()) LastNetError = hvCommRemote->LastError();
}

void cSplitRemote::StopListener() {
    if (hvCommRemote->Listening()) hvCommRemote->StopListening();
}

bool cSplitRemote::Listening() const { return hvCommRemote->Listening(); }

// Finds the client's record or makes one with zero positions for the players known now. A record
// made here has no name until OnClientConnected gives it one, and the status texts skip nameless
// records. The returned reference is good only while the record stays in clients_, so look it up
// again after a send that may have removed it.
cSplitRemote::RemoteClient& cSplitRemote::Record(qint32 reference) {
    auto found = clients_.find(reference);
    if (found != clients_.end()) return *found;
    RemoteClient client;
    client.LastPositions.fill(0.0f, players_ ? players_->Count() : 0);
    return *clients_.insert(reference, client);
}

void cSplitRemote::OnClientConnected(int index, const QString& remoteName) {
    // Index 0 becomes reference 2. OnClientDisconnected must use the same sum, or the record would
    // outlive its client.
    const qint32 reference = index + 2;
    // The name is stored before UpdateRemoteStatus runs, because that shows it when this is the
    // one client.
    Record(reference).Name = remoteName;
    const GeneralUtilities::AppInfo app = GeneralUtilities::App();
    SendMessageToRemote(QStringLiteral("+Connected AppName=\"OrvaneNet4\" Version=\"%1.%2.%3\"")
                            .arg(app.Major)
                            .arg(app.Minor)
                            .arg(app.Revision),
                        reference);
    UpdateRemoteStatus();
}

void cSplitRemote::OnClientDisconnected(int index) {
    // The record goes with its client: a new client on the same reference starts afresh.
    clients_.remove(index + 2);
    // Comes after the removal, so the name of the client that left cannot be shown again.
    UpdateRemoteStatus();
}

void cSplitRemote::OnConnectionError(int, const QString& description, int) {
    // An empty description stands for no error: it clears LastNetError and puts the status back to
    // listening.
    LastNetError = description;
    SetStatus(description.isEmpty() ? QStringLiteral(" Network listening")
                                    : QStringLiteral(" NetError: ") + description);
}

void cSplitRemote::OnLineReceived(const QString& line, int reference) {
    // Lines with a lower reference are dropped without an answer.
    if (reference < uComm3::FirstAcceptedReference) return;
    DispatchLine(line, reference);
}

// The first words of the protocol, one row each: a new word is named here only.
struct cSplitRemote::FirstWord {
    const char* word;
    // Whether a line that arrives with it goes to its handler; one that does not (CARTGROUP)
    // is run as a macro like any word not here, and reaches its handler through
    // ProcessRemoteMessage only.
    bool routed;
    // Returns whether the line was carried out. It may throw LineFailed, so it is called inside
    // the try block of ProcessRemoteFields.
    bool (*handle)(cSplitRemote& remote, const NetworkProtocol::LineFields& fields, qint32 source);
};

// Returns a row of a static table, so the pointer stays valid. Null means the word is not known
// here: DispatchLine then tries a macro, ProcessRemoteFields reports failure.
const cSplitRemote::FirstWord* cSplitRemote::FindFirstWord(const QString& command) {
    using Fields = NetworkProtocol::LineFields;
    const auto get = [](cSplitRemote& r, const Fields& f, qint32 source) {
        return r.GetCommand(f.SubCommand, f.ArgumentList, source);
    };
    const auto request = [](cSplitRemote& r, const Fields& f, qint32 source) {
        return r.RequestCommand(f.SubCommand, f.ArgumentList, source);
    };
    const auto display = [](cSplitRemote& r, const Fields& f, qint32) {
        return r.DisplayCommand(f.SubCommand, f.ArgumentList);
    };
    // Cart group commands take one number, so they get the argument text unsplit. The source is
    // dropped, as CartGroupCommand does not use it.
    const auto cartGroup = [](cSplitRemote& r, const Fields& f, qint32) {
        return r.CartGroupCommand(f.SubCommand, f.Arguments);
    };
    const auto breaks = [](cSplitRemote& r, const Fields& f, qint32 source) {
        return r.BreakCommand(f.SubCommand, f.ArgumentList, source);
    };
    // DIS and DISPLAY are the same word in two lengths. CG and CARTGROUP share a handler too but
    // differ in routing: a received CG PLAY starts the cart group here, a received CARTGROUP PLAY
    // runs as a macro.
    static const FirstWord kWords[] = {
        {"GET", true, get},
        {"REQUEST", true, request},
        {"DIS", true, display},
        {"DISPLAY", true, display},
        {"CG", true, cartGroup},
        {"CARTGROUP", false, cartGroup},
        {"LOG", true, breaks},
    };
    for (const FirstWord& word : kWords)
        if (Is(command, word.word)) return &word;
    return nullptr;
}

void cSplitRemote::DispatchLine(const QString& line, qint32 reference) {
    const NetworkProtocol::LineFields fields =
        NetworkProtocol::SplitCommandLine(line, NetworkProtocol::Blanks::Repeated);
    if (const FirstWord* word = FindFirstWord(fields.Command); word && word->routed) {
        // Success gets no general answer on this path; a query's own SET line is its answer. Only
        // failure is reported, with the line echoed in cut form. The macro path below answers both
        // outcomes.
        if (!ProcessRemoteFields(fields, reference))
            SendMessageToRemote(QStringLiteral("+FAIL ") + CommText::CutForEcho(line), reference);
        return;
    }
    // This is the greeting that OnClientConnected itself sends. When a peer sends one too, it is
    // swallowed without an answer instead of being tried as a macro.
    if (Is(fields.Command, "+CONNECTED")) return;
    // Runs only when the network settings allow remote macros (the command processor's gate).
    const bool done = OrvaneNet4_FN::ProcessRemoteMacro(QStringLiteral("[Remote]"), line,
                                                        hvCommRemote->RemoteName(reference));
    SendMessageToRemote(
        done ? QStringLiteral("+Success") : QStringLiteral("+Failed ") + CommText::CutForEcho(line),
        reference);
}

// ---- Commands --------------------------------------------------------------------------------

bool cSplitRemote::ProcessRemoteMessage(const QString&, const QString& line, bool,
                                        qint32 source) {
    // Unlike DispatchLine this path takes every word of the table, CARTGROUP included, tries no
    // macro and sends no +FAIL. The caller learns the outcome from the result alone.
    return ProcessRemoteFields(
        NetworkProtocol::SplitCommandLine(line, NetworkProtocol::Blanks::Repeated), source);
}

bool cSplitRemote::ProcessRemoteFields(const NetworkProtocol::LineFields& fields, qint32 source) {
    const QString& line = fields.Text;
    hvGeneral::DebugLog(QStringLiteral("ProcessRemoteMessage ") + line +
                        QStringLiteral(", SourceRef=") + QString::number(source));
    // The client's record as it was, for a line that fails half way.
    const auto before = clients_;
    bool result = false;
    // Everything is caught, not just LineFailed, so that no exception passes out of a command.
    // Only the records are put back: answers already sent and actions already started in the
    // splits remain.
    try {
        // This only writes a note to the debug log. The line still goes to its handler, which
        // refuses an empty second word.
        if (fields.SubCommand.isEmpty() && fields.ArgumentList.isEmpty() &&
            !line.contains(QLatin1Char(' ')))
            hvGeneral::DebugLog(
                QStringLiteral("Failed - no Action command (i.e. Play/Cue/Set/Flash etc.)"));
        if (const FirstWord* word = FindFirstWord(fields.Command))
            result = word->handle(*this, fields, source);
    } catch (...) {
        // The line fails whole: the records stay as they were (those still connected).
        for (auto it = before.begin(); it != before.end(); ++it)
            if (clients_.contains(it.key())) clients_[it.key()] = *it;
        result = false;
    }
    hvGeneral::DebugLog(QStringLiteral("ProcessRemoteMessage End"));
    return result;
}

bool cSplitRemote::DisplayCommand(const QString& sub, const QStringList& args) {
    if (!(Is(sub, "CG") || Is(sub, "CARTGROUP") || Is(sub, "CGR")) || args.size() < 2 ||
        !(Is(args[0], "RANGE") || Is(args[0], "RG")))
        return false;
    // The range is tested on the full number before Whole16 sees it. A base of 120 is taken, while
    // 401 and 70000 are both refused with false and without a throw.
    const double base = FiniteLeadingNumber(args[1]);
    if (!(base >= 0 && base <= kMaxCartGroup)) return false;
    // The base belongs to the host. Where no callback is set the command still counts as done.
    if (host_.SetDisplayCartGroupRangeBase) host_.SetDisplayCartGroupRangeBase(Whole16(args[1]));
    return true;
}

bool cSplitRemote::GetCommand(const QString& sub, const QStringList& args, qint32 source) {
    // value(0) yields an empty string when there are no arguments, so the comparisons below simply
    // fail and need no size test.
    const QString arg1 = args.value(0);
    if (Is(sub, "DIS")) {
        if (!Is(arg1, "CGR")) return false;
        // Forced, so a client that never subscribed to display updates still gets its answer.
        return SendCurrentDisplayInformation(source, true);
    }
    if (Is(sub, "TIME")) {
        // Local time of day, no zone.
        const QDateTime now = DateTimeUtilities::NowDateTime().toLocalTime();
        SendMessageToRemote(
            QStringLiteral("SET TIME ") + now.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")),
            source);
        return true;
    }
    if (Is(sub, "NUMBERPLAYERS")) {
        // The answer is the protocol's fixed five, not the real count. The players object only has
        // to exist.
        if (!players_) return false;
        SendMessageToRemote(QStringLiteral("SET NUMBERPLAYERS %1").arg(kRemotePlayers), source);
        return true;
    }
    if (Is(sub, "PLAYER")) {
        if (!Is(arg1, "STATUS") || !players_) return false;
        // No number, or 0, means all five players; 3 means player 3 alone; 6 or a negative number
        // is refused.
        const qint16 player = args.size() >= 2 ? Whole16(args[1]) : 0;
        if (player < 0 || player > kRemotePlayers) return false;
        // The 3 asks for both parts, status and position with volume. The result is ignored on
        // purpose, so a player that does not exist gives a silent success.
        if (player > 0) return SendPlayerInformation(player, 3, source), true;
        for (qint16 p = 1; p <= kRemotePlayers; ++p) SendPlayerInformation(p, 3, source);
        return true;
    }
    if (Is(sub, "CARTGROUP") || Is(sub, "CG")) {
        if (args.size() < 2 || !(Is(arg1, "INFOS") || Is(arg1, "INS"))) return false;
        SendMessageToRemote(CartGroupList(args), source);
        return true;
    }
    if (Is(sub, "CARTGROUPRANGE") || Is(sub, "CGR")) {
        if (!(Is(arg1, "INFOS") || Is(arg1, "INS"))) return false;
        SendMessageToRemote(RangeList(args), source);
        return true;
    }
    if (Is(sub, "LOG") && split_) {
        if (Is(arg1, "STATUS")) {
            // The log's name only: its folder is of no business to a client.
            SendMessageToRemote(
                QStringLiteral("SET LOG STATUS,") +
                    GeneralUtilities::XmlEscape(QFileInfo(split_->CurrentLogFileName).fileName()) +
                    QLatin1Char(',') + GeneralUtilities::XmlEscape(split_->SplitName),
                source);
            return true;
        }
        if (Is(arg1, "CURRENTITEM") || Is(arg1, "CURRENTITEMS")) {
            RemoteClient& client = Record(source);
            // A count of 0 means not subscribed, and SendLogItemsToRemotes passes such clients
            // over. For a single query the client therefore gets a count of 20 for the length of
            // the send. A subscriber keeps its own count.
            const bool once = client.LogItemCount == 0;
            if (once) client.LogItemCount = kLogItemsOnStart;
            SendCurrentLogItemInformation(source);
            // Looked up afresh and not reached through `client`, because that reference would
            // dangle if the record was removed during the send.
            if (once && clients_.contains(source)) clients_[source].LogItemCount = 0;
            return true;
        }
        if (Is(arg1, "ITEMCOLOURS")) {
            const qint32 colour =
                host_.AdvertsColour ? host_.AdvertsColour() : kDefaultAdvertsColour;
            SendMessageToRemote(QStringLiteral("SET LOG ITEMCOLOURS,") +
                                    GeneralUtilities::AddNameValue(
                                        QString(), QStringLiteral("AdvertsColour"),
                                        QString::number(colour), QStringLiteral("="), false,
                                        QStringLiteral(" ")),
                                source);
            return true;
        }
        if (Is(arg1, "MODE")) return SendLogMode(source);
    }
    return false;
}

QString cSplitRemote::CartGroupList(const QStringList& args) const {
    // The answer uses the short or long form according to the argument, not the word before it:
    // INS has three letters and gives SET CG INS, INFOS gives the long form.
    QString text = args[0].size() == 3 ? QStringLiteral("SET CG INS")
                                       : QStringLiteral("SET CARTGROUP INFOS");
    QList<qint16> groups;
    // A group counts as in use when it has a length or a name, so a named but empty group is
    // listed too.
    if (Is(args[1], "INUSE")) {
        const cCartGroups* defs = Splits ? Splits->CartGroups() : nullptr;
        for (qint16 g = 1; g <= kMaxCartGroup; ++g) {
            const auto def = defs ? defs->CartGroup(g) : nullptr;
            const float length = split_ ? split_->GetCartGroupLength(g) : 0.0f;
            if (length > 0 || (def && !def->GroupName.isEmpty())) groups << g;
        }
    } else {
        // Starts at 1 because args[0] is INS or INFOS. Numbers outside 1 to 400 are left out,
        // repeated ones are listed again, and one that does not fit 16 bits fails the whole line.
        for (qsizetype i = 1; i < args.size(); ++i) {
            const qint16 g = Whole16(args[i]);
            if (g >= 1 && g <= kMaxCartGroup) groups << g;
        }
    }
    const cCartGroups* defs = Splits ? Splits->CartGroups() : nullptr;
    for (qint16 g : groups) {
        const auto def = defs ? defs->CartGroup(g) : nullptr;
        const QString length = SingleText(split_ ? split_->GetCartGroupLength(g) : 0.0f);
        // Group 7 named News gives ",7|length|length|News", as %2 is filled in twice. The name is
        // appended after the arg calls, so a percent sign in it is not taken for a placeholder.
        text += QStringLiteral(",%1|%2|%2|").arg(g).arg(length) +
                GeneralUtilities::XmlEscape(def ? def->GroupName : QString());
    }
    return text;
}

QString cSplitRemote::RangeList(const QStringList& args) const {
    QString text = args[0].size() == 3 ? QStringLiteral("SET CGR INS")
                                       : QStringLiteral("SET CARTGROUPRANGE INFOS");
    const bool inUse = args.size() >= 2 && Is(args[1], "INUSE");
    const cCartGroups* defs = Splits ? Splits->CartGroups() : nullptr;
    for (qint16 r = 1; r <= kRanges; ++r) {
        const QString name = defs ? defs->CartGroupRangeName(r) : QString();
        // Without INUSE all 20 ranges are listed, the unnamed ones with an empty name. With it the
        // numbers can have gaps, which is why each entry carries its own.
        if (inUse && name.isEmpty()) continue;
        text += QStringLiteral(",%1|").arg(r) + GeneralUtilities::XmlEscape(name);
    }
    return text;
}

bool cSplitRemote::RequestCommand(const QString& sub, const QStringList& args, qint32 source) {
    RemoteClient& client = Record(source);
    const bool known = Is(sub, "DIS") || Is(sub, "DISPLAY") || Is(sub, "LOGITEMS") ||
                       Is(sub, "PLAYEREVENTS") || Is(sub, "PLAYERPOSITIONS") ||
                       Is(sub, "PLAYERVOLUMES");
    if (!known) return false;
    // Done before the argument is looked at, so the bare word already ends the event subscription,
    // even though the line is then refused for lack of an argument.
    if (Is(sub, "PLAYEREVENTS")) client.PlayerEvents = false;
    if (args.isEmpty()) return false;
    // A client that subscribes is a watching client: its slot is not given to newcomers.
    hvCommRemote->SetIdentified(source);
    const QString& value = args[0];
    const bool start = Is(value, "START");
    const double number = FiniteLeadingNumber(value);
    if (Is(sub, "DIS") || Is(sub, "DISPLAY")) {
        // START, -1 or a positive number subscribes; 0 or another negative number ends it.
        client.DisplayUpdates = start || number == -1 || number > 0;
        if (client.DisplayUpdates) SendCurrentDisplayInformation(source, false);
        return true;
    }
    if (Is(sub, "LOGITEMS")) {
        const qint16 old = client.LogItemCount;
        bool push = false;
        if (start || number == -1) {
            client.LogItemCount = kLogItemsOnStart;
            // A list is pushed only when the client now wants more than before. Going from 5 to 10
            // sends one at once; going from 20 to 10, or START at 20, sends nothing, as the client
            // already has enough.
            push = old < kLogItemsOnStart;
        } else if (number > 0) {
            client.LogItemCount = Whole16(value);
            push = client.LogItemCount > old && client.LogItemCount > 0;
        } else {
            client.LogItemCount = 0;
        }
        if (push) SendCurrentLogItemInformation(source);
        return true;
    }
    if (Is(sub, "PLAYEREVENTS")) {
        client.PlayerEvents = start || number != 0;
        return client.PlayerEvents;
    }
    // Position updates need PlayerEvents as well, because OnPlayerEvent skips clients without it.
    // An interval of -1 sends on every position event, a positive one after that much progress, 0
    // not at all. Ending positions leaves the other player events on.
    if (Is(sub, "PLAYERPOSITIONS")) {
        if (start || number == -1) {
            client.PlayerEvents = true;
            client.PositionInterval = -1;
        } else if (number > 0) {
            // Converted before any field is set, so a number that is too large leaves the
            // subscription untouched.
            const qint16 interval = Whole16(value);
            client.PlayerEvents = true;
            client.PositionInterval = interval;
        } else {
            client.PositionInterval = 0;
        }
        return true;
    }
    // PLAYERVOLUMES
    if (start || number != 0) {
        client.PlayerEvents = true;
        client.PlayerVolumes = true;
    } else {
        client.PlayerVolumes = false;
    }
    return true;
}

bool cSplitRemote::CartGroupCommand(const QString& sub, const QString& argText) {
    const INetworkControl* network = NetworkSettings(Splits);
    if (!Splits || !network) return false;
    // Two permissions apply: one for starting playback, the other for cueing and dumping. They are
    // tested before the number is read, so a command that is not allowed is refused whatever its
    // argument.
    const bool play = network->SplitControlSettings().RespondPlayCommands;
    const bool others = network->SplitControlSettings().RespondOtherCommands;
    if (Is(sub, "PLAY")) return play && Splits->CartGroupPlay(Whole16(argText), 0);
    if (Is(sub, "CUE")) return others && Splits->CartGroupCue(Whole16(argText), 0);
    if (Is(sub, "DUMP") || Is(sub, "CLOSE") || Is(sub, "KILL"))
        return others && Splits->CartGroupDump(Whole16(argText), 0);
    if (Is(sub, "DUMPALL")) return others && Splits->CartGroupDumpAll(0);
    if (Is(sub, "DUMPALLCUED")) return others && Splits->CartGroupDumpAllCued(0);
    return false;
}

bool cSplitRemote::BreakCommand(const QString& sub, const QStringList& args, qint32 source) {
    const INetworkControl* network = NetworkSettings(Splits);
    if (!Splits || !network) return false;
    const bool play = network->SplitControlSettings().RespondPlayCommands;
    const bool others = network->SplitControlSettings().RespondOtherCommands;
    using NetworkProtocol::ReadTime;
    if (Is(sub, "GO") || Is(sub, "PLAY")) {
        if (!play) return false;
        SDate date = args.isEmpty() ? SDate{} : ReadTime(args[0]);
        // No date, or one that cannot be used, means the split's current break. This comes before
        // the lateness test, so that the break that would really play is the one judged.
        if (date.Day < 1 && split_) date = split_->GetCurrentBreakDate();
        // A non-empty text is the reason for refusing. It goes to both logs, while the client just
        // sees the command fail.
        if (const QString text = Splits->LatePlayRefusal(date); !text.isEmpty()) {
            hvGeneral::DebugLog(text);
            LinkManager().AddToCommLog(QStringLiteral("Late:") + text);
            return false;
        }
        return Splits->BreakPlay(date, source);
    }
    if (Is(sub, "CUE")) {
        // Unlike GO, CUE has no default break and needs a date.
        if (!others || args.isEmpty()) return false;
        if (!Splits->BreakCueSD(ReadTime(args[0]), false, true, 0, true)) return false;
        // A second argument of 0 cues the break in the log without loading the players. Left out
        // or any other number, the players are loaded too. The loading does not affect the result.
        if (!(args.size() >= 2 && Whole16(args[1]) == 0)) Splits->BreakCueInPlayers(source);
        return true;
    }
    if (Is(sub, "RECUE")) return others && Splits->BreakReCueCurrent(source);
    if (Is(sub, "DUMP") || Is(sub, "CLOSE") || Is(sub, "KILL")) {
        if (!others) return false;
        // A date given with DUMP must match the current break, so a line that arrives after the
        // log has moved on cannot dump the wrong one. Without a date the current break is dumped.
        if (!args.isEmpty() &&
            !DateTimeUtilities::StampsEqual(ReadTime(args[0]), Splits->GetCurrentBreakDate()))
            return false;
        return Splits->BreakDump(true, source);
    }
    return false;
}

// ---- Pushes ----------------------------------------------------------------------------------

void cSplitRemote::SendMessageToRemote(const QString& Message, qint32 Destination) {
    // Every message to a client passes here and gets its line end here, so callers pass the text
    // without one. With no split or no connection it is dropped silently.
    if (!split_) return;
    if (hvCommRemote->ConnectionCount() > 0) hvCommRemote->SendData(Message + "\r\n", Destination);
}

// The log items are gathered once for all clients, so the largest wish decides. It is 0 when
// nobody subscribes, and then no list is built.
qint16 cSplitRemote::GetMaxRemoteLogItemCount() const {
    qint16 most = 0;
    for (const RemoteClient& client : clients_) most = std::max(most, client.LogItemCount);
    return most;
}

void cSplitRemote::SendCurrentLogItemInformation(qint32 Destination) {
    const qint16 wanted = GetMaxRemoteLogItemCount();
    if (wanted < 1 || !split_) return;
    auto items = std::make_shared<LogItems>();
    // With no log items the empty list is still sent, so that clients do not go on showing old
    // items.
    if (split_->HasLogItems()) {
        // Whole breaks are added, so the wanted count is a minimum: for 20 items and breaks of 8
        // the loop stops after three breaks with 24. A missing or empty break ends it early.
        for (auto index = split_->GetCurrentBreakIndex(); items->Count() < wanted; ++index) {
            const LogItemsPtr brk = split_->GetBreak(index, 1, true);
            if (!brk || brk->Count() == 0) break;
            for (int i = 1; i <= brk->Count(); ++i) items->Add(brk->Item(i));
        }
    }
    SendLogItemsToRemotes(items, Destination);
}

bool cSplitRemote::SendLogItemsToRemotes(const LogItemsPtr& items, qint32 Destination) {
    if (!items) return false;
    QString text;
    for (int i = 1; i <= items->Count(); ++i) {
        const LogItemPtr item = items->Item(i);
        if (!item) continue;
        // The title is written into the item itself, not just into the message, so it is still
        // filled in after the send.
        if (item->Title().isEmpty() && item->HDItem()) item->SetTitle(item->HDItem()->Title());
        if (i > 1) text += QLatin1Char(',');
        text += GeneralUtilities::XmlEscape(item->Serialise(0));
    }
    // The keys are copied and each client is looked up again, because a send may end a connection
    // and remove its record while the loop runs.
    const QList<qint32> references = clients_.keys();
    for (qint32 reference : references) {
        // Destination 0 stands for all clients. The other Send methods read it the same way.
        if (Destination != 0 && Destination != reference) continue;
        const auto found = clients_.constFind(reference);
        if (found == clients_.constEnd() || found->LogItemCount == 0) continue;
        SendMessageToRemote(QStringLiteral("SET LOG CURRENTITEMS,") + text, reference);
    }
    return true;
}

bool cSplitRemote::SendCurrentDisplayInformation(qint32 Destination, bool ForceSend) {
    // Without a host callback the base is reported as 0.
    const qint16 base = host_.DisplayCartGroupRangeBase ? host_.DisplayCartGroupRangeBase() : 0;
    const QList<qint32> references = clients_.keys();
    for (qint32 reference : references) {
        if (Destination != 0 && Destination != reference) continue;
        const auto found = clients_.constFind(reference);
        if (found == clients_.constEnd()) continue;
        // An answer to a query is forced; an ordinary push goes only to clients that asked for
        // display updates.
        if (ForceSend || found->DisplayUpdates)
            SendMessageToRemote(QStringLiteral("SET DIS CGR,%1").arg(base), reference);
    }
    return true;
}

// Parts is a set of bits: 1 sends the status line, 2 the position and volume line, 3 both in that
// order. False means there is no such player and nothing was sent.
bool cSplitRemote::SendPlayerInformation(qint16 PlayerNumber, qint32 Parts, qint32 Destination) {
    if (!players_ || PlayerNumber < 1 || PlayerNumber > players_->Count()) return false;
    const Player* player = players_->Item(PlayerNumber);
    if (!player) return false;
    if (Parts & 1) {
        const qint32 s = player->Status();
        QString pairs;
        QString item;
        const HDItemPtr cart = player->CurrentItem();
        // The cart is described only in these four states. Otherwise the caption and item stay
        // empty and the status line ends with a comma after the status number.
        if ((s == Player::StatusPlaying || s == Player::StatusPaused || s == Player::StatusCued ||
             s == Player::StatusOpen) &&
            cart) {
            QString caption = cart->Title();
            // The caption is the title followed by up to two artists, as in "Title,First,Second".
            // An empty artist adds no comma.
            for (int a = 1; a <= 2; ++a)
                if (!cart->Artist(a).isEmpty()) caption += QLatin1Char(',') + cart->Artist(a);
            pairs = GeneralUtilities::AddNameValue(QString(), QStringLiteral("Caption"), caption,
                                                   QStringLiteral("="), true, QStringLiteral(" "));
            if (player->ListMode())
                pairs = GeneralUtilities::AddNameValue(
                    pairs, QStringLiteral("ListIndex"),
                    QString::number(player->List()->CurrentIndex()), QStringLiteral("="), true,
                    QStringLiteral(" "));
            item = cart->Serialise();
        }
        QString message = QStringLiteral("SET PLAYER STATUS,%1,%2").arg(PlayerNumber).arg(player->Status());
        // The pairs bring their comma only when there are some, while the item field has its comma
        // either way and so stays last.
        if (!pairs.isEmpty()) message += QLatin1Char(',') + pairs;
        message += QLatin1Char(',') + item;
        SendMessageToRemote(message, Destination);
    }
    if (Parts & 2) {
        const qint32 s = player->Status();
        QString figures;
        if (s == Player::StatusPlaying || s == Player::StatusPaused || s == Player::StatusCued ||
            s == Player::StatusOpen || s == Player::StatusClosed) {
            // Read once, so that the position sent and the one remembered below are the same.
            const double position = player->Position();
            figures = DateTimeUtilities::SecondsToText(position, 1) + QLatin1Char(',') +
                      DateTimeUtilities::SecondsToText(player->Length(), 1) + QLatin1Char(',') +
                      QString::number(player->VolumePercent()) + QLatin1Char('%');
            // Remembers the position for each client addressed, as the starting point for its
            // interval in OnPlayerEvent. The send waits until after this loop, since it could
            // change clients_ during the walk.
            for (auto it = clients_.begin(); it != clients_.end(); ++it) {
                if (Destination != 0 && Destination != it.key()) continue;
                // A record can be older than the present players object and hold too few entries.
                // Growing it to the full count is enough, as the player number was checked against
                // that count above.
                if (it->LastPositions.size() < PlayerNumber)
                    it->LastPositions.resize(players_->Count());
                it->LastPositions[PlayerNumber - 1] = static_cast<float>(position);
            }
        }
        SendMessageToRemote(
            QStringLiteral("SET PLAYER POSITIONVOLUME,%1,%2,").arg(PlayerNumber).arg(s) + figures,
            Destination);
    }
    return true;
}

void cSplitRemote::OnPlayerEvent(qint16 PlayerReference, qint32 EventReference, float sValue1) {
    if (!split_ || PlayerReference < 1 || clients_.isEmpty()) return;
    // As in the other loops the keys are a copy, because sending may change clients_.
    const QList<qint32> references = clients_.keys();
    for (qint32 reference : references) {
        const auto found = clients_.constFind(reference);
        if (found == clients_.constEnd() || !found->PlayerEvents) continue;
        switch (EventReference) {
            // These events send both lines to each client with player events on, whatever its
            // position or volume settings.
            case 1: case 2: case 5: case 9: case 11: case 14: case 18: case 224:
                SendPlayerInformation(PlayerReference, 3, reference);
                break;
            case 102:
                // Sends only the position and volume line, and only to clients that asked for
                // volumes.
                if (found->PlayerVolumes) SendPlayerInformation(PlayerReference, 2, reference);
                break;
            case Player::EventPosition: {
                const qint16 interval = found->PositionInterval;
                if (interval == 0) break;
                // A record too short for this player counts as last sent at 0.
                const float last = PlayerReference <= found->LastPositions.size()
                                       ? found->LastPositions[PlayerReference - 1]
                                       : 0.0f;
                // With an interval of 5 and 10 sent last, the next update goes out at 15 or later.
                // A position below 10 means the player went back and is sent at once. Sending
                // stores the new position, which starts the next interval.
                if (interval == -1 || sValue1 < last || sValue1 >= last + interval)
                    SendPlayerInformation(PlayerReference, 2, reference);
                break;
            }
            default:
                break;
        }
    }
}

// ---- Status panel ----------------------------------------------------------------------------

void cSplitRemote::SetStatus(const QString& text) {
    // The signal is raised only when the text really changes, so repeated calls cost the panel
    // nothing.
    if (text == statusText_) return;
    statusText_ = text;
    emit RemoteStatusChanged(text);
}

void cSplitRemote::UpdateRemoteStatus() {
    const int count = hvCommRemote->ConnectionCount();
    if (count == 0) return SetStatus(QStringLiteral("No Remote"));
    if (count >= 2) return SetStatus(QStringLiteral("%1 remotes").arg(count));
    // With exactly one connection the first record that has a name is shown. If none has one, the
    // old text stays.
    for (const RemoteClient& client : clients_)
        if (!client.Name.isEmpty())
            return SetStatus(QLatin1Char(' ') + client.Name + QStringLiteral(" connected"));
}

QString cSplitRemote::RemoteListText() const {
    if (hvCommRemote->ConnectionCount() == 0)
        return QStringLiteral("There are no Remotes currently connected");
    QString text = QStringLiteral("The following remotes are connected:\n\n");
    // The list comes from the records, not the connections, so a client without a name does not
    // appear in it.
    for (const RemoteClient& client : clients_)
        if (!client.Name.isEmpty()) text += QLatin1Char('\t') + client.Name + QLatin1Char('\n');
    return text;
}
