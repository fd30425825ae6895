/*
 * Chooses the next cart of a group in one split and moves the group's list and last position
 * between memory and an ini file. In-order play follows from LastItemPlayed, which the caller must
 * advance through SetLastGroupItemPlayed; random play hands a draw from cue to play through
 * NextRandomItem. Reading a split first settles an unfinished save in its folder, and writing
 * gathers the groups into one batch.
 */
#include "common/cartgroups/cCartGroupSplit.h"

#include <QFileInfo>
#include <random>

#include "common/cartgroups/CartGroupSaveSet.h"

#include "platform/utility/FileSystemUtilities.h"
#include "platform/registry/IniDocument.h"
#include "platform/registry/PrivateProfile.h"
#include "common/cartgroups/cCartGroups.h"

namespace {

std::mt19937& Generator() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

const QString kLastItemPlayed = QStringLiteral("LastItemPlayed");

QString ReferenceKey(int k) { return QStringLiteral("HDReference") + QString::number(k); }

const QString kGeneral = QStringLiteral("General");
const QString kReloadNeeded = QStringLiteral("ReloadNeeded");

}  // namespace

void cCartGroupSplit::SetLastGroupItemPlayed(qint16 position) { LastItemPlayed = position; }

qint16 cCartGroupSplit::GetNextToCue(qint32 SelectionMode) {
    if (HDReferences.isEmpty()) return 0;
    if (SelectionMode != 0) return NextRandomItem = Draw();
    // A position read or set below 1 starts again at the first cart, as one past the end does.
    const int next = LastItemPlayed + 1;
    // The sum is an int, so a last position of 32767 gives 32768 and wraps to 1 without
    // overflowing. With three carts, 1 leads to 2 and 3 leads to 1.
    return next < 1 || next > qMin<qsizetype>(HDReferences.size(), kMaxCarts) ? 1 : next;
}

qint16 cCartGroupSplit::GetNextToPlay(qint32 SelectionMode) {
    if (HDReferences.isEmpty()) return 0;
    // In order, cue and play give the same position until LastItemPlayed changes.
    if (SelectionMode == 0) return GetNextToCue(SelectionMode);
    const qint16 remembered = NextRandomItem;
    NextRandomItem = 0;
    // A cue drawn before carts were removed would name a cart that is no longer there.
    if (remembered > 0 && remembered <= HDReferences.size()) return remembered;
    return Draw();
}

// Needs a non-empty list, since a range of 1 to 0 is invalid; both callers return 0 before
// reaching it.
qint16 cCartGroupSplit::Draw() const {
    const int count = static_cast<int>(qMin<qsizetype>(HDReferences.size(), kMaxCarts));
    return static_cast<qint16>(std::uniform_int_distribution<int>(1, count)(Generator()));
}

void cCartGroupSplit::SeedRandomGenerator(quint32 seed) { Generator().seed(seed); }

void cCartGroupSplit::ReadState(const QString& file, int group) {
    const QString section = cCartGroups::SectionName(group);
    // Bounded before the cast: a stored 40000 becomes 32767, where narrowing alone would give
    // -25536.
    LastItemPlayed = static_cast<qint16>(
        qBound<qint32>(0, PrivateProfile::GetInt(section, kLastItemPlayed, 0, file), kMaxCarts));
    // A remembered draw refers to the list being replaced.
    NextRandomItem = 0;
    HDReferences.clear();
    for (int k = 1; k <= kMaxCarts; ++k) {
        const QString reference = PrivateProfile::GetString(section, ReferenceKey(k), {}, file);
        if (IniDocument::LeadingInt(reference) <= 0) break;
        HDReferences.append(reference);
    }
}

void cCartGroupSplit::WriteState(PrivateProfile::Batch& batch, int group) const {
    const QString section = cCartGroups::SectionName(group);
    // Without this, a list cut from five carts to three would leave HDReference4 and HDReference5
    // behind, and the next read would take them as carts.
    batch.DeleteSection(section);
    if (LastItemPlayed > 0)
        batch.WriteString(section, kLastItemPlayed, QString::number(LastItemPlayed));
    for (int k = 1; k <= HDReferences.size(); ++k)
        batch.WriteString(section, ReferenceKey(k), HDReferences[k - 1]);
}

cCartGroupSplit::SplitGroups cCartGroupSplit::ReadSplitFile(const QString& file,
                                                            const QString& fallback,
                                                            bool withCarts) {
    // Must come before the length check, because recovery can replace or remove the very file
    // being measured.
    if (!file.isEmpty()) CartGroupSaveSet::Recover(QFileInfo(file).absolutePath());
    const QString source = FileSystemUtilities::FileLength(file) > 0 ? file : fallback;
    SplitGroups groups;
    for (int g = 1; g <= kGroups; ++g) {
        auto state = std::make_shared<cCartGroupSplit>();
        if (withCarts && !source.isEmpty()) state->ReadState(source, g);
        groups[g - 1] = std::move(state);
    }
    return groups;
}

bool cCartGroupSplit::WriteSplitFile(const QString& file, const SplitGroups& groups,
                                     bool MarkReloadNeeded, bool withCarts) {
    // Hundreds of keys: one rewrite of the file, which either lands whole or not at all.
    PrivateProfile::Batch batch(file);
    batch.WriteString(kGeneral, kReloadNeeded,
                      MarkReloadNeeded ? QStringLiteral("1") : QStringLiteral("0"));
    if (withCarts) {
        for (int g = 1; g <= kGroups; ++g)
            if (groups[g - 1]) groups[g - 1]->WriteState(batch, g);
    }
    return batch.Commit();
}

// Leaves the flag as it stands; clearing it is up to the caller.
bool cCartGroupSplit::ReloadFlagged(const QString& file) {
    return PrivateProfile::GetInt(kGeneral, kReloadNeeded, 0, file) != 0;
}
