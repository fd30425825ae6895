// The migration without its window, on generated stores: both directions keep every cart as it
// reads, and failures leave the store as the settings name it, with the lock released.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDirIterator>
#include <QThread>

#include "tools/migration/tests/MigrationFixture.h"

using namespace migration;

namespace {

// Looks at the folder itself and not below it, so a count in the single location leaves out the
// separate folders inside it. A missing folder counts as 0.
int CountFiles(const QString& folder, const QString& pattern) {
    return int(QDir(folder).entryList({pattern}, QDir::Files).size());
}

}  // namespace

class MigrationTest : public MigrationFixture {};

// Carts 10,001 to 12,000 fill blocks 11 and 12, which share the folder 10001-20000. One gap in
// each block leaves 1,998 carts to move and 11,998 in the whole store.
TEST_F(MigrationTest, StoreOf12000CartsThereAndBackReadsTheSame) {
    QList<int> carts = Range(1, 12000);
    // Gaps: carts never saved stay absent in both layouts.
    carts.removeAll(10500);
    carts.removeAll(11999);
    Generate(carts);
    const auto before = Snapshot(1, 12000);
    ASSERT_EQ(before.size(), 11998);

    RecordingHost host;
    CartStoreMigration migration(*live_, kProfile, host);
    // The backup tests below leave this call out and get backups, so a run makes them unless told
    // otherwise.
    migration.SetBackUp(false);
    const MigrationResult there = migration.MigrateToSeparateFolders();
    EXPECT_TRUE(there.stopReason.isEmpty()) << there.stopReason.toStdString();
    EXPECT_TRUE(there.switched);
    EXPECT_EQ(there.migrated, 1998);
    EXPECT_EQ(there.failed, 0);
    // value(0) yields an empty string when nothing was shown, so a missing message fails the
    // comparison instead of ending the program.
    EXPECT_EQ(host.messages.value(0), "1,998 carts have been Migrated to the separate folder configuration.");
    EXPECT_EQ(host.icons.value(0), IMigrationHost::Icon::Information);
    EXPECT_TRUE(Stored().ExtendedMode());
    EXPECT_TRUE(Marker().contains("StoreCXExtendedMode=1"));
    // Compares the carts up to 10,000 as well, which the run has to leave alone.
    EXPECT_EQ(Snapshot(1, 12000), before);
    // Moved, not copied: the single location keeps only its set-aside list.
    EXPECT_EQ(CountFiles(Base(), "1*.*"), 0);
    EXPECT_TRUE(QFileInfo::exists(Base() + "/Carts11.Old"));
    EXPECT_FALSE(QFileInfo::exists(Base() + "/Carts11.lst"));
    // The generator gives a cart one .wav, so this count has to equal the number migrated.
    EXPECT_EQ(CountFiles(Base() + "/10001-20000", "1*.wav"), 1998);
    EXPECT_FALSE(QFileInfo::exists(migration.StateFilePath()));
    EXPECT_FALSE(LocksHeld());
    // The outcome stands directly behind the quoted folder, with no space, and the line break
    // comes after it.
    EXPECT_TRUE(host.log.contains("Moving '" + Base() + "/10001.*' to '" + Base() + "/10001-20000'OK\n"));
    EXPECT_TRUE(host.log.contains("Saving Cart Information for Cart 11,998\n"));
    EXPECT_TRUE(host.captions.contains("Migrating Carts 11,001 To 12,000"));
    EXPECT_EQ(host.lastProgress, 100);

    RecordingHost back;
    // The test does not set live_ to the new layout first: the way back has to work on the same
    // object the first run used.
    CartStoreMigration again(*live_, kProfile, back);
    again.SetBackUp(false);
    const MigrationResult result = again.MigrateToSingleLocation();
    EXPECT_TRUE(result.stopReason.isEmpty()) << result.stopReason.toStdString();
    EXPECT_EQ(result.migrated, 1998);
    EXPECT_EQ(back.messages.value(0), "1,998 carts have been Migrated back into the single folder location");
    EXPECT_FALSE(Stored().ExtendedMode());
    EXPECT_FALSE(Marker().contains("StoreCXExtendedMode"));
    EXPECT_EQ(Snapshot(1, 12000), before);
    EXPECT_EQ(CountFiles(Base() + "/10001-20000", "1*.*"), 0);
    // The way there sets aside one list, Carts11.Old, for the whole single location. The way back
    // sets aside one list per block and spells the ending .old; on a case-sensitive file system
    // these are different names.
    EXPECT_TRUE(QFileInfo::exists(Base() + "/10001-20000/Carts11.old"));
    EXPECT_TRUE(QFileInfo::exists(Base() + "/10001-20000/Carts12.old"));
    EXPECT_FALSE(LocksHeld());
}

TEST_F(MigrationTest, ChecksStopBeforeAnythingChanges) {
    struct Case {
        const char* name;
        QList<int> carts;
        MigrationDirection direction;
        QString message;
    };
    // Cart 10,000 is the last of block 10, so a store that ends there has nothing to move. With no
    // carts the number in the message is blank rather than 0, which leaves two spaces in the
    // expected text.
    const QList<Case> cases = {
        {"no carts above 10,000", Range(1, 3) << 10000, MigrationDirection::ToSeparateFolders,
         "Your Cartrix only has 10,000 carts so there are no carts above 10,000 to move"},
        {"no carts at all", {}, MigrationDirection::ToSeparateFolders,
         "Your Cartrix only has  carts so there are no carts above 10,000 to move"},
        {"way back from the single location", Range(10001, 10040), MigrationDirection::ToSingleLocation,
         "The Cartrix already keeps its carts above 10,000 in a single location so there is nothing to migrate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Carts left from the case before would change what the next one finds. The layout held in
        // live_ stays as it is.
        QDir(StoreRoot()).removeRecursively();
        Generate(c.carts);
        RecordingHost host;
        CartStoreMigration migration(*live_, kProfile, host);
        const MigrationResult result = c.direction == MigrationDirection::ToSeparateFolders
                                           ? migration.MigrateToSeparateFolders()
                                           : migration.MigrateToSingleLocation();
        // The stop reason and the one message shown are the same text, so a caller without a
        // window learns the same as the operator.
        EXPECT_EQ(result.stopReason, c.message);
        EXPECT_EQ(host.messages, QStringList{c.message});
        EXPECT_EQ(host.icons.value(0), IMigrationHost::Icon::Warning);
        EXPECT_FALSE(Stored().ExtendedMode());
        EXPECT_FALSE(QFileInfo::exists(Base() + "/10001-20000"));
        EXPECT_FALSE(LocksHeld());
    }
}

// A state file is outside input: one that names folders the settings do not name stops the
// run before anything is made or locked there, and one that is not a regular file is refused
// unread instead of holding the run.
TEST_F(MigrationTest, AHostileStateFileStopsTheRunBeforeItTouchesAnything) {
    // 3 carts below and 20 above 10,000: the 23 that the snapshot at the end has to find again.
    Generate(Range(1, 3) + Range(10001, 10020));
    const QString outside = root_.path() + "/Elsewhere";
    ASSERT_TRUE(QDir().mkpath(outside + "/Carts"));
    MigrationPlan plan;
    // The highest cart, 10,020, is the real store's, so the folders are what does not fit when the
    // run compares this plan with the settings.
    ASSERT_TRUE(MigrationPlan::Make(MigrationDirection::ToSeparateFolders,
                                    StoreFolders::Defaults(outside + "/Carts", false), 10020, plan));
    const QString state = live_->StoreFolders().Folder(1) + "/" + MigrationState::FileName;
    // Host and migration are made anew for each call, so the second part carries nothing over from
    // the first but what is on disk.
    const auto run = [&] {
        RecordingHost host;
        return CartStoreMigration(*live_, kProfile, host).MigrateToSeparateFolders();
    };
    {
        SCOPED_TRACE("folders outside the store");
        // Written by Format, the text is well formed; the refusal therefore comes from comparing
        // folders and not from parsing.
        ASSERT_TRUE(Write(state, MigrationState::Format(plan)));
        const MigrationResult result = run();
        EXPECT_TRUE(result.stopReason.contains("have been changed since an earlier migration")) << result.stopReason.toStdString();
        // Hidden entries and subfolders are listed too, so a lock file or a new folder anywhere
        // below would show up beside the one folder made above.
        QDirIterator made(outside, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList found;
        while (made.hasNext()) found << made.next();
        EXPECT_EQ(found, QStringList{outside + "/Carts"});
        // A refused state file is left where it was, not deleted.
        EXPECT_TRUE(QFileInfo::exists(state));
        EXPECT_FALSE(LocksHeld());
    }
    {
        SCOPED_TRACE("a FIFO");
        // mkfifo fails when the name is taken, so the file of the first part has to go. Opening a
        // FIFO for reading normally blocks until someone opens it for writing, and here nobody
        // does.
        ASSERT_TRUE(QFile::remove(state));
        ASSERT_EQ(::mkfifo(QFile::encodeName(state).constData(), 0600), 0);
        // In a child, so that a run that hangs is seen, and ended.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // _exit skips destructors and exit handlers; a normal exit could run clean-up in the child
        // that belongs to the parent. The code 0 stands for the expected stop reason.
        if (child == 0) ::_exit(run().stopReason.contains("cannot be read") ? 0 : 1);
        int status = -1;
        // Polls up to 300 times with 0.1 s between, about 30 seconds. If the loop collects the
        // child, the waitpid below returns -1 and leaves status alone, so the else branch judges
        // the status from the loop. A return of 0 there means that the child is still running.
        for (int waited = 0; waited < 300 && ::waitpid(child, &status, WNOHANG) == 0; ++waited) ::usleep(100000);
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the run hung on the FIFO";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    EXPECT_EQ(Snapshot(1, 10020).size(), 23);
    EXPECT_FALSE(Stored().ExtendedMode());
}

TEST_F(MigrationTest, AStoreAlreadyInSeparateFoldersIsSaidToBeSoAndNothingChanges) {
    Generate(Range(1, 3) + Range(10001, 12500));
    RecordingHost host;
    CartStoreMigration migration(*live_, kProfile, host);
    migration.SetBackUp(false);
    ASSERT_TRUE(migration.MigrateToSeparateFolders().stopReason.isEmpty());
    // Carts added later in their own folders: the old list never held them.
    live_->StoreFolders() = Stored();
    // live_ now names the separate folders, so these ten carts land in 20001-30000 and not in the
    // single location.
    Generate(Range(20001, 20010));
    const auto before = Snapshot(1, 20010);

    RecordingHost again;
    CartStoreMigration second(*live_, kProfile, again);
    second.SetBackUp(false);
    const MigrationResult result = second.MigrateToSeparateFolders();
    // Nothing to do is not a stop: the reason stays empty and the icon is Information, so a run
    // started with /MIGRATE ends with exit code 0.
    EXPECT_TRUE(result.stopReason.isEmpty()) << result.stopReason.toStdString();
    EXPECT_EQ(again.messages,
              QStringList{"The Cartrix already keeps its carts above 10,000 in separate folders and no carts above "
                          "11,000 are left in the single location, so there is nothing to migrate."});
    EXPECT_EQ(again.icons.value(0), IMigrationHost::Icon::Information);
    EXPECT_EQ(result.migrated, 0);
    EXPECT_TRUE(Stored().ExtendedMode());
    EXPECT_EQ(Snapshot(1, 20010), before);
    EXPECT_FALSE(LocksHeld());
}

TEST_F(MigrationTest, OnOneFileSystemTheFilesMoveWithoutTheirDataBeingCopied) {
    Generate(Range(10001, 10020));
    // A rename within one file system keeps the inode number, while a copy is a new file with
    // another one. Equal numbers before and after therefore show that the data was not copied. 0
    // stands for a file that cannot be examined.
    const auto inode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qulonglong(st.st_ino) : 0;
    };
    const qulonglong wav = inode(Base() + "/10014.wav"), mp3 = inode(Base() + "/10014.mp3");
    // Without this check a missing file would give 0 both times and pass as moved.
    ASSERT_NE(wav, 0u);
    RecordingHost host;
    CartStoreMigration migration(*live_, kProfile, host);
    migration.SetBackUp(false);
    ASSERT_TRUE(migration.MigrateToSeparateFolders().stopReason.isEmpty());
    EXPECT_EQ(inode(Base() + "/10001-20000/10014.wav"), wav);
    EXPECT_EQ(inode(Base() + "/10001-20000/10014.mp3"), mp3);
    EXPECT_FALSE(QFileInfo::exists(Base() + "/10014.wav"));
}

TEST_F(MigrationTest, KeepsTheLastTwoBackupsAndLogsWhereTheyAre) {
    Generate(Range(1, 3) + Range(10001, 10030));
    const QString backups = live_->PlaySysAudio()->DataFolder() + "/Backups";
    // A link among the backups to a folder that looks like one: what it leads to is kept.
    const QString elsewhere = root_.path() + "/Elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere) && QDir().mkpath(backups));
    // With a Backup.txt inside, the folder passes for a whole backup; keep.wav is what would be
    // lost if a removal followed the link.
    ASSERT_TRUE(Write(elsewhere + "/Backup.txt", "Block1=/") && Write(elsewhere + "/keep.wav", "RIFF"));
    // The name sorts before the stamps of this test's backups, so the link looks like the oldest
    // one, the first in line for removal.
    ASSERT_TRUE(QFile::link(elsewhere, backups + "/20000101-000000"));
    for (int run = 0; run < 4; ++run) {
        RecordingHost host;
        CartStoreMigration migration(*live_, kProfile, host);
        // Even runs go to the separate folders and odd ones come back, so each of the four runs
        // has carts to move.
        const MigrationResult result = run % 2 == 0 ? migration.MigrateToSeparateFolders()
                                                    : migration.MigrateToSingleLocation();
        ASSERT_TRUE(result.stopReason.isEmpty()) << run << result.stopReason.toStdString();
        // Links are left out, so the planted one does not count as a kept backup.
        const QStringList kept =
            QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        // With two kept, the four runs leave 1, 2, 2 and 2 backups.
        EXPECT_EQ(kept.size(), std::min<qsizetype>(run + 1, CartStoreMigration::KeptBackups)) << run;
        // The names are time stamps, so the last in name order is the backup this run has just
        // made.
        EXPECT_TRUE(host.log.contains("files to '" + backups + "/" + kept.value(kept.size() - 1) + "'\n"))
            << host.log.toStdString();
        // The third run is the first to find two earlier backups, and so the first that has to
        // remove one.
        if (run >= CartStoreMigration::KeptBackups) {
            EXPECT_TRUE(host.log.contains("Removing the earlier backup '" + backups + "/")) << run;
        }
        // Distinct stamps: a backup's folder is named by the second it was made in.
        QThread::msleep(1100);
    }
    EXPECT_EQ(Read(elsewhere + "/keep.wav"), "RIFF");
}

// A run that is cancelled, or stops, leaves the operator every backup there was; the next run
// that goes to its end keeps the last two.
TEST_F(MigrationTest, ACancelledRunRemovesNoEarlierBackup) {
    Generate(Range(1, 3) + Range(10001, 10030));
    const QString backups = live_->PlaySysAudio()->DataFolder() + "/Backups";
    // The backups there are: the folders that hold a whole backup's "Backup.txt".
    const auto whole = [&] {
        QStringList names;
        for (const QString& name : QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (QFileInfo::exists(backups + "/" + name + "/Backup.txt")) names << name;
        return names;
    };
    // Says yes whenever the migration asks, so the run is cancelled at its first question.
    class CancellingHost : public RecordingHost {
    public:
        bool CancelRequested() override { return true; }
    };
    // One run there and one back: two whole backups exist, and the store is in the single location
    // again, so the next run has carts to move.
    for (int run = 0; run < 2; ++run) {
        RecordingHost host;
        CartStoreMigration migration(*live_, kProfile, host);
        const MigrationResult result =
            run == 0 ? migration.MigrateToSeparateFolders() : migration.MigrateToSingleLocation();
        ASSERT_TRUE(result.stopReason.isEmpty()) << result.stopReason.toStdString();
        QThread::msleep(1100);
    }
    const QStringList earlier = whole();
    ASSERT_EQ(earlier.size(), 2);
    CancellingHost cancelling;
    const MigrationResult cancelled = CartStoreMigration(*live_, kProfile, cancelling).MigrateToSeparateFolders();
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelling.log.contains("Removing the earlier backup")) << cancelling.log.toStdString();
    const QStringList after = whole();
    // The two earlier backups and the cancelled run's own make three. The cancelled run therefore
    // finished its backup, Backup.txt included, before it gave way.
    EXPECT_EQ(after.size(), 3);
    for (const QString& name : earlier) EXPECT_TRUE(after.contains(name)) << name.toStdString();
    // Keeps the next backup's stamp, which counts in seconds, apart from the cancelled run's.
    QThread::msleep(1100);
    RecordingHost host;
    ASSERT_TRUE(CartStoreMigration(*live_, kProfile, host).MigrateToSeparateFolders().stopReason.isEmpty());
    // The completed run adds a fourth backup and removes the two oldest. What stays is the
    // cancelled run's backup and its own, so the first of the earlier ones has to be gone.
    EXPECT_EQ(whole().size(), CartStoreMigration::KeptBackups);
    EXPECT_FALSE(whole().contains(earlier.first()));
}

// Carts in two blocks of two different separate folders, so that one folder can fail while
// the other works.
class MigrationFailureTest : public MigrationFixture {
protected:
    void SetUp() override {
        // The base goes first: Generate needs live_ with its folders set.
        MigrationFixture::SetUp();
        // Blocks 11 and 12 share the folder 10001-20000, block 21 lies in 20001-30000. With 5
        // carts below 10,000 that makes 5 + 3 x 30 = 95, of which 90 are to move.
        Generate(Range(1, 5) + Range(10001, 10030) + Range(11001, 11030) + Range(20001, 20030));
        before_ = Snapshot(1, 20030);
        ASSERT_EQ(before_.size(), 95);
    }
    // The store as before the run, under the old layout, with nothing of the run left behind.
    void ExpectUntouched(const MigrationResult& result, const RecordingHost& host, int failed) {
        // The number covers the carts that failed themselves, not those copied well and then
        // undone.
        EXPECT_EQ(result.failed, failed);
        EXPECT_FALSE(result.switched);
        EXPECT_EQ(result.stopReason,
                  QString::number(failed) + " carts could not be migrated, so the Cartrix has been left as it was "
                                            "and the copies made have been removed. The Migration Log names the carts.");
        EXPECT_EQ(host.icons.value(0), IMigrationHost::Icon::Warning);
        EXPECT_FALSE(Stored().ExtendedMode());
        EXPECT_FALSE(Marker().contains("StoreCXExtendedMode"));
        EXPECT_EQ(Snapshot(1, 20030), before_);
        // One cart from each of the three blocks. Equality with the single location alone also
        // rules out a copy left behind in a separate folder.
        for (const int n : {10001, 11030, 20001}) EXPECT_EQ(PlacesOf(n), QStringList{Base()}) << n;
        EXPECT_TRUE(QFileInfo::exists(Base() + "/Carts11.lst"));
        EXPECT_FALSE(QFileInfo::exists(Base() + "/Carts11.Old"));
        // With no state file left, the next run starts afresh instead of taking up the failed one.
        EXPECT_FALSE(QFileInfo::exists(live_->StoreFolders().Folder(1) + "/" + MigrationState::FileName));
        EXPECT_FALSE(LocksHeld());
    }
    // Shows that a failure leaves nothing in the way of a later run. It expects all 90 carts to be
    // moved again, those that had been copied well included, and so needs the obstacle removed
    // first.
    void ExpectNextRunCompletes() {
        RecordingHost host;
        const MigrationResult result = CartStoreMigration(*live_, kProfile, host).MigrateToSeparateFolders();
        EXPECT_TRUE(result.stopReason.isEmpty()) << result.stopReason.toStdString();
        EXPECT_EQ(result.migrated, 90);
        EXPECT_TRUE(Stored().ExtendedMode());
        EXPECT_EQ(Snapshot(1, 20030), before_);
        EXPECT_FALSE(LocksHeld());
    }
    QHash<int, QByteArray> before_;
};

TEST_F(MigrationFailureTest, UnwritableTargetFolderUndoesTheCopiesAndSwitchesNothing) {
    // A file where the folder of carts 20,001 to 30,000 must go: nothing can be written there.
    ASSERT_TRUE(Write(Base() + "/20001-30000", "in the way"));
    RecordingHost host;
    const MigrationResult result = CartStoreMigration(*live_, kProfile, host).MigrateToSeparateFolders();
    // 30 is block 21 alone; blocks 11 and 12 could be written, and still nothing is switched.
    ExpectUntouched(result, host, 30);
    // Either line will do, as the failure may be logged for the move or for the cart as a whole.
    EXPECT_TRUE(host.log.contains("Moving '" + Base() + "/20001.*' to '" + Base() + "/20001-30000'Failed!\n") ||
                host.log.contains("Cart 20,001 Failed!"));
    // The carts of the folder that worked were copied, and are gone again.
    EXPECT_FALSE(QFileInfo::exists(Base() + "/10001-20000"));
    ASSERT_TRUE(QFile::remove(Base() + "/20001-30000"));
    ExpectNextRunCompletes();
}

TEST_F(MigrationFailureTest, FailingRecordSaveUndoesTheCopiesAndSwitchesNothing) {
    RecordingHost host;
    // Once the run is under way, the list file of block 12 cannot be written: a folder stands
    // in its place.
    host.onEvents = [&](int) { QDir().mkpath(Base() + "/10001-20000/Carts12.lst"); };
    // The obstacle is made from within this call, at each ProcessEvents. Repeating it does no
    // harm, since mkpath succeeds on a folder that exists, and it makes the parent folder too if
    // the run has not done so yet.
    const MigrationResult result = CartStoreMigration(*live_, kProfile, host).MigrateToSeparateFolders();
    ExpectUntouched(result, host, 30);
    // A cart whose record cannot be saved is logged as a failed move, although only the list file
    // was blocked.
    EXPECT_TRUE(host.log.contains("Moving '" + Base() + "/11001.*' to '" + Base() + "/10001-20000'Failed!\n"));
    // The obstacle is the test's own and would make block 12 fail again in the next run.
    ASSERT_TRUE(QDir(Base() + "/10001-20000/Carts12.lst").removeRecursively());
    ExpectNextRunCompletes();
}

TEST_F(MigrationFailureTest, BlockLockedByAnotherComputerStopsWithItsReason) {
    // The owner of a lock is the text in its file, so this is enough to look like another computer
    // at work.
    ASSERT_TRUE(Write(Base() + "/Carts11.lock", "OTHER-COMPUTER"));
    RecordingHost host;
    const MigrationResult result = CartStoreMigration(*live_, kProfile, host).MigrateToSeparateFolders();
    EXPECT_EQ(result.stopReason, "The file '" + Base() +
                                     "/Carts11.lst' could not be 'locked' and it's likely that the Cartrix is still "
                                     "in use on another computer so the migration cannot continue.");
    EXPECT_EQ(Snapshot(1, 20030), before_);
    // The foreign lock has to survive: a run that stops releases what it took itself, not what it
    // found. LocksHeld would report this one, so it is not used here.
    EXPECT_EQ(BlockLock::Owner(Base() + "/Carts11.lock"), "OTHER-COMPUTER");
}

TEST_F(MigrationFailureTest, WayBackMovesEveryCartAndSetsAsideEveryBlocksList) {
    // Serves as the way there, so that the store starts out in separate folders.
    ExpectNextRunCompletes();
    RecordingHost host;
    const MigrationResult result = CartStoreMigration(*live_, kProfile, host).MigrateToSingleLocation();
    EXPECT_TRUE(result.stopReason.isEmpty()) << result.stopReason.toStdString();
    EXPECT_EQ(result.migrated, 90);
    EXPECT_EQ(Snapshot(1, 20030), before_);
    for (const int n : {10001, 11030, 20001}) EXPECT_EQ(PlacesOf(n), QStringList{Base()}) << n;
    // Each block has a list of its own in the separate layout, so three are set aside, two of them
    // in the same folder.
    for (const char* old : {"/10001-20000/Carts11.old", "/10001-20000/Carts12.old", "/20001-30000/Carts21.old"})
        EXPECT_TRUE(QFileInfo::exists(Base() + old)) << old;
    EXPECT_TRUE(host.log.contains("Renaming '" + Base() + "/20001-30000/Carts21.lst' to '" + Base() +
                                  "/20001-30000/Carts21.old'OK\n"));
}

TEST(MigrationStateTest, AcceptsWhatItWritesAndNoFolderThatIsNotAbsoluteAndClean) {
    MigrationPlan plan;
    ASSERT_TRUE(MigrationPlan::Make(MigrationDirection::ToSeparateFolders, StoreFolders::Defaults("/srv/Cartrix", false),
                                    25000, plan));
    // Block 25 holds carts 24,001 to 25,000 and is the last one the plan covers.
    EXPECT_EQ(plan.to.Folder(25), "/srv/Cartrix/10001-100000/20001-30000");
    // Block 26 lies above the highest cart, 25,000, so the plan leaves its folder as in the single
    // layout.
    EXPECT_EQ(plan.to.Folder(26), StoreFolders::Defaults("/srv/Cartrix", false).Folder(26));
    const QByteArray good = MigrationState::Format(plan);
    MigrationPlan read;
    ASSERT_TRUE(MigrationState::Parse(good, read));
    EXPECT_EQ(read.to, plan.to);
    EXPECT_EQ(read.from, plan.from);
    const QByteArray folder11 = "folder11=/srv/Cartrix/10001-100000\n";
    // If the line were missing, replace would change nothing and the loop would test the good
    // text.
    ASSERT_TRUE(good.contains(folder11));
    // One defect in each: a climb out through "..", a relative path, a control character and a
    // doubled slash.
    for (const QByteArray& bad : {QByteArray("folder11=/srv/Cartrix/../../etc\n"), QByteArray("folder11=relative/path\n"),
                                  QByteArray("folder11=/srv/Cartrix/a\tb\n"), QByteArray("folder11=/srv//Cartrix\n")}) {
        QByteArray changed = good;
        changed.replace(folder11, bad);
        EXPECT_FALSE(MigrationState::Parse(changed, read)) << bad.toStdString();
    }
    // One byte short, as after a write that broke off, is already refused.
    EXPECT_FALSE(MigrationState::Parse(good.left(good.size() - 1), read));
    QByteArray low = good;
    // 9,999 is below the first cart that can move, 10,001, so a plan with it makes no sense even
    // though its form is right.
    low.replace("highest=25000", "highest=9999");
    EXPECT_FALSE(MigrationState::Parse(low, read));
}
