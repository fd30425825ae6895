/*
 * Checks cCartGroups against real INI files in a temporary profile folder. The usual path is to
 * build an object, give it the folder, read, then look at or edit the groups and write them back.
 * A read must come first, because until then there are no group objects to hand out and a write is
 * refused. Groups run from 1 to 400 and range names from 1 to 20, each range covering twenty
 * groups. The flag passed to a write lands in the file as ReloadNeeded, and CheckForCGUpdates in
 * another object or process acts on it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "platform/registry/PrivateProfile.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/QStringPrinter.h"
#include "testsupport/TempRoot.h"
#include "platform/utility/TextFile.h"
#include "common/Tools4_Common.h"
#include "common/cartgroups/cCartGroups.h"

namespace {

// Ends in a slash, so a fixture name can be appended directly.
const QString kData = QStringLiteral(ORVANE_TEST_DATA "/cartgroups/");

// Returns the raw bytes, so that comparing two files covers line ends and key order as well as the
// values.
QByteArray ReadBytes(const QString& path) {
    QByteArray bytes;
    TextFile::ReadBytes(path, bytes);
    return bytes;
}

// A profile folder of its own for each test, as the start-up would have chosen it.
class CartGroupsTest : public ::testing::Test {
protected:
    // ProfileDataFolder is a global that the path helpers below read on each call, so it has to be
    // set before a test uses them. A failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ProfileDataFolder = root_.path() + QStringLiteral("/Profiles/Test");
        ASSERT_TRUE(QDir().mkpath(ProfileDataFolder));
    }
    QString CartGroupsFile() const { return ProfileDataFolder + QStringLiteral("/CartGroups.ini"); }
    QString SettingsFile() const { return ProfileDataFolder + QStringLiteral("/Settings.ini"); }
    void CopyFixture(const QString& name) {
        // QFile::copy does not overwrite, so a test that copies the same fixture twice must remove
        // the earlier copy first.
        ASSERT_TRUE(QFile::copy(kData + name, ProfileDataFolder + '/' + name));
        // The copy takes over the permissions of its source. Where the fixtures are read-only,
        // later writes to the copy would fail without this.
        QFile::setPermissions(ProfileDataFolder + '/' + name, QFile::ReadOwner | QFile::WriteOwner);
    }
    // The "<absent>" default tells a missing key from one that is present but empty, a difference
    // the range names depend on.
    QString Key(const QString& section, const QString& key) const {
        return PrivateProfile::GetString(section, key, QStringLiteral("<absent>"),
                                         CartGroupsFile());
    }

    TempRoot root_;
    ProcessStateGuard state_;
};

TEST_F(CartGroupsTest, TheExampleFileReadsAndIsWrittenBackAsItWas) {
    CopyFixture("CartGroups.ini");
    cCartGroups groups;
    groups.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(groups.ReadCartGroupInfo());

    EXPECT_EQ(groups.CartGroupRangeName(1), "Groups 1 to 20");
    EXPECT_EQ(groups.CartGroupRangeName(3), "Station IDs");
    // The default for range 20 is "Groups 381 to 400", so an empty result means the file stores an
    // empty name and the read kept it.
    EXPECT_EQ(groups.CartGroupRangeName(20), "");
    EXPECT_EQ(groups.CartGroup(5)->GroupName, "Jingles");
    const auto promo = groups.CartGroup(17);
    EXPECT_EQ(promo->GroupName, "Morning Promo");
    EXPECT_EQ(promo->Mute, -1);
    EXPECT_EQ(promo->SelectionMode, 1);
    EXPECT_FLOAT_EQ(promo->RequiredLength, 12.5f);
    EXPECT_FLOAT_EQ(groups.CartGroup(400)->RequiredLength, 30.0f);
    const auto plain = groups.CartGroup(1);
    EXPECT_EQ(plain->GroupName, "");
    EXPECT_EQ(plain->Mute, 0);
    EXPECT_EQ(plain->SelectionMode, 0);
    EXPECT_EQ(plain->RequiredLength, 0.0f);

    // Written from scratch, the file comes out key for key in the same order.
    ASSERT_TRUE(QFile::remove(CartGroupsFile()));
    // The flag is part of the comparison below: false writes ReloadNeeded as 0, which is what the
    // fixture holds.
    ASSERT_TRUE(groups.WriteCartGroupInfo(false));
    EXPECT_EQ(ReadBytes(CartGroupsFile()), ReadBytes(kData + "CartGroups.ini"));
}

TEST_F(CartGroupsTest, OlderProfilesAreReadFromSettingsUntilTheFirstWrite) {
    const struct {
        const char* name;
        bool emptyCartGroupsFile;
    } cases[] = {{"no CartGroups.ini", false}, {"a CartGroups.ini of 0 bytes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pass before leaves a CartGroups.ini with a renamed group and a copied Settings.ini.
        // The first would be read in place of the old settings, and the second would block the
        // copy.
        QFile::remove(CartGroupsFile());
        QFile::remove(SettingsFile());
        CopyFixture("Settings.ini");
        // A file of 0 bytes must count as no file, or the groups would come up with defaults while
        // the old names still sit in Settings.ini.
        if (c.emptyCartGroupsFile) {
            ASSERT_TRUE(TextFile::WriteFileAtomically(CartGroupsFile(), {}));
        }

        cCartGroups groups;
        groups.SetProfileFolder(ProfileDataFolder);
        groups.ReadCartGroupInfo();
        EXPECT_EQ(groups.CartGroupRangeName(1), "News");
        EXPECT_EQ(groups.CartGroup(2)->GroupName, "Old Traffic");
        EXPECT_FLOAT_EQ(groups.CartGroup(2)->RequiredLength, 12.345f);

        ASSERT_TRUE(groups.WriteCartGroupInfo(false));
        // The write moves the data to the new file and leaves the old one byte for byte as it was.
        EXPECT_EQ(ReadBytes(SettingsFile()), ReadBytes(kData + "Settings.ini"));
        EXPECT_EQ(Key("CartGroupRanges", "Name1"), "News");
        EXPECT_EQ(Key("CartGroup2", "Name"), "Old Traffic");
        // Lengths are seconds in memory and whole milliseconds in the file, so 12.345 becomes
        // 12345.
        EXPECT_EQ(Key("CartGroup2", "RequiredLengthms"), "12345");

        // From now on CartGroups.ini is the one read.
        ASSERT_TRUE(PrivateProfile::WriteString("CartGroup2", "Name", "Renamed", CartGroupsFile()));
        groups.ReadCartGroupInfo();
        EXPECT_EQ(groups.CartGroup(2)->GroupName, "Renamed");
    }
}

TEST_F(CartGroupsTest, MissingFilesGiveDefaultsForEveryRangeAndGroup) {
    cCartGroups groups;
    groups.SetProfileFolder(ProfileDataFolder);
    groups.ReadCartGroupInfo();
    EXPECT_EQ(groups.CartGroupRangeName(1), "Groups 1 to 20");
    EXPECT_EQ(groups.CartGroupRangeName(2), "Groups 21 to 40");
    // Range n starts at (n - 1) * 20 + 1 and ends at n * 20, which gives 381 to 400 for the last
    // one.
    EXPECT_EQ(groups.CartGroupRangeName(20), "Groups 381 to 400");
    for (qint16 g = 1; g <= 400; ++g) {
        const auto group = groups.CartGroup(g);
        // Stops the test at a missing group, as the next check goes through the pointer.
        ASSERT_NE(group, nullptr) << g;
        EXPECT_TRUE(group->GroupName.isEmpty() && group->Mute == 0 && group->SelectionMode == 0 &&
                    group->RequiredLength == 0.0f)
            << g;
    }
}

TEST_F(CartGroupsTest, StoredValuesReadByTheIniRules) {
    // A length is cut to whole milliseconds before it becomes seconds: 12345.6 gives 12345 and
    // then 12.345. Text in a number key gives 0, and blanks around a name are dropped.
    // SelectionMode 2 is kept on reading, although the write test below shows that it is not
    // stored again.
    const struct {
        const char* line;
        QString name;
        qint16 mute;
        qint32 selectionMode;
        float requiredLength;
    } cases[] = {
        {"RequiredLengthms=12345.6", "", 0, 0, 12.345f},
        {"RequiredLengthms=abc", "", 0, 0, 0.0f},
        {"Mute=-1", "", -1, 0, 0.0f},
        {"Mute=abc", "", 0, 0, 0.0f},
        // Held within 16 bits rather than wrapped, so the group stays muted.
        {"Mute=70000", "", 32767, 0, 0.0f},
        {"SelectionMode=2", "", 0, 2, 0.0f},
        {"Name=  Top of Hour  ", "Top of Hour", 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(TextFile::WriteFileAtomically(
            CartGroupsFile(), QByteArray("[CartGroup9]\r\n") + c.line + "\r\n"));
        cCartGroups groups;
        groups.SetProfileFolder(ProfileDataFolder);
        groups.ReadCartGroupInfo();
        const auto group = groups.CartGroup(9);
        EXPECT_EQ(group->GroupName, c.name);
        EXPECT_EQ(group->Mute, c.mute);
        EXPECT_EQ(group->SelectionMode, c.selectionMode);
        EXPECT_FLOAT_EQ(group->RequiredLength, c.requiredLength);
    }
}

TEST_F(CartGroupsTest, AGroupWritesOnlyTheKeysThatDifferFromTheDefaults) {
    const QString absent = QStringLiteral("<absent>");
    const struct {
        const char* name;
        // The initialisers fill GroupName, Mute, SelectionMode and RequiredLength in that order.
        cCartGroup group;
        QString nameKey, muteKey, modeKey, lengthKey;
    } cases[] = {
        {"all defaults leave no section", {}, absent, absent, absent, absent},
        {"random and muted by the dialog", {"", -1, 1, 0}, absent, "-1", "1", absent},
        {"named", {"Sweepers", 0, 0, 0}, "Sweepers", absent, absent, absent},
        {"only mode 1 is written", {"", 0, 2, 0}, absent, absent, absent, absent},
        {"length in milliseconds", {"", 0, 0, 12.5f}, absent, absent, absent, "12500"},
        {"length in whole milliseconds", {"", 0, 0, 0.7f}, absent, absent, absent, "700"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(CartGroupsFile());
        cCartGroups groups;
        groups.SetProfileFolder(ProfileDataFolder);
        // With no file present this fills every group with defaults, and it has to run before
        // CartGroup(33) can be assigned through.
        groups.ReadCartGroupInfo();
        *groups.CartGroup(33) = c.group;
        ASSERT_TRUE(groups.WriteCartGroupInfo(false));
        EXPECT_EQ(Key("CartGroup33", "Name"), c.nameKey);
        EXPECT_EQ(Key("CartGroup33", "Mute"), c.muteKey);
        EXPECT_EQ(Key("CartGroup33", "SelectionMode"), c.modeKey);
        // The float nearest to 0.7 lies slightly below it, so multiplying in double precision and
        // cutting would give 699. The expected 700 calls for rounding.
        EXPECT_EQ(Key("CartGroup33", "RequiredLengthms"), c.lengthKey);
        // Looks for the section itself, since an empty [CartGroup33] would pass the four key
        // checks above.
        const bool hasSection =
            PrivateProfile::GetSectionNames(CartGroupsFile()).contains("CartGroup33");
        EXPECT_EQ(hasSection, c.nameKey != absent || c.muteKey != absent || c.modeKey != absent ||
                                  c.lengthKey != absent);
        // The flag is written even when no group has anything to store.
        EXPECT_EQ(Key("General", "ReloadNeeded"), "0");
    }
}

TEST_F(CartGroupsTest, RangeNamesAreWrittenOnlyWhenNotTheDefault) {
    cCartGroups groups;
    groups.SetProfileFolder(ProfileDataFolder);
    groups.ReadCartGroupInfo();
    // This equals the built-in name of range 4, as 3 * 20 + 1 is 61, so no key is expected for it.
    groups.SetCartGroupRangeName(4, "Groups 61 to 80");
    // An empty name differs from the default and needs a key with an empty value. Left out, it
    // would come back as "Groups 81 to 100".
    groups.SetCartGroupRangeName(5, "");
    groups.SetCartGroupRangeName(6, "Sport");
    ASSERT_TRUE(groups.WriteCartGroupInfo(true));

    EXPECT_EQ(PrivateProfile::GetKeys("CartGroupRanges", CartGroupsFile()),
              QStringList({"Name5", "Name6"}));
    EXPECT_EQ(Key("CartGroupRanges", "Name5"), "");
    EXPECT_EQ(Key("General", "ReloadNeeded"), "1");

    // A second object, so that the names can only come from the file or the defaults.
    cCartGroups reread;
    reread.SetProfileFolder(ProfileDataFolder);
    reread.ReadCartGroupInfo();
    EXPECT_EQ(reread.CartGroupRangeName(4), "Groups 61 to 80");
    EXPECT_EQ(reread.CartGroupRangeName(5), "");
    EXPECT_EQ(reread.CartGroupRangeName(6), "Sport");
}

TEST_F(CartGroupsTest, IndexesOutsideTheTablesGiveNothingAndChangeNothing) {
    cCartGroups groups;
    groups.SetProfileFolder(ProfileDataFolder);
    groups.ReadCartGroupInfo();
    for (const qint16 index : {qint16(0), qint16(-1), qint16(401)})
        EXPECT_EQ(groups.CartGroup(index), nullptr) << index;
    EXPECT_NE(groups.CartGroup(400), nullptr);
    for (const qint16 index : {qint16(0), qint16(21)}) {
        groups.SetCartGroupRangeName(index, "Ignored");
        EXPECT_EQ(groups.CartGroupRangeName(index), "") << index;
    }
    ASSERT_TRUE(groups.WriteCartGroupInfo(false));
    // No range key at all shows that the two ignored calls did not land on a neighbouring range
    // either.
    EXPECT_TRUE(PrivateProfile::GetKeys("CartGroupRanges", CartGroupsFile()).isEmpty());
}

TEST_F(CartGroupsTest, BeforeTheFirstReadThereIsNothingToWriteOrCheck) {
    cCartGroups groups;
    groups.SetProfileFolder(ProfileDataFolder);
    EXPECT_EQ(groups.CartGroup(1), nullptr);
    EXPECT_EQ(groups.CartGroupRangeName(1), "");
    // The refusal matters because an object that has read nothing would otherwise put an empty
    // state over the stored groups.
    EXPECT_FALSE(groups.WriteCartGroupInfo(true));
    EXPECT_FALSE(groups.CheckForCGUpdates());
    EXPECT_FALSE(QFile::exists(CartGroupsFile()));
}

TEST_F(CartGroupsTest, AWriteThatCannotLandSaysSo) {
    cCartGroups groups;
    groups.SetProfileFolder(ProfileDataFolder);
    groups.ReadCartGroupInfo();
    // The folder goes after a good read, so the object has data to write and the failure comes
    // from the file step alone.
    ASSERT_TRUE(QDir(ProfileDataFolder).removeRecursively());
    EXPECT_FALSE(groups.WriteCartGroupInfo(false));
}

TEST_F(CartGroupsTest, TheReloadFlagDecidesWhetherTheCheckReloads) {
    CopyFixture("CartGroups.ini");
    cCartGroups groups;
    groups.SetProfileFolder(ProfileDataFolder);
    groups.ReadCartGroupInfo();
    // Held across the checks to tell a reload from no reload: without one, the same object must
    // come back.
    const auto before = groups.CartGroup(17);
    ASSERT_TRUE(PrivateProfile::WriteString("CartGroup17", "Name", "Edited", CartGroupsFile()));

    // Flag 0: not even the group objects are read again.
    EXPECT_FALSE(groups.CheckForCGUpdates());
    EXPECT_EQ(groups.CartGroup(17), before);

    ASSERT_TRUE(PrivateProfile::WriteString("General", "ReloadNeeded", "1", CartGroupsFile()));
    // A reload puts new group objects in place of the old ones and clears the flag in the file, so
    // the check after it finds nothing to do.
    EXPECT_TRUE(groups.CheckForCGUpdates());
    EXPECT_EQ(groups.CartGroup(17)->GroupName, "Edited");
    EXPECT_EQ(before->GroupName, "Morning Promo");  // an earlier holder keeps its object
    EXPECT_EQ(Key("General", "ReloadNeeded"), "0");
    EXPECT_FALSE(groups.CheckForCGUpdates());
}

// The cart group editor is another program: it writes with the flag set, and the running
// program's check sees it.
TEST_F(CartGroupsTest, AChangeFlaggedByAnotherProcessIsReloaded) {
    CopyFixture("CartGroups.ini");
    cCartGroups running;
    running.SetProfileFolder(ProfileDataFolder);
    running.ReadCartGroupInfo();

    // The child inherits ProfileDataFolder and so works on the same files, but its changes to
    // memory do not reach the parent.
    const pid_t editor = ::fork();
    ASSERT_GE(editor, 0);
    if (editor == 0) {
        // The child leaves through _exit, which skips destructors and exit handlers. It must
        // neither run the rest of the test nor tear down the fixture that the parent still uses.
        // Its exit code carries the result of the write.
        cCartGroups groups;
        groups.SetProfileFolder(ProfileDataFolder);
        groups.ReadCartGroupInfo();
        groups.CartGroup(17)->GroupName = QStringLiteral("Breakfast Promo");
        groups.SetCartGroupRangeName(2, QStringLiteral("Weather"));
        ::_exit(groups.WriteCartGroupInfo(true) ? 0 : 1);
    }
    int status = -1;
    // Waiting for the child makes sure that its file is complete before the parent checks the
    // flag.
    ASSERT_EQ(::waitpid(editor, &status, 0), editor);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Until the check runs, the parent still shows what it read at the start.
    EXPECT_EQ(running.CartGroup(17)->GroupName, "Morning Promo");
    EXPECT_TRUE(running.CheckForCGUpdates());
    EXPECT_EQ(running.CartGroup(17)->GroupName, "Breakfast Promo");
    EXPECT_EQ(running.CartGroupRangeName(2), "Weather");
    EXPECT_FALSE(running.CheckForCGUpdates());
}

}  // namespace
