/*
 * Exercises profile naming, listing and choosing against a registry store below a temporary root.
 * The name rules are checked on their own from a table, without the fixture. The other tests
 * register keys first where they need them, then look at what Profiles and ChooseProfile return,
 * with and without a chooser installed.
 */
#include <gtest/gtest.h>

#include "platform/profiles/ProfileLibrary.h"
#include "platform/registry/Registry.h"
#include "testsupport/TempRoot.h"

namespace {

class ProfileLibraryTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a valid
    // root.
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    const QString rootKey_ = ProfileLibrary::DefaultRegistryRoot();
    TempRoot root_;
};

TEST(ProfileNameTest, ANameThatCouldLeaveTheProfilesFolderIsRefused) {
    // The last two rows straddle the length limit: 255 characters pass, 256 fail. The NUL is
    // appended as a QChar because a C string literal would end at it.
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {"Profile1", true},
        {"Studio A (backup)", true},
        {"a.b", true},
        {"", false},
        {"..", false},
        {"a..b", false},
        {"../Other", false},
        {"a/b", false},
        {"a\\b", false},
        {"\\Profile1", false},
        {"line\nbreak", false},
        {QString("nul") + QChar(0), false},
        {QString(255, 'p'), true},
        {QString(256, 'p'), false},
    };
    for (const auto& c : cases) {
        // Names the failing row in the output, as the expectation line is the same for all.
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ProfileLibrary::IsValidProfileName(c.name), c.valid);
    }
}

TEST_F(ProfileLibraryTest, TheProfilesAreTheKeysBelowTheRootWithValidNames) {
    ASSERT_TRUE(ProfileLibrary::AddProfile(rootKey_, "Profile1"));
    ASSERT_TRUE(ProfileLibrary::AddProfile(rootKey_, "Studio B"));
    EXPECT_FALSE(ProfileLibrary::AddProfile(rootKey_, "..\\x"));
    // A key written by another tool whose name is no profile name is left out.
    ASSERT_TRUE(
        Registry::WriteString(Registry::Hive::LocalMachine, rootKey_ + "\\a..b", "Name", "a..b"));
    EXPECT_EQ(ProfileLibrary::Profiles(rootKey_), (QStringList{"Profile1", "Studio B"}));
    // A root that does not exist gives an empty list, not an error.
    EXPECT_TRUE(ProfileLibrary::Profiles("Software\\Nothing").isEmpty());
}

TEST_F(ProfileLibraryTest, UnattendedTheSuggestionIsTheChoice) {
    ProfileLibrary library;
    library.SetSuggestedProfile("Studio B");
    // No profile is registered here, so the suggestion need not exist as a key to be returned.
    EXPECT_EQ(library.ChooseProfile(rootKey_), "Studio B");
    // With no usable suggestion there is nothing to fall back on, so the result is empty.
    for (const QString& refused : {QString(), QString("../../etc"), QString("a/b")}) {
        library.SetSuggestedProfile(refused);
        EXPECT_EQ(library.ChooseProfile(rootKey_), "");
    }
}

TEST_F(ProfileLibraryTest, TheChooserSeesTheProfilesWithTheSuggestionAndCannotPickABadName) {
    ASSERT_TRUE(ProfileLibrary::AddProfile(rootKey_, "Profile1"));
    ProfileLibrary library;
    library.SetSuggestedProfile("Profile2");
    QStringList offered;
    QString suggested;
    QString answer = "Profile1";
    // Captures by reference, so assigning answer later changes the reply without installing the
    // chooser again, and the offered list can be inspected after each call.
    library.SetChooser([&](const QStringList& profiles, const QString& suggestion, QWidget*) {
        offered = profiles;
        suggested = suggestion;
        return answer;
    });
    EXPECT_EQ(library.ChooseProfile(rootKey_), "Profile1");
    // The suggestion is offered even when it is not registered yet.
    EXPECT_EQ(offered, (QStringList{"Profile2", "Profile1"}));
    EXPECT_EQ(suggested, "Profile2");

    answer = "";  // cancelled
    EXPECT_EQ(library.ChooseProfile(rootKey_), "");
    // A bad pick comes back just like a cancelled one.
    answer = "..\\..\\Windows";
    EXPECT_EQ(library.ChooseProfile(rootKey_), "");
}

}  // namespace
