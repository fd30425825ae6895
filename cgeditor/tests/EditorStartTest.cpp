// The editor's splits on settings folders that are not as the main program left them (split
// counts out of range, a split's files missing), and the editor's start-up on a folder that
// lacks its settings files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "cgeditor/EditorSplits.h"
#include "common/MessageService.h"
#include "cgeditor/OrvaneCGEditor4_FN.h"
#include "testsupport/ProcessStateGuard.h"
#include "platform/registry/Registry.h"
#include "testsupport/TempRoot.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"

namespace {

// Checks the splits loader and the editor's start-up against real ini files in a temporary
// settings folder. The fixture creates that folder and points the global ProfileDataFolder at it;
// each test then writes the files it needs and loads them through a new cSplits or runs Main.
// Files, the registry value and the message presenter outlast one table row, so the loops
// overwrite or clear them before the next. Write replaces a file's whole content, and returns void
// because ASSERT_TRUE needs that.
void Write(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

class EditorFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = root_.path() + QStringLiteral("/Station Settings");
        ASSERT_TRUE(QDir().mkpath(folder_));
        ProfileDataFolder = folder_;
    }

    // Declared first, so it is built before SetUp changes the global and destroyed after root_.
    ProcessStateGuard state_;
    TempRoot root_;
    QString folder_;
};

// The rows 12 and 13 sit on either side of the upper limit; zero, a negative number and a missing
// key all give 1.
TEST_F(EditorFolderTest, TheSplitCountIsHeldToOneToTwelve) {
    const struct {
        const char* line;  // nullptr: no such key
        qint16 splits;
    } cases[] = {{"NumberSplits=0", 1},  {"NumberSplits=-3", 1}, {nullptr, 1},
                 {"NumberSplits=3", 3},  {"NumberSplits=12", 12}, {"NumberSplits=13", 12},
                 {"NumberSplits=20", 12}, {"NumberSplits=400", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(none)");
        // Truncating is enough to separate the cases, since Settings.ini is the only file this
        // test writes. The nullptr row leaves just the [General] header.
        Write(folder_ + "/Settings.ini",
              QByteArray("[General]\r\n") + (c.line ? QByteArray(c.line) + "\r\n" : ""));
        CGEditor::cSplits splits;
        splits.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(splits.LoadProfile(QStringLiteral("Profile1")));
        EXPECT_EQ(splits.NumberSplits(), c.splits);
        for (qint16 s = 1; s <= c.splits; ++s) {
            ASSERT_NE(splits.Split(s), nullptr);
            // No split files exist here, so each name is the default, such as "Split 1".
            EXPECT_EQ(splits.Split(s)->SplitName, QStringLiteral("Split %1").arg(s));
        }
        // Splits count from 1: with NumberSplits=20 the count is 12, so 13 gives null, as 0 does.
        EXPECT_EQ(splits.Split(c.splits + 1), nullptr);
        EXPECT_EQ(splits.Split(0), nullptr);
    }
}

// Split 3's files are read as the main program reads them: its carts from
// SplitCartGroups3.ini, from Split3.ini while that one is missing or empty, else none; its
// name from Split3.ini, else "Split 3". The first OK writes SplitCartGroups3.ini.
TEST_F(EditorFolderTest, AMissingSplitFileGivesTheDefaultNameAndTheOlderLists) {
    // The two texts hold different carts, 301 and 302, so the loaded list shows which file it came
    // from. Only the older one has a SplitName.
    const QByteArray oldLists = "[General]\r\nSplitName=Coast\r\n[CartGroup1]\r\nHDReference1=301\r\n";
    const QByteArray newLists = "[General]\r\nReloadNeeded=0\r\n[CartGroup1]\r\nHDReference1=302\r\n";
    const struct {
        const char* name;
        // nullopt leaves the file out, while an empty QByteArray creates it with no content; the
        // third case depends on that difference.
        std::optional<QByteArray> split3;
        std::optional<QByteArray> cartGroups3;
        QString splitName;
        QStringList group1;
    } cases[] = {
        {"neither file", std::nullopt, std::nullopt, "Split 3", {}},
        {"only Split3.ini", oldLists, std::nullopt, "Coast", {"301"}},
        {"an empty SplitCartGroups3.ini", oldLists, QByteArray(), "Coast", {"301"}},
        {"only SplitCartGroups3.ini", std::nullopt, newLists, "Split 3", {"302"}},
        {"both", oldLists, newLists, "Coast", {"302"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The write at the end of each case leaves a SplitCartGroups3.ini behind, which the next
        // case would otherwise read.
        ASSERT_TRUE(QDir(folder_).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder_));
        Write(folder_ + "/Settings.ini", "[General]\r\nNumberSplits=3\r\n");
        if (c.split3) Write(folder_ + "/Split3.ini", *c.split3);
        if (c.cartGroups3) Write(folder_ + "/SplitCartGroups3.ini", *c.cartGroups3);

        CGEditor::cSplits splits;
        splits.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(splits.LoadProfile(QStringLiteral("Profile1")));
        ASSERT_EQ(splits.NumberSplits(), 3);
        EXPECT_EQ(splits.Split(3)->SplitName, c.splitName);
        EXPECT_EQ(splits.SplitCartGroup(3, 1)->HDReferences, c.group1);
        EXPECT_TRUE(splits.SplitCartGroup(3, 2)->HDReferences.isEmpty());

        ASSERT_TRUE(splits.WriteSplitCartGroups(3, true));
        // A second object reads the lists back from disk, so the check can't be met by what the
        // first still holds in memory.
        CGEditor::cSplits again;
        again.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(again.LoadProfile(QStringLiteral("Profile1")));
        EXPECT_EQ(again.SplitCartGroup(3, 1)->HDReferences, c.group1);
        // Writing the cart groups neither creates Split3.ini nor removes it.
        EXPECT_EQ(QFile::exists(folder_ + "/Split3.ini"), c.split3.has_value());
    }
}

// Unlike a Settings.ini without the key, which gives one split, a folder without the file fails
// the load and leaves the count at 0.
TEST_F(EditorFolderTest, NoSettingsFileLoadsNothing) {
    CGEditor::cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    EXPECT_FALSE(splits.LoadProfile(QStringLiteral("Profile1")));
    EXPECT_EQ(splits.NumberSplits(), 0);
    EXPECT_EQ(splits.Split(1), nullptr);
}

// The start-up on the folder named by /Path: a file it needs is missing, or is there under
// another case.
TEST_F(EditorFolderTest, TheStartUpWarnsOfAMissingSettingsFileAndKeepsTheLastFolder) {
    EnsureWidgetApplication();
    const QString key = OrvaneCGEditor4_FN::LastPathKey(QStringLiteral("Profile1"));
    // Differs from folder_, so the final check can tell an untouched registry value from a newly
    // saved one.
    const QString kept = root_.path() + QStringLiteral("/Earlier Folder");
    const struct {
        const char* name;
        const char* settings;    // the files' names on disk, nullptr: missing
        const char* cartGroups;
        QString warning;         // empty: none, the dialog opens
    } cases[] = {
        {"both missing", nullptr, nullptr, "There is no 'Settings.ini' file in the folder:\n\n"},
        {"no CartGroups.ini", "Settings.ini", nullptr,
         "There is no 'CartGroups.ini' file in the folder:\n\n"},
        {"no Settings.ini", nullptr, "CartGroups.ini",
         "There is no 'Settings.ini' file in the folder:\n\n"},
        {"both, named in other cases", "SETTINGS.INI", "cartgroups.ini", QString()},
        {"both, named as written", "Settings.INI", "CartGroups.INI", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessStateGuard::Reset();
        ASSERT_TRUE(QDir(folder_).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder_));
        if (c.settings) Write(folder_ + "/" + c.settings, "[General]\r\nNumberSplits=2\r\n");
        if (c.cartGroups)
            Write(folder_ + "/" + c.cartGroups, "[General]\r\nReloadNeeded=0\r\n");
        ASSERT_TRUE(RegistryAccess::WriteRegistryString(Registry::Hive::CurrentUser, key,
                                                         "LastPath", kept));
        QStringList warnings;
        // Answers every message with OK at once but records only warnings. It captures this case's
        // list, so each case installs its own before Main runs.
        MessageService::SetPresenter([&](const MessageService::Message& message) {
            if (message.icon == MessageService::Icon::Warning) warnings << message.text;
            return MessageService::OK;
        });
        // The quotes hold the space in the folder's name together; the slash is added to show that
        // it is gone from the warning and the saved path.
        Tools4_Common::SetProgramCommandLine(
            QStringLiteral("/NOPREVCHECK /Profile=Profile1 /Path=\"%1/\"").arg(folder_));
        bool dialogShown = false;
        QTimer closer;
        // Main does not return while its modal dialog is open, so the timer closes it from inside
        // the dialog's event loop. It repeats because the dialog may not be up at the first tick.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                // A modal window with another title is closed too, but doesn't count as the
                // dialog.
                dialogShown = dialog->windowTitle().startsWith(QStringLiteral("Cart Groups"));
                dialog->close();
            }
        });
        closer.start(50);

        // A missing file is reported by the warning alone: the return value is 0 in those cases as
        // well.
        EXPECT_EQ(OrvaneCGEditor4_FN::Main(), 0);
        closer.stop();
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join("|").toStdString();
            EXPECT_TRUE(dialogShown);
        } else {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_EQ(warnings[0], c.warning + folder_);
            EXPECT_FALSE(dialogShown);
        }
        // The folder is remembered only once it held both files, without the closing slash.
        EXPECT_EQ(RegistryAccess::ReadRegistryString(Registry::Hive::CurrentUser, key, "LastPath"),
                  c.warning.isEmpty() ? folder_ : kept);
    }
}

}  // namespace
