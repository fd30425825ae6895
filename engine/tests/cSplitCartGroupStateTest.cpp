/*
 * Checks how a split loads, saves and reloads its cart lists and last played positions, kept in an
 * INI file with a section per group. ReadSettings has to come first, since the states do not exist
 * until then; WriteCartGroups saves them and CheckForCGUpdates fetches changes made elsewhere.
 * Programs that share the file signal through the ReloadNeeded key: a writer that wants the others
 * to reload sets it to "1", and the split that takes the change over puts it back to "0".
 */
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/registry/PrivateProfile.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "testsupport/cSplitFixture.h"

namespace {

// The macro has to expand to a string literal, because it is joined to the path at compile time.
const QString kExample = QStringLiteral(ORVANE_TEST_DATA "/cartgroups/SplitCartGroups1.ini");

class SplitCartGroupStateTest : public SplitFixture {
protected:
    QString StateFile() const { return ProfileDataFolder + "/SplitCartGroups1.ini"; }
    QString SettingsFile() const { return ProfileDataFolder + "/Split1.ini"; }
    // The default text tells a missing key from one that is present but empty.
    QString Key(const QString& file, const QString& section, const QString& key) const {
        return PrivateProfile::GetString(section, key, "<absent>", file);
    }
    // ASSERT macros need a function returning void. A failure here leaves Load alone, and the
    // calling test carries on.
    static void Load(TestSplit& split) { ASSERT_TRUE(split.ReadSettings("Profile1", 1)); }

    // Runs `change` in a process of its own, as the cart group editor program would.
    static void InAnotherProcess(const std::function<bool()>& change) {
        // The child works on a copy of this process's memory, so nothing it changes reaches the
        // parent except through files. Its callback reports by return value, since a test failure
        // recorded in the child would be lost.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // _exit skips the exit handlers and static destructors inherited from the test program,
        // which must run in the parent alone.
        if (child == 0) ::_exit(change() ? 0 : 1);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit code means something only after a normal exit, so a child killed by a signal
        // also counts as failed.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

TEST_F(SplitCartGroupStateTest, TheExampleFileIsReadAndWrittenBackAsItWas) {
    ASSERT_TRUE(WriteFile(StateFile(), ReadFile(kExample)));
    TestSplit split(ProfileDataFolder);
    Load(split);

    // References are kept as text; read as numbers, "00123" would lose its zeros.
    EXPECT_EQ(split.CartGroupSplit(12)->HDReferences, QStringList({"00123", "4567"}));
    EXPECT_EQ(split.CartGroupSplit(12)->LastItemPlayed, 2);
    // Group 40 has a position but no carts, and the position alone is enough to keep its section
    // in the file.
    EXPECT_EQ(split.CartGroupSplit(40)->LastItemPlayed, 3);
    EXPECT_TRUE(split.CartGroupSplit(1)->HDReferences.isEmpty());
    // Groups run from 1 to 400. A group in that range without a section still gets an empty state,
    // while numbers outside it give null.
    EXPECT_EQ(split.CartGroupSplit(0), nullptr);
    EXPECT_EQ(split.CartGroupSplit(401), nullptr);

    ASSERT_TRUE(split.WriteCartGroups(false));
    // Compares bytes, so section order, key order and line endings have to survive as well.
    EXPECT_EQ(ReadFile(StateFile()), ReadFile(kExample));

    // A group that is empty and was never played leaves no section.
    split.CartGroupSplit(40)->LastItemPlayed = 0;
    ASSERT_TRUE(split.WriteCartGroups(true));
    EXPECT_EQ(Key(StateFile(), "General", "ReloadNeeded"), "1");
    EXPECT_FALSE(PrivateProfile::GetSectionNames(StateFile()).contains("CartGroup40"));
    EXPECT_EQ(Key(StateFile(), "CartGroup12", "HDReference1"), "00123");
}

TEST_F(SplitCartGroupStateTest, OlderProfilesAreReadFromTheSettingsFileUntilTheFirstWrite) {
    const struct {
        const char* name;
        bool stateFileExists;  // empty (0 bytes) when it exists
    } cases[] = {{"no state file", false}, {"an empty state file", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's write created the state file, which would hide the settings file from
        // this row.
        QFile::remove(StateFile());
        if (c.stateFileExists) {
            ASSERT_TRUE(WriteFile(StateFile(), QByteArray()));
        }
        // "A77" stops the reading at the second reference, so the valid "300" after it is dropped
        // too.
        const QByteArray settings =
            "[General]\r\nSplitName=Studio\r\n"
            "[CartGroup5]\r\nLastItemPlayed=1\r\nHDReference1=00123\r\nHDReference2=A77\r\n"
            "HDReference3=300\r\n";
        ASSERT_TRUE(WriteFile(SettingsFile(), settings));

        TestSplit split(ProfileDataFolder);
        Load(split);
        // A reference that does not begin with a number ends the list.
        EXPECT_EQ(split.CartGroupSplit(5)->HDReferences, QStringList({"00123"}));
        EXPECT_EQ(split.CartGroupSplit(5)->LastItemPlayed, 1);

        ASSERT_TRUE(split.WriteCartGroups(false));
        // Moving to the state file leaves the old sections in place, unchanged.
        EXPECT_EQ(ReadFile(SettingsFile()), settings);
        EXPECT_EQ(Key(StateFile(), "CartGroup5", "HDReference1"), "00123");
        EXPECT_EQ(Key(StateFile(), "CartGroup5", "HDReference2"), "<absent>");

        // From now on the state file is the one read.
        ASSERT_TRUE(
            PrivateProfile::WriteString("CartGroup5", "HDReference1", "999", SettingsFile()));
        TestSplit again(ProfileDataFolder);
        Load(again);
        EXPECT_EQ(again.CartGroupSplit(5)->HDReferences, QStringList({"00123"}));
    }
}

TEST_F(SplitCartGroupStateTest, WithoutCartGroupsTheStatesAreEmptyAndOnlyTheFlagIsWritten) {
    ASSERT_TRUE(WriteFile(StateFile(), ReadFile(kExample)));
    // Raises the flag so that the write below has something to change: it must return to "0" while
    // the group sections stay as they are, although the lists in memory are empty.
    ASSERT_TRUE(PrivateProfile::WriteString("General", "ReloadNeeded", "1", StateFile()));
    TestSplit split(ProfileDataFolder);
    split.SetCartGroupFeatureEnabled(false);
    Load(split);
    for (const qint16 group : {1, 12, 40, 400}) {
        ASSERT_NE(split.CartGroupSplit(group), nullptr);
        EXPECT_TRUE(split.CartGroupSplit(group)->HDReferences.isEmpty());
        EXPECT_EQ(split.CartGroupSplit(group)->LastItemPlayed, 0);
    }

    ASSERT_TRUE(split.WriteCartGroups(false));
    EXPECT_EQ(ReadFile(StateFile()), ReadFile(kExample));
}

TEST_F(SplitCartGroupStateTest, NothingIsWrittenOrCheckedBeforeTheStateWasRead) {
    TestSplit split(ProfileDataFolder);
    EXPECT_EQ(split.CartGroupSplit(12), nullptr);
    // Writing before a read would replace the stored lists with nothing, so the call is refused
    // and no file is created.
    EXPECT_FALSE(split.WriteCartGroups(false));
    EXPECT_FALSE(split.CheckForCGUpdates());
    EXPECT_FALSE(QFile::exists(StateFile()));
}

TEST_F(SplitCartGroupStateTest, AFailedWriteIsReported) {
    TestSplit split(ProfileDataFolder);
    Load(split);
    // Without its folder the file cannot be created, which makes the write fail.
    ASSERT_TRUE(QDir(ProfileDataFolder).removeRecursively());
    EXPECT_FALSE(split.WriteCartGroups(false));
}

TEST_F(SplitCartGroupStateTest, AChangeFlaggedByAnotherProcessIsReloadedOnce) {
    ASSERT_TRUE(WriteFile(StateFile(), ReadFile(kExample)));
    TestSplit running(ProfileDataFolder);
    Load(running);
    EXPECT_FALSE(running.CheckForCGUpdates());  // flag "0"

    InAnotherProcess([] {
        TestSplit editor(ProfileDataFolder);
        if (!editor.ReadSettings("Profile1", 1)) return false;
        editor.CartGroupSplit(12)->HDReferences = QStringList{"00123", "4567", "890"};
        return editor.WriteCartGroups(true);
    });

    // Keeps the old state alive across the reload, which puts new objects in place instead of
    // changing the existing ones. Code that needs the current list has to fetch the group again
    // afterwards.
    const std::shared_ptr<cCartGroupSplit> before = running.CartGroupSplit(12);
    EXPECT_TRUE(running.CheckForCGUpdates());
    EXPECT_EQ(running.CartGroupSplit(12)->HDReferences, QStringList({"00123", "4567", "890"}));
    EXPECT_EQ(before->HDReferences.size(), 2);  // holders of the old state keep it
    // The reload itself lowers the flag; otherwise the next check would load the same change
    // again.
    EXPECT_EQ(Key(StateFile(), "General", "ReloadNeeded"), "0");
    EXPECT_FALSE(running.CheckForCGUpdates());

    // A file without the key asks for nothing.
    ASSERT_TRUE(PrivateProfile::DeleteKey("General", "ReloadNeeded", StateFile()));
    EXPECT_FALSE(running.CheckForCGUpdates());
}

TEST_F(SplitCartGroupStateTest, AWriteKeepsWhatAnotherProcessFlaggedAndThisSplitsPositions) {
    ASSERT_TRUE(WriteFile(StateFile(), ReadFile(kExample)));
    TestSplit running(ProfileDataFolder);
    Load(running);
    // The file still says 2 for this group, and that is what the editor loads and writes back.
    running.CartGroupSplit(12)->SetLastGroupItemPlayed(1);
    running.CartGroupSplit(7)->HDReferences = QStringList{"555"};  // stale: never saved

    InAnotherProcess([] {
        TestSplit editor(ProfileDataFolder);
        if (!editor.ReadSettings("Profile1", 1)) return false;
        editor.CartGroupSplit(12)->HDReferences = QStringList{"4567", "00123", "890"};
        editor.CartGroupSplit(30)->HDReferences = QStringList{"31"};
        return editor.WriteCartGroups(true);
    });

    // The raised flag makes this write take the lists from the file first, then save them with
    // this split's own positions. Group 12 gets the editor's three carts but keeps position 1,
    // which now stands for "4567" instead of "00123". The unsaved list of group 7 is lost.
    ASSERT_TRUE(running.WriteCartGroups(false));
    EXPECT_EQ(Key(StateFile(), "General", "ReloadNeeded"), "0");
    EXPECT_EQ(Key(StateFile(), "CartGroup12", "HDReference3"), "890");
    EXPECT_EQ(Key(StateFile(), "CartGroup12", "LastItemPlayed"), "1");
    EXPECT_EQ(Key(StateFile(), "CartGroup30", "HDReference1"), "31");
    EXPECT_EQ(Key(StateFile(), "CartGroup7", "HDReference1"), "<absent>");
    // The editor's lists are now in memory too, so a later write does not undo them.
    EXPECT_EQ(running.CartGroupSplit(30)->HDReferences, QStringList({"31"}));
    EXPECT_EQ(running.CartGroupSplit(12)->LastItemPlayed, 1);
}

// The cart group dialog settles another program's changes with its operator before it writes;
// its lists then go out as they stand instead of being replaced by the flagged file's.
TEST_F(SplitCartGroupStateTest, TheDialogsSettledListsAreWrittenOverAFlaggedFile) {
    ASSERT_TRUE(WriteFile(StateFile(), ReadFile(kExample)));
    TestSplit running(ProfileDataFolder);
    Load(running);
    // Raises the flag without touching the lists, so taking the file's lists over would show as
    // the loss of "555".
    ASSERT_TRUE(PrivateProfile::WriteString("General", "ReloadNeeded", "1", StateFile()));
    running.CartGroupSplit(7)->HDReferences = QStringList{"555"};

    // The second argument turns off the taking over of flagged lists; the flag is lowered all the
    // same.
    ASSERT_TRUE(running.WriteCartGroups(false, false));
    EXPECT_EQ(Key(StateFile(), "General", "ReloadNeeded"), "0");
    EXPECT_EQ(Key(StateFile(), "CartGroup7", "HDReference1"), "555");
    EXPECT_EQ(running.CartGroupSplit(7)->HDReferences, QStringList({"555"}));
}

}  // namespace
