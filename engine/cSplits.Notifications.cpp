// What the splits report of a break or cart-group play, gathered until every split concerned
// agrees.
#include "hardware/HWActionTable.h"
#include "hardware/Hardware3_FN.h"
#include "engine/ILinkManager.h"
#include "engine/OrvaneNet4_CommonFN.h"
#include "platform/audioengine/Player.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "common/hvGeneral.h"

using hvGeneral::Trace;

namespace {

constexpr qint16 kAudioRunEnded = 2;

bool ValidPlayer(qint16 player) { return player >= 1 && player <= 4; }

QString Seconds(float seconds) { return OrvaneNet4_CommonFN::SingleText(seconds); }

QString YesNo(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// Takes a split's report of a moment of the break: false when there is no such split or it
// reported the moment already.
bool TakeReport(cSplit* split, cSplit::Moment moment, Trace& trace, const QString& already) {
    if (!split) return trace.Exit(QStringLiteral(" : Invalid Split Number")), false;
    // A repeated report ends here, before the caller checks for agreement, so the master is not
    // told of the same moment twice.
    if (split->Reached(moment)) return trace.Exit(already), false;
    split->SetReached(moment, true);
    return true;
}

// Every split that carries the break has reported the moment.
bool CorrectSplitsAgree(const cSplits& splits, const Trace& trace, cSplit::Moment moment,
                        const QString& name) {
    // The loop runs on after a disagreement so that the trace shows the state of every split.
    // Splits that do not carry the break are ignored: if 1 and 2 carry it and 3 does not, the
    // reports of 1 and 2 are enough.
    bool agreed = true;
    for (qint16 s = 1; s <= splits.NumberSplits(); ++s) {
        const cSplit& split = *splits.Split(s);
        trace.Log(QStringLiteral("(%1) CorrectBreak=%2 %3=%4")
                      .arg(s)
                      .arg(YesNo(split.CorrectBreak()), name, YesNo(split.Reached(moment))));
        if (split.CorrectBreak() && !split.Reached(moment)) agreed = false;
    }
    return agreed;
}

}  // namespace

// A master that uses XML gets the player's status whatever the text says; any other master gets
// the text, and nothing when it is empty.
void cSplits::TellMasterGroup(qint16 player, const QString& text) {
    ILinkManager& link = LinkManager();
    if (link.MasterUsesXML())
        link.SendCGPlayerStatusXMLToMaster(player);
    else if (!text.isEmpty())
        link.SendMessageToMaster(text);
}

void cSplits::TellMasterBreakNearEnd(float SecondsRemaining) {
    hvGeneral::DebugLog(QStringLiteral("Break NearEnd, Notifying Network"));
    TellMasterLog(QStringLiteral("LOG PLAYENDING ") + BreakDateText() + QLatin1Char(',') +
                  Seconds(SecondsRemaining));
}

// The split number goes only to the debug log; the master learns that the log was edited, not on
// which split.
bool cSplits::NotifyMasterBreaksChanged(qint16 SplitNumber) {
    hvGeneral::DebugLog(QStringLiteral("NotifyMasterBreaksChanged: %1").arg(SplitNumber));
    return LinkManager().SendMessageToMaster(QStringLiteral("LOG EDITED"));
}

// ---- Breaks ------------------------------------------------------------------------------------

void cSplits::NotifyBreakNearEnd(qint16 SplitNumber, float SecondsRemaining) {
    Trace trace(QStringLiteral("NotifyBreakNearEnd"),
                QStringLiteral(": %1, ").arg(SplitNumber) + Seconds(SecondsRemaining));
    if (!TakeReport(Split(SplitNumber), cSplit::Moment::NearEnd, trace,
                    QStringLiteral(" : Already NearEnd")))
        return;
    // The reporting split's own flag is set by now, so the last split to report is the one that
    // passes this check.
    if (!CorrectSplitsAgree(*this, trace, cSplit::Moment::NearEnd, QStringLiteral("NearEnd"))) return;
    // The seconds sent are those of the report that completed the agreement, not the smallest or
    // largest among the splits.
    TellMasterBreakNearEnd(SecondsRemaining);
}

void cSplits::NotifyBreakReachedExtro(qint16 SplitNumber) {
    Trace trace(QStringLiteral("NotifyBreakReachedExtro"), QStringLiteral(": %1").arg(SplitNumber));
    if (!TakeReport(Split(SplitNumber), cSplit::Moment::ReachedExtro, trace,
                    QStringLiteral(" : Already ReachedExtro")))
        return;
    CheckAllBreaksReachedExtro();
}

// Works from the flags alone and keeps no record of having reported, so every call that finds
// agreement sends the message and pulses the line again. The stop for repeated reports in
// TakeReport prevents that for the splits' own reports.
void cSplits::CheckAllBreaksReachedExtro() {
    Trace trace(QStringLiteral("CheckAllBreaksReachedExtro"));
    if (NotLoaded(trace)) return;
    if (!CorrectSplitsAgree(*this, trace, cSplit::Moment::ReachedExtro, QStringLiteral("ReachedExtro")))
        return;
    trace.Log(QStringLiteral("BreakReachedExtro, Notifying Network"));
    TellMasterLog(QStringLiteral("LOG PLAYED ") + BreakDateText());
    trace.Log(QStringLiteral("Pulsing Hardware Line : tAudioRunEnd"));
    SetMiscOutputLines(kAudioRunEnded, HWValuePulse);
    UpdateSourceLine();
    SendCurrentInfoToZPR();
}

void cSplits::NotifyBreakAudioCompleted(qint16 SplitNumber) {
    Trace trace(QStringLiteral("NotifyBreakAudioCompleted"),
                QStringLiteral(": %1").arg(SplitNumber));
    if (!TakeReport(Split(SplitNumber), cSplit::Moment::AudioCompleted, trace,
                    QStringLiteral(" : Already Completed")))
        return;
    CheckAllBreaksAudioCompleted();
}

// The end of a break is also where the next one is cued, so this drives the log forward once all
// splits carrying the break are done.
void cSplits::CheckAllBreaksAudioCompleted() {
    Trace trace(QStringLiteral("CheckAllBreaksAudioCompleted"));
    if (NotLoaded(trace)) return;
    if (!CorrectSplitsAgree(*this, trace, cSplit::Moment::AudioCompleted,
                            QStringLiteral("AudioCompleted")))
        return;
    trace.Log(QStringLiteral("BreakAudioCompleted, Notifying Network"));
    LastLogFileCheck = DateTimeUtilities::Now();
    logRunning_ = false;
    // Sent ahead of the cue below, because the date text is taken at this moment and has to name
    // the break that just ended.
    TellMasterLog(QStringLiteral("LOG PLAYCOMPLETE ") + BreakDateText());
    // A queued break goes before the next one in the log. A day below 1 means nothing is queued,
    // and the reset after the cue makes sure a queued break is used once.
    if (queuedBreak_.Day >= 1) {
        BreakCueSD(queuedBreak_, false, true, 0, false);
        queuedBreak_ = SDate{0, -1};
    } else {
        BreakCueNext();
    }
    // At the extro the last advert still plays and is announced as such; without this its
    // entry would stay on air until the next break.
    SendCurrentInfoToZPR();
}

// One split on the right break is enough here, while the three functions below need every split.
// Without splits this gives false and those give true.
bool cSplits::CorrectBreak() const {
    for (qint16 s = 1; s <= numberSplits_; ++s)
        if (SplitObjects[s - 1]->CorrectBreak()) return true;
    return false;
}

// Stricter than CorrectSplitsAgree: a split that does not carry the break counts too, and gives
// false while its flag is unset.
bool cSplits::BreakNearEnd() const {
    for (qint16 s = 1; s <= numberSplits_; ++s)
        if (!SplitObjects[s - 1]->NearEnd()) return false;
    return true;
}

bool cSplits::BreakReachedExtro() const {
    for (qint16 s = 1; s <= numberSplits_; ++s)
        if (!SplitObjects[s - 1]->ReachedExtro()) return false;
    return true;
}

bool cSplits::BreakAudioCompleted() const {
    for (qint16 s = 1; s <= numberSplits_; ++s)
        if (!SplitObjects[s - 1]->AudioCompleted()) return false;
    return true;
}

// ---- Cart groups -------------------------------------------------------------------------------

void cSplits::NotifyCartGroupNearEnd(qint16 SplitNumber, qint16 Player, float SecondsRemaining) {
    Trace trace(
        QStringLiteral("NotifyCartGroupNearEnd"),
        QStringLiteral(" %1, %2, ").arg(SplitNumber).arg(Player) + Seconds(SecondsRemaining));
    cSplit* notifying = Split(SplitNumber);
    if (!notifying || !ValidPlayer(Player))
        return trace.Exit(QStringLiteral(" : Invalid Split or Player Number"));
    // Reports for a dumped player are dropped before the flag is set, so they cannot complete an
    // agreement among the other splits.
    if (notifying->CGDumped(Player)) return trace.Exit(QStringLiteral(" : Dumped"));
    if (notifying->CGNearEnd(Player)) return trace.Exit(QStringLiteral(" : Already NearEnd"));
    notifying->SetCGNearEnd(Player, true);
    for (qint16 s = 1; s <= numberSplits_; ++s) {
        const cSplit& split = *SplitObjects[s - 1];
        trace.Log(QStringLiteral("(%1) CGActive=%2 CGNearEnd=%3")
                      .arg(s)
                      .arg(split.CGActive(Player))
                      .arg(YesNo(split.CGNearEnd(Player))));
        // Splits with no group in this player are passed over. If 1 and 2 play group 5 and 3 is
        // idle, the report of split 1 stops here at split 2, and the later report of split 2 gets
        // through and sends the one message.
        if (split.CGActive(Player) > 0 && !split.CGNearEnd(Player)) return;
    }
    // A split that plays no group of the splits has nothing to report.
    const qint16 group = notifying->CGActive(Player);
    if (group <= 0) return;
    trace.Log(QStringLiteral("Group NearEnd, Notifying Network"));
    TellMasterGroup(Player,
                    QStringLiteral("CG PLAYENDING %1,").arg(group) + Seconds(SecondsRemaining));
}

void cSplits::NotifyCartGroupReachedExtro(qint16 SplitNumber, qint16 Player) {
    Trace trace(QStringLiteral("NotifyCartGroupReachedExtro"),
                QStringLiteral(" %1, %2").arg(SplitNumber).arg(Player));
    cSplit* notifying = Split(SplitNumber);
    if (!notifying || !ValidPlayer(Player))
        return trace.Exit(QStringLiteral(" : Invalid Split or Player Number"));
    if (notifying->CGDumped(Player)) return trace.Exit(QStringLiteral(" : Dumped"));
    if (notifying->CGReachedExtro(Player))
        return trace.Exit(QStringLiteral(" : Already ReachedExtro"));
    notifying->SetCGReachedExtro(Player, true);
    // The group comes from the reporting split. If that is 0, GroupAgreed refuses it and nothing
    // is sent or switched.
    CheckAllCartGroupsReachedExtro(Player, notifying->CGActive(Player));
}

void cSplits::NotifyCartGroupAudioCompleted(qint16 SplitNumber, qint16 Player) {
    Trace trace(QStringLiteral("NotifyCartGroupAudioCompleted"),
                QStringLiteral(" %1, %2").arg(SplitNumber).arg(Player));
    cSplit* notifying = Split(SplitNumber);
    if (!notifying || !ValidPlayer(Player))
        return trace.Exit(QStringLiteral(" : Invalid Split or Player Number"));
    if (notifying->CGDumped(Player)) return trace.Exit(QStringLiteral(" : Dumped"));
    if (notifying->CGAudioCompleted(Player))
        return trace.Exit(QStringLiteral(" : Already Completed"));
    notifying->SetCGAudioCompleted(Player, true);
    // Completion is judged apart from the extro, with its own flag, so neither check waits for the
    // other.
    CheckAllCartGroupsAudioCompleted(Player, notifying->CGActive(Player));
}

// Agreement of the splits playing the group in that player. A group that plays on no split
// (never cued, or dumped everywhere) has no agreement to report.
namespace {
// The flag argument is a function that reads one flag of a split, which lets the extro and
// completion checks share this loop.
template <class Flag>
bool GroupAgreed(const cSplits& splits, const Trace& trace, qint16 player, qint16 group,
                 Flag flag) {
    bool playing = false;
    for (qint16 s = 1; s <= splits.NumberSplits(); ++s) {
        const cSplit& split = *splits.Split(s);
        trace.Log(QStringLiteral("(%1) CGActive=%2 Flag=%3")
                      .arg(s)
                      .arg(split.CGActive(player))
                      .arg(YesNo(flag(split))));
        // Only splits with this very group count; one that is idle or has another group in the
        // player neither blocks the agreement nor makes it.
        if (split.CGActive(player) != group) continue;
        if (!flag(split)) return false;
        playing = true;
    }
    // The test for a group above 0 matters because idle splits match group 0, and CartGroupPlay
    // sets their flags to true. Without it, a call with group 0 would report a group that does not
    // exist.
    return playing && group > 0;
}
}  // namespace

// Besides the splits' reports, CartGroupPlay calls this right after a start, once it has marked
// the splits that do not take part.
void cSplits::CheckAllCartGroupsReachedExtro(qint16 Player, qint16 GroupNumber) {
    Trace trace(QStringLiteral("CheckAllGroupsReachedExtro"),
                QStringLiteral(" %1,%2").arg(Player).arg(GroupNumber));
    // Set explicitly because the finish text differs from the name the trace starts with.
    trace.SetFinishLine(QStringLiteral("Finish CheckAllCartGroupsReachedExtro"));
    if (NotLoaded(trace)) return;
    if (!GroupAgreed(*this, trace, Player, GroupNumber,
                     [Player](const cSplit& s) { return s.CGReachedExtro(Player); }))
        return;
    trace.Log(QStringLiteral("GroupReachedExtro, Notifying Network"));
    TellMasterGroup(Player, QStringLiteral("CG PLAYED %1").arg(GroupNumber));
    trace.Log(QStringLiteral("Clearing Hardware Line : GroupActive"));
    // The group's line goes off at the extro, without waiting for the audio to complete.
    Hardware3_FN::SetHardwareItem(HWActionNetGroupActive, HWValueOff, GroupNumber, 255, 255, 255,
                                  false);
    UpdateSourceLine();
    SendCurrentInfoToZPR();
}

// Changes no hardware line, as the group's line and the source line are dealt with at the extro;
// only the master and the ZPR information are updated.
void cSplits::CheckAllCartGroupsAudioCompleted(qint16 Player, qint16 GroupNumber) {
    Trace trace(QStringLiteral("CheckAllCartGroupsAudioCompleted"),
                QStringLiteral(" %1, %2").arg(Player).arg(GroupNumber));
    if (NotLoaded(trace)) return;
    if (!GroupAgreed(*this, trace, Player, GroupNumber,
                     [Player](const cSplit& s) { return s.CGAudioCompleted(Player); }))
        return;
    trace.Log(QStringLiteral("GroupAudioCompleted, Notifying Network"));
    TellMasterGroup(Player, QStringLiteral("CG PLAYCOMPLETE %1").arg(GroupNumber));
    SendCurrentInfoToZPR();
}

// The first split with a group in this player answers for all, since a play or cue uses the same
// player number on every split.
qint16 cSplits::CGActive(qint16 Player) const {
    if (!ValidPlayer(Player)) return 0;
    for (qint16 s = 1; s <= numberSplits_; ++s)
        if (const qint16 group = SplitObjects[s - 1]->CGActive(Player)) return group;
    return 0;
}

// Idle splits must have the flag as well. That works for a play because CartGroupPlay sets all
// three flags on the splits that do not take part; after a cue alone the flags are still false.
bool cSplits::CGNearEnd(qint16 Player) const {
    if (!ValidPlayer(Player)) return false;
    for (qint16 s = 1; s <= numberSplits_; ++s)
        if (!SplitObjects[s - 1]->CGNearEnd(Player)) return false;
    return true;
}

bool cSplits::CGReachedExtro(qint16 Player) const {
    if (!ValidPlayer(Player)) return false;
    for (qint16 s = 1; s <= numberSplits_; ++s)
        if (!SplitObjects[s - 1]->CGReachedExtro(Player)) return false;
    return true;
}

bool cSplits::CGAudioCompleted(qint16 Player) const {
    if (!ValidPlayer(Player)) return false;
    for (qint16 s = 1; s <= numberSplits_; ++s)
        if (!SplitObjects[s - 1]->CGAudioCompleted(Player)) return false;
    return true;
}

// The lowest split number that is playing or cued decides, so split 1 closed, split 2 cued and
// split 3 playing gives cued. Any other status is reported as closed, and an invalid player number
// gives 0.
qint32 cSplits::CGStatus(qint16 Player) const {
    if (!ValidPlayer(Player)) return 0;
    for (qint16 s = 1; s <= numberSplits_; ++s) {
        const qint32 status = SplitObjects[s - 1]->CGStatus(Player);
        if (status == ::Player::StatusPlaying || status == ::Player::StatusCued) return status;
    }
    return ::Player::StatusClosed;
}

// Puts one player of one split back to the state CueCartGroupOnSplits starts from. With group 0
// the split no longer counts in the agreement, but nothing is checked or sent here, even if the
// remaining splits now agree.
void cSplits::ClearGroupNotifications(qint16 SplitNumber, qint16 Player) {
    cSplit* split = Split(SplitNumber);
    if (!split || !ValidPlayer(Player)) return;
    hvGeneral::DebugLog(
        QStringLiteral("ClearGroupNotifications %1, %2").arg(SplitNumber).arg(Player), -1);
    split->SetCGActive(Player, 0);
    split->SetCGNearEnd(Player, false);
    split->SetCGReachedExtro(Player, false);
    split->SetCGAudioCompleted(Player, false);
}
