#pragma once
// CXMigration4's work on the cart store: the carts above 10,000 from the single location into
// separate folders (one per 10,000 carts) and back, without a window.
//
// A run never leaves a cart only half moved, and never switches the layout under carts that
// are not yet in their new place:
//   1. the blocks the run reads are locked against other computers, the store is backed up,
//      and a state file beside Cartrix.ini records what the run is doing;
//   2. every cart, its record and all its files, is copied into its place in the new layout
//      through the store's own journalled transactions and read back to check it;
//   3. only when every cart is there are the new folder table and the layout marker stored;
//   4. then the old list files are set aside (".Old"/".old"), the old copies of the files
//      removed and the state file deleted; the locks go in every case.
// A failure before the switch undoes what the run copied and leaves the store as it was; the
// operator gets a warning with the number of carts that failed. A run killed at any moment is
// finished by the next run (of either direction) before it does anything else: one killed
// before the switch is undone, since nobody has yet read a cart through the new layout and the
// copies may be incomplete; one killed after it is completed, since the stored settings already
// name the new places and every copy there was checked before they were stored.
//
// Completing a store already in separate folders ("Migrate any carts above 11,000 ...") moves
// the carts from 11,001 that still lie in block 11's folder; their new places are live at once,
// so a cart that already stands at its new place is kept and the old one left for the operator.
#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/playout/PlaySysGeneral.h"
#include "platform/playout/StoreFolders.h"

namespace migration {

// What the run tells its window (or a test).
class IMigrationHost {
public:
    enum class Icon { Information, Warning };
    virtual ~IMigrationHost() = default;
    virtual void AddToMigrationLog(const QString& text, bool endLine) = 0;
    virtual void SetCurrentTaskCaption(const QString& caption) = 0;
    virtual void SetProgress(int percent) = 0;
    // Called on every tenth cart: the window lets its message loop run.
    virtual void ProcessEvents() = 0;
    virtual void ShowMessage(const QString& text, Icon icon) = 0;
    // Asked on every tenth cart and after the backup: a run cancelled before its switch is
    // undone, a completion keeps the carts it moved.
    virtual bool CancelRequested() { return false; }
};

struct MigrationResult {
    int migrated = 0;  // carts now in their place in the new layout
    int failed = 0;    // carts that could not be copied or checked
    int kept = 0;      // completion only: carts left in the old place, a cart stands at the new
    bool switched = false;
    bool recovered = false;  // an interrupted earlier run was finished or undone first
    QString stopReason;      // empty when the run went to its end
    bool cancelled = false;
};

enum class MigrationDirection { ToSeparateFolders, ToSingleLocation };

// What one run works on: the folder tables before and after, from which block, up to which
// cart. Derived from the live table alone, so that the state file need hold no more.
struct MigrationPlan {
    MigrationDirection direction = MigrationDirection::ToSeparateFolders;
    // The live table when the run began.
    StoreFolders origin;
    int highest = 0;
    int firstBlock = 11;
    // The store already used separate folders: no switch, the new places are live.
    bool completion = false;
    StoreFolders from;
    StoreFolders to;

    // False when the live table does not allow the direction (way back from a single
    // location) or a folder needed is not an absolute path.
    static bool Make(MigrationDirection direction, const StoreFolders& live, int highest,
                     MigrationPlan& plan);
    int LastBlock() const { return (highest - 1) / 1000 + 1; }
    int FirstCart() const { return (firstBlock - 1) * 1000 + 1; }
};

// The state file of a run: "CartrixMigration.state" in the folder of block 1. It is input
// like any other file (another program, or a damaged disk, may have written it): Parse accepts
// only what Format writes, with absolute, clean folders, and rebuilds the plan from them.
namespace MigrationState {
inline constexpr char FileName[] = "CartrixMigration.state";
QByteArray Format(const MigrationPlan& plan);
bool Parse(const QByteArray& bytes, MigrationPlan& plan);
}  // namespace MigrationState

// Renames one file, refusing (with a warning) a path without folder or a destination that
// exists: 0 when the file now has the new name, -1 otherwise.
int RenameFile(const QString& source, const QString& destination);
// The same, telling its refusal to `refuse` instead.
int RenameFile(const QString& source, const QString& destination, const std::function<void(const QString&)>& refuse);

class CartStoreMigration {
public:
    // `live` is the program's playout object on `profile`; it follows the stored settings
    // after every run.
    CartStoreMigration(PlaySysGeneral& live, const QString& profile, IMigrationHost& host);

    MigrationResult MigrateToSeparateFolders();
    MigrationResult MigrateToSingleLocation();

    // Whether a run first backs up the whole store (PlaySysAudio::Backup); on by default. The
    // run never changes an original before the new layout is stored, so the backup is the
    // operator's extra copy, not the run's safety net: tests of other things go without it.
    void SetBackUp(bool backUp) { backUp_ = backUp; }
    // Backups kept in the data folder's "Backups", this run's among them; older ones go when
    // a run has gone to its end. Backups a kill cut short go at the next run's backup.
    static constexpr int KeptBackups = 2;

    // The state file for the live table; empty when block 1 has no folder.
    QString StateFilePath() const;

private:
    MigrationResult Run(MigrationDirection direction);
    bool Check(MigrationDirection direction, MigrationPlan& plan, MigrationResult& result);
    bool Recover(MigrationDirection direction, MigrationResult& result, bool& done);
    // Completion: whether any cart above 11,000 still has a record or a file in the old place.
    bool LeftInSingleLocation(const MigrationPlan& plan) const;
    // The store's whole backups in `folder`, or those a kill cut short.
    static QList<QFileInfo> Backups(const QString& folder, bool complete);
    void RemoveOldBackups(const QString& newest);
    void RemoveCutBackups(const QString& folder);
    bool TakeLocks(const MigrationPlan& plan, QString& reason);
    void ReleaseLocks();
    bool CopyAll(const MigrationPlan& plan, MigrationResult& result);
    void Undo(const MigrationPlan& plan);
    bool Switch(const MigrationPlan& plan, QString& reason);
    void Finish(const MigrationPlan& plan);
    bool WriteState(const MigrationPlan& plan, const QString& path);
    MigrationResult Stop(MigrationResult result, const QString& reason,
                         IMigrationHost::Icon icon = IMigrationHost::Icon::Warning);
    static QString CancelledText(bool completion, int migrated = 0);
    void Log(const QString& text, bool endLine) { host_.AddToMigrationLog(text, endLine); }

    PlaySysGeneral& live_;
    QString profile_;
    IMigrationHost& host_;
    QStringList locks_;
    bool backUp_ = true;
};

}  // namespace migration
