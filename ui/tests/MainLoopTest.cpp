// The main loop driven over a simulated hour of the two-split demo profile on the test clock.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <map>
#include <memory>

#include "../../platform/playout/tests/StoreFixture.h"
#include "Clock.h"
#include "DemoProfile.h"
#include "MainLoop.h"
#include "MessageService.h"
#include "Tools4_Common.h"
#include "cSettings.h"
#include "cSplit.h"
#include "cSplits.h"

namespace {

constexpr qint32 kToday = 46037;  // 15 January 2026
constexpr float kTen = 36000;
constexpr int kBreaks = 31;       // 10:00 to 11:00, every two minutes
constexpr qint32 kClosed = 18;
constexpr qint32 kPlaying = 5;

class MainLoopTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        CartStore = store_;
        ProfileDataFolder = root_.path() + "/Profile";
        ProfileName = "Profile1";
        LogFeatureEnabled = true;
        MessageService::SetPresenter(
            [](const MessageService::Message&) { return MessageService::OK; });
        ASSERT_TRUE(DemoProfile::Write(ProfileDataFolder, store_, kToday, kTen, kBreaks));
    }
    void TearDown() override {
        splits_.reset();
        Splits = nullptr;
        MessageService::SetPresenter({});
        Clock::UseSystemClock();
        CartStore.reset();
        ProfileDataFolder.clear();
        ProfileName.clear();
        StoreFixture::TearDown();
    }

    // The program's start-up at that time: profile loaded, today's logs open, `cue` current.
    void Start(const QTime& at, const SDate& cue) {
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), at, Qt::LocalTime));
        splits_ = std::make_unique<cSplits>();
        Splits = splits_.get();
        ASSERT_TRUE(splits_->ReadSettings(ProfileName));
        ASSERT_TRUE(splits_->LoadProfile(ProfileName));
        splits_->Settings()->CueLogItemsImmediately = false;
        ASSERT_TRUE(splits_->OpenLogFileByDate(kToday));
        ASSERT_TRUE(splits_->BreakCueSD(cue, true, true, 0, false));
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

    std::unique_ptr<cSplits> splits_;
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
        EXPECT_EQ(std::vector<float>(cued_[split].begin(), cued_[split].begin() + expectedCues.size()),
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
            const float started = QTime::fromString(fields[0], "HH:mm:ss").msecsSinceStartOfDay() / 1000.0f;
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

}  // namespace
