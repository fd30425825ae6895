// An operator's double-clicks on the transport and cart-group buttons of a running station:
// orvanenet4 on the demo profile, a process of its own on a desktop with a window manager,
// attended. A double-click is one press: Play starts the cued break and leaves it playing, Dump
// dumps the running break and keeps the next one cued, a cart-group button fires its group on
// one player of each split. The station's reconcile files and its split servers' answers (the
// players, the break list from the current break) tell what happened.
#include <gtest/gtest.h>

#include "ui/DemoProfile.h"
#include "ui/tests/DesktopStationFixture.h"
#include "ui/tests/SplitClient.h"
#include "ui/tests/StationFiles.h"

namespace {

using TestSupport::WaitUntil;

// Tests bind their stations to loopback addresses of their own; this one keeps to .9.
const QString kAddress = QStringLiteral("127.0.0.9");
constexpr qint32 kPlaying = 5;
constexpr qint32 kCued = 11;

class DoubleClickProcessTest : public DesktopStationFixture {
protected:
    void SetUp() override { StartDesktop(QSize(1280, 800)); }

    void DoubleClick(QPoint at) const {
        Xdotool({"mousemove", "--window", main_, QString::number(at.x()), QString::number(at.y())});
        QThread::msleep(300);
        Xdotool({"click", "--repeat", "2", "--delay", "120", "1"});
    }
    // The seconds each reconcile line of split 1 for the cart says it played.
    QList<int> Reconciled(const QString& cart) const {
        QList<int> seconds;
        for (const QStringList& fields : StationFiles::ReconcileLines(station_->ProfileFolder(), 1))
            if (fields.size() >= 5 && fields[2] == cart) seconds << fields[4].toInt();
        return seconds;
    }
};

TEST_F(DoubleClickProcessTest, ADoubleClickOnPlayDumpOrACartGroupIsOnePress) {
    StartStation(QStringLiteral("AllowTCPControl=1\r\nListenAddress=%1\r\nAllowedPeers=127.0.0.0/8\r\n")
                     .arg(kAddress)
                     .toLatin1());
    ASSERT_FALSE(HasFatalFailure());
    SplitClient client(kAddress);
    ASSERT_TRUE(WaitUntil([&] { return client.Connect(1); }, 30000, &station_->Process())) << Shot("start");
    const QSize size = MainWindowArea().size();
    ASSERT_GT(size.width(), 0);
    const QPoint play = Place(QStringLiteral("cmdPlayBreak"), size);
    const QPoint dump = Place(QStringLiteral("cmdDumpBreak"), size);
    const QPoint group = Place(QStringLiteral("hovCartGroup1"), size);
    ASSERT_FALSE(play.isNull() || dump.isNull() || group.isNull());

    // A cued break far enough ahead that the station does not start it itself meanwhile.
    const auto secondsTo = [](int breakTime) {
        return breakTime - QTime::currentTime().msecsSinceStartOfDay() / 1000;
    };
    int cued = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            cued = client.CurrentBreakTime();
            return cued >= 0 && secondsTo(cued) > 20 && client.PlayerStatus(1) == kCued;
        },
        200000, &station_->Process()))
        << Shot("double-click-cued");
    ASSERT_LT(secondsTo(cued), 170);

    Xdotool({"windowactivate", "--sync", main_});
    DoubleClick(play);
    QThread::msleep(2500);
    const std::string played = Shot("double-click-play");
    EXPECT_EQ(client.PlayerStatus(1), kPlaying) << played;
    EXPECT_EQ(client.CurrentBreakTime(), cued) << played;
    EXPECT_TRUE(Reconciled(QStringLiteral("901")).isEmpty()) << played;

    DoubleClick(dump);
    QThread::msleep(2500);
    const std::string dumped = Shot("double-click-dump");
    EXPECT_EQ(client.PlayerStatus(1), kCued) << dumped;
    EXPECT_EQ(client.CurrentBreakTime(), cued + static_cast<int>(DemoProfile::kSpacing)) << dumped;
    const QList<int> first = Reconciled(QStringLiteral("901"));
    ASSERT_EQ(first.size(), 1) << dumped;
    EXPECT_GE(first[0], 2) << dumped;

    DoubleClick(group);
    QThread::msleep(2500);
    const std::string fired = Shot("double-click-cart-group");
    for (int split = 1; split <= 2; ++split) {
        SCOPED_TRACE(split);
        SplitClient splitClient(kAddress);
        ASSERT_TRUE(splitClient.Connect(split));
        int playing = 0;
        for (int player = 2; player <= 5; ++player) playing += splitClient.PlayerStatus(player) == kPlaying;
        EXPECT_EQ(playing, 1) << fired;
    }
    EXPECT_TRUE(station_->Stop());
}

}  // namespace
