#include <gtest/gtest.h>

#include <QApplication>

#include "platform/utility/Attendance.h"
#include "testsupport/WindowTest.h"

// The tests run on the offscreen platform, where nobody could answer a window.
TEST(Attendance, AWidgetApplicationOnADisplaylessPlatformIsUnattendedWithoutTheFlag) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EnsureWidgetApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");

    struct Case {
        const char* flag;
        bool attended;
    };
    // The flag "0" is no flag: then only the platform tells.
    const Case cases[] = {{"1", false}, {"0", false}, {"", false}};
    for (const Case& c : cases) {
        qputenv("ORVANE_UNATTENDED", c.flag);
        EXPECT_EQ(Attendance::Attended(), c.attended) << c.flag;
    }
    qputenv("ORVANE_UNATTENDED", "1");
}
