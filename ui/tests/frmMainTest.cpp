// The program's window started offscreen on the built-in demo profile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "Clock.h"
#include "MessageService.h"
#include "Tools4_Common.h"
#include "frmMain.h"
#include "frmSplitDisplay.h"

namespace {

int argc = 1;
char name[] = "orvanenet4";
char* argv[] = {name, nullptr};

TEST(frmMainTest, StartsOnTheDemoProfileWithBothSplitsAndTheirBreaks) {
    // Kept to the end of the process: the widgets of the engine's globals outlive the test.
    if (!QApplication::instance()) new QApplication(argc, argv);
    // A fixed morning, so that the demo day has breaks still to come whenever the test runs.
    Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime));
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    qputenv("ORVANE_ROOT", root.path().toUtf8());
    Tools4_Common::SetProgramCommandLine(QStringLiteral("/Profile=Demo /DEMO"));
    {
        frmMain window;
        ASSERT_TRUE(window.Startup());
        window.show();
        ASSERT_EQ(window.SplitDisplays().size(), 2);
        EXPECT_EQ(window.SplitDisplays()[0]->Caption(), QStringLiteral("North (NTH)"));
        EXPECT_EQ(window.SplitDisplays()[1]->Caption(), QStringLiteral("South (STH)"));
        for (const frmSplitDisplay* display : window.SplitDisplays()) {
            const QStringList lines = display->BreakLines();
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines.front().startsWith(QLatin1String("> "))) << lines.front().toStdString();
        }
        const QString shot = root.path() + QStringLiteral("/orvanenet4.png");
        EXPECT_TRUE(window.grab().save(shot));
        root.setAutoRemove(qEnvironmentVariableIsEmpty("ORVANE_KEEP_SCREENSHOT"));
        if (!root.autoRemove()) qInfo("screenshot: %s", qPrintable(shot));
        window.Shutdown();
    }
    Tools4_Common::SetProgramCommandLine(QString());
    qunsetenv("ORVANE_ROOT");
    Clock::UseSystemClock();
}

}  // namespace
