/*
 * Plays, cues and dumps cart groups across all splits, with one player number shared by the splits
 * for a group. A play or cue first picks that player, then resets the player's flags on each split
 * and cues the group there. A play goes on to switch the hardware lines, start the splits that
 * cued, and mark the rest as finished. A dump notes the active groups before it touches the
 * splits, because afterwards they no longer tell which lines to turn off. The active group and
 * flags that each split keeps per player are also what the notification checks read.
 */
#include <set>

#include "hardware/HWActionTable.h"
#include "hardware/Hardware3_FN.h"
#include "engine/ILinkManager.h"
#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "common/hvGeneral.h"
#include "platform/utility/Service.h"

using hvGeneral::Trace;

namespace {

// Players are numbered from 1 up to this value; 0 means no player in the functions below.
constexpr qint16 kCartGroupPlayers = 4;
constexpr qint16 kAnyValue = 255;
constexpr qint16 kAudioRunningData = 3;

void SetGroupActiveLines(qint16 group, qint32 value) {
    Hardware3_FN::SetHardwareItem(HWActionNetGroupActive, value, group, kAnyValue, kAnyValue,
                                  kAnyValue, false);
}

bool CheckGroup(qint16 group, Trace& trace) {
    if (group >= 1 && group <= cCartGroups::kNumberCartGroups) return true;
    trace.Exit(QStringLiteral(" : Invalid GroupNo"));
    return false;
}

}  // namespace

// The first split that has the group cued decides, so a play after a cue goes to the player that
// already holds the group.
qint16 cSplits::IsGroupCuedInPlayer(qint16 GroupNo) const {
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        const cSplit* split = Split(index);
        if (const qint16 k = split ? split->IsCartGroupCued(GroupNo) : qint16(0)) return k;
    }
    return 0;
}

// A player is free only when no split uses it. With a group in player 1 on one split and another
// in player 2 on a second split, the answer is 3 for both.
qint16 cSplits::GetAvailableCartGroupPlayer() const {
    for (qint16 k = 1; k <= kCartGroupPlayers; ++k) {
        if (GetCartGroupInPlayer(k) == 0) return k;
    }
    return 0;
}

qint16 cSplits::GetCartGroupInPlayer(qint16 Player) const {
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        const cSplit* split = Split(index);
        if (const qint16 group = split ? split->IsCartGroupPlayerInUse(Player) : qint16(0))
            return group;
    }
    return 0;
}

// The player for a play or cue; 0 without a profile, for a bad group and when all are busy.
qint16 cSplits::ChooseCartGroupPlayer(qint16 group, Trace& trace) const {
    if (NotLoaded(trace) || !CheckGroup(group, trace)) return 0;
    qint16 k = IsGroupCuedInPlayer(group);
    // Searched only after the cued lookup, so a group that is already cued can play even when
    // every player is busy.
    if (k == 0) k = GetAvailableCartGroupPlayer();
    if (k == 0) trace.Exit(QStringLiteral(" as all group players busy"));
    return k;
}

// Clears the player's flags on every split and cues the group there; true when a split cued it.
bool cSplits::CueCartGroupOnSplits(qint16 group, qint16 player) {
    bool cued = false;
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        cSplit* split = Split(index);
        if (!split) continue;
        // The reset comes before the cue and also covers splits where the cue then fails. Those
        // stay at group 0, which is how CartGroupPlay tells them apart from the ones that cued.
        split->SetCGActive(player, 0);
        split->SetCGNearEnd(player, false);
        split->SetCGReachedExtro(player, false);
        split->SetCGAudioCompleted(player, false);
        if (split->CartGroupCue(group, player) != 0) {
            split->SetCGActive(player, group);
            cued = true;
        }
    }
    return cued;
}

bool cSplits::CartGroupPlay(qint16 GroupNo, qint32 /*CommReference*/) {
    if (!cartGroupFeature_) return false;
    Trace trace(QStringLiteral("CartGroupPlay"), QStringLiteral(":Group:%1").arg(GroupNo));
    const qint16 k = ChooseCartGroupPlayer(GroupNo, trace);
    if (k == 0) return false;
    // The lines go on only once something will play, so a failed play leaves none on.
    if (!CueCartGroupOnSplits(GroupNo, k))
        return trace.Exit(QStringLiteral(" CartGroupPlay (Failed to Cue any)")), false;

    trace.Log(QStringLiteral("Setting Hardware Line : GroupActive"));
    SetGroupActiveLines(GroupNo, HWValueOn);
    trace.Log(QStringLiteral("Setting Hardware Line : OrvNetAudioRunning"));
    Hardware3_FN::SetHardwareItem(HWActionMiscOutput, HWValueOn, kAudioRunningData, kAnyValue,
                                  kAnyValue, kAnyValue, false);
    const std::shared_ptr<cCartGroup> definition = cartGroups_->CartGroup(GroupNo);
    if (definition && definition->Mute != 0) {
        trace.Log(QStringLiteral("Clearing Source Hardware Line"));
        Hardware3_FN::SetHardware(settings_->SourceLine, HWValueOff);
    }

    // A split whose start fails goes back to group 0 here, so the next loop handles it like one
    // that never cued.
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        cSplit* split = Split(index);
        if (split && split->CGActive(k) == GroupNo && split->CartGroupPlay(GroupNo, k) == 0)
            split->SetCGActive(k, 0);
    }
    // A split that does not play the group must not hold up the ones that do.
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        cSplit* split = Split(index);
        if (!split || split->CGActive(k) == GroupNo) continue;
        // With group 0 active, the notification sets the split's near-end flag and stops before
        // any message to the master.
        NotifyCartGroupNearEnd(index, k, 0);
        split->SetCGReachedExtro(k, true);
        split->SetCGAudioCompleted(k, true);
    }
    if (LinkManager().MasterUsesXML()) LinkManager().SendCGPlayerStatusXMLToMaster(k);
    SendCurrentInfoToZPR();
    // Both checks look only at splits whose active group is GroupNo, so they report now only if
    // each of those already has its flag set.
    CheckAllCartGroupsReachedExtro(k, GroupNo);
    CheckAllCartGroupsAudioCompleted(k, GroupNo);
    if (ISplitDisplays* displays = Service<ISplitDisplays>::Registered())
        displays->CartGroupPlayed(GroupNo);
    return true;
}

// A cue leaves the hardware lines alone; they are switched by the play, which finds this player
// again through IsGroupCuedInPlayer.
bool cSplits::CartGroupCue(qint16 GroupNo, qint32 /*CommReference*/) {
    if (!cartGroupFeature_) return false;
    Trace trace(QStringLiteral("CartGroupCue"), QStringLiteral(":Group:%1").arg(GroupNo));
    const qint16 k = ChooseCartGroupPlayer(GroupNo, trace);
    if (k == 0) return false;
    if (!CueCartGroupOnSplits(GroupNo, k)) return trace.Finish(QStringLiteral(" (Failed)")), false;
    if (LinkManager().MasterUsesXML()) LinkManager().SendCGPlayerStatusXMLToMaster(k);
    return true;
}

bool cSplits::IsGroupInUseAnywhere(qint16 group) const {
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        const cSplit* split = Split(index);
        for (qint16 k = 1; split && k <= kCartGroupPlayers; ++k) {
            if (split->IsCartGroupPlayerInUse(k) == group) return true;
        }
    }
    return false;
}

bool cSplits::DumpCartGroups(qint16 group, const std::function<void(cSplit&)>& dump,
                             const QString& notice) {
    // A set, as several splits can have the same group active and its line needs one switch. If
    // group 7 is dumped while 3 plays, the set holds 3 and 7; once 7 is free and 3 still in use,
    // only the line of 7 goes off.
    std::set<qint16> playing;
    // The requested group is added even if no split has it active, so its line is settled in that
    // case too.
    if (group > 0) playing.insert(group);
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        const cSplit* split = Split(index);
        for (qint16 k = 1; split && k <= kCartGroupPlayers; ++k) {
            if (split->CGActive(k) > 0) playing.insert(split->CGActive(k));
        }
    }
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        if (cSplit* split = Split(index)) dump(*split);
    }
    // A dumped group never completes, so its lines and the source line are settled here.
    for (const qint16 g : playing) {
        if (!IsGroupInUseAnywhere(g)) SetGroupActiveLines(g, HWValueOff);
    }
    UpdateSourceLine();
    if (LinkManager().MasterUsesXML())
        LinkManager().SendCGPlayerStatusXMLToMaster(0);
    else
        LinkManager().SendMessageToMaster(notice);
    return true;
}

bool cSplits::CartGroupDump(qint16 GroupNo, qint32 /*CommReference*/) {
    if (!cartGroupFeature_) return false;
    Trace trace(QStringLiteral("CartGroupDump"), QStringLiteral(":Group:%1").arg(GroupNo));
    if (NotLoaded(trace) || !CheckGroup(GroupNo, trace)) return false;
    return DumpCartGroups(
        GroupNo, [GroupNo](cSplit& split) { split.CartGroupDump(GroupNo); },
        QStringLiteral("CG DUMPED %1").arg(GroupNo));
}

bool cSplits::CartGroupDumpAll(qint32 /*CommReference*/) {
    if (!cartGroupFeature_) return false;
    Trace trace(QStringLiteral("CartGroupDumpAll"));
    if (NotLoaded(trace)) return false;
    return DumpCartGroups(
        0, [](cSplit& split) { split.CartGroupDumpAll(); }, QStringLiteral("CG DUMPED ALL"));
}

bool cSplits::CartGroupDumpAllCued(qint32 /*CommReference*/) {
    if (!cartGroupFeature_) return false;
    Trace trace(QStringLiteral("CartGroupDumpAllCued"));
    if (NotLoaded(trace)) return false;
    // Groups that are still playing are collected as well, but the check for use on other splits
    // and players keeps their lines on.
    return DumpCartGroups(
        0, [](cSplit& split) { split.CartGroupDumpAllCued(); },
        QStringLiteral("CG DUMPED ALLCUED"));
}
