// The press guard on the test clock: presses at given moments, and which are taken.
#include <gtest/gtest.h>

#include <vector>

#include "platform/utility/Clock.h"
#include "ui/PressGuard.h"

namespace {

TEST(PressGuard, TakesAPressOnceHoweverOftenItRepeatsWithinTheGuardTime) {
    const struct {
        const char* name;
        std::vector<std::pair<qint64, const char*>> presses;  // ms after the one before, command
        std::vector<bool> taken;
    } cases[] = {
        {"a double-click", {{0, "Play"}, {120, "Play"}}, {true, false}},
        {"a second press later", {{0, "Play"}, {600, "Play"}}, {true, true}},
        {"another command at once", {{0, "Play"}, {50, "Dump"}}, {true, true}},
        {"the first again after another", {{0, "Play"}, {50, "Dump"}, {50, "Play"}}, {true, true, true}},
        // A contact bouncing for longer than the guard time is still one press: each bounce
        // counts from the one before.
        {"a long bounce", {{0, "Group 3"}, {300, "Group 3"}, {300, "Group 3"}, {300, "Group 3"}},
         {true, false, false, false}},
        {"just at the guard time", {{0, "Play"}, {500, "Play"}}, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime));
        PressGuard guard(500);
        std::vector<bool> taken;
        for (const auto& [after, command] : c.presses) {
            Clock::Advance(after);
            taken.push_back(guard.Take(QString::fromLatin1(command)));
        }
        EXPECT_EQ(taken, c.taken);
    }
    Clock::UseSystemClock();
}

}  // namespace
