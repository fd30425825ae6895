// The cart group editor program beside a running OrvaneNet4 on one profile, both on a desktop
// of their own and worked as an operator works them: the editor, started with /Path on the
// profile's folder (its name holds blanks), changes a group while OrvaneNet4's own "Cart
// Groups" window is open on another; the running program plays the editor's group after its
// next cart-group check, and the OK of its own window keeps both edits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <memory>

#include "cgeditor/tests/DesktopOperator.h"
#include "testsupport/DesktopSession.h"
#include "cgeditor/EditorSplits.h"
#include "testsupport/PlayoutControlClient.h"
#include "platform/registry/PrivateProfile.h"
#include "testsupport/ProcessStateGuard.h"
#include "platform/registry/Registry.h"
#include "testsupport/StationProcess.h"
#include "common/Tools4_Common.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "common/widgets/frmCartGroups.h"

namespace {

using TestSupport::WaitUntil;

// The splits' remotes listen on fixed ports (6950 + the split's number), so the station's go
// on an address no other test's station uses.
const QString kRemoteAddress = QStringLiteral("127.0.0.60");
constexpr quint16 kNorthRemotePort = 6951;

// Where the dialog's controls are, in its window's coordinates, as it shows them on a
// two-split profile with the first group chosen.
struct DialogLayout {
    QPoint northBox, northFirstCart, northRemove, groupName, group2, ok;
};

QPoint Centre(const QWidget* widget, const QWidget* window) {
    return widget->mapTo(window, widget->rect().center());
}

DialogLayout LayoutOf(CGEditor::cSplits& splits) {
    frmCartGroups dialog(splits);
    // Shown, so that the tabs have placed their page.
    dialog.show();
    QApplication::processEvents();
    DialogLayout layout;
    layout.northBox = Centre(dialog.txtAddHDRef[1], &dialog);
    QListWidget* list = dialog.listHDItems[1];
    layout.northFirstCart =
        list->viewport()->mapTo(&dialog, list->visualItemRect(list->item(0)).center());
    layout.northRemove = Centre(dialog.cmdRemoveHD[1], &dialog);
    layout.groupName = Centre(dialog.txtGroupName, &dialog);
    QTreeWidgetItem* group2 = dialog.Node(QStringLiteral("g2"));
    layout.group2 = dialog.treeGroups->viewport()->mapTo(
        &dialog, dialog.treeGroups->visualItemRect(group2).center());
    layout.ok = Centre(dialog.cmdOK, &dialog);
    dialog.close();
    return layout;
}

struct GroupFiles {
    QStringList north, south;
    qint16 northLastPlayed = 0;
    QString name;
};

GroupFiles Stored(const QString& folder, qint16 group) {
    GroupFiles stored;
    const auto north =
        cCartGroupSplit::ReadSplitFile(folder + "/SplitCartGroups1.ini", QString(), true);
    const auto south =
        cCartGroupSplit::ReadSplitFile(folder + "/SplitCartGroups2.ini", QString(), true);
    stored.north = north[group - 1]->HDReferences;
    stored.northLastPlayed = north[group - 1]->LastItemPlayed;
    stored.south = south[group - 1]->HDReferences;
    stored.name = PrivateProfile::GetString(QStringLiteral("CartGroup%1").arg(group),
                                            QStringLiteral("Name"), QString(),
                                            folder + "/CartGroups.ini");
    return stored;
}

int ReloadMark(const QString& file) {
    return PrivateProfile::GetInt(QStringLiteral("General"), QStringLiteral("ReloadNeeded"), -1,
                                  file);
}

TEST(CartGroupEditorProcessTest, AnEditByTheEditorIsPlayedAndOneInTheProgramAtTheSameTimeKept) {
    ProcessStateGuard state;
    // This process on the desktop too, so that it places the dialog's controls with the
    // programs' fonts.
    DesktopSession desktop;
    ASSERT_TRUE(desktop.Start(QSize(1000, 650))) << desktop.Error().toStdString();
    Operator person(desktop);
    int argc = 1;
    char name[] = "orvane_cgeditor_test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    // The station on the desktop too, attended; its first split's remote takes plays.
    TestSupport::StationProcess station(QStringLiteral(ORVANENET4_PROGRAM));
    ASSERT_TRUE(station.Valid());
    const QString folder = station.ProfileFolder();
    ASSERT_TRUE(folder.contains(QLatin1Char(' ')));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile settings(folder + "/Settings.ini");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Network]\r\nAllowTCPControl=1\r\nListenAddress=" + kRemoteAddress.toUtf8() +
                       "\r\nAllowedPeers=127.0.0.0/8\r\nRespondSplitConnPlayCommands=1\r\n");
    }
    station.Environment().insert(QStringLiteral("DISPLAY"), desktop.Display());
    station.Environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    station.Environment().remove(QStringLiteral("ORVANE_UNATTENDED"));
    station.Environment().insert(QStringLiteral("ORVANE_AUDIO_OUTPUT"), QStringLiteral("null"));
    ASSERT_TRUE(station.Start());
    // Its cart-group checks run every 120 s from its start.
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The demo's groups: 1 "Morning Bakery" plays 901 (Bakery Morning Offer) on both splits,
    // 2 "Garden Weekend" plays 902.
    ASSERT_EQ(Stored(folder, 1).north, QStringList{"901"});
    ASSERT_EQ(Stored(folder, 2).name, "Garden Weekend");

    // Where the dialog's controls are on this folder.
    const QByteArray ownRoot = qgetenv("ORVANE_ROOT");
    qputenv("ORVANE_ROOT", station.Root().toUtf8());
    ProfileDataFolder = folder;
    CGEditor::cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(splits.LoadProfile(QStringLiteral("Demo")));
    const DialogLayout at = LayoutOf(splits);

    // The program's own window opens first, from its Settings menu.
    QString main;
    ASSERT_TRUE(person.WaitForWindow(station.Process(), "Orvane", main));
    person.Activate(main);
    person.Key("alt+g");
    person.Key("c");
    QString ownDialog;
    ASSERT_TRUE(person.WaitForWindow(station.Process(), "^Cart Groups$", ownDialog, 20000));

    // Then the editor: group 1 on the North split plays 903 in place of 901.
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
    QString editorDialog;
    ASSERT_TRUE(person.WaitForWindow(editor, "^Cart Groups$", editorDialog));
    person.Activate(editorDialog);
    person.Click(editorDialog, at.northBox);
    person.Type("903");
    person.Key("Return");  // the box's Add
    person.Click(editorDialog, at.northFirstCart);
    person.Click(editorDialog, at.northRemove);
    person.Click(editorDialog, at.ok);
    // The closing message, then the program ends.
    ASSERT_TRUE(WaitUntil(
        [&] {
            person.Key("Return");
            return editor.waitForFinished(500);
        },
        30000));
    EXPECT_EQ(editor.exitCode(), 0);
    EXPECT_EQ(Stored(folder, 1).north, QStringList{"903"});
    EXPECT_EQ(Stored(folder, 1).south, QStringList{"901"});
    EXPECT_EQ(ReloadMark(folder + "/SplitCartGroups1.ini"), 1);
    EXPECT_EQ(ReloadMark(folder + "/CartGroups.ini"), 1);
    EXPECT_EQ(RegistryAccess::ReadRegistryString(
                  Registry::Hive::CurrentUser,
                  "Software\\Halvane\\Orvane Network v4\\Cart Group Editor\\Profile\\Demo",
                  "LastPath"),
              folder);

    // The running program takes the files at its next check and clears their marks. The check
    // falls due 120 s after the start and waits while a break of the demo plays (35 s at most).
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ReloadMark(folder + "/SplitCartGroups1.ini") == 0 &&
                   ReloadMark(folder + "/SplitCartGroups2.ini") == 0 &&
                   ReloadMark(folder + "/CartGroups.ini") == 0;
        },
        static_cast<int>(qMax<qint64>(0, 170000 - sinceStart.elapsed())), &station.Process()));

    // Fired now, group 1 plays the editor's cart on North.
    TestSupport::PlayoutControlClient north;
    ASSERT_TRUE(WaitUntil([&] { return north.Connect(kRemoteAddress, kNorthRemotePort); },
                          10000, &station.Process()));
    north.SendRaw("CG PLAY 1\r\n");
    QString status;
    EXPECT_TRUE(WaitUntil(
        [&] {
            north.SendRaw("GET PLAYER STATUS\r\n");
            status = north.NextLine(
                [](const QString& line) {
                    // Players 2 to 5 are the cart groups'; 5 is playing.
                    return line.startsWith("SET PLAYER STATUS,") &&
                           line.section(',', 1, 1).toInt() >= 2 && line.section(',', 2, 2) == "5";
                },
                1000);
            return !status.isEmpty();
        },
        20000))
        << north.AllLines().join('\n').toStdString();
    EXPECT_TRUE(status.contains("Harbour Festival")) << status.toStdString();
    north.Close();

    // The program's own window, open all along on the files as they were, renames group 2;
    // its OK tells of group 1, saved meanwhile, and keeps the editor's version of it.
    person.Activate(ownDialog);
    person.Click(ownDialog, at.group2);
    person.Click(ownDialog, at.groupName);
    person.Key("ctrl+a");
    person.Type("Garden Fortnight");
    person.Click(ownDialog, at.ok);
    QString warning;
    ASSERT_TRUE(WaitUntil(
        [&] {
            warning = person.Run({"getactivewindow"});
            return !warning.isEmpty() && warning != ownDialog && warning != main;
        },
        20000));
    // OK, not the Cancel that Enter gives.
    person.Key("shift+Tab");
    person.Key("space");
    EXPECT_TRUE(WaitUntil([&] { return person.Window(station.Process(), "^Cart Groups$").isEmpty(); },
                          20000));
    EXPECT_EQ(Stored(folder, 2).name, "Garden Fortnight");
    EXPECT_EQ(Stored(folder, 1).north, QStringList{"903"});
    EXPECT_EQ(Stored(folder, 1).south, QStringList{"901"});

    EXPECT_TRUE(station.Stop());
    // The program writes the groups' places at its end: group 1 played once on North.
    const GroupFiles last = Stored(folder, 1);
    EXPECT_EQ(last.north, QStringList{"903"});
    EXPECT_EQ(last.northLastPlayed, 1);
    EXPECT_EQ(Stored(folder, 2).name, "Garden Fortnight");
    qputenv("ORVANE_ROOT", ownRoot);
}

}  // namespace
