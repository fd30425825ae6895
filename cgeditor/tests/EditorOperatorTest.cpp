// The cart group editor as the operator starts and leaves it, each run a process on a desktop
// of its own: a folder named with /Path opens the dialog at once, with the folder's own profile;
// the close box after an edit asks whether to save (Cancel goes back, Yes saves, No throws the
// edit away); without /Path the folder browser offers to create a typed folder that is not
// there, and keeps browsing when the operator says No.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include "cgeditor/tests/DesktopOperator.h"
#include "testsupport/DesktopSession.h"
#include "cgeditor/EditorSplits.h"
#include "platform/registry/PrivateProfile.h"
#include "testsupport/ProcessStateGuard.h"
#include "platform/registry/Registry.h"
#include "testsupport/Screenshots.h"
#include "common/Tools4_Common.h"
#include "common/widgets/frmCartGroups.h"

namespace {

void Write(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

QString GroupName(const QString& folder, int group) {
    return PrivateProfile::GetString(QStringLiteral("CartGroup%1").arg(group), QStringLiteral("Name"),
                                     QString(), folder + QStringLiteral("/CartGroups.ini"));
}

const QString kTitle = QStringLiteral("Halvane Orvane Network CG Editor v4");
// The editor's questions and messages carry its title alone.
const QString kMessage = QStringLiteral("^") + kTitle + QStringLiteral("$");

class EditorOperatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(desktop_.Start(QSize(1000, 650))) << desktop_.Error().toStdString();
        ownRoot_ = qgetenv("ORVANE_ROOT");
        qputenv("ORVANE_ROOT", root_.path().toUtf8());
        // A station's own settings folder of the profile "Night".
        folder_ = root_.path() +
                  QStringLiteral("/ProgramData/Halvane/Orvane Network v4/Orvane Network/Profiles/Night");
        ASSERT_TRUE(QDir().mkpath(folder_));
        Write(folder_ + QStringLiteral("/Settings.ini"), "[General]\r\nNumberSplits=2\r\n");
        Write(folder_ + QStringLiteral("/CartGroups.ini"), "[CartGroup1]\r\nName=Morning Bakery\r\n");
    }
    void TearDown() override { qputenv("ORVANE_ROOT", ownRoot_); }

    void StartEditor(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_ROOT"), root_.path());
        environment.insert(QStringLiteral("DISPLAY"), desktop_.Display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("ORVANE_UNATTENDED"));
        editor_.setProcessEnvironment(environment);
        editor_.setProcessChannelMode(QProcess::ForwardedChannels);
        editor_.start(QStringLiteral(ORVANENETCGEDITOR4_PROGRAM), arguments);
        ASSERT_TRUE(editor_.waitForStarted(10000));
    }
    // The window of the editor now in front, other than `not`; empty when none came.
    QString NextWindow(const QString& name, const QString& other = QString()) {
        QString window;
        WaitUntil(
            [&] {
                window = person_.Window(editor_, name);
                return !window.isEmpty() && window != other;
            },
            30000, &editor_);
        return window;
    }
    void Shot(const QString& name) { EXPECT_TRUE(desktop_.Screenshot(TestSupport::ShotPath(name))); }
    // The editor's question now in front, its picture taken when `shot` names one, answered
    // with `key`; empty when no question came.
    QString Answer(const QString& key, const QString& shot = QString()) {
        const QString question = NextWindow(kMessage);
        if (question.isEmpty()) return question;
        if (!shot.isEmpty()) Shot(shot);
        person_.Activate(question);
        person_.Key(key);
        return question;
    }
    // Enter on each message the editor shows until it has ended.
    bool ReturnUntilEnded() {
        return WaitUntil(
            [&] {
                person_.Key(QStringLiteral("Return"));
                return editor_.waitForFinished(500);
            },
            30000);
    }
    bool Ended(int exitCode = 0) {
        if (editor_.state() != QProcess::NotRunning && !editor_.waitForFinished(30000)) return false;
        return editor_.exitStatus() == QProcess::NormalExit && editor_.exitCode() == exitCode;
    }

    ProcessStateGuard state_;
    QTemporaryDir root_;
    DesktopSession desktop_;
    Operator person_{desktop_};
    QByteArray ownRoot_;
    QString folder_;
    QProcess editor_;
};


TEST_F(EditorOperatorTest, PathOpensTheDialogWithTheFoldersProfileAndTheCloseBoxAsksAboutAnEdit) {
    // Where the group name box is on this folder, as the dialog places it here.
    int argc = 1;
    char name[] = "orvane_cgeditor_test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ProfileDataFolder = folder_;
    QPoint nameBox;
    {
        CGEditor::cSplits splits;
        splits.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(splits.LoadProfile(QStringLiteral("Night")));
        frmCartGroups dialog(splits);
        dialog.show();
        QApplication::processEvents();
        nameBox = dialog.txtGroupName->mapTo(&dialog, dialog.txtGroupName->rect().center());
    }

    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        StartEditor({QStringLiteral("/Path=\"%1\"").arg(folder_)});
        // The folder is the choice: no profile asked for, the dialog at once.
        const QString dialog = NextWindow(QStringLiteral("^(Cart Groups|Choose Profile)"));
        ASSERT_FALSE(dialog.isEmpty());
        Shot(QStringLiteral("cgeditor-path-%1.png").arg(QLatin1String(answer)));
        ASSERT_TRUE(person_.Window(editor_, QStringLiteral("^Choose Profile")).isEmpty())
            << "a profile was asked for";
        person_.Activate(dialog);
        person_.Click(dialog, nameBox);
        person_.Key(QStringLiteral("ctrl+a"));
        person_.Type(QStringLiteral("Evening Bakery"));

        // The close box asks; Escape (Cancel) goes back to the dialog with the edit.
        desktop_.Run(QStringLiteral("wmctrl"), {QStringLiteral("-c"), QStringLiteral("Cart Groups")});
        ASSERT_FALSE(Answer(QStringLiteral("Escape"), QStringLiteral("cgeditor-close-question.png")).isEmpty())
            << "the close box asked nothing";
        EXPECT_TRUE(WaitUntil([&] { return person_.Window(editor_, kMessage).isEmpty(); },
                              10000, &editor_));
        EXPECT_EQ(editor_.state(), QProcess::Running);
        EXPECT_EQ(GroupName(folder_, 1), QStringLiteral("Morning Bakery"));

        desktop_.Run(QStringLiteral("wmctrl"), {QStringLiteral("-c"), QStringLiteral("Cart Groups")});
        ASSERT_FALSE(Answer(QLatin1String(answer)).isEmpty());
        if (QLatin1String(answer) == QLatin1String("y")) {
            // The closing message of a save, then the end.
            ASSERT_TRUE(ReturnUntilEnded());
        }
        EXPECT_TRUE(Ended());
        EXPECT_EQ(GroupName(folder_, 1), QLatin1String(answer) == QLatin1String("y")
                                             ? QStringLiteral("Evening Bakery")
                                             : QStringLiteral("Morning Bakery"));
    }
    EXPECT_EQ(RegistryAccess::ReadRegistryString(
                  Registry::Hive::CurrentUser,
                  QStringLiteral("Software\\Halvane\\Orvane Network v4\\Cart Group Editor\\Profile\\Night"),
                  QStringLiteral("LastPath")),
              folder_);
}

TEST_F(EditorOperatorTest, TheFolderBrowserOffersToCreateATypedFolderThatIsNotThere) {
    const QString typed = root_.path() + QStringLiteral("/New Station");
    StartEditor({QStringLiteral("/Profile=Night")});
    const QString browser = NextWindow(QStringLiteral("^Select Orvane Network Settings Folder"));
    ASSERT_FALSE(browser.isEmpty());
    person_.Activate(browser);
    person_.Key(QStringLiteral("ctrl+a"));
    person_.Type(typed);
    person_.Key(QStringLiteral("Return"));

    // No: the browser stays, nothing is made.
    ASSERT_FALSE(Answer(QStringLiteral("n"), QStringLiteral("browse-for-folder-question.png")).isEmpty())
        << "no question for a folder that is not there";
    EXPECT_TRUE(WaitUntil([&] { return person_.Window(editor_, kMessage).isEmpty(); },
                          10000, &editor_));
    EXPECT_FALSE(person_.Window(editor_, QStringLiteral("^Select Orvane Network Settings Folder")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(typed));

    // Yes: the folder is made and chosen; it holds no settings, which the editor says.
    person_.Activate(browser);
    person_.Key(QStringLiteral("Return"));
    const QString question = Answer(QStringLiteral("y"));
    ASSERT_FALSE(question.isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(typed).isDir(); }, 10000, &editor_));
    EXPECT_FALSE(NextWindow(kMessage, question).isEmpty());
    Shot(QStringLiteral("browse-for-folder-no-settings.png"));
    ASSERT_TRUE(ReturnUntilEnded());
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(QFileInfo(typed).isDir());
}

}  // namespace
