// A station on air as orvanenet4 runs it, a process of its own: a break that the one before it
// overran, the general settings confirmed while a break plays, held shortcut keys and Ctrl+Pause
// on a desktop with a window manager, attended. The reconcile files, the application log and the
// split servers' answers tell what happened.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <cmath>
#include <memory>

#include "platform/utility/DateTimeUtilities.h"
#include "testsupport/StationProcess.h"
#include "ui/DemoProfile.h"
#include "ui/tests/DesktopStationFixture.h"
#include "ui/tests/SplitClient.h"
#include "ui/tests/StationFiles.h"

namespace {

using TestSupport::StationProcess;
using TestSupport::WaitUntil;

constexpr qint32 kPlaying = 5;
constexpr qint32 kCued = 11;
constexpr qint32 kClosed = 18;

// Seconds of the day now, on the clock the station reads.
int SecondsNow() { return QTime::currentTime().msecsSinceStartOfDay() / 1000; }

TEST(OnAirProcessTest, ABreakTheOneBeforeOverranBy90sPlaysAfterItUnlessItsDropTimeHasPassed) {
    static int argc = 1;
    static char name[] = "OnAirProcessTest";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    if (SecondsNow() > 86400 - 400) GTEST_SKIP() << "the breaks would run past midnight";

    // Break A of four 25 s carts from T, break B of one 20 s cart at T + 10 s: A ends 90 s
    // after B's time.
    const struct {
        const char* name;
        const char* address;
        int dropLate;  // minutes
        bool bPlays;
    } cases[] = {
        {"nothing dropped", "127.0.0.41", 0, true},
        {"dropped after a minute", "127.0.0.42", 1, false},
    };
    std::vector<std::unique_ptr<StationProcess>> stations;
    for (const auto& c : cases) {
        auto& station = *stations.emplace_back(std::make_unique<StationProcess>(ORVANENET4_PROGRAM));
        station.Environment().insert("ORVANE_AUDIO_OUTPUT", "null");
        ASSERT_TRUE(station.Valid());
        // The first run makes the demo profile, which keeps its settings from then on.
        ASSERT_TRUE(station.Start()) << c.name;
        ASSERT_TRUE(station.Stop()) << c.name;
        ASSERT_TRUE(StationFiles::Rewrite(station.ProfileFolder() + "/Settings.ini", [&](QByteArray& text) {
            text.replace("DropLateLogItems=0", "DropLateLogItems=" + QByteArray::number(c.dropLate));
            text += QStringLiteral("[Network]\r\nListenAddress=%1\r\n").arg(c.address).toLatin1();
        }));
    }
    const qint32 today = DateTimeUtilities::Now().Day;
    const int start = SecondsNow() + 40;
    const float late = start + 10;
    for (size_t i = 0; i < stations.size(); ++i) {
        const QString folder = stations[i]->ProfileFolder();
        const QString day = QDate::currentDate().toString("yyMMdd");
        for (int split = 1; split <= 2; ++split) {
            QByteArray log;
            for (int item = 0; item < 4; ++item) log += DemoProfile::LogLine(split, start, "903");
            log += DemoProfile::LogLine(split, late, "901");
            for (const QString& logs :
                 {DemoProfile::SourceFolder(folder, split), folder + QStringLiteral("/Split %1 LogFiles").arg(split)})
                ASSERT_TRUE(StationFiles::Write(logs + "/" + day + ".log", log));
        }
        // Without the demo switch, which would write the demo's logs again.
        ASSERT_TRUE(stations[i]->Start({"/Profile=Demo"})) << cases[i].name;
    }

    // Until B has played, or been dropped and said so.
    const QString lateStamp = DateTimeUtilities::StampText(SDate{today, late}, 2);
    const QString dropped = "[Code:ADT1] Automatically dumped " + lateStamp;
    const auto settled = [&](size_t i) {
        const QString folder = stations[i]->ProfileFolder();
        const bool bothSplits = StationFiles::ReconciledCarts(folder, 1).size() >= 4 &&
                                StationFiles::ReconciledCarts(folder, 2).size() >= 4;
        return cases[i].bPlays ? StationFiles::ReconciledCarts(folder, 1).size() == 5 &&
                                     StationFiles::ReconciledCarts(folder, 2).size() == 5
                               : bothSplits && !StationFiles::AppLogLines(stations[i]->Root(), dropped).isEmpty();
    };
    EXPECT_TRUE(WaitUntil([&] { return settled(0) && settled(1); }, (40 + 100 + 20 + 90) * 1000));
    for (size_t i = 0; i < stations.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString folder = stations[i]->ProfileFolder();
        const QStringList expected = QStringList(4, "903") + (cases[i].bPlays ? QStringList{"901"} : QStringList{});
        for (int split = 1; split <= 2; ++split) {
            SCOPED_TRACE(split);
            const QList<QStringList> lines = StationFiles::ReconcileLines(folder, split);
            EXPECT_EQ(StationFiles::ReconciledCarts(folder, split), expected);
            // B starts as A ends, at its last cart's end.
            if (cases[i].bPlays && lines.size() == 5) {
                const int aEnds = QTime::fromString(lines[3].value(0), "HH:mm:ss").msecsSinceStartOfDay() / 1000 + 25;
                const int bStarts = QTime::fromString(lines[4].value(0), "HH:mm:ss").msecsSinceStartOfDay() / 1000;
                EXPECT_NEAR(bStarts, aEnds, 2);
                EXPECT_GE(bStarts - late, 85);
            }
        }
        EXPECT_EQ(StationFiles::AppLogLines(stations[i]->Root(), "[Code:ADT1]").size(), cases[i].bPlays ? 0 : 1);
        EXPECT_TRUE(StationFiles::AppLogLines(stations[i]->Root(), "passed over").isEmpty());
        EXPECT_TRUE(stations[i]->Stop());
    }
}

// The desktop's station, its split server and keys.
class OnAirDesktopTest : public DesktopStationFixture {
protected:
    void StartOnAir(const QString& address) {
        address_ = address;
        StartDesktop(QSize(1000, 650));
        ASSERT_FALSE(HasFatalFailure());
        StartStation(QStringLiteral("AllowTCPControl=1\r\nListenAddress=%1\r\nAllowedPeers=127.0.0.0/8\r\n")
                         .arg(address)
                         .toLatin1());
        ASSERT_FALSE(HasFatalFailure());
        client_ = std::make_unique<SplitClient>(address);
        ASSERT_TRUE(WaitUntil([&] { return client_->Connect(1); }, 30000, &station_->Process()))
            << Shot("on-air-start");
        // A cued break far enough ahead that the station does not start it itself meanwhile.
        ASSERT_TRUE(WaitUntil(
            [&] {
                cued_ = client_->CurrentBreakTime();
                return cued_ >= 0 && cued_ - SecondsNow() > 20 && client_->PlayerStatus(1) == kCued;
            },
            200000, &station_->Process()))
            << Shot("on-air-cued");
        Xdotool({"windowactivate", "--sync", main_});
    }
    // Every key sent before has been taken when the buttons show that range (Ctrl+Alt+digit):
    // the program takes its keys in order.
    void TakenUpTo(int range) {
        Xdotool({"key", QStringLiteral("ctrl+alt+%1").arg(range)});
        EXPECT_TRUE(WaitUntil([&] { return client_->CartGroupRangeBase() == 20 * (range - 1); }, 20000,
                              &station_->Process()))
            << Shot(QStringLiteral("on-air-range-%1").arg(range));
    }
    void Hold(const QString& keys, int ms) {
        Xdotool({"keydown", keys});
        QThread::msleep(ms);
        Xdotool({"keyup", keys});
    }
    // The cart-group players 2 to 5 of a split in that state.
    int GroupPlayers(int split, qint32 status) {
        SplitClient client(address_);
        if (!client.Connect(split)) return -1;
        int count = 0;
        for (int player = 2; player <= 5; ++player) count += client.PlayerStatus(player) == status;
        return count;
    }
    QStringList Carts(int split) const { return StationFiles::ReconciledCarts(station_->ProfileFolder(), split); }

    QString address_;
    std::unique_ptr<SplitClient> client_;
    int cued_ = -1;
};

TEST_F(OnAirDesktopTest, AHeldKeyIsOnePressWhateverTheKeyboardsRepeatRate) {
    StartOnAir(QStringLiteral("127.0.0.43"));
    ASSERT_FALSE(HasFatalFailure());
    // The keyboard repeats a held key after half a second, 30 times a second.
    ASSERT_TRUE(desktop_.Run(QStringLiteral("xset"), {"r", "rate", "500", "30"}));

    // Ctrl+Space held: the break plays on, nothing dumped.
    Hold("ctrl+space", 1500);
    TakenUpTo(2);
    const std::string held = Shot("on-air-held-play");
    EXPECT_EQ(client_->PlayerStatus(1), kPlaying) << held;
    EXPECT_EQ(client_->CurrentBreakTime(), cued_) << held;
    EXPECT_TRUE(Carts(1).isEmpty()) << held;

    // Pressed again seconds into the break, Play is a press: the break is dumped, its first
    // cart reconciled short of its 20 s.
    Xdotool({"key", "ctrl+space"});
    const auto firstCart = [&] {
        const QList<QStringList> lines = StationFiles::ReconcileLines(station_->ProfileFolder(), 1);
        return lines.isEmpty() ? -1 : lines[0].value(4).toInt();
    };
    EXPECT_TRUE(WaitUntil([&] { return firstCart() >= 0; }, 20000, &station_->Process())) << Shot("on-air-play-again");
    EXPECT_EQ(Carts(1).value(0), QStringLiteral("901"));
    EXPECT_LT(firstCart(), 20);

    // Ctrl+1 held: the group fires once, on one player of each split.
    TakenUpTo(1);
    Hold("ctrl+1", 1500);
    TakenUpTo(2);
    const std::string fired = Shot("on-air-held-group");
    for (int split = 1; split <= 2; ++split) EXPECT_EQ(GroupPlayers(split, kPlaying), 1) << split << fired;
    EXPECT_TRUE(station_->Stop());
}

TEST_F(OnAirDesktopTest, CtrlPauseDumpsTheBreakAndCtrlAltPauseEjectsTheGroups) {
    StartOnAir(QStringLiteral("127.0.0.45"));
    ASSERT_FALSE(HasFatalFailure());
    Xdotool({"key", "ctrl+space"});
    Xdotool({"key", "ctrl+1"});
    ASSERT_TRUE(WaitUntil([&] { return client_->PlayerStatus(1) == kPlaying && GroupPlayers(1, kPlaying) == 1; },
                          20000, &station_->Process()))
        << Shot("on-air-playing");

    // With Ctrl held the Pause key is Break on the keyboard's map.
    Xdotool({"key", "ctrl+Pause"});
    TakenUpTo(2);
    const std::string dumped = Shot("on-air-dumped");
    EXPECT_NE(client_->PlayerStatus(1), kPlaying) << dumped;
    EXPECT_EQ(client_->CurrentBreakTime(), cued_ + static_cast<int>(DemoProfile::kSpacing)) << dumped;
    EXPECT_EQ(Carts(1), QStringList{"901"}) << dumped;
    // The group's cart plays for 20 s: it is ejected, not ended.
    EXPECT_EQ(GroupPlayers(1, kPlaying), 1) << dumped;
    Xdotool({"key", "ctrl+alt+Pause"});
    TakenUpTo(3);
    const std::string ejected = Shot("on-air-ejected");
    for (int split = 1; split <= 2; ++split) EXPECT_EQ(GroupPlayers(split, kClosed), 4) << split << ejected;
    EXPECT_TRUE(station_->Stop());
}

TEST_F(OnAirDesktopTest, TheGeneralSettingsConfirmedWhileABreakPlaysLeaveItToEndReconciledAndTheNextOnTime) {
    StartOnAir(QStringLiteral("127.0.0.44"));
    ASSERT_FALSE(HasFatalFailure());
    Xdotool({"key", "ctrl+space"});
    ASSERT_TRUE(WaitUntil([&] { return client_->PlayerStatus(1) == kPlaying; }, 20000)) << Shot("on-air-play");

    // Settings > Orvane (Network) Settings from the keyboard, and OK.
    QString dialog;
    for (int attempt = 0; attempt < 3 && dialog.isEmpty(); ++attempt) {
        Xdotool({"windowactivate", "--sync", main_});
        Xdotool({"key", "alt+g"});
        QThread::msleep(300);
        Xdotool({"key", "o"});
        WaitUntil([&] { return !(dialog = Xdotool({"search", "--onlyvisible", "--name", "^General Settings:"})
                                              .section('\n', 0, 0))
                                     .isEmpty(); },
                  5000);
    }
    ASSERT_FALSE(dialog.isEmpty()) << Shot("on-air-settings");
    Xdotool({"windowactivate", "--sync", dialog});
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return Xdotool({"search", "--onlyvisible", "--name", "^General Settings:"}).isEmpty(); },
                          10000, &station_->Process()))
        << Shot("on-air-settings-ok");
    const std::string confirmed = Shot("on-air-settings-confirmed");
    EXPECT_EQ(client_->PlayerStatus(1), kPlaying) << confirmed;

    // The break ends on both splits, every cart of it reconciled, and the next one is cued.
    const int next = cued_ + static_cast<int>(DemoProfile::kSpacing);
    EXPECT_TRUE(WaitUntil([&] { return client_->CurrentBreakTime() == next; }, 60000, &station_->Process()))
        << Shot("on-air-break-ended");
    EXPECT_EQ(Carts(1), QStringList({"901", "902"}));
    EXPECT_EQ(Carts(2), QStringList({"903"}));
    // It starts at its time.
    ASSERT_TRUE(WaitUntil([&] { return client_->PlayerStatus(1) == kPlaying; }, (next - SecondsNow() + 30) * 1000,
                          &station_->Process()))
        << Shot("on-air-next-break");
    EXPECT_NEAR(SecondsNow(), next, 2);
    EXPECT_EQ(client_->CurrentBreakTime(), next);
    EXPECT_TRUE(station_->Stop());
}

}  // namespace
