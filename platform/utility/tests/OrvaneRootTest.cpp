/*
 * Checks that the root follows its environment variable, with doubled and trailing slashes
 * removed, and lies below the home folder once the variable is unset.
 */
#include "platform/utility/OrvaneRoot.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(OrvaneRoot, FollowsTheEnvironmentAndFallsBackToHome) {
    qputenv("ORVANE_ROOT", "/tmp/some//root/");
    EXPECT_EQ(OrvaneRoot::Root(), "/tmp/some/root");
    EXPECT_EQ(OrvaneRoot::CommonAppData(), "/tmp/some/root/ProgramData");
    EXPECT_EQ(OrvaneRoot::WindowsFolder(), "/tmp/some/root/Windows");
    qunsetenv("ORVANE_ROOT");
    EXPECT_EQ(OrvaneRoot::Root(), QDir::homePath() + "/.local/share/orvane");
}
