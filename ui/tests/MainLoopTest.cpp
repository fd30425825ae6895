// The main loop driven over a simulated hour of the two-split demo profile on the test clock.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>
#include <map>
#include <memory>

#include "platform/audioengine/AudioBackend.h"
#include "common/cartdecoder/CartAudioDecoder.h"
#include "platform/utility/Clock.h"
#include "ui/tests/DemoFixture.h"
#include "ui/DemoProfile.h"
#include "ui/MainLoop.h"
#include "common/MessageService.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"

namespace {

constexpr float kTen = 36000;
constexpr int kBreaks = 31;  // 10:00 to 11:00, every two minutes
constexpr qint32 kClosed = 18;
constexpr qint32 kPlaying = 5;

class MainLoopTest : public DemoFixture {
protected:
    void SetUp() override { WriteDemo(kTen, kBreaks); }

    // The program's start-up at that time: profile loaded, today's logs open, `cue` current.
    void Start(const QTime& at, const SDate& cue) {
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), at, Qt::LocalTime));
        LoadSplits();
        ASSERT_TRUE(splits_->OpenLogFileByDate(kToday));
        // Not forced, as the program cues at start-up.
        ASSERT_TRUE(splits_->BreakCueSD(cue, false, true, 0, false));
        loop_.SetSplits(splits_.get());
        loop_.Reset(DateTimeUtilities::Now());
    }

    // Runs the clock, the players and the loop in 100 ms steps, noting for every split the
    // times its log player left "closed" and began to play.
    void Run(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            Clock::Advance(100);
            const SDate now = DateTimeUtilities::Now();
            for (qint16 s = 1; s <= 2; ++s) splits_->Split(s)->Players()->Tick();
            loop_.Tick(now);
            for (qint16 s = 1; s <= 2; ++s) {
                const qint32 status = splits_->Split(s)->LogStatus();
                if (last_[s] == kClosed && status != kClosed) cued_[s].push_back(Rounded(now));
                if (last_[s] != kPlaying && status == kPlaying) played_[s].push_back(Rounded(now));
                last_[s] = status;
            }
        }
    }
    static float Rounded(const SDate& now) { return std::round(now.Seconds * 10) / 10; }

    QStringList Reconcile(int split, const QString& day = "260115") const {
        QFile file(DemoProfile::SourceFolder(ProfileDataFolder, split) + "/" + day + ".rec");
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }

    MainLoop loop_;
    std::map<int, qint32> last_{{1, kClosed}, {2, kClosed}};
    std::map<int, std::vector<float>> cued_, played_;
};

TEST_F(MainLoopTest, AnHourOfBreaksIsCuedAndPlayedOnTimeOnBothSplitsButNoPastBreak) {
    // Started at 10:04:30 with the 10:02 break still current: it and the 10:04 break are past,
    // so neither is played; the first played is 10:06.
    Start(QTime(10, 4, 30), SDate{kToday, kTen + 120});
    Run(3600);

    std::vector<float> expectedCues, expectedPlays;
    for (int b = 3; b < kBreaks; ++b) {
        expectedCues.push_back(kTen + b * DemoProfile::kSpacing - 5);
        expectedPlays.push_back(kTen + b * DemoProfile::kSpacing);
    }
    for (int split = 1; split <= 2; ++split) {
        SCOPED_TRACE(split);
        // After the last break the players leave "closed" once more; no break is cued then.
        ASSERT_GE(cued_[split].size(), expectedCues.size());
        EXPECT_EQ(
            std::vector<float>(cued_[split].begin(), cued_[split].begin() + expectedCues.size()),
            expectedCues);
        EXPECT_EQ(played_[split], expectedPlays);

        // One reconcile line per cart of every break played, in log order, with the chain code.
        const QStringList lines = Reconcile(split);
        const QStringList carts = DemoProfile::BreakCarts(split);
        ASSERT_EQ(lines.size(), static_cast<int>(expectedPlays.size()) * carts.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split('|');
            ASSERT_GE(fields.size(), 5) << lines[i].toStdString();
            const float breakTime = expectedPlays[i / carts.size()];
            const float started =
                QTime::fromString(fields[0], "HH:mm:ss").msecsSinceStartOfDay() / 1000.0f;
            EXPECT_GE(started, breakTime - 1) << lines[i].toStdString();
            EXPECT_LT(started, breakTime + DemoProfile::kSpacing) << lines[i].toStdString();
            EXPECT_EQ(fields[1].trimmed(), DemoProfile::ChainCode(split));
            EXPECT_EQ(fields[2].trimmed(), carts[i % carts.size()]);
        }
    }
}

TEST_F(MainLoopTest, TheDaysResyncDoesNotCutTheMidnightBreak) {
    // Tomorrow's first break at midnight is current; the day's resync falls due at the first
    // tick of the new day, the tick that starts that break.
    ASSERT_TRUE(DemoProfile::Write(ProfileDataFolder, store_, kToday, 86280, 1));
    Start(QTime(23, 59, 30), SDate{kToday + 1, 0});
    splits_->Settings()->LogResyncMode = 1;
    Run(90);

    for (int split = 1; split <= 2; ++split) {
        SCOPED_TRACE(split);
        const QStringList lines = Reconcile(split, "260116");
        const QStringList carts = DemoProfile::BreakCarts(split);
        ASSERT_EQ(lines.size(), carts.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split('|');
            ASSERT_GE(fields.size(), 5) << lines[i].toStdString();
            EXPECT_EQ(fields[2].trimmed(), carts[i]);
            EXPECT_GT(fields[4].trimmed().toInt(), 0) << lines[i].toStdString();
        }
    }
}

TEST_F(MainLoopTest, TheNewDaysResyncTakesTheMidnightBreakItsFirstTickCameJustAfter) {
    // Tomorrow's logs arrive only in the last moment of the day, so nothing of tomorrow is
    // current at midnight; the first tick of the new day, 50 ms after the midnight break fell
    // due, opens the day's logs.
    ASSERT_TRUE(DemoProfile::Write(ProfileDataFolder, store_, kToday, 86280, 1));
    const auto tomorrow = [this](int split) {
        return DemoProfile::SourceFolder(ProfileDataFolder, split) + "/260116.log";
    };
    for (int split = 1; split <= 2; ++split)
        ASSERT_TRUE(QFile::rename(tomorrow(split), tomorrow(split) + ".later"));
    Start(QTime(23, 57, 50, 50), SDate{kToday, 86280});
    splits_->Settings()->LogResyncMode = 1;
    Run(129.9);
    for (int split = 1; split <= 2; ++split)
        ASSERT_TRUE(QFile::rename(tomorrow(split) + ".later", tomorrow(split)));
    Run(70);

    for (int split = 1; split <= 2; ++split) {
        SCOPED_TRACE(split);
        ASSERT_EQ(played_[split].size(), 2u);
        EXPECT_EQ(played_[split][0], 86280.1f);
        EXPECT_LT(played_[split][1], 1.0f);
        EXPECT_EQ(Reconcile(split, "260116").size(), DemoProfile::BreakCarts(split).size());
    }
}

}  // namespace

namespace {

TEST_F(MainLoopTest, ACartWhoseAudioFileIsGoneLeavesTheOtherBreaksOnTime) {
    // Carts are read with real audio; one of split 1's loses its file before the hour starts.
    InstallCartDecoder(store_);
    ASSERT_TRUE(QFile::remove(store_->AudioPath("902", 2)));
    Start(QTime(10, 4, 30), SDate{kToday, kTen + 120});
    Run(1200);
    AudioBackend::SetDecoderFactory(nullptr);

    std::vector<float> expectedPlays;
    for (int b = 3; b < 13; ++b) expectedPlays.push_back(kTen + b * DemoProfile::kSpacing);
    for (int split = 1; split <= 2; ++split) {
        SCOPED_TRACE(split);
        ASSERT_GE(played_[split].size(), expectedPlays.size());
        EXPECT_EQ(std::vector<float>(played_[split].begin(),
                                     played_[split].begin() + expectedPlays.size()),
                  expectedPlays);
        // Every cart that aired once; the one without audio never aired.
        const int aired = DemoProfile::BreakCarts(split).size() - (split == 1 ? 1 : 0);
        EXPECT_EQ(Reconcile(split).size(), static_cast<int>(played_[split].size()) * aired);
    }
}

}  // namespace

namespace {

TEST_F(MainLoopTest, AStationWithoutALogOpensTheNewDaysLogsAtMidnightNotAMinuteLater) {
    // Started a moment before midnight with no log for today: its try at opening today's logs
    // fails, and the next try must not wait a minute into the new day.
    QDir(ProfileDataFolder).removeRecursively();
    ASSERT_TRUE(DemoProfile::Write(ProfileDataFolder, store_, kToday + 1, 0, 3));
    Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(23, 59, 30), Qt::LocalTime));
    LoadSplits();
    loop_.SetSplits(splits_.get());
    loop_.Reset(DateTimeUtilities::Now());
    Run(60);
    for (int split = 1; split <= 2; ++split) {
        SCOPED_TRACE(split);
        ASSERT_FALSE(played_[split].empty());
        EXPECT_LT(played_[split][0], 0.25f);
    }
}

}  // namespace

namespace {

TEST_F(MainLoopTest, ALateBreakIsPassedOverOnTheSplitsHandedToTheLoopAlone) {
    // The loop knows the splits only from its owner: the 10:00 break, current and 90 s late,
    // is passed over, and the loop cues and plays the breaks after it on its own.
    Start(QTime(10, 1, 30), SDate{kToday, kTen});
    Run(200);
    for (int split = 1; split <= 2; ++split) {
        SCOPED_TRACE(split);
        EXPECT_EQ(played_[split], (std::vector<float>{kTen + DemoProfile::kSpacing,
                                                      kTen + 2 * DemoProfile::kSpacing}));
    }
}

}  // namespace

namespace {

// Today's log of every split: break A at 10:00 of nine 25 s items runs to 10:03:45, past
// break B at 10:02 (one 20 s item); break C at 10:06 comes after both.
constexpr float kOverrun = kTen;
constexpr float kLate = kTen + 120;
constexpr float kAfter = kTen + 360;

QByteArray OverrunLog(int split) {
    QByteArray log;
    for (int i = 0; i < 9; ++i) log += DemoProfile::LogLine(split, kOverrun, "903");
    return log + DemoProfile::LogLine(split, kLate, "901") + DemoProfile::LogLine(split, kAfter, "902");
}

TEST_F(MainLoopTest, ABreakDueWhileTheOneBeforeItOverranPlaysWhenThePlayersAreFreeUnlessDropped) {
    const QString overrun = DateTimeUtilities::StampText(SDate{kToday, kOverrun}, 2);
    const QString late = DateTimeUtilities::StampText(SDate{kToday, kLate}, 2);
    const QStringList whole = QStringList(9, "903") << "901" << "902";
    const struct {
        const char* name;
        QTime start;
        float cue;
        qint16 dropLate;  // minutes
        QStringList carts;      // reconciled, in order, on every split
        QStringList appLog;     // lines about breaks not played
    } cases[] = {
        {"nothing dropped: B plays 105 s late", QTime(9, 59, 50), kOverrun, 0, whole, {}},
        {"dropped after 2 min: B, 105 s late, plays", QTime(9, 59, 50), kOverrun, 2, whole, {}},
        {"dropped after 1 min: B is dropped, and said so",
         QTime(9, 59, 50),
         kOverrun,
         1,
         QStringList(9, "903") << "902",
         {"[Code:ADT1] Automatically dumped " + late +
          " break because not told to play within time allowed"}},
        {"A already past at start-up: passed over, and said so",
         QTime(10, 1, 30),
         kOverrun,
         0,
         {"901", "902"},
         {"Break " + overrun + " passed over: its time had gone by when the log was loaded"}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        splits_.reset();
        loop_ = MainLoop();
        Tools4_Common::ResetAppLog();
        const QString appLogFolder = root_.path() + QStringLiteral("/AppLog%1").arg(++run);
        for (int split = 1; split <= 2; ++split) {
            for (const QString& folder : {DemoProfile::SourceFolder(ProfileDataFolder, split),
                                          ProfileDataFolder + QStringLiteral("/Split %1 LogFiles").arg(split)}) {
                ASSERT_TRUE(WriteFile(folder + "/260115.log", OverrunLog(split)));
                QFile::remove(folder + "/260115.rec");
            }
        }
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), c.start, Qt::LocalTime));
        ASSERT_TRUE(Tools4_Common::OpenAppLog(appLogFolder, 0));
        Start(c.start, SDate{kToday, c.cue});
        splits_->Settings()->DropLateLogItems = c.dropLate;
        Run(kAfter + 60 - QTime(0, 0).secsTo(c.start));

        for (int split = 1; split <= 2; ++split) {
            SCOPED_TRACE(split);
            QStringList carts;
            for (const QString& line : Reconcile(split)) carts << line.split('|').value(2).trimmed();
            EXPECT_EQ(carts, c.carts);
        }
        QStringList notPlayed;
        for (const QString& line :
             QString::fromUtf8(ReadFile(Tools4_Common::AppLogFileName())).split("\r\n"))
            if (line.contains("dumped") || line.contains("passed over")) notPlayed << line;
        EXPECT_EQ(notPlayed, c.appLog);
    }
}

}  // namespace
