// The inhibitor against a bus of the test's own with a stand-in of logind on it: taken with the
// program's name, held until released, and a bus without logind reported, not waited for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "testsupport/CoreApplication.h"
#include "testsupport/LogindStandIn.h"
#include "ui/SleepInhibitor.h"

namespace {

bool HeldWithin(const LogindStandIn& logind, int index, bool held) {
    for (QDeadlineTimer deadline(5000); !deadline.hasExpired(); QThread::msleep(20))
        if (logind.Held(index) == held) return true;
    return false;
}

TEST(SleepInhibitor, TakesSleepAndIdleAndHoldsThemUntilReleased) {
    EnsureCoreApplication();
    LogindStandIn logind;
    ASSERT_TRUE(logind.Start());
    {
        SleepInhibitor inhibitor(logind.Address());
        ASSERT_TRUE(inhibitor.Take(QStringLiteral("OrvaneNet4"), QStringLiteral("On air")))
            << inhibitor.Error().toStdString();
        EXPECT_TRUE(inhibitor.Held());
        // The fields follow logind's Inhibit call: what is held off, who asks, why, and the mode.
        EXPECT_EQ(logind.Calls(), QStringList{QStringLiteral("sleep:idle|OrvaneNet4|On air|block")});
        EXPECT_TRUE(inhibitor.Take(QStringLiteral("OrvaneNet4"), QStringLiteral("On air")));
        EXPECT_EQ(logind.Calls().size(), 1) << "a held lock is not asked for again";
        // Time for a lock dropped too early to show; checked at once, it might still look held.
        QThread::msleep(200);
        EXPECT_TRUE(logind.Held(0));

        inhibitor.Release();
        EXPECT_FALSE(inhibitor.Held());
        EXPECT_TRUE(HeldWithin(logind, 0, false));

        // After a release, Take asks anew: the new lock has index 1, while index 0 stays the
        // released one.
        ASSERT_TRUE(inhibitor.Take(QStringLiteral("OrvaneNet4"), QStringLiteral("On air")));
        EXPECT_TRUE(HeldWithin(logind, 1, true));
    }
    EXPECT_TRUE(HeldWithin(logind, 1, false)) << "released when the inhibitor ends";
}

TEST(SleepInhibitor, WithoutLogindOrBusItSaysWhyAndHoldsNothing) {
    EnsureCoreApplication();
    LogindStandIn bus;
    // The bus runs here but has no logind on it, so connecting works and the request itself fails.
    ASSERT_TRUE(bus.Start(false));
    {
        SleepInhibitor inhibitor(bus.Address());
        EXPECT_FALSE(inhibitor.Take(QStringLiteral("OrvaneNet4"), QStringLiteral("On air")));
        EXPECT_FALSE(inhibitor.Held());
        EXPECT_FALSE(inhibitor.Error().isEmpty());
    }
    // No socket exists at this path, so the connection already fails, which has an error text of
    // its own.
    SleepInhibitor nowhere(QStringLiteral("unix:path=/nonexistent"));
    EXPECT_FALSE(nowhere.Take(QStringLiteral("OrvaneNet4"), QStringLiteral("On air")));
    EXPECT_EQ(nowhere.Error(), QStringLiteral("no system bus"));
}

}  // namespace
