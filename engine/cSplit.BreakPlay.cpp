/*
 * Loads a split's current break, works out how far its audio must be stretched to fill the
 * required time, and cues and plays it in the log player. BreakLoadCurrent fills currentBreak_ and
 * leaves the player alone unless the break turns out empty; BreakPlay cues through
 * BreakCueCurrentIntoPlayer when it finds the player closed. SumLengths and PlanStretch serve both
 * that cueing and GetBreakExpectedLength, so the forecast and the playout keep to the same limits.
 * The remaining functions tell whether audio is running and complete play log records.
 */
#include <algorithm>

#include "platform/utility/Conversions.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/directory/HVDirectory.h"
#include "hardware/Hardware3_FN.h"
#include "engine/ISplitsHost.h"
#include "platform/playout/PlaySysAudio.h"
#include "platform/playout/PlaySysGeneral.h"
#include "platform/utility/SystemInformation.h"
#include "common/cartgroups/cCartGroup.h"
#include "engine/cCartGroupTag.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "common/hvGeneral.h"

using hvGeneral::Trace;

namespace {

// PlanStretch compares with "greater than", so a break of exactly 30 seconds gets no adjustment.
constexpr double kAdjustAboveSeconds = 30;

// A single as the debug lines show it: at most seven significant digits.
QString Num(float value) { return Conversions::SingleText(value); }

// Walks the break: the "TSTRETCH" line sets the length to its own (dropping what came before
// it), every other entry adds what `add` makes of it.
template <class Add>
float SumLengths(const LogItems& items, Add add) {
    // The stretch line replaces the sum and later entries still add to it: 10, 20, a stretch line
    // of 60, then 5 gives 65, not 95.
    float required = 0;
    for (int i = 1; i <= items.Count(); ++i) {
        const LogItemPtr item = items.Item(i);
        if (!item) continue;
        if (item->HDReference() == LogItems::TimeStretchReference)
            required = item->TimeStretchLength();
        else
            required += add(*item);
    }
    return required;
}

// The length the break asks for, counting the entries with a valid cart (scheduled length,
// else playable length). With `list`, those carts are put in it for the log player.
float RequiredLength(const LogItems& items, const PlaySysAudio* store, HDItemList* list) {
    // The lambda also fills `list`, so carts standing before a stretch line are still played
    // although their lengths are dropped from the sum. With a null `list` the carts stay
    // untouched, which lets GetBreakExpectedLength ask without side effects.
    return SumLengths(items, [store, list](const LogItem& item) -> float {
        const HDItemPtr cart = item.HDItem();
        if (!cart || !store || !store->IsValidReference(cart->HDReference())) return 0;
        if (list) {
            cart->SetPlayFactor(0);
            list->Add(cart, 1, 0, item.SchedulerReference(), item.FilePosition());
        }
        return item.ScheduledLength() > 0 ? item.ScheduledLength() : cart->Extro(1);
    });
}

// The length the break asks for by its schedule alone, for a break whose carts give no audio
// length: every entry naming a cart adds its scheduled length, or where none is scheduled the
// playable length of a read cart with audio.
float ScheduledLength(const LogItems& items, const PlaySysAudio* store) {
    return SumLengths(items, [store](const LogItem& item) -> float {
        // The reference tested is the entry's own, not the cart's, so an entry whose cart has not
        // been read still counts with its scheduled length.
        if (!store || !store->IsValidReference(item.HDReference())) return 0;
        const HDItemPtr cart = item.HDItem();
        // Negative lengths are raised to 0 here, which also makes the exact comparison with 0
        // below catch them.
        const float scheduled = std::max(0.0f, item.ScheduledLength());
        if (cart && cart->AudioLength(1) > 0 && scheduled == 0)
            return std::max(0.0f, cart->Extro(1));
        return scheduled;
    });
}

// The log player's stretch of a break asking for `required` seconds whose audio lasts
// `current` seconds.
struct Stretch {
    bool applies = false;  // breaks are stretched and both lengths are known
    bool adjusted = false;
    bool capped = false;
    float required = 0;  // with the adjustment of long breaks
    float ratio = 1;
    double lowest = 1;
    double highest = 1;
};

// With 60 seconds required, 50 seconds of audio, an adjustment of 500 ms and a maximum of 10
// percent, the required length becomes 60.5 and the ratio 1.21, which is capped to 1.1. A ratio
// above 1 means the audio has to last longer.
Stretch PlanStretch(float required, float current) {
    Stretch plan;
    plan.required = required;
    const cSettings* settings = SplitsHost().Settings();
    // The early return keeps the neutral plan, ratio 1 with both limits 1. Writing the test as
    // !(current > 0) refuses zero, negative and NaN lengths alike before the division below.
    if (required == 0 || !settings || !settings->TimeStretchLogItems || !(current > 0)) return plan;
    plan.applies = true;
    if (required > kAdjustAboveSeconds && settings->TimeStretchAdjustMS != 0) {
        plan.required = static_cast<float>(required + settings->TimeStretchAdjustMS / 1000.0);
        plan.adjusted = true;
    }
    plan.ratio = plan.required / current;
    const double limit = settings->TimeStretchMaxPercentage / 100.0;
    plan.lowest = 1 - limit;
    plan.highest = 1 + limit;
    // The limits are narrowed to float because the ratio is one; compared as doubles, a ratio
    // lying right on a limit could count as capped through rounding alone.
    if (plan.ratio < static_cast<float>(plan.lowest) ||
        plan.ratio > static_cast<float>(plan.highest)) {
        plan.ratio = static_cast<float>(
            GeneralUtilities::ClampDouble(plan.ratio, plan.lowest, plan.highest));
        plan.capped = true;
    }
    return plan;
}

}  // namespace

void cSplit::BreakLoadCurrent(bool bUpdateDisplay) {
    auto trace = Trace::ForSplit(splitNumber_, QStringLiteral("BreakLoadCurrent"),
                                 QStringLiteral(":UpdateLogDisplay:") + YesNo(bUpdateDisplay));
    trace.SetFinishLine(QStringLiteral("Finish: BreakLoadCurrent"));
    if (breaks_.Breaks().IsEmpty()) {
        trace.Exit(QStringLiteral(": No Log Items"));
        return;
    }
    correctBreak_ = false;
    moments_ = {};
    breaks_.MarkCurrentLoaded();
    const LogItemsPtr loaded = GetBreak(breaks_.CurrentIndex(), -1, false);
    // currentBreak_ must not be left null: BreakPlay and BreakReCueCurrent read its Count without
    // a check.
    currentBreak_ = loaded ? loaded : std::make_shared<LogItems>();
    if (currentBreak_->Count() == 0) {
        // No display update is asked for here, since the one at the end of this function covers
        // this case too.
        BreakClear(true, false);
    } else {
        // The index moves on only when an entry is kept, because Remove shifts the next entry into
        // position i; Count is read afresh for the same reason.
        for (int i = 1; i <= currentBreak_->Count();) {
            const LogItemPtr item = currentBreak_->Item(i);
            const HDItemPtr cart = item ? item->HDItem() : nullptr;
            // An entry without a cart survives only as the stretch line, which SumLengths needs
            // later; an entry with a cart must have one that exists.
            const bool keep =
                item &&
                (cart ? cart->Exists() : item->HDReference() == LogItems::TimeStretchReference);
            if (keep)
                ++i;
            else
                currentBreak_->Remove(i);
        }
        for (int i = 1; i <= currentBreak_->Count(); ++i) {
            // Null entries are gone by now, so Item(i) is read without a check, while a stretch
            // line without a cart is passed over.
            if (const HDItemPtr cart = currentBreak_->Item(i)->HDItem()) cart->SetPlayFactor(1);
        }
    }
    emit CurrentBreakChanged();
    if (bUpdateDisplay) emit UpdateDisplay(true);
}

bool cSplit::BreakCueCurrentIntoPlayer() {
    Trace trace(QStringLiteral("BreakCueCurrentIntoPlayer"));
    if (!currentBreak_) {
        trace.Exit(QStringLiteral(" : No Current Break"));
        return false;
    }
    Player* player = LogPlayer();
    if (!player) {
        trace.Exit(QStringLiteral(" : No Log Player"));
        return false;
    }
    trace.Log(QStringLiteral("Check Break: %1 items").arg(currentBreak_->Count()));
    HDItemList list;
    // Collects the carts for the player and sums the required length in the same walk.
    const float required = RequiredLength(*currentBreak_, cartStore_.get(), &list);

    if (player->Status() != Player::StatusClosed) {
        trace.Log(QStringLiteral("Calling Player.CloseItem"));
        player->CloseItem(0);
    }

    const float current = currentBreak_->TotalLength(false);
    const Stretch plan = PlanStretch(required, current);
    if (plan.applies) {
        trace.Log(QStringLiteral("TimeStretchRequired? - RequiredLength=%1, CurrentLength=%2")
                      .arg(Num(required), Num(current)));
        if (plan.adjusted) {
            trace.Log(QStringLiteral("TimeStretchAdjust? - RequiredLength=%1, CurrentLength=%2")
                          .arg(Num(plan.required), Num(current)));
        }
        trace.Log(QStringLiteral("TimeStretchRatio %1").arg(Num(plan.required / current)));
        if (plan.capped)
            trace.Log(QStringLiteral("TimeStretchRatio capped to %1").arg(Num(plan.ratio)));
    }
    // Set even when no stretch applies, so that the neutral ratio 1 replaces whatever an earlier
    // break left in the player.
    player->SetTimeStretchRatio(plan.ratio);

    trace.Log(QStringLiteral("Calling Player.ListAddList : %1 items").arg(list.Count()));
    if (!player->ListAddList(list)) {
        trace.Log(QStringLiteral("Player.ListAddList Failed"));
        return false;
    }
    const AudioSettingsPtr settings = players_ ? players_->AudioSettings() : nullptr;
    // Without audio settings, -1 is handed to CueItems in place of a volume.
    const int volume = settings ? settings->LogVolume() : -1;
    trace.Log(QStringLiteral("Calling Player.CueItems Volume %1").arg(volume));
    if (!player->List()->CueItems(volume)) {
        player->Reset();
        trace.Log(QStringLiteral("Player.List.CueItems Failed"));
        return false;
    }
    // Reached only once cueing has worked, so a failure leaves the current advert as it was and
    // sends no signal.
    currentAdvert_ = 1;
    emit CurrentBreakItemChanged();
    return true;
}

void cSplit::BreakClear(bool EjectCurrentAudio, bool bUpdateDisplay) {
    Debug(QStringLiteral("BreakClear:UpdateLogDisplay:") + YesNo(bUpdateDisplay), -1);
    // A new list is put in place instead of emptying the old one, so whoever still holds the old
    // pointer keeps its entries.
    currentBreak_ = std::make_shared<LogItems>();
    if (EjectCurrentAudio) {
        if (Player* player = LogPlayer()) player->CloseItem(0);
    }
    SetReached(Moment::NearEnd, false);
    SetReached(Moment::ReachedExtro, false);
    emit CurrentBreakChanged();
    if (bUpdateDisplay) emit UpdateDisplay(false);
}

bool cSplit::BreakPlay(bool bUpdateDisplay) {
    Debug(QStringLiteral("BreakPlay"), -1);
    if (breaks_.Breaks().IsEmpty()) return false;
    if (currentBreak_->Count() == 0) {
        Debug(QStringLiteral("BreakPlay:No Adverts in current break so exit"), -1);
        return false;
    }
    if (!LogPlayer()) return false;
    if (LogStatus() == Player::StatusPlaying) {
        Debug(QStringLiteral("BreakPlay:Log Running so ignoring"), -1);
        return false;
    }
    // A player that is neither playing nor closed skips the cueing and is started with what it
    // already holds.
    if (LogStatus() == Player::StatusClosed && !BreakCueCurrentIntoPlayer()) return false;
    Player* player = LogPlayer();
    if (!player || !player->PlayItem(nullptr, -1)) return false;
    // Repeated after the cueing because a break cued earlier comes here without passing through
    // BreakCueCurrentIntoPlayer.
    currentAdvert_ = 1;
    emit CurrentBreakItemChanged();
    if (bUpdateDisplay) emit UpdateDisplay(true);
    return true;
}

void cSplit::BreakReCueCurrent(bool bUpdateDisplay) {
    Debug(QStringLiteral("BreakReCueCurrent"), -1);
    // Ejecting first matters because BreakLoadCurrent does not close the player for a break with
    // entries; BreakPlay would then find it still holding the old list and not cue the new one.
    if (currentBreak_->Count() > 0) BreakClear(true, false);
    BreakLoadCurrent(bUpdateDisplay);
}

void cSplit::BreakDump(bool bUpdateDisplay) {
    Debug(QStringLiteral("BreakDump"), -1);
    // The player's state decides, not the list: with the player closed, a loaded break stays
    // loaded. After a dump the break is empty, and BreakPlay refuses until one is loaded again.
    if (LogStatus() != Player::StatusClosed) BreakClear(true, bUpdateDisplay);
}

bool cSplit::IsAudioRunning() const { return AudioRunning(false); }

bool cSplit::IsMutableAudioRunning() const { return AudioRunning(true); }

bool cSplit::AudioRunning(bool mutableOnly) const {
    if (!players_) return false;
    const cSettings* settings = SplitsHost().Settings();
    // Audio past its extro no longer counts as running. When only mutable audio is asked for and
    // the log does not mute the source, the search goes on to the cart players.
    if (Audible(players_->Item(1)) && !ReachedExtro() &&
        (!mutableOnly || (settings && settings->SourceMuteDuringLogPlay))) {
        return true;
    }
    // Cart players 1 to 4 sit at items 2 to 5, behind the log player, hence k + 1; CGReachedExtro
    // takes k itself.
    for (int k = 1; k <= 4; ++k) {
        const Player* player = players_->Item(k + 1);
        if (!Audible(player) || CGReachedExtro(static_cast<qint16>(k))) continue;
        // Only a tag written exactly as the split writes it counts here.
        const cCartGroupTag tag(player->Tag());
        // An inexact tag becomes group 0, which the range check below then passes over.
        const qint32 group = tag.Exact() ? tag.Group() : 0;
        if (group < 1 || group > cCartGroups::kNumberCartGroups) continue;
        if (mutableOnly) {
            const cCartGroups* groups = SplitsHost().CartGroups();
            const auto definition =
                groups ? groups->CartGroup(static_cast<qint16>(group)) : nullptr;
            if (!definition || definition->Mute == 0) continue;
        }
        return true;
    }
    return false;
}

// ---- Shared procedures -------------------------------------------------------------------------

float OrvaneNet4_FN::GetBreakExpectedLength(const LogItemsPtr& Break, const PlaySysAudio* store) {
    const cSettings* settings = SplitsHost().Settings();
    if (!Break || !settings) return 0;
    if (!settings->TimeStretchLogItems) return Break->TotalLength(true);
    const float current = Break->TotalLength(false);
    // With no audio length there is nothing to stretch or divide by, so the schedule alone gives
    // the answer.
    if (current <= 0) return ScheduledLength(*Break, store);
    const float required = RequiredLength(*Break, store, nullptr);
    // What the log player plays: the audio as it is unless the break asks for a length.
    if (required == 0) return current;
    const Stretch plan = PlanStretch(required, current);
    // Equals the audio length times the capped ratio. With a 10 percent maximum and 60 seconds
    // required, 50 seconds of audio gives 55, while 58 seconds can reach the full 60.
    return static_cast<float>(GeneralUtilities::ClampDouble(plan.required, current * plan.lowest,
                                                            current * plan.highest));
}

void OrvaneNet4_FN::FillPlayLogDetails(const PlayLogPtr& record, const PlaySysGeneral* playout,
                                       const HVDirectory* directory) {
    if (!record) return;
    record->SetComputerName(SystemInformation::ComputerName());
    if (playout) record->SetStationID(playout->StationId());
    if ((record->Flags() & PlayLog::FlagPlayLogValue) && record->HDItem())
        record->SetExtraValue(record->HDItem()->PlayLogValue(1));
    QString user = QStringLiteral("<Unknown>");
    if (directory) {
        if (const ContactPtr contact = directory->CurrentContact()) user = contact->Name();
    }
    record->SetUserName(user);
    QByteArray lines(PlayLog::HardwareLineBytes, '\0');
    for (int i = 1; i <= HWMaxHardwareNo; ++i) {
        const HWLineInfo line = Hardware3_FN::GetHardwareLine(i);
        // A line counts as set when it is on, flashing, or has a pulse end whose day is filled in.
        if (line.State || line.Flash || line.PulseEnd.Day != 0)
            lines[(i - 1) / 8] = static_cast<char>(lines[(i - 1) / 8] | (1 << ((i - 1) % 8)));
    }
    record->SetHardwareLines(lines);
}
