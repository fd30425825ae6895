#pragma once
#include <QString>
#include <QStringList>

// The cart group files of one folder (CartGroups.ini and each split's SplitCartGroups<n>.ini)
// saved as one: a save lands whole or not at all, though each file is written on its own.
// Begin keeps each file as it is (a hard link beside it, ".<name>.kept", or a copy where the
// file system has no hard links) and then writes a note naming them; once every file is written, Commit removes the note, and then the kept
// copies. A note found later belongs to a save that was killed before it ended: Recover puts
// the kept files back. The folder's lock file keeps a save and a recovery apart, so a reader
// that recovers waits for a save that is still at work.
class CartGroupSaveSet {
public:
    static constexpr char NoteName[] = "CartGroups.saving";
    static constexpr char LockName[] = ".CartGroups.lock";

    CartGroupSaveSet() = default;
    ~CartGroupSaveSet();
    CartGroupSaveSet(const CartGroupSaveSet&) = delete;
    CartGroupSaveSet& operator=(const CartGroupSaveSet&) = delete;

    // Before the files at `paths` (all in one folder) are written; false, nothing changed,
    // when their present state cannot be kept.
    bool Begin(const QStringList& paths);
    // Every file was written: the new ones stand.
    bool Commit();
    // A write failed: the files as they were before Begin. Also done by the destructor of a
    // set begun and not committed.
    void RollBack();

    // Puts back the files of a save in `folder` that did not end; readers call it before
    // they read.
    static void Recover(const QString& folder);

    // The call that makes a second name for a file; tests make it fail as file systems without
    // hard links do (0, or -1 with errno set). Null for the system's.
    static void SetLinkCall(int (*link)(const char* from, const char* to));

private:
    void Release();

    QString folder_;
    int lockFd_ = -1;
};
