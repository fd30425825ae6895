#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <memory>

namespace PrivateProfile {
class Batch;
}

// One cart group in one split: the split's own carts of the group and the one it played last,
// and the choice of the next cart, in list order or at random by the group's SelectionMode
// (cCartGroup). Positions count from 1; 0 means none.
//
// Random draws come from one generator shared by all groups of the program, used from the
// thread of the windows.
class cCartGroupSplit {
public:
    // Positions are 16-bit, so a group holds at most this many carts.
    static constexpr int kMaxCarts = 32767;

    QStringList HDReferences;  // cart numbers as text, in play order
    // Position of the cart played last; may lie beyond the list after carts were removed,
    // which makes the next in-order cue start again at the first cart.
    qint16 LastItemPlayed = 0;

    void SetLastGroupItemPlayed(qint16 position);
    // The cart to cue or to measure next; 0 without carts. At random it draws a new position
    // and remembers it for the next GetNextToPlay, replacing any earlier one.
    qint16 GetNextToCue(qint32 SelectionMode);
    // The cart to play; 0 without carts. At random it gives the remembered position once,
    // or else, and when carts were removed past it since the cue, a fresh draw that is not
    // remembered. Neither call changes LastItemPlayed.
    qint16 GetNextToPlay(qint32 SelectionMode);

    // The group's state in a split's cart-group file, section "CartGroup<group>":
    //   LastItemPlayed=2       only when above 0
    //   HDReference1=00123     the texts as they stand, numbered from 1 without gaps
    //   HDReference2=4567
    // Reading replaces both fields; the list ends before the first key that is missing or
    // does not start with a number above 0, and after kMaxCarts entries. A last-played
    // position outside 0 to 32767 is held within it.
    void ReadState(const QString& file, int group);
    // Replaces the group's section; a group without carts and never played leaves none.
    void WriteState(PrivateProfile::Batch& batch, int group) const;

    // The 400 groups of one split, index group - 1, and their file, SplitCartGroups<n>.ini:
    //   [General]       ReloadNeeded=0     "1" asks the program that plays them to reload
    //   [CartGroup12]   (WriteState)
    // The main program and the cart group editor both read and write a split's groups here.
    static constexpr int kGroups = 400;
    using SplitGroups = std::array<std::shared_ptr<cCartGroupSplit>, kGroups>;
    // 400 new states from `file`, or from `fallback` (a split's older Split<n>.ini) while
    // `file` is missing or empty; without `withCarts` all stay empty.
    static SplitGroups ReadSplitFile(const QString& file, const QString& fallback, bool withCarts);
    // The flag and, with `withCarts`, every group, in one atomic rewrite; false when the file
    // could not be written.
    static bool WriteSplitFile(const QString& file, const SplitGroups& groups,
                               bool MarkReloadNeeded, bool withCarts);
    // Whether the file's reload flag is set.
    static bool ReloadFlagged(const QString& file);

    // Makes the random draws repeatable.
    static void SeedRandomGenerator(quint32 seed);

private:
    qint16 Draw() const;

    qint16 NextRandomItem = 0;  // drawn by the last cue at random, not yet played
};
