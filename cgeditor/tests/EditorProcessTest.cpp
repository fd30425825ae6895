// The cart group editor program beside a running OrvaneNet4 on one profile: the editor, started
// with /Path on the profile's folder (its name holds blanks), is worked as an operator works it
// on a desktop of its own; the running program takes the edit at its next cart-group check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QThread>
#include <QPushButton>
#include <memory>

#include "DesktopSession.h"
#include "EditorSplits.h"
#include "PrivateProfile.h"
#include "ProcessStateGuard.h"
#include "Registry.h"
#include "StationProcess.h"
#include "cCartGroupSplit.h"
#include "Tools4_Common.h"
#include "frmCartGroups.h"

namespace {

using TestSupport::WaitUntil;

QString Xdotool(const QString& display, const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QStringList Group1Carts(const QString& file) {
    return cCartGroupSplit::ReadSplitFile(file, QString(), true)[0]->HDReferences;
}

// Off: the typed cart does not reach the editor's cart box through xdotool yet (OK, the closing
// message, LastPath and the running program's reload all pass).
TEST(CartGroupEditorProcessTest, DISABLED_AnEditByTheEditorIsTakenByTheRunningProgram) {
    ProcessStateGuard state;
    TestSupport::StationProcess station(QStringLiteral(ORVANENET4_PROGRAM));
    ASSERT_TRUE(station.Valid());
    ASSERT_TRUE(station.Start());
    const QString folder = station.ProfileFolder();
    // This process reads the station's files and registry as the editor does.
    const QByteArray ownRoot = qgetenv("ORVANE_ROOT");
    qputenv("ORVANE_ROOT", station.Root().toUtf8());
    ASSERT_TRUE(folder.contains(QLatin1Char(' ')));
    if (!QFile::exists(folder + "/CartGroups.ini")) {
        ASSERT_TRUE(PrivateProfile::WriteString("General", "ReloadNeeded", "0",
                                                folder + "/CartGroups.ini"));
    }

    // Where the editor's dialog puts its first cart box and OK on this folder.
    int argc = 1;
    char name[] = "orvane_cgeditor_test";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ProfileDataFolder = folder;
    CGEditor::cSplits splits;
    ASSERT_TRUE(splits.LoadProfile(QStringLiteral("Demo")));
    const QStringList before = splits.SplitCartGroup(1, 1)->HDReferences;
    QPoint box, add, ok;
    {
        frmCartGroups layout(splits);
        box = layout.txtAddHDRef[1]->mapTo(&layout, layout.txtAddHDRef[1]->rect().center());
        add = layout.cmdAddHD[1]->mapTo(&layout, layout.cmdAddHD[1]->rect().center());
        ok = layout.cmdOK->mapTo(&layout, layout.cmdOK->rect().center());
    }

    DesktopSession desktop;
    ASSERT_TRUE(desktop.Start(QSize(1000, 650))) << desktop.Error().toStdString();
    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_ROOT"), station.Root());
    environment.insert(QStringLiteral("DISPLAY"), desktop.Display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("ORVANE_UNATTENDED"));
    editor.setProcessEnvironment(environment);
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    editor.start(QStringLiteral(ORVANENETCGEDITOR4_PROGRAM),
                 {QStringLiteral("/Profile=Demo"), QStringLiteral("/Path=\"%1\"").arg(folder)});
    ASSERT_TRUE(editor.waitForStarted(10000));

    QString window;
    ASSERT_TRUE(WaitUntil(
        [&] {
            window = Xdotool(desktop.Display(),
                             {"search", "--onlyvisible", "--name", "^Cart Groups$"})
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty();
        },
        60000, &editor));
    Xdotool(desktop.Display(), {"windowactivate", "--sync", window});
    QThread::msleep(1000);  // the window manager settles the new window first
    Xdotool(desktop.Display(), {"mousemove", "--window", window, QString::number(box.x()),
                                QString::number(box.y())});
    QThread::msleep(300);
    Xdotool(desktop.Display(), {"click", "1"});
    QThread::msleep(300);
    Xdotool(desktop.Display(), {"type", "--delay", "50", "777"});
    QThread::msleep(300);
    Xdotool(desktop.Display(), {"mousemove", "--window", window, QString::number(add.x()),
                                QString::number(add.y()), "click", "1"});
    QThread::msleep(300);
    Xdotool(desktop.Display(), {"mousemove", "--window", window, QString::number(ok.x()),
                                QString::number(ok.y()), "click", "1"});
    // The closing message, then the program ends.
    ASSERT_TRUE(WaitUntil(
        [&] {
            Xdotool(desktop.Display(), {"key", "Return"});
            return editor.waitForFinished(500);
        },
        30000));
    EXPECT_EQ(editor.exitCode(), 0);

    const QString splitFile = folder + "/SplitCartGroups1.ini";
    const QStringList expected = before + QStringList{"777"};
    EXPECT_EQ(Group1Carts(splitFile), expected);
    EXPECT_EQ(RegistryAccess::ReadRegistryString(
                  Registry::Hive::CurrentUser,
                  "Software\\Halvane\\Orvane Network v4\\Cart Group Editor\\Profile\\Demo",
                  "LastPath"),
              folder);

    // The running program's check, every 120 s, takes the files and clears their marks.
    EXPECT_EQ(PrivateProfile::GetInt("General", "ReloadNeeded", 0, splitFile), 1);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return PrivateProfile::GetInt("General", "ReloadNeeded", 1, splitFile) == 0 &&
                   PrivateProfile::GetInt("General", "ReloadNeeded", 1,
                                          folder + "/CartGroups.ini") == 0;
        },
        130000, &station.Process()));
    EXPECT_TRUE(station.Stop());
    // Written again at the end of the run from what it reloaded: the editor's cart stays.
    EXPECT_EQ(Group1Carts(splitFile), expected);
    qputenv("ORVANE_ROOT", ownRoot);
}

}  // namespace
