// The last guard at the top of the event loop: a slot connected without a guard of its own
// throws, and the program goes on.
#include <QCoreApplication>
#include <QTimer>
#include <stdexcept>

#include "common/GuardedApplication.h"
#include "testsupport/LogFixture.h"

namespace {

class GuardedApplicationTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        GeneralUtilities::SetDebugMode(hvGeneral::dbmNormal);
    }
};

TEST_F(GuardedApplicationTest, ASlotThatThrowsIsReportedAndTheEventLoopGoesOn) {
    // The application object is the process's one; under the test command every test has a
    // process of its own.
    if (QCoreApplication::instance()) GTEST_SKIP() << "an application object exists already";
    static int argc = 1;
    static char name[] = "GuardedApplicationTest";
    static char* argv[] = {name, nullptr};
    GuardedApplication<QCoreApplication> application(argc, argv);

    int after = 0;
    QTimer failing, later;
    failing.setSingleShot(true);
    later.setSingleShot(true);
    QObject::connect(&failing, &QTimer::timeout, [] { throw std::runtime_error("slot failed"); });
    QObject::connect(&later, &QTimer::timeout, [&] {
        ++after;
        application.exit(7);
    });
    failing.start(0);
    later.start(50);
    EXPECT_EQ(application.exec(), 7);
    EXPECT_EQ(after, 1);
    const QString log = QString::fromUtf8(Read(LogFile()));
    EXPECT_TRUE(log.contains("GuardedApplication")) << log.toStdString();
    EXPECT_TRUE(log.contains("\"slot failed\"")) << log.toStdString();
}

}  // namespace
