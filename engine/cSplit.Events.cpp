/*
 * Turns the events of the players and the recorder into notifications to the splits host, play log
 * and reconcile entries, item commands and hardware lines. Player events enter at
 * mclsEvPlayers_PlayerEvent, which finds the player and sends each kind of event to its own
 * handler. A play is reconciled at its extro, at its close if the extro was not reached, or item
 * by item for a break. The handlers share the extro and near-end flags to avoid reporting the same
 * thing twice. Recorder events either delete an abandoned recording or complete the stored cart.
 */
#include <cmath>
#include <exception>

#include "platform/utility/Conversions.h"
#include "platform/utility/DateTimeUtilities.h"
#include "hardware/Hardware3_FN.h"
#include "engine/ICommandProcessor.h"
#include "engine/ISplitsHost.h"
#include "platform/playout/PlaySysAudio.h"
#include "platform/playout/PlaySysGeneral.h"
#include "platform/directory/HVDirectory.h"
#include "engine/cCartGroupTag.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "common/hvGeneral.h"

namespace {

// Reported as the time left when an extro or a close arrives, so that near end is announced before
// the later stages whatever the position was.
constexpr float kForcedNearEnd = 0.1f;
// Near end is announced from position events once less than this remains.
constexpr double kNearEndSeconds = 10.0;
const QString kListReference = QStringLiteral("LIST");

// An engine value as a 16-bit number, halves to the even number; out of range gives 0.
qint16 ToInt16(float value) { return Conversions::RoundHalfEvenTo<qint16>(value).value_or(0); }

bool IsListCart(const HDItemPtr& cart) {
    // The reference is compared in upper case, so "list" matches too. A null cart is not a list
    // cart.
    return cart && cart->HDReference().toUpper() == kListReference;
}

// System colours of button faces and button text.
constexpr qint32 kButtonFace = static_cast<qint32>(0x8000000Fu);
constexpr qint32 kButtonText = static_cast<qint32>(0x80000012u);

void AddHistory(HVDirectory* directory, qint32 subType, const QString& action,
                const QString& details, qint32 result) {
    // Without a directory the history is skipped and the caller carries on.
    if (!directory) return;
    directory->History()->AddRecord(2, subType, action, details, result, 0);
}

}  // namespace

void cSplit::ConnectPlayerEvents() {
    // Direct connections run the handler inside the emitting call, so a close has been dealt with
    // before CloseItem returns. The dump of cart groups relies on this. Needs players_ to be set.
    connect(players_.get(), &::Players::PlayerEvent, this, &cSplit::mclsEvPlayers_PlayerEvent,
            Qt::DirectConnection);
    connect(players_.get(), &::Players::RecorderEvent, this,
            &cSplit::mclsEvPlayers_RecorderEvent, Qt::DirectConnection);
}

void cSplit::mclsEvPlayers_PlayerEvent(qint16 PlayerReference, qint32 EventReference,
                                       const QString& /*HDReference*/, float sValue1,
                                       float sValue2, const QString& /*strValue1*/,
                                       const QString& /*strValue2*/) {
    if (splitNumber_ == 0 || !players_) return;
    if (PlayerReference < 1 || PlayerReference > kMinPlayers) return;
    Player* player = players_->Item(PlayerReference);
    if (!player) return;
    // The result is also the number CartGroupPlayer expects: reference 3 is cart-group player 2.
    const qint16 k = static_cast<qint16>(PlayerReference - 1);  // 0: the log player
    // The handlers run within the guard, so the whole dispatch sits inside one call.
    hvGeneral::Guarded(
        [&] {
            switch (EventReference) {
                case Player::EventClosed:
                    PlayerClosed(*player, k);
                    break;
                case Player::EventIntroStart:
                case Player::EventIntroEnd:
                case Player::EventHookStart:
                case Player::EventHookEnd:
                    MarkerAction(*player, EventReference);
                    break;
                case Player::EventExtro:
                    ExtroReached(*player, k);
                    break;
                case Player::EventCloseRequest:
                    player->CloseItem(0);
                    break;
                case Player::EventNotice:
                    if (static_cast<double>(sValue1) == Player::NoticeOutputFailed)
                        player->CloseItem(0);
                    break;
                case Player::EventPosition:
                    if (k == 0) {
                        // Position events repeat, and the NearEnd check stops the notification
                        // from repeating once that flag is set.
                        if (player->SecondsRemaining() < kNearEndSeconds && !NearEnd())
                            SplitsHost().NotifyBreakNearEnd(
                                splitNumber_, static_cast<float>(player->SecondsRemaining()));
                    } else if (player->Status() == Player::StatusPlaying &&
                               player->SecondsRemaining() < kNearEndSeconds && !CGNearEnd(k)) {
                        SplitsHost().NotifyCartGroupNearEnd(
                            splitNumber_, k, static_cast<float>(player->SecondsRemaining()));
                    }
                    break;
                case Player::EventPlaying:
                case Player::EventItemChanged:
                    // Only the log player's item changes move the current advert, while the start
                    // command below applies to all players handled here.
                    if (EventReference == Player::EventItemChanged && k == 0) {
                        currentAdvert_ = ToInt16(sValue1);
                        emit CurrentBreakItemChanged();
                    }
                    ItemStartCommand(*player, EventReference, sValue1, sValue2);
                    break;
                case Player::EventItemFinished:
                    ListItemFinished(*player, k, sValue1);
                    break;
                default:
                    break;
            }
        });
}

void cSplit::AddToStationPlayLog(const PlayLogPtr& log) const {
    // The details are filled in before the entry is written, even when there is no playout to
    // write it to.
    OrvaneNet4_FN::FillPlayLogDetails(log, playout_.get(), directory_.get());
    if (playout_ && !playout_->StationPlayLog().Add(*log))
        Debug(QStringLiteral("Station play log not written"));
}

// Every reconcile of a play, whichever event it comes from, asks the same of it.
bool cSplit::Reconcilable(const PlayLogPtr& log, qint16 k) const {
    const cSettings* settings = SplitsHost().Settings();
    if (!log || !settings || !settings->GenerateLogFiles) return false;
    // Cart-group plays need a setting of their own on top of the general one; the log player, 0,
    // does not.
    if (k != 0 && !settings->LogCartGroupPlays) return false;
    // A play with no duration or no cart leaves nothing to reconcile, and the list cart is only
    // the wrapper around a break's items.
    return log->Duration() > 0 && log->HDItem() && !IsListCart(log->HDItem());
}

// Logs the closed item, notifies the host and then reconciles a play that was cut off before its
// extro. The order keeps the play log entry ahead of whatever the notifications set off.
void cSplit::PlayerClosed(Player& player, qint16 k) {
    Debug(QStringLiteral("PlayerClosed - Add To Play Log"));
    const PlayLogPtr closed = player.ClosedItemPlayLog();
    if (closed && closed->HDItem() && !IsListCart(closed->HDItem())) {
        AddToStationPlayLog(closed);
        hvGeneral::DebugLog(QStringLiteral("PlayerClosed - Add To Play Log OK"));
    }
    Debug(QStringLiteral("PlayerClosed - Add To Play Log COMPLETE"));
    Debug(QStringLiteral("Processing Close Notifications"));
    // Taken before the notifications: they may cue the next break into this player.
    const PlayLogPtr log = k == 0 ? player.List()->CurrentListItemPlayLog() : closed;
    bool beforeExtro = false;
    ISplitsHost& host = SplitsHost();
    if (k == 0) {
        if (host.LogRunning()) {
            // Read before the notifications, which announce the extro as reached and so would hide
            // that the play was cut short.
            beforeExtro = !ReachedExtro();
            host.NotifyBreakNearEnd(splitNumber_, kForcedNearEnd);
            host.NotifyBreakReachedExtro(splitNumber_);
            host.NotifyBreakAudioCompleted(splitNumber_);
        } else if (host.DumpingRunningBreak()) {
            // A running break being dumped sends no notifications, but its interrupted item can
            // still be reconciled.
            beforeExtro = !ReachedExtro();
        }
    } else {
        beforeExtro = !CGReachedExtro(k);
        host.NotifyCartGroupNearEnd(splitNumber_, k, kForcedNearEnd);
        host.NotifyCartGroupReachedExtro(splitNumber_, k);
        host.NotifyCartGroupAudioCompleted(splitNumber_, k);
    }
    Debug(QStringLiteral("Processing Close Notifications OK"));
    // A play that passed its extro was already handled in ExtroReached or is handled as its list
    // item finishes, so adding it here would count it twice.
    if (!beforeExtro) return;
    Debug(QStringLiteral("Adding to REC"));
    if (Reconcilable(log, k)) AppendToReconcile(log);
    Debug(QStringLiteral("Adding to REC OK"));
}

void cSplit::ExtroReached(Player& player, qint16 k) {
    PlayLogPtr log;
    ISplitsHost& host = SplitsHost();
    if (k == 0) {
        // The engine raises the extro of every item of a list; the break reaches its own only
        // with its last item.
        const bool breakExtro =
            !player.ListMode() || player.List()->CurrentIndex() >= player.List()->Count();
        if (breakExtro && host.LogRunning()) {
            host.NotifyBreakNearEnd(splitNumber_, kForcedNearEnd);
            host.NotifyBreakReachedExtro(splitNumber_);
        }
        log = player.List()->CurrentListItemPlayLog();
    } else {
        // An untagged player belongs to no group, so the host hears nothing, though the play can
        // still be reconciled below.
        if (cCartGroupTag(player.Tag()).Tagged()) {
            host.NotifyCartGroupNearEnd(splitNumber_, k, kForcedNearEnd);
            host.NotifyCartGroupReachedExtro(splitNumber_, k);
        }
        log = player.ItemPlayLog();
    }
    Debug(QStringLiteral("ExtroReached - Add To Rec"));
    // A break's items are reconciled one by one as they finish.
    if (Reconcilable(log, k) && !player.ListMode()) {
        AppendToReconcile(log);
        Debug(QStringLiteral("ExtroReached - OK"));
    }
    Debug(QStringLiteral("ExtroReached - Add To Rec COMPLETE"));
    // The extro has its own hardware action, carried out whether or not the play was reconciled.
    MarkerAction(player, Player::EventExtro);
}

void cSplit::ListItemFinished(Player& player, qint16 k, float sValue1) {
    // The finished item is read as the previous one of the list.
    const PlayLogPtr log = player.List()->PreviousListItemPlayLog();
    if (log) {
        Debug(QStringLiteral("PlayerListItemFinished - Add To Play Log"));
        AddToStationPlayLog(log);
        Debug(QStringLiteral("PlayerListItemFinished - Add To Play Log OK"));
    }
    // The station play log above covers every player, but only the log player's items go on to
    // reconciling and break notifications.
    if (k != 0) return;
    Debug(QStringLiteral("PlayerListItemFinished - Add To Rec"));
    if (!log) {
        Debug(QStringLiteral("PlayerListItemFinished - Add To Rec Fail: "
                                  "PreviousListItemPlayLog"));
    } else {
        const cSettings* settings = SplitsHost().Settings();
        const bool generate = settings && settings->GenerateLogFiles;
        // A skipped item with no playing time is not reconciled.
        if (generate && log->Duration() > 0) {
            AppendToReconcile(log);
            Debug(QStringLiteral("PlayerListItemFinished - Add To Rec OK"));
        } else {
            Debug(QStringLiteral("PlayerListItemFinished - Add To Rec Fail: GenFiles=") +
                       (generate ? QStringLiteral("True") : QStringLiteral("False")) +
                       QStringLiteral(" Duration=") + Conversions::SingleText(log->Duration()));
        }
    }
    ISplitsHost& host = SplitsHost();
    // sValue1 holds the finished position, so in a break of five items only 5 matches. This covers
    // a last item that ends without raising an extro event.
    if (sValue1 == static_cast<float>(currentBreak_->Count()) && host.LogRunning()) {
        host.NotifyBreakNearEnd(splitNumber_, kForcedNearEnd);
        host.NotifyBreakReachedExtro(splitNumber_);
    }
}

void cSplit::ItemStartCommand(Player& player, qint32 event, float sValue1, float sValue2) {
    // A zero sValue2 stops the command, as does the player's own setting to skip item commands.
    if (player.SkipItemCommands() || sValue2 == 0) return;
    HDItemPtr cart;
    QString reference;
    if (player.ListMode()) {
        const int position =
            event == Player::EventPlaying ? player.List()->CurrentIndex() : ToInt16(sValue1);
        // ToInt16 gives 0 for a value out of range, which this check rejects along with positions
        // past the end.
        if (position < 1 || position > player.List()->Count()) return;
        cart = player.List()->Item(position);
        if (cart) reference = cart->HDReference();
    } else {
        cart = player.CurrentItem();
        reference = player.CurrentReference();
    }
    if (!cart) return;
    const QString command = cart->StartAction(1).CommandText();
    if (command.isEmpty()) return;
    // The source text names the cart that caused the command.
    CommandProcessor().PerformCommand(command, QStringLiteral("HDItem:") + reference, true);
}

void cSplit::MarkerAction(Player& player, qint32 event) {
    // With AutoClose the end of the hook is the end of the play, so the player is closed here.
    if (event == Player::EventHookEnd && player.AutoClose()) player.CloseItem(0);
    const HDItemPtr cart = player.CurrentItem();
    if (!cart) return;
    ItemAction action;
    switch (event) {
    case Player::EventIntroStart: action = cart->MarkerAction31(1); break;
    case Player::EventIntroEnd: action = cart->MarkerAction32(1); break;
    case Player::EventHookStart: action = cart->MarkerAction41(1); break;
    case Player::EventHookEnd: action = cart->MarkerAction42(1); break;
    // Reached for the extro, which ExtroReached passes in after its own work.
    default: action = cart->ExtroAction(1); break;
    }
    // A line number of 0 is a point with no line to set.
    if (action.HardwareNumber() == 0) return;
    Hardware3_FN::SetHardware(static_cast<qint16>(action.HardwareNumber()), action.HardwareValue());
}

// ---- Recorder ------------------------------------------------------------------------------------

void cSplit::mclsEvPlayers_RecorderEvent(qint32 EventReference, const QString& /*HDReference*/,
                                         float sValue1, float /*sValue2*/,
                                         const QString& /*strValue1*/,
                                         const QString& /*strValue2*/) {
    if (!players_) return;
    ::Recorder* recorder = players_->Recorder();
    if (!recorder) return;
    hvGeneral::Guarded([&] {
        if (EventReference == Recorder::EventStarted) {
            AddHistory(directory_.get(), 2, QStringLiteral("Recorded Cart (Start)"),
                       recorder->Description(), 1);
            return;
        }
        if (EventReference == Recorder::EventCloseRequest) {
            // Closing this way keeps the audio, and the closed event that follows completes the
            // cart.
            recorder->CloseRecorder(Recorder::CloseKeepRecorded);
            return;
        }
        if (EventReference != Recorder::EventClosed) return;
        const HDItemPtr item = recorder->RecordItem();
        // Without a reference or a store there is no record to delete or complete.
        if (!item || item->HDReference().isEmpty() || !cartStore_) return;
        const QString reference = item->HDReference();
        const QString details = reference + QStringLiteral(" - Length: ") +
                                DateTimeUtilities::SecondsToText(recorder->RecordedLength(), 1);
        // A zero sValue1 marks an abandoned recording, whose cart is removed from the store; the
        // history entry carries result 0 instead of 1.
        if (sValue1 == 0) {
            cartStore_->DeleteItem(reference, PlaySysAudio::DeleteAbandonedRecording);
            AddHistory(directory_.get(), 2, QStringLiteral("Recorded Cart (Abandoned)"), details,
                       0);
            return;
        }
        const int parts = HDItem::PartTexts | HDItem::PartAudio;
        const HDItemPtr stored = cartStore_->ReadItem(reference, parts);
        // The stored cart is only completed while it still has the placeholder title. If it was
        // renamed or removed during the recording, nothing is saved and no end entry is written.
        if (!stored || stored->Title().trimmed() != QStringLiteral("Recording")) return;
        // A title given on the recorder's own item is kept; just the placeholder is replaced,
        // which also keeps a later close from matching this cart again.
        if (item->Title().trimmed() == QStringLiteral("Recording"))
            item->SetTitle(QStringLiteral("New Audio Recorded"));
        item->SetBackColour(kButtonFace);
        item->SetForeColour(kButtonText);
        // Saves the same parts that were read for the check, texts and audio.
        cartStore_->SaveItem(reference, *item, parts, 0, -1);
        AddHistory(directory_.get(), 2, QStringLiteral("Recorded Cart (End)"), details, 1);
        // A finished recording leaves two history entries, one under subtype 2 for the recorder
        // and one under subtype 1 for the new cart.
        AddHistory(directory_.get(), 1, QStringLiteral("New Cart Recorded"), details, 1);
    });
}
