// A full-size station played for a week through the main loop on the test clock: twelve splits,
// real decoding and stretching of WAVE, MP3, MP2 and Ogg carts into outputs that drop the
// sound, the clock moved on as fast as the work allows. Tomorrow's logs arrive late, one day's
// log of one split never comes and a cart's audio file is deleted mid-week.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>

#include "AudioBackend.h"
#include "CartAudioDecoder.h"
#include "Clock.h"
#include "MainLoop.h"
#include "MessageService.h"
#include "SinkOutput.h"
#include "StationProfile.h"
#include "StoreFixture.h"
#include "Tools4_Common.h"
#include "cSettings.h"
#include "cSplit.h"
#include "cSplits.h"

namespace {

using StationProfile::Break;

constexpr int kOutputRate = 8000;
constexpr qint32 kPlaying = 5;
// Faults of the week (day indexes from 0).
constexpr int kMissingSplit = 8, kMissingDay = 4;      // this log never comes
constexpr int kLateSplit = 2, kLateDay = 3;            // arrives at 23:59:40 the day before
constexpr int kAfterSplit = 5, kAfterDay = 5;          // arrives at 00:10 of its own day
constexpr int kDeleteDay = 3;                          // a cart's audio deleted at noon
constexpr double kAfterSeconds = 600;

double ResidentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0)
                             : 0;
}

class StationSoakTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        CartStore = store_;
        ProfileDataFolder = root_.path() + "/Profile";
        ProfileName = "Profile1";
        LogFeatureEnabled = true;
        CartGroupFeatureEnabled = true;
        MessageService::SetPresenter(
            [](const MessageService::Message&) { return MessageService::OK; });
        plan_ = StationProfile::MakePlan();
        ASSERT_TRUE(StationProfile::MakeAudio(plan_, ORVANE_SOAK_AUDIO));
        ASSERT_TRUE(StationProfile::WriteSettings(plan_, ProfileDataFolder));
        ASSERT_TRUE(StationProfile::WriteCarts(plan_, store_, ORVANE_SOAK_AUDIO));
        InstallCartDecoder(store_);
        AudioBackend::SetOutputFactory([](int) {
            return std::make_unique<SinkOutput>(kOutputRate, 1, kOutputRate * 3 / 2);
        });
    }
    void TearDown() override {
        loop_.SetSplits(nullptr);
        splits_.reset();
        AudioBackend::SetOutputFactory(nullptr);
        AudioBackend::SetDecoderFactory(nullptr);
        Clock::UseSystemClock();
        StoreFixture::TearDown();
    }

    // When the log of a split and day is written: at noon the day before unless a fault says
    // otherwise; a negative time: never.
    double Arrival(int split, int day) const {
        const double before = (static_cast<double>(day) - 1) * 86400;
        if (split == kMissingSplit && day == kMissingDay) return -1;
        if (split == kLateSplit && day == kLateDay) return before + 86380;
        if (split == kAfterSplit && day == kAfterDay) return day * 86400.0 + kAfterSeconds;
        return std::max(-60.0, before + 43200);
    }

    StationProfile::Plan plan_;
    std::unique_ptr<cSplits> splits_;
    MainLoop loop_;
};

TEST_F(StationSoakTest, AWeekOfTwelveSplitsPlaysEveryBreakOnTimeAndReconcilesEveryItemOnce) {
    const int splits = plan_.options.splits;
    const int days = plan_.options.days;
    // Seconds of the week from midnight of the first day; the run starts a minute before.
    const auto at = [](double seconds) {
        return QDateTime(DateTimeUtilities::DateTimeOf(46037).date(), QTime(0, 0), Qt::LocalTime)
            .addMSecs(static_cast<qint64>(seconds * 1000));
    };
    Clock::SetTestTime(at(-60));
    for (int s = 1; s <= splits; ++s)
        ASSERT_TRUE(StationProfile::WriteLog(plan_, ProfileDataFolder, s, 0));
    splits_ = std::make_unique<cSplits>();
    Splits = splits_.get();
    ASSERT_TRUE(splits_->ReadSettings(ProfileName));
    ASSERT_TRUE(splits_->LoadProfile(ProfileName));
    splits_->Settings()->CueLogItemsImmediately = false;
    loop_.SetSplits(splits_.get());
    loop_.Reset(DateTimeUtilities::Now());

    // The pending arrivals, in time order.
    std::multimap<double, std::pair<int, int>> arrivals;
    for (int s = 1; s <= splits; ++s)
        for (int d = 1; d < days; ++d)
            if (Arrival(s, d) >= 0) arrivals.emplace(Arrival(s, d), std::make_pair(s, d));
    // Every planned break time of the week, for the steps of the clock.
    std::set<double> breakTimes;
    for (int s = 1; s <= splits; ++s)
        for (int d = 0; d < days; ++d)
            for (const Break& b : plan_.BreaksOf(s, d)) breakTimes.insert(d * 86400.0 + b.time);
    // The cart that loses its audio: one of split 1's on the last day.
    const QString doomed = plan_.BreaksOf(1, days - 1).front().carts.front();
    bool deleted = false;

    std::map<int, std::vector<double>> started;  // split -> week seconds its log player began
    std::map<int, qint32> last;
    std::vector<double> memory;  // megabytes at the end of each day
    const double end = days * 86400.0 + 1800;  // the last day's late breaks end
    double now = -60;
    long ticks = 0;
    QElapsedTimer wall;
    wall.start();
    while (now < end) {
        // Near a break the loop's own 100 ms; elsewhere larger steps, the players keep up.
        const auto next = breakTimes.lower_bound(now - 2);
        const bool near = next != breakTimes.end() && *next - now < 6;
        const int step = near ? 100 : 500;
        Clock::Advance(step);
        now += step / 1000.0;
        while (!arrivals.empty() && arrivals.begin()->first <= now) {
            const auto [s, d] = arrivals.begin()->second;
            ASSERT_TRUE(StationProfile::WriteLog(plan_, ProfileDataFolder, s, d));
            arrivals.erase(arrivals.begin());
        }
        if (!deleted && now >= kDeleteDay * 86400.0 + 43200) {
            ASSERT_TRUE(QFile::remove(store_->AudioPath(doomed, plan_.cartTypes.at(doomed))));
            deleted = true;
        }
        const double dayEnd = (static_cast<double>(memory.size()) + 1) * 86400;
        if (now >= dayEnd) memory.push_back(ResidentMb());
        for (qint16 s = 1; s <= splits; ++s) splits_->Split(s)->Players()->Tick();
        loop_.Tick(DateTimeUtilities::Now());
        ++ticks;
        for (qint16 s = 1; s <= splits; ++s) {
            const qint32 status = splits_->Split(s)->LogStatus();
            if (last[s] != kPlaying && status == kPlaying) started[s].push_back(now);
            last[s] = status;
        }
    }
    const double seconds = wall.elapsed() / 1000.0;
    std::cout << "[ soak ] " << days << " days of " << splits << " splits in " << seconds
              << " s: " << (end + 60) / seconds << " times real time, " << ticks << " ticks\n";
    std::cout << "[ soak ] RSS by day (MB):";
    for (const double mb : memory) std::cout << ' ' << mb;
    std::cout << '\n';

    // Every break that could be played, played at its time: the log was there at the break's
    // time (one that came after midnight: from its arrival and the loop's next log check on).
    int expectedBreaks = 0, missed = 0;
    for (int s = 1; s <= splits; ++s) {
        SCOPED_TRACE(s);
        std::multiset<double> plays(started[s].begin(), started[s].end());
        for (int d = 0; d < days; ++d) {
            const double arrival = d == 0 ? -60 : Arrival(s, d);
            for (const Break& b : plan_.BreaksOf(s, d)) {
                const double time = d * 86400.0 + b.time;
                if (arrival < 0 || arrival > time - 5) continue;
                ++expectedBreaks;
                const auto found = plays.lower_bound(time);
                if (found == plays.end() || *found > time + 0.2) {
                    ++missed;
                    ADD_FAILURE() << "split " << s << " day " << d << " break at " << b.time
                                  << " not started on time";
                    continue;
                }
                plays.erase(found);
            }
        }
    }
    std::cout << "[ soak ] " << expectedBreaks << " breaks expected, " << missed << " missed\n";

    // Every item reconciled once: the carts of each day's reconcile file, as planned.
    for (int s = 1; s <= splits; ++s) {
        SCOPED_TRACE(s);
        std::multiset<QString> planned, reconciled;
        for (int d = 0; d < days; ++d) {
            if ((d == 0 ? -60 : Arrival(s, d)) < 0) continue;
            for (const Break& b : plan_.BreaksOf(s, d))
                for (const QString& cart : b.carts) planned.insert(cart);
        }
        for (int d = 0; d <= days; ++d) {
            QFile file(StationProfile::ReconcileFile(ProfileDataFolder, s, plan_.Day(d)));
            if (!file.open(QIODevice::ReadOnly)) continue;
            for (const QString& line :
                 QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts)) {
                const QStringList fields = line.split('|');
                if (fields.size() > 2) reconciled.insert(fields[2].trimmed());
            }
        }
        EXPECT_EQ(reconciled.size(), planned.size());
        std::vector<QString> extra, lost;
        std::set_difference(reconciled.begin(), reconciled.end(), planned.begin(), planned.end(),
                            std::back_inserter(extra));
        std::set_difference(planned.begin(), planned.end(), reconciled.begin(), reconciled.end(),
                            std::back_inserter(lost));
        EXPECT_TRUE(extra.empty()) << extra.size() << " reconciled more than once or unplanned, "
                                   << (extra.empty() ? "" : extra.front().toStdString());
        EXPECT_TRUE(lost.empty()) << lost.size() << " never reconciled, "
                                  << (lost.empty() ? "" : lost.front().toStdString());
    }

    // Memory flat from day 2 to day 7.
    ASSERT_EQ(memory.size(), static_cast<size_t>(days));
    EXPECT_LT(memory.back() - memory[1], 8.0);

    // The error logs hold nothing a healthy week should not write.
    QDirIterator errors(root_.path(), {"*.ERR", "*.err"}, QDir::Files,
                        QDirIterator::Subdirectories);
    while (errors.hasNext()) {
        QFile file(errors.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QString& line :
             QString::fromUtf8(file.readAll()).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts))
            ADD_FAILURE() << file.fileName().toStdString() << ": " << line.toStdString();
    }
}

}  // namespace
