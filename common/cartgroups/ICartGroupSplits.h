#pragma once
#include <QString>
#include <QtGlobal>
#include <memory>

#include "platform/audioengine/HDItem.h"

class cCartGroups;
class cCartGroupSplit;
class PlaySysAudio;

// The splits as the cart group dialog edits them: the 400 definitions, each split's name and
// cart lists, and the writers of their files. The main program's splits engine and the cart
// group editor's reduced splits both give it, so one dialog serves both programs.
class ICartGroupSplits {
public:
    virtual ~ICartGroupSplits() = default;

    // 1 to 12 once a profile is loaded; 0 before.
    virtual qint16 NumberSplits() const = 0;
    // None before the definitions were read.
    virtual cCartGroups* CartGroups() const = 0;
    // The cart store the groups' carts are read from; none reads no cart.
    virtual PlaySysAudio* CartStore() const = 0;
    // Split 1 to NumberSplits; empty or none outside.
    virtual QString CartGroupSplitName(qint16 split) const = 0;
    virtual std::shared_ptr<cCartGroupSplit> SplitCartGroup(qint16 split, qint16 group) const = 0;
    // The split's SplitCartGroups<n>.ini and the older file read while that one is empty.
    virtual QString SplitCartGroupsFile(qint16 split) const = 0;
    virtual QString SplitCartGroupsFallback(qint16 split) const = 0;
    // Writes the split's lists as they are held, the reload flag "1" or "0"; false when the
    // file could not be written.
    virtual bool WriteSplitCartGroups(qint16 split, bool MarkReloadNeeded) = 0;
    // Unnamed groups in use get a name in memory.
    virtual bool CheckCartGroupNames() = 0;
    // Whether a group's required length may be set (the main program's stretch setting).
    virtual bool CartGroupStretchAvailable() const = 0;
    // True in the cart group editor: its writes ask a running main program to reload, and its
    // OK ends with a closing message.
    virtual bool CartGroupEditorProgram() const = 0;
};

// The view's per-split members for a splits object whose Split(n) gives a split with the
// main program's cart-group members (SplitName, CartGroupSplit, CartGroupsFile, SettingsFile).
// Its bodies are in CartGroupSplitsView.inl, which only the splits object's own source
// includes (with `template class CartGroupSplitsView<Splits>;`): elsewhere the split's class
// may be known by name only.
template <class Splits>
class CartGroupSplitsView : public ICartGroupSplits {
public:
    QString CartGroupSplitName(qint16 split) const override;
    std::shared_ptr<cCartGroupSplit> SplitCartGroup(qint16 split, qint16 group) const override;
    QString SplitCartGroupsFile(qint16 split) const override;
    QString SplitCartGroupsFallback(qint16 split) const override;

private:
    const Splits& Self() const { return static_cast<const Splits&>(*this); }
};

// What both splits objects answer alike.
namespace CartGroupSplits {

// Some split holds a cart for the group.
bool HasCarts(const ICartGroupSplits& splits, qint16 group);
// The first cart of the group that the cart store can read, splits taken in order.
HDItemPtr FirstCart(const ICartGroupSplits& splits, qint16 group);
// Every unnamed group that some split holds carts for takes the title of its first readable
// cart, or "Group <n>" without one; in memory only.
void NameUnnamedGroups(ICartGroupSplits& splits);

}  // namespace CartGroupSplits
