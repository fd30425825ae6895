/*
 * Picks, cues, plays and closes the carts of cart groups on four players kept apart from the log
 * player. A play or a cue takes the group's next position from its cCartGroupSplit, reuses a
 * player that has the group cued or reads the cart into a free one, and then tags that player with
 * the group. The tag is what the queries and dumps later use to tell which group a player holds.
 * Flags for each player live in cgSlots_, reached through CGSlot, which bounds the player number.
 */
#include "platform/utility/GeneralUtilities.h"
#include "engine/ISplitsHost.h"
#include "platform/playout/PlaySysAudio.h"
#include "common/cartgroups/cCartGroup.h"
#include "engine/cCartGroupTag.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "common/hvGeneral.h"

namespace {

constexpr qint16 kCartGroupPlayers = 4;

bool ValidGroup(qint16 group) { return group >= 1 && group <= cCartGroups::kNumberCartGroups; }

bool ValidPlayer(qint16 k) { return k >= 1 && k <= kCartGroupPlayers; }

// The group a tag names; -1 for a tag of no group.
qint16 TaggedGroup(const QString& text) {
    // The result is held within 16 bits, so a tag naming group 40000 gives 32767 rather than
    // wrapping to a negative number.
    const cCartGroupTag tag(text);
    if (!tag.Tagged() || tag.Group() == 0) return -1;
    return static_cast<qint16>(qBound<qint32>(-32768, tag.Group(), 32767));
}

std::shared_ptr<cCartGroup> Definition(qint16 group) {
    const cCartGroups* groups = SplitsHost().CartGroups();
    return groups ? groups->CartGroup(group) : nullptr;
}

}  // namespace

// Item 1 of players_ is the log player, so cart-group player 1 is item 2 and player 4 is item 5.
// Null for a number outside 1 to 4 or before the players exist.
Player* cSplit::CartGroupPlayer(qint16 k) const {
    return players_ && ValidPlayer(k) ? players_->Item(k + 1) : nullptr;
}

// ---- Player queries ----------------------------------------------------------------------------

qint16 cSplit::IsCartGroupCued(qint16 GroupNumber) const {
    if (!players_ || !ValidGroup(GroupNumber)) return 0;
    for (qint16 k = 1; k <= kCartGroupPlayers; ++k) {
        const Player* player = CartGroupPlayer(k);
        // The tag must match as well as the status, since another group may be cued in this
        // player. The lowest matching player wins.
        if (player && player->Status() == Player::StatusCued &&
            player->Tag() == cCartGroupTag::For(GroupNumber))
            return k;
    }
    return 0;
}

qint16 cSplit::GetAvailableCartGroupPlayer() const {
    for (qint16 k = 1; k <= kCartGroupPlayers; ++k) {
        const Player* player = CartGroupPlayer(k);
        // A player is free by the order of the status values: StatusClosed or above.
        if (player && player->Status() >= Player::StatusClosed) return k;
    }
    return 0;
}

qint16 cSplit::IsCartGroupActiveInPlayer(qint16 GroupNo) const {
    for (qint16 k = 1; k <= kCartGroupPlayers; ++k) {
        const Player* player = CartGroupPlayer(k);
        if (!Audible(player)) continue;
        const cCartGroupTag tag(player->Tag());
        // Group 0 asks for a player sounding with any group tag; another number asks for that
        // group alone.
        if (GroupNo == 0 ? tag.Tagged() : tag.Names(GroupNo)) return k;
    }
    return 0;
}

qint16 cSplit::IsCartGroupPlayerActive(qint16 Player) const {
    const ::Player* player = CartGroupPlayer(Player);
    // Three kinds of answer: 0 when the player is not audible, -1 when it is audible without a
    // group tag, otherwise the group number.
    return Audible(player) ? TaggedGroup(player->Tag()) : qint16(0);
}

qint16 cSplit::IsCartGroupPlayerInUse(qint16 Player) const {
    const ::Player* player = CartGroupPlayer(Player);
    // Same answers as IsCartGroupPlayerActive, but a cued player that is not yet audible counts
    // too.
    return player && player->Status() != Player::StatusClosed ? TaggedGroup(player->Tag())
                                                              : qint16(0);
}

// ---- Cue and play ------------------------------------------------------------------------------

qint16 cSplit::CartGroupPlay(qint16 GroupNumber, qint16 Player) {
    Debug(QStringLiteral("SplitPlayCartGroup:GroupNumber:%1").arg(GroupNumber), -1);
    return CartGroupCueOrPlay(GroupNumber, Player, nullptr);
}

qint16 cSplit::CartGroupCue(qint16 GroupNumber, qint16 Player) {
    auto trace = hvGeneral::Trace::ForSplit(
        splitNumber_, QStringLiteral("SplitCueCartGroup"),
        QStringLiteral(":GroupNumber:%1:Player:%2").arg(GroupNumber).arg(Player));
    return CartGroupCueOrPlay(GroupNumber, Player, &trace);
}

// A play (no trace) or a cue (traced step by step).
qint16 cSplit::CartGroupCueOrPlay(qint16 group, qint16 k, hvGeneral::Trace* trace) {
    // The trace pointer doubles as the switch between the two modes, so a cue must pass one and a
    // play must pass null. The result is the player used, 1 to 4, or 0 on failure.
    const bool play = trace == nullptr;
    const auto log = [&trace](const QString& text) {
        if (trace) trace->Log(text);
    };
    const auto exit = [&trace](const QString& rest) -> qint16 {
        if (trace) trace->Exit(rest);
        return 0;
    };

    if (!ValidGroup(group)) return exit(QStringLiteral(": Invalid Group"));
    const std::shared_ptr<cCartGroupSplit> state = CartGroupSplit(group);
    const std::shared_ptr<cCartGroup> definition = Definition(group);
    const qint32 mode = definition ? definition->SelectionMode : 0;
    // Positions count from 1, and 0 or less means the group has nothing to offer.
    const qint16 position = !state ? 0
                            : play ? state->GetNextToPlay(mode)
                                   : state->GetNextToCue(mode);
    log(QStringLiteral("NextToCue:%1").arg(position));
    if (position <= 0) return exit(QStringLiteral(": Invalid NextToCue"));

    // A player number from outside names one of the four cart-group players or none.
    if (k != 0 && !ValidPlayer(k)) return exit(QStringLiteral(": No Free Player"));
    bool useCued = false;
    // With no player requested, one that already has the group cued is preferred, so the cued cart
    // is used before a second player is taken.
    if (k == 0) {
        k = IsCartGroupCued(group);
        log(QStringLiteral("IsCartGroupCued:%1").arg(k));
        useCued = k != 0;
        if (!useCued) {
            k = GetAvailableCartGroupPlayer();
            log(QStringLiteral("GetAvailableCartGroupPlayer:%1").arg(k));
            if (k == 0) return exit(QStringLiteral(": No Free Player"));
        }
    } else {
        // A requested player keeps its cart only if it is the first one with this group cued;
        // otherwise the cart is read again and replaces what it holds.
        useCued = IsCartGroupCued(group) == k;
    }
    ::Player* player = CartGroupPlayer(k);
    if (!player) return exit(QStringLiteral(": No Free Player"));

    // Stays null when a cued cart is reused, and is passed on as null to the player below.
    HDItemPtr cart;
    float ratio = 0;  // 0 leaves the player's ratio as the cued cart has it
    if (useCued) {
        log(QStringLiteral("Using Existing HDItem"));
    } else {
        // HDReferences counts from 0, so position 3 reads element 2. A position beyond the list
        // gives an empty reference instead of an invalid access.
        const QString reference = state->HDReferences.value(position - 1);
        log(QStringLiteral("Retrieving HDItem ") + reference);
        cart = cartStore_ ? cartStore_->ReadItem(reference, HDItem::PartTexts | HDItem::PartAudio)
                          : nullptr;
        if (!cart) return exit(QStringLiteral(": Could not retrieve HDItem"));
        // Written as a negated comparison so that a length that is not a number is refused along
        // with zero and negative ones.
        if (!(cart->AudioLength(1) > 0)) return exit(QStringLiteral(": HDItem is Empty"));
        ratio = CartGroupStretch(*cart, definition.get());
    }

    log(QStringLiteral("Cueing into Player %1").arg(k + 1));
    // Set before PlayItem or CueItem so that the cart starts with its own ratio and not with one
    // left by the previous cart.
    if (ratio > 0) player->SetTimeStretchRatio(ratio);
    const AudioSettingsPtr settings = players_->AudioSettings();
    const int volume = settings ? settings->CartGroupVolume() : -1;
    const bool done = play ? player->PlayItem(cart, volume) : player->CueItem(cart, volume);
    if (!done) return exit(QStringLiteral(": Failed to Cue in Player"));

    // Tagged only after the player took the cart. Without the tag, IsCartGroupCued and the dumps
    // would not find this player.
    player->SetTag(cCartGroupTag::For(group));
    // Only a play moves the group on. A cue leaves the last played position alone.
    if (play) state->SetLastGroupItemPlayed(position);
    if (trace) trace->Finish(QStringLiteral(":GroupNumber"));
    return k;
}

// The cart's play factor, and the ratio for its player: 1 unless the group asks for a length.
float cSplit::CartGroupStretch(HDItem& cart, const cCartGroup* definition) const {
    float ratio = 1;
    const cSettings* settings = SplitsHost().Settings();
    if (settings && settings->TimeStretchCartGroups && definition &&
        definition->RequiredLength > 0) {
        // The extro is the cart's playable length.
        ratio = static_cast<float>(definition->RequiredLength /
                                   GeneralUtilities::MaxDouble(0.01, cart.Extro(1)));
        Debug(QStringLiteral("TimeStretchRatio %1").arg(ratio));
        // Compared as singles, so that a ratio of exactly 1 + P/100 counts as within.
        const double percent = settings->TimeStretchMaxPercentage / 100.0;
        const float low = static_cast<float>(1.0 - percent);
        const float high = static_cast<float>(1.0 + percent);
        if (ratio < low || ratio > high) {
            // With a required length of 30, an extro of 40 and a limit of 10 percent, the ratio is
            // 0.75 and is raised to 0.9, so the cart does not reach the requested length.
            ratio = static_cast<float>(GeneralUtilities::ClampDouble(ratio, low, high));
            Debug(QStringLiteral("TimeStretchRatio capped to %1").arg(ratio));
        }
    }
    // The cart and the player must carry the same factor, so it is set here even when it is 1.
    cart.SetPlayFactor(ratio);
    return ratio;
}

// Looks at the cart a cue would take without recording it as played. The length is the extro
// before any stretching toward the group's required length; 0 means no usable cart.
float cSplit::GetCartGroupLength(qint16 GroupNumber) {
    auto trace = hvGeneral::Trace::ForSplit(splitNumber_, QStringLiteral("GetCartGroupLength"),
                                            QStringLiteral(":%1").arg(GroupNumber));
    // The comma operator logs the exit and then returns the 0.
    if (!ValidGroup(GroupNumber)) return trace.Exit(QStringLiteral(" Invalid Group Number")), 0;
    const std::shared_ptr<cCartGroupSplit> state = CartGroupSplit(GroupNumber);
    const std::shared_ptr<cCartGroup> definition = Definition(GroupNumber);
    const qint16 position =
        state ? state->GetNextToCue(definition ? definition->SelectionMode : 0) : qint16(0);
    if (position <= 0) return trace.Exit(QStringLiteral(" No Next To Play")), 0;
    const QString reference = state->HDReferences.value(position - 1);
    trace.Log(QStringLiteral("NextToPlay=%1").arg(position));
    trace.Log(QStringLiteral("NextToPlayHDRef=") + reference);
    const HDItemPtr cart =
        cartStore_ ? cartStore_->ReadItem(reference, HDItem::PartTexts | HDItem::PartAudio) : nullptr;
    const float length = cart && cart->AudioLength(1) > 0 ? cart->Extro(1) : 0.0f;
    trace.Finish(QStringLiteral(" %1").arg(length));
    return length;
}

// ---- Dumps -------------------------------------------------------------------------------------

void cSplit::ClearGroupNotifications(qint16 k) {
    Debug(QStringLiteral("ClearGroupNotifications %1, %2").arg(splitNumber_).arg(k), -1);
    // Dumped is left alone because DumpCartGroupPlayers has set it at this point and still needs
    // it during the close.
    SetCGActive(k, 0);
    SetCGNearEnd(k, false);
    SetCGReachedExtro(k, false);
    SetCGAudioCompleted(k, false);
}

// What the close raises arrives inside CloseItem, while the player is marked dumped, so it
// never counts as the group ending.
bool cSplit::DumpCartGroupPlayers(const std::function<bool(const Player&)>& which) {
    bool closed = false;
    for (qint16 k = 1; k <= kCartGroupPlayers; ++k) {
        Player* player = CartGroupPlayer(k);
        if (!player || !which(*player)) continue;
        // The order matters: mark, clear the flags, close, unmark. Unmarking before CloseItem
        // would let the close events pass for a normal end.
        CGSlot(k)->Dumped = true;
        ClearGroupNotifications(k);
        player->CloseItem(0);
        CGSlot(k)->Dumped = false;
        closed = true;
    }
    return closed;
}

// True only if at least one player was closed, unlike the two dumps of all groups, which return
// true whenever the players exist.
bool cSplit::CartGroupDump(qint16 GroupNumber) {
    Debug(QStringLiteral("CartGroupDump:GroupNumber:%1").arg(GroupNumber), -1);
    if (!ValidGroup(GroupNumber)) return false;
    return DumpCartGroupPlayers([GroupNumber](const Player& player) {
        return cCartGroupTag(player.Tag()).Names(GroupNumber);
    });
}

bool cSplit::CartGroupDumpAll() {
    if (!players_) return false;
    DumpCartGroupPlayers(
        [](const Player& player) { return cCartGroupTag(player.Tag()).Tagged(); });
    return true;
}

bool cSplit::CartGroupDumpAllCued() {
    if (!players_) return false;
    DumpCartGroupPlayers([](const Player& player) {
        // Players that are already playing a group keep going; just the waiting ones are closed.
        return cCartGroupTag(player.Tag()).Tagged() && player.Status() == Player::StatusCued;
    });
    return true;
}

// ---- Flags -------------------------------------------------------------------------------------

cSplit::CartGroupSlot* cSplit::CGSlot(qint16 k) {
    // Player numbers from 1 to 4 map to elements 0 to 3. The null for other numbers lets the
    // setters ignore them and the getters answer 0 or false.
    return ValidPlayer(k) ? &cgSlots_[static_cast<size_t>(k - 1)] : nullptr;
}

const cSplit::CartGroupSlot* cSplit::CGSlot(qint16 k) const {
    return ValidPlayer(k) ? &cgSlots_[static_cast<size_t>(k - 1)] : nullptr;
}

qint16 cSplit::CGActive(qint16 k) const {
    const CartGroupSlot* slot = CGSlot(k);
    return slot ? slot->Active : qint16(0);
}

void cSplit::SetCGActive(qint16 k, qint16 group) {
    if (CartGroupSlot* slot = CGSlot(k)) slot->Active = group;
}

bool cSplit::CGNearEnd(qint16 k) const {
    const CartGroupSlot* slot = CGSlot(k);
    return slot && slot->NearEnd;
}

void cSplit::SetCGNearEnd(qint16 k, bool value) {
    if (CartGroupSlot* slot = CGSlot(k)) slot->NearEnd = value;
}

bool cSplit::CGReachedExtro(qint16 k) const {
    const CartGroupSlot* slot = CGSlot(k);
    return slot && slot->ReachedExtro;
}

void cSplit::SetCGReachedExtro(qint16 k, bool reached) {
    if (CartGroupSlot* slot = CGSlot(k)) slot->ReachedExtro = reached;
}

bool cSplit::CGAudioCompleted(qint16 k) const {
    const CartGroupSlot* slot = CGSlot(k);
    return slot && slot->AudioCompleted;
}

void cSplit::SetCGAudioCompleted(qint16 k, bool value) {
    if (CartGroupSlot* slot = CGSlot(k)) slot->AudioCompleted = value;
}

bool cSplit::CGDumped(qint16 k) const {
    const CartGroupSlot* slot = CGSlot(k);
    return slot && slot->Dumped;
}

qint32 cSplit::CGStatus(qint16 k) const {
    const Player* player = CartGroupPlayer(k);
    // A missing player reads as status 0.
    return player ? player->Status() : 0;
}
