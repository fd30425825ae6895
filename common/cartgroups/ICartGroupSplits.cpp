/*
 * Answers questions about a cart group by walking the splits in order, with the lists held in
 * memory and the titles read from the cart store. Naming runs the list check first, so only
 * unnamed groups in use cost a cart read.
 */
#include "common/cartgroups/ICartGroupSplits.h"

#include "platform/playout/PlaySysAudio.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"

namespace CartGroupSplits {

namespace {
constexpr int kCartParts = HDItem::PartTexts | HDItem::PartAudio;
}

bool HasCarts(const ICartGroupSplits& splits, qint16 group) {
    for (qint16 s = 1; s <= splits.NumberSplits(); ++s) {
        const std::shared_ptr<cCartGroupSplit> state = splits.SplitCartGroup(s, group);
        if (state && !state->HDReferences.isEmpty()) return true;
    }
    return false;
}

// Tries just the first cart of each split's list; when it cannot be read, the search moves to the
// next split, not to that list's second cart. Without a store the result is null.
HDItemPtr FirstCart(const ICartGroupSplits& splits, qint16 group) {
    HDItemPtr found;
    PlaySysAudio* store = splits.CartStore();
    for (qint16 s = 1; s <= splits.NumberSplits() && !found && store; ++s) {
        const std::shared_ptr<cCartGroupSplit> state = splits.SplitCartGroup(s, group);
        if (!state || state->HDReferences.isEmpty()) continue;
        found = store->ReadItem(state->HDReferences.first(), kCartParts);
    }
    return found;
}

void NameUnnamedGroups(ICartGroupSplits& splits) {
    const cCartGroups* groups = splits.CartGroups();
    if (!groups) return;
    for (qint16 group = 1; group <= cCartGroups::kNumberCartGroups; ++group) {
        const std::shared_ptr<cCartGroup> definition = groups->CartGroup(group);
        if (!definition || !definition->GroupName.isEmpty() || !HasCarts(splits, group)) continue;
        const HDItemPtr cart = FirstCart(splits, group);
        // The definition is shared with the cCartGroups object, so a later WriteCartGroupInfo
        // saves this name too.
        definition->GroupName = cart && !cart->Title().isEmpty()
                                    ? cart->Title()
                                    : QStringLiteral("Group %1").arg(group);
    }
}

}  // namespace CartGroupSplits
