// The migration tool's window on a desktop with a window manager, attended, as an operator
// meets it: the two questions answered with clicks, then the run cancelled half way, once with
// the progress window's Cancel button and once with the main window's close box. Half way is
// where the test holds the store lock of the folder of carts 20,001 to 30,000, so that the run
// waits there until the operator has acted. Pictures of the screen at each step are left for a
// person to look at.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/playout/CartStoreIO.h"
#include "common/widgets/CommonWidgets.h"
#include "testsupport/DesktopSteps.h"
#include "common/MessageService.h"
#include "tools/migration/tests/MigrationFixture.h"
#include "common/Tools4_Common.h"
#include "tools/migration/frmMain.h"
#include "common/widgets/frmPrintPreview.h"
#include "tools/migration/frmProgress.h"

using namespace migration;

namespace {

using TestSupport::ShotPath;

}  // namespace

class MigrationDesktopTest : public MigrationFixture {
protected:
    void SetUp() override {
        QString error;
        desktop_ = TestSupport::DesktopApplication(error);
        ASSERT_NE(desktop_, nullptr) << error.toStdString();
        CommonWidgets::Install();
        MigrationFixture::SetUp();
        ProfileName = kProfile;
        ASSERT_TRUE(
            Tools4_Common::OpenAppLog(root_.path() + "/Logs/Cartrix Migration",
                                      Tools4_Common::alRunCounter | Tools4_Common::alComputerName));
        // Carts on both sides of the folder the test holds.
        Generate(Range(1, 3) + Range(10001, 10300) + Range(20001, 20300));
        before_ = Snapshot(1, 20300);
        ASSERT_EQ(before_.size(), 603);
        held_ = Base() + "/20001-30000";
        ASSERT_TRUE(QDir().mkpath(held_));
        lock_ = std::make_unique<CartStoreIO::FolderLock>(held_, true);
        ASSERT_TRUE(lock_->Held());
    }
    void TearDown() override {
        lock_.reset();
        Tools4_Common::ResetAppLog();
    }

    // The two questions before a run.
    QList<std::function<bool()>> Questions() {
        return {
            TestSupport::AnswerBox(*desktop_, "Are you sure you want to Convert", QMessageBox::Yes,
                                   ShotPath("migration-desktop-question.png")),
            TestSupport::AnswerBox(*desktop_, "Are you sure absolutely sure", QMessageBox::Yes,
                                   ShotPath("migration-desktop-question2.png"))};
    }

    // The run waits at the held folder: its progress is past the carts below 20,001.
    std::function<bool()> HalfWay(frmMain& window, int& shownProgress, bool& staleQuestion) {
        return [&, this] {
            frmProgress* progress = window.Progress();
            if (!progress || !progress->isVisible() || progress->Progress() < 90) return false;
            QThread::msleep(300);
            QApplication::processEvents();
            shownProgress = progress->Progress();
            for (QWidget* top : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox*>(top) && top->isVisible()) staleQuestion = true;
            desktop_->Screenshot(ShotPath("migration-desktop-halfway.png"));
            return true;
        };
    }

    // Lets the run go on once the window has taken the operator's cancel.
    std::function<bool()> Release(frmMain& window) {
        return [&, this] {
            if (!window.CancelRequested()) return false;
            lock_.reset();
            return true;
        };
    }

    void ExpectAsBefore() {
        EXPECT_FALSE(Stored().ExtendedMode());
        EXPECT_FALSE(Marker().contains("StoreCXExtendedMode"));
        EXPECT_EQ(Snapshot(1, 20300), before_);
        for (const int n : {10001, 10300, 20001, 20300})
            EXPECT_EQ(PlacesOf(n), QStringList{Base()}) << n;
        EXPECT_TRUE(QFileInfo::exists(Base() + "/Carts11.lst"));
        EXPECT_FALSE(QFileInfo::exists(Base() + "/10001-20000"));
        EXPECT_FALSE(
            QFileInfo::exists(live_->StoreFolders().Folder(1) + "/" + MigrationState::FileName));
        EXPECT_FALSE(LocksHeld());
    }

    DesktopSession* desktop_ = nullptr;
    QHash<int, QByteArray> before_;
    QString held_;
    std::unique_ptr<CartStoreIO::FolderLock> lock_;
};

TEST_F(MigrationDesktopTest, CancelHalfWayUndoesTheRunWhileTheWindowsPaint) {
    frmMain window;
    window.SetPlayout(live_);
    window.DetectStorageMode();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int shownProgress = 0;
    bool staleQuestion = false, previewShown = false;
    QStringList results;
    QList<std::function<bool()>> steps = Questions();
    steps << HalfWay(window, shownProgress, staleQuestion) <<
        [&] {
            TestSupport::ClickOn(*desktop_,
                                 window.Progress()->findChild<QPushButton*>("cmdCancel"));
            return true;
        } << Release(window)
          << TestSupport::AnswerBox(*desktop_, "The migration was cancelled", QMessageBox::Ok,
                                    ShotPath("migration-desktop-cancelled.png"), &results)
          << [&] {
                 auto* preview = qobject_cast<frmPrintPreview*>(QApplication::activeModalWidget());
                 if (!preview || !preview->isActiveWindow()) return false;
                 previewShown = true;
                 desktop_->Run("wmctrl", {"-c", preview->windowTitle()});
                 return true;
             };
    TestSupport::TakeSteps(steps);
    window.findChild<QPushButton*>("cmdNonExtendedMigrate")->click();

    EXPECT_GE(shownProgress, 90);
    EXPECT_FALSE(staleQuestion);
    EXPECT_EQ(
        results,
        QStringList{"The migration was cancelled, so the Cartrix has been left as it was and the "
                    "copies made have been removed."});
    EXPECT_TRUE(window.LastResult().cancelled);
    EXPECT_TRUE(previewShown);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.Running());
    ExpectAsBefore();
    // The next run goes to its end.
    lock_.reset();
    EXPECT_TRUE(window.findChild<QPushButton*>("cmdNonExtendedMigrate")->isEnabled());
    window.close();
}

TEST_F(MigrationDesktopTest, CloseBoxDuringARunAsksAndCancelsItThenCloses) {
    frmMain window;
    window.SetPlayout(live_);
    window.DetectStorageMode();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int shownProgress = 0;
    bool staleQuestion = false;
    QStringList questions, results;
    QList<std::function<bool()>> steps = Questions();
    steps << HalfWay(window, shownProgress, staleQuestion) <<
        [&] {
            desktop_->Run("wmctrl", {"-c", window.windowTitle()});
            return true;
        }
          << TestSupport::AnswerBox(*desktop_, "A migration is running", QMessageBox::Yes,
                                    ShotPath("migration-desktop-close-question.png"), &questions)
          << Release(window)
          << TestSupport::AnswerBox(*desktop_, "The migration was cancelled", QMessageBox::Ok,
                                    ShotPath("migration-desktop-close-cancelled.png"), &results);
    TestSupport::TakeSteps(steps);
    window.findChild<QPushButton*>("cmdNonExtendedMigrate")->click();
    QTest::qWait(500);

    EXPECT_GE(shownProgress, 90);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(results.size(), 1);
    EXPECT_TRUE(window.LastResult().cancelled);
    // No log to read: the operator asked to close.
    EXPECT_FALSE(window.isVisible());
    ExpectAsBefore();
}
