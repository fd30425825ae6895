// Migrations killed with SIGKILL at random moments, a hundred times and more, in both
// directions: after every kill each cart reads the same through the layout the stored settings
// name, a cart at two places is accounted for by the state file of the interrupted run, and the
// next run, which finishes the interrupted one first, takes the lock and completes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <thread>

#include "tools/migration/tests/MigrationFixture.h"
#include "testsupport/QStringPrinter.h"

using namespace migration;

namespace {

// The run in a child of this process, so that it can be killed anywhere in the store's work.
pid_t StartRun(PlaySysGeneral& live, const QString& profile, MigrationDirection direction) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    RecordingHost host;
    CartStoreMigration migration(live, profile, host);
    const MigrationResult result = direction == MigrationDirection::ToSeparateFolders
                                       ? migration.MigrateToSeparateFolders()
                                       : migration.MigrateToSingleLocation();
    ::_exit(result.stopReason.isEmpty() ? 0 : 1);
}

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class MigrationKillTest : public MigrationFixture {
protected:
    void SetUp() override {
        MigrationFixture::SetUp();
        Generate(Range(1, 3) + Range(10001, 10060) + Range(11001, 11060));
        before_ = Snapshot(1, 11060);
        ASSERT_EQ(before_.size(), 123);
    }
    // The store as the settings name it, after a kill.
    void Check(const char* when, int kill) {
        EXPECT_EQ(Snapshot(1, 11060), before_) << when << " " << kill;
        const bool accounted = QFileInfo::exists(live_->StoreFolders().Folder(1) + "/" + MigrationState::FileName);
        if (accounted) return;
        for (int n = 10001; n <= 11060; n += (n == 10060 ? 941 : 1))
            EXPECT_EQ(PlacesOf(n).size(), 1) << when << " kill " << kill << " cart " << n;
    }
    // Refreshed from the stored settings, as a program that starts now.
    void Reload() {
        live_ = std::make_shared<PlaySysGeneral>();
        ASSERT_TRUE(live_->Open(kProfile, PlaySysGeneral::GroupAll));
        ASSERT_TRUE(live_->LoadSettings(PlaySysGeneral::GroupCartStore));
    }
    QHash<int, QByteArray> before_;
};

TEST_F(MigrationKillTest, KilledAtRandomMomentsEveryCartStaysReadableAndTheNextRunCompletes) {
    // How long an undisturbed run takes here, so that the kills fall all over it.
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(Wait(StartRun(*live_, kProfile, MigrationDirection::ToSeparateFolders)), 0);
    const qint64 runMicros = std::max<qint64>(clock.nsecsElapsed() / 1000, 2000);
    Reload();
    ASSERT_TRUE(Stored().ExtendedMode());
    Check("after a whole run", 0);

    QRandomGenerator random(20261217);
    MigrationDirection direction = MigrationDirection::ToSingleLocation;
    int kills = 0, finished = 0, recovered = 0;
    for (int run = 0; kills < 120 && run < 600; ++run) {
        const bool stateBefore =
            QFileInfo::exists(live_->StoreFolders().Folder(1) + "/" + MigrationState::FileName);
        const pid_t pid = StartRun(*live_, kProfile, direction);
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(int(runMicros * 1.2))));
        if (::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            Wait(pid);
            ++kills;
        } else {
            ++finished;
            if (stateBefore) ++recovered;
            // A run that went to its end switched the layout: the next goes the other way.
            direction = Stored().ExtendedMode() ? MigrationDirection::ToSingleLocation
                                                : MigrationDirection::ToSeparateFolders;
        }
        Reload();
        Check("after a kill", kills);
        if (HasFailure()) return;
    }
    EXPECT_GE(kills, 100);
    // The next run completes whatever the last kill left, and leaves no lock behind.
    const bool extended = Stored().ExtendedMode();
    const int code = Wait(StartRun(*live_, kProfile,
                                   extended ? MigrationDirection::ToSingleLocation
                                            : MigrationDirection::ToSeparateFolders));
    EXPECT_EQ(code, 0);
    Reload();
    Check("at the end", kills);
    EXPECT_FALSE(QFileInfo::exists(live_->StoreFolders().Folder(1) + "/" + MigrationState::FileName));
    EXPECT_FALSE(LocksHeld());
    for (int n : {10001, 11060}) EXPECT_EQ(PlacesOf(n).size(), 1);
    std::printf("%d kills, %d runs to the end (%d after finishing a killed one), run of %lld us\n", kills,
                finished, recovered, static_cast<long long>(runMicros));
}

// Runs killed while they back the store up: each kill falls inside the backup (the run is
// killed once its backup folder has appeared and before the backup is whole). What they leave
// is no backup and takes no room once the next run has made its own; that run completes with
// every cart as it was.
class MigrationBackupKillTest : public MigrationFixture {
protected:
    void SetUp() override {
        MigrationFixture::SetUp();
        Generate(Range(1, 3) + Range(10001, 12500));
        before_ = Snapshot(1, 12500);
        ASSERT_EQ(before_.size(), 2503);
        backups_ = live_->PlaySysAudio()->DataFolder() + "/Backups";
    }
    // The folders below Backups that hold a whole backup, or none.
    QStringList Backups(bool whole) const {
        QStringList names;
        for (const QFileInfo& info :
             QDir(backups_).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
            if (QFileInfo::exists(info.absoluteFilePath() + "/Backup.txt") == whole) names << info.fileName();
        return names;
    }
    QStringList Unfinished() const { return Backups(false); }
    QHash<int, QByteArray> before_;
    QString backups_;
};

TEST_F(MigrationBackupKillTest, BackupsCutShortByKillsAreGoneAfterTheNextRun) {
    int cut = 0;
    for (int kill = 0; kill < 3; ++kill) {
        const pid_t pid = StartRun(*live_, kProfile, MigrationDirection::ToSeparateFolders);
        QElapsedTimer clock;
        clock.start();
        while (Unfinished().size() <= cut && clock.elapsed() < 120000 && ::waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(pid, SIGKILL);
        Wait(pid);
        ASSERT_EQ(Unfinished().size(), cut + 1) << "the kill fell outside the backup";
        ++cut;
        EXPECT_EQ(Snapshot(1, 12500), before_) << "after kill " << kill;
    }
    ASSERT_EQ(Wait(StartRun(*live_, kProfile, MigrationDirection::ToSeparateFolders)), 0);
    EXPECT_EQ(Unfinished(), QStringList());
    EXPECT_EQ(Backups(true).size(), 1);
    EXPECT_EQ(Snapshot(1, 12500), before_);
    EXPECT_TRUE(Stored().ExtendedMode());
    EXPECT_FALSE(LocksHeld());
}
