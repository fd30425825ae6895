// The migration tool's window driven as an operator would, offscreen: its layout options, the
// confirmations, a run with its progress window, and pictures of both for a person to look at.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "common/MessageService.h"
#include "tools/migration/tests/MigrationFixture.h"
#include "testsupport/Screenshots.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"
#include "tools/migration/frmMain.h"
#include "tools/migration/frmProgress.h"
#include "common/hvGeneral.h"

using namespace migration;

namespace {

// The window on a 1000 x 650 screen, as a person sees it, with a second window over it.
bool SaveShot(QWidget& window, QWidget* over, const QString& name) {
    return TestSupport::SaveOnScreen(window, over, TestSupport::ShotPath(name));
}

}  // namespace

class MigrationWindowTest : public MigrationFixture {
protected:
    void SetUp() override {
        // Qt needs the application object before any widget is made, so this goes ahead of
        // everything else.
        EnsureWidgetApplication();
        MigrationFixture::SetUp();
        ProfileName = kProfile;
        ASSERT_TRUE(Tools4_Common::OpenAppLog(root_.path() + "/Logs/Cartrix Migration",
                                              Tools4_Common::alRunCounter | Tools4_Common::alComputerName));
        // Takes the place of the message boxes, which would wait for a person. Answers are used up
        // from the front, and an empty list answers No, so a question the test did not foresee is
        // declined.
        MessageService::SetPresenter([this](const MessageService::Message& m) {
            shown_ << m.text;
            icons_ << m.icon;
            return answers_.isEmpty() ? MessageService::No : answers_.takeFirst();
        });
    }
    void TearDown() override {
        // The presenter holds a pointer to this fixture and must not outlive it.
        MessageService::SetPresenter({});
        Tools4_Common::ResetAppLog();
    }
    template <typename T>
    static T* Find(QWidget& window, const char* name) {
        // Gives null when no child has that name or when it is of another type.
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    QStringList shown_;
    QList<MessageService::Icon> icons_;
    QList<MessageService::Answer> answers_;
};

TEST_F(MigrationWindowTest, ConvertingRunsWithProgressWhileCloseAsksFirstAndEndsWithItsMessage) {
    Generate(Range(1, 3) + Range(10001, 10400));
    const auto before = Snapshot(1, 10400);
    frmMain window;
    // The window gets the test's own playout here, where main calls Startup.
    window.SetPlayout(live_);
    window.DetectStorageMode();
    window.show();
    auto* single = Find<QRadioButton>(window, "optNonExtended");
    auto* separate = Find<QRadioButton>(window, "optExtended");
    auto* convert = Find<QPushButton>(window, "cmdNonExtendedMigrate");
    EXPECT_TRUE(single->isEnabled() && single->isChecked());
    EXPECT_FALSE(separate->isEnabled());
    EXPECT_TRUE(convert->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(window, "cmdExistingMigrate")->isEnabled());
    EXPECT_TRUE(SaveShot(window, nullptr, "migration-main.png"));

    // No to the second question changes nothing.
    answers_ = {MessageService::Yes, MessageService::No};
    // click() returns after the handler has run, questions included, so the results can be checked
    // on the next line.
    convert->click();
    EXPECT_EQ(shown_.size(), 2);
    EXPECT_TRUE(shown_.value(1).startsWith("Are you sure absolutely sure that you want to Convert the Cartrix"));
    EXPECT_FALSE(Stored().ExtendedMode());
    EXPECT_TRUE(convert->isEnabled());

    // During the run: the progress window shows with Cancel, the menus are off, closing asks.
    bool sawProgress = false, menusOff = true, closeRefused = false, cancelOffered = false;
    QString task;
    QTimer probe;
    // An interval of 0 fires whenever events are processed, which during a run is when the
    // migration lets them through.
    probe.setInterval(0);
    hvGeneral::ConnectGuarded(&probe, &QTimer::timeout, &window, [&] {
        frmProgress* progress = window.Progress();
        // Waits until the progress window is visible with a task. Once a running migration has
        // been seen it does nothing more, since each further close would ask another question and
        // shift the messages counted below.
        if (!progress || !progress->isVisible() || progress->CurrentTask().isEmpty() || sawProgress) return;
        sawProgress = window.Running();
        cancelOffered = progress->ShowCancel();
        task = progress->CurrentTask();
        for (QAction* menu : window.menuBar()->actions()) menusOff = menusOff && !menu->isEnabled();
        // By now both Yes answers are used up, so the presenter answers the question with No:
        // close() returns false and the run goes on.
        closeRefused = !window.close() && window.isVisible();
        // With a fixed caption and value the picture does not depend on the moment the probe
        // caught.
        progress->SetCurrentTaskCaption("Migrating Files for Cart 10,250");
        progress->SetProgress(62);
        SaveShot(window, progress, "migration-progress.png");
    });
    probe.start();
    // Counts the messages from this click on: 0 and 1 are the confirmations, 2 is the question on
    // closing and 3 the final message.
    shown_.clear();
    icons_.clear();
    answers_ = {MessageService::Yes, MessageService::Yes};
    // The whole run takes place inside this call, and the probe fires within it.
    convert->click();
    // The probe's function refers to local variables of this test, so it stops as soon as the run
    // is over.
    probe.stop();
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(task.startsWith("Migrating") || task.startsWith("Backing Up") || task.startsWith("Opening"))
        << task.toStdString();
    EXPECT_TRUE(menusOff);
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(cancelOffered);
    // The progress window is gone once the run has ended, so a pointer taken during the run must
    // not be used here.
    EXPECT_EQ(window.Progress(), nullptr);
    // The close was answered: a question, No kept the run going.
    EXPECT_TRUE(shown_.value(2).startsWith("A migration is running. Do you want to cancel it")) << shown_.value(2).toStdString();
    EXPECT_EQ(shown_.value(3), "400 carts have been Migrated to the separate folder configuration.");
    EXPECT_EQ(icons_.value(3), MessageService::Icon::Information);
    EXPECT_TRUE(Stored().ExtendedMode());
    EXPECT_EQ(Snapshot(1, 10400), before);
    // The window follows the new layout; the old option stays enabled but not selected.
    EXPECT_TRUE(separate->isChecked());
    EXPECT_TRUE(single->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(window, "cmdExistingMigrate")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(window, "cmdExistingDowngrade")->isEnabled());
    EXPECT_FALSE(convert->isEnabled());
    for (QAction* menu : window.menuBar()->actions()) EXPECT_TRUE(menu->isEnabled());
    EXPECT_TRUE(SaveShot(window, nullptr, "migration-after.png"));
    window.close();
}

TEST_F(MigrationWindowTest, ProgressWindowKeepsItsValueWithinTheBarAndItsWidthWithTheCancelButton) {
    frmProgress progress;
    const int width = progress.width();
    progress.SetShowCancel(true);
    // The button's gap and width (105 and 435 twips) come on top.
    EXPECT_EQ(progress.width(), width + (105 + 435) / 15);
    // The button adds 540 / 15 = 36 pixels, and hiding it has to take the same 36 away, or the
    // window would grow with each change.
    progress.SetShowCancel(false);
    EXPECT_EQ(progress.width(), width);
    // The bar runs from 0 to 100: 150 ends at 100, -5 at 0, and 42 passes unchanged.
    for (const auto& [value, shown] : {std::pair{150, 100}, {-5, 0}, {42, 42}}) {
        progress.SetProgress(value);
        EXPECT_EQ(progress.Progress(), shown) << value;
    }
}

TEST_F(MigrationWindowTest, RenameFileRefusesAPathWithoutFolderAndAnExistingDestination) {
    const QString a = root_.path() + "/a.lst", b = root_.path() + "/b.lst";
    ASSERT_TRUE(Write(a, "a") && Write(b, "b"));
    // A bare file name is refused before anything is touched, with -1 and a message that gives the
    // reason.
    EXPECT_EQ(RenameFile("Carts11.lst", b), -1);
    EXPECT_EQ(shown_.value(0), "Could not rename 'Carts11.lst' to '" + b + "' as there was no folder path information included.");
    EXPECT_EQ(RenameFile(a, b), -1);
    EXPECT_EQ(shown_.value(1), "Could not rename '" + a + "' to '" + b + "' as the destination file already exists..");
    // After the refusal both files keep their contents: neither was moved or overwritten.
    EXPECT_EQ(Read(a), "a");
    EXPECT_EQ(Read(b), "b");
    // c.lst does not exist yet, so the same source can now be renamed, and 0 reports success.
    EXPECT_EQ(RenameFile(a, root_.path() + "/c.lst"), 0);
    EXPECT_EQ(Read(root_.path() + "/c.lst"), "a");
}
