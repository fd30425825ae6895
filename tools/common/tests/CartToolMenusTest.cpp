// The cart tools' menus as they stand after the log-on, and View All Log Files on a computer
// without a file manager.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "tools/common/CartToolMenus.h"
#include "common/MessageService.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"

namespace {

class CartToolMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        EnsureWidgetApplication();
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            told_ << message.text;
            return MessageService::OK;
        });
        path_ = qgetenv("PATH");
    }
    void TearDown() override {
        qputenv("PATH", path_);
        MessageService::SetPresenter({});
        UserDirectory.reset();
    }
    // A directory with a user who has, or has not, the settings right, opened as the start-up
    // opens it; nobody logged on yet.
    void OpenDirectory(bool settingsRight) {
        UserDirectory = std::make_shared<HVDirectory>();
        ASSERT_EQ(UserDirectory->OpenDirectory(true), HVDirectory::drOk);
        HVDirectory::ContactDetails details;
        details.LoginName = "user";
        details.CanEditSettings = settingsRight;
        ASSERT_TRUE(UserDirectory->AddContact(details, "a long secret"));
    }
    // A program of that name in a folder of its own, which becomes the whole PATH.
    void OnlyProgram(const QString& name, const QByteArray& script) {
        const QString folder = root_.path() + "/bin";
        ASSERT_TRUE(QDir().mkpath(folder));
        if (!name.isEmpty()) {
            QFile file(folder + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + script + "\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", folder.toLocal8Bit());
    }
    bool WaitForMessage(int ms = 5000) {
        for (int waited = 0; told_.isEmpty() && waited < ms; waited += 20) QTest::qWait(20);
        return !told_.isEmpty();
    }

    TempRoot root_;
    ProcessStateGuard state_;
    QStringList told_;
    QByteArray path_;
};

// The menus are made with the window, before anybody has logged on; the settings commands
// follow the user who logs on.
TEST_F(CartToolMenusTest, TheSettingsCommandsFollowTheUserWhoLoggedOn) {
    OpenDirectory(true);
    QMainWindow window;
    CartToolMenus menus(&window, CartToolMenus::Options{});
    menus.SetDirectory(UserDirectory);
    QAction* global = menus.Action("mnuGlobalCartrixSettings");
    QAction* locations = menus.Action("mnuFileLocations");
    ASSERT_TRUE(global && locations);
    EXPECT_FALSE(global->isEnabled());
    EXPECT_FALSE(locations->isEnabled());

    ASSERT_EQ(UserDirectory->LogOnWithPassword("user", "a long secret"), HVDirectory::drOk);
    menus.RefreshRights();
    EXPECT_TRUE(global->isEnabled());
    EXPECT_TRUE(locations->isEnabled());

    // Opening the menu reads the rights again: a user without the right sees them off.
    UserDirectory->LogOut();
    QMenu* settings = nullptr;
    for (QAction* top : window.menuBar()->actions())
        if (top->menu() && top->menu()->actions().contains(locations)) settings = top->menu();
    ASSERT_TRUE(settings);
    emit settings->aboutToShow();
    EXPECT_FALSE(global->isEnabled());
    EXPECT_FALSE(locations->isEnabled());
}

TEST_F(CartToolMenusTest, AUserWithoutTheSettingsRightGetsNoSettingsCommand) {
    OpenDirectory(false);
    ASSERT_EQ(UserDirectory->LogOnWithPassword("user", "a long secret"), HVDirectory::drOk);
    QMainWindow window;
    CartToolMenus menus(&window, CartToolMenus::Options{});
    menus.SetDirectory(UserDirectory);
    menus.RefreshRights();
    EXPECT_FALSE(menus.Action("mnuGlobalCartrixSettings")->isEnabled());
    EXPECT_FALSE(menus.Action("mnuFileLocations")->isEnabled());
}

// Without xdg-open, or with nothing behind it to show a folder, the operator is told where
// the log files are; with a file manager nothing is said.
TEST_F(CartToolMenusTest, ViewAllLogFilesWithoutAFileManagerSaysWhereTheLogsAre) {
    const QString folder = root_.path() + "/Logs/Cartrix Processor";
    ASSERT_TRUE(Tools4_Common::OpenAppLog(folder, 5));
    ASSERT_TRUE(Tools4_Common::WriteAppLog(QString(), "Started"));
    QMainWindow window;
    CartToolMenus menus(&window, CartToolMenus::Options{});
    const QString expected = CartToolMenus::NoFileManagerText(folder);
    EXPECT_TRUE(expected.endsWith("\n" + folder));

    OnlyProgram(QString(), {});
    menus.ViewLogFiles();
    ASSERT_TRUE(WaitForMessage()) << "no xdg-open";
    EXPECT_EQ(told_, QStringList{expected});

    told_.clear();
    // As xdg-open answers when no program opens folders.
    OnlyProgram("xdg-open", "echo 'xdg-open: no method available for opening' >&2; exit 3");
    menus.ViewLogFiles();
    ASSERT_TRUE(WaitForMessage()) << "xdg-open without a file manager";
    EXPECT_EQ(told_, QStringList{expected});

    told_.clear();
    const QString opened = root_.path() + "/opened";
    OnlyProgram("xdg-open", "printf '%s' \"$1\" > '" + opened.toLocal8Bit() + "'");
    menus.ViewLogFiles();
    EXPECT_FALSE(WaitForMessage(1500));
    QFile argument(opened);
    ASSERT_TRUE(argument.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(argument.readAll()), folder);
}

}  // namespace
