/*
 * Checks the two helpers that keep tests from affecting one another: TempRoot, which points
 * ORVANE_ROOT at a temporary folder, and ProcessStateGuard, which puts process-wide settings back.
 * Each test creates a helper in an inner block and looks at the state again after the block, when
 * the destructor has run. TempRoot gives back the value that the variable had before, while
 * ProcessStateGuard returns to the start-up values.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <optional>

#include "platform/utility/Clock.h"
#include "platform/utility/GeneralUtilities.h"
#include "hardware/Hardware3_FN.h"
#include "engine/ISplitsHost.h"
#include "common/MessageService.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "engine/cSplits.h"

namespace {

// An unset variable gives nullopt and one set to nothing gives an empty array, so the comparisons
// can tell the two apart.
std::optional<QByteArray> RootVariable() {
    if (!qEnvironmentVariableIsSet("ORVANE_ROOT")) return std::nullopt;
    return qgetenv("ORVANE_ROOT");
}

}  // namespace

TEST(TempRoot, PointsTheRootAtAFreshFolderAndPutsEverythingBack) {
    // One pass starts with the variable unset and one with it set, since putting it back means
    // removing it in the first case and rewriting it in the second.
    for (const std::optional<QByteArray>& before :
         {std::optional<QByteArray>(), std::optional<QByteArray>("/tmp/earlier-root")}) {
        SCOPED_TRACE(before.value_or("<unset>").toStdString());
        if (before)
            qputenv("ORVANE_ROOT", *before);
        else
            qunsetenv("ORVANE_ROOT");
        // Declared outside the block because the path is still needed once the root is gone.
        QString folder;
        {
            TempRoot root;
            ASSERT_TRUE(root.isValid());
            folder = root.path();
            EXPECT_EQ(RootVariable(), folder.toUtf8());
            EXPECT_TRUE(QDir(folder).exists());
            EXPECT_TRUE(QDir(folder).isEmpty());
            EXPECT_EQ(root.filePath("registry"), folder + "/registry");
            // Leaves nested folders behind, so the check after the block shows that a folder with
            // content is removed too.
            ASSERT_TRUE(QDir().mkpath(root.filePath("registry/deep")));
        }
        EXPECT_FALSE(QDir(folder).exists());
        EXPECT_EQ(RootVariable(), before);
    }
    // The second pass ends with the variable set again, so it is cleared for the tests that
    // follow.
    qunsetenv("ORVANE_ROOT");
}

TEST(TempRoot, TwoRootsAreApartAndTheInnerOneGivesTheOuterBack) {
    TempRoot outer;
    {
        TempRoot inner;
        EXPECT_NE(inner.path(), outer.path());
        EXPECT_EQ(RootVariable(), inner.path().toUtf8());
    }
    EXPECT_EQ(RootVariable(), outer.path().toUtf8());
}

// A host whose answers don't matter; the guard test only needs its address.
class NoHost : public ISplitsHost {
public:
    cSettings* Settings() const override { return nullptr; }
    cCartGroups* CartGroups() const override { return nullptr; }
    SDate GetCurrentBreakDate() const override { return SDate{0, 0}; }
    SDate GetFirstBreak(const SDate&) const override { return SDate{0, 0}; }
};

TEST(ProcessStateGuard, EverythingATestChangedIsBackAtItsStartUpValue) {
    // Taken before the default locale is changed, as the value to compare with at the end.
    const QLocale startLocale;
    // Lives outside the guard's block, so the registered pointer stays valid until the guard has
    // been destroyed.
    NoHost host;
    {
        ProcessStateGuard guard;
        Clock::SetTestTime(QDateTime(QDate(2024, 3, 7), QTime(9, 0), Qt::LocalTime));
        GeneralUtilities::AppInfo app;
        app.EXEName = "Changed";
        GeneralUtilities::SetApp(app);
        GeneralUtilities::SetDebugMode(3);
        GeneralUtilities::SetDebugPath("/tmp/changed/");
        MessageService::SetPresenter(
            [](const MessageService::Message&) { return MessageService::Yes; });
        Tools4_Common::SetProgramCommandLine("/Profile=Changed");
        ProfileName = "Changed";
        ProfileDataFolder = "/tmp/changed";
        SilentStart = true;
        SetSplitsHost(&host);
        Hardware3_FN::HWCards[2].Type = HWCardSerial;
        // A field inside the line array is changed as well as one of the card itself, so both
        // levels are checked.
        Hardware3_FN::HWCards[2].Lines[7].Action = 5;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    EXPECT_FALSE(Clock::IsTestClock());
    EXPECT_EQ(GeneralUtilities::App().EXEName, GeneralUtilities::AppInfo().EXEName);
    EXPECT_EQ(GeneralUtilities::DebugMode(), 0);
    EXPECT_EQ(GeneralUtilities::DebugPath(), QString());
    EXPECT_EQ(Tools4_Common::ProgramCommandLine(), QString());
    EXPECT_EQ(ProfileName, QString());
    EXPECT_EQ(ProfileDataFolder, QString());
    EXPECT_FALSE(SilentStart);
    // The addresses are compared: the test's host must no longer be the registered one.
    EXPECT_NE(&SplitsHost(), static_cast<ISplitsHost*>(&host));
    // Compared with a newly built object instead of a fixed number, so the test follows the type's
    // own defaults.
    EXPECT_EQ(Hardware3_FN::HWCards[2].Type, HWCardInfo().Type);
    EXPECT_EQ(Hardware3_FN::HWCards[2].Lines[7].Action, HWLineInfo().Action);
    EXPECT_EQ(QLocale(), startLocale);
    // Unattended, without a presenter, a question takes its default answer again.
    EXPECT_EQ(MessageService::Show(QStringLiteral("Go on?"), MessageService::Icon::Question,
                                   MessageService::Buttons::YesNo, MessageService::No),
              MessageService::No);
}
