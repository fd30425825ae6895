/*
 * Builds a list led by what this split itself is playing, an advert or an active cart, as far as
 * the network settings allow it, and continued with the host's list from its second item on. If
 * the split has nothing of its own to put first, the host's first item keeps its place.
 */
#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/ISplitsHost.h"
#include "engine/cZPRLink.h"

namespace {

constexpr int kLogItemKindCartGroup = 3;
constexpr int kLogItemModeCartGroup = 2;

const INetworkControl* NetworkSettings() {
    const cSettings* settings = SplitsHost().Settings();
    return settings ? settings->NetworkControl() : nullptr;
}

}  // namespace

// With a host list of A, B, C and a playing advert X the result is X, B, C; with nothing playing
// here it is A, B, C. The result is a new list, possibly empty, and never null.
LogItemsPtr cSplit::GetCurrentZPRItems() const {
    auto result = std::make_shared<LogItems>();
    const LogItemsPtr station = SplitsHost().GetCurrentZPRItems();
    const INetworkControl* network = NetworkSettings();
    bool added = false;

    // Once this condition holds the cart groups are not consulted, even if the advert turns out to
    // be missing; the host's first item is then used.
    if (LogStatus() == Player::StatusPlaying && network && network->OnAirShowAdvertsNow() &&
        currentAdvert_ > 0) {
        // An advert counted past the end of the break (entries the player dropped) adds nothing.
        if (const LogItemPtr advert = currentBreak_ ? currentBreak_->Item(currentAdvert_) : nullptr) {
            result->Add(advert);
            added = true;
        }
    } else if (network && network->OnAirShowGroupsNow()) {
        const qint16 k = IsCartGroupActiveInPlayer(0);
        const Player* player = k > 0 ? CartGroupPlayer(k) : nullptr;
        const HDItemPtr cart = player ? player->CurrentItem() : nullptr;
        if (cart) {
            auto entry = std::make_shared<LogItem>();
            entry->SetItemKind(kLogItemKindCartGroup);
            entry->SetHDItem(cart);
            entry->SetHDReference(player->CurrentReference());
            const qint16 group = IsCartGroupPlayerActive(k);
            const cCartGroups* groups = SplitsHost().CartGroups();
            // An active group gives the entry its name, or an empty title if it has no definition.
            // Without a group the cart's own title and artist texts are used.
            const auto definition = group >= 1 && groups ? groups->CartGroup(group) : nullptr;
            if (group >= 1) {
                entry->SetTitle(definition ? definition->GroupName : QString());
            } else {
                entry->SetTitle(cart->Title());
                for (int i = 1; i <= LogItem::TextFieldCount; ++i)
                    entry->SetTextField(i, cart->Artist(i));
            }
            entry->SetAudioLength(cart->Extro(1));
            entry->SetScheduledLength(cart->Extro(1));
            entry->SetItemMode(kLogItemModeCartGroup);
            result->Add(entry);
            added = true;
        }
    }

    if (station) {
        if (!added && station->Count() >= 1) result->Add(station->Item(1));
        for (int i = 2; i <= station->Count(); ++i) result->Add(station->Item(i));
    }
    return result;
}

cZPRLink* cSplit::ZPRLink() const { return zprLink_; }
void cSplit::SetZPRLink(cZPRLink* link) { zprLink_ = link; }
