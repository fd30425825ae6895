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
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>

#include "platform/audioengine/AudioBackend.h"
#include "common/cartdecoder/CartAudioDecoder.h"
#include "platform/utility/Clock.h"
#include "ui/MainLoop.h"
#include "common/MessageService.h"
#include "ui/tests/StationRun.h"
#include "testsupport/StoreFixture.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"

namespace {

using StationProfile::Break;

constexpr qint32 kPlaying = 5;
// Faults of the week (day indexes from 0).
constexpr int kMissingSplit = 8, kMissingDay = 4;  // this log never comes
constexpr int kLateSplit = 2, kLateDay = 3;        // arrives at 23:59:40 the day before
constexpr int kAfterSplit = 5, kAfterDay = 5;      // arrives at 00:10 of its own day
constexpr int kDeleteDay = 3;                      // a cart's audio deleted at noon
constexpr double kAfterSeconds = 600;

class StationSoakTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // 8 kHz mono audio and outputs keep a week of twelve splits to a few minutes of work;
        // the outputs hold 2.5 s, more than two steps of the clock between breaks.
        ASSERT_TRUE(run_.Write(StationProfile::Options(), store_, root_.path() + "/Profile",
                               ORVANE_SOAK_AUDIO, 8000, 1, 2500));
    }
    void TearDown() override {
        run_.Close();
        Clock::UseSystemClock();
        StoreFixture::TearDown();
    }

    // When the log of a split and day is written (seconds of the week): the first day's before
    // the start, the others at noon the day before unless a fault says otherwise.
    static constexpr double kNever = std::numeric_limits<double>::infinity();
    double Arrival(int split, int day) const {
        const double before = (static_cast<double>(day) - 1) * 86400;
        if (split == kMissingSplit && day == kMissingDay) return kNever;
        if (split == kLateSplit && day == kLateDay) return before + 86380;
        if (split == kAfterSplit && day == kAfterDay) return day * 86400.0 + kAfterSeconds;
        return std::max(-60.0, before + 43200);
    }

    StationRun run_;
    const StationProfile::Plan& plan_ = run_.plan;
};

TEST_F(StationSoakTest, AWeekOfTwelveSplitsPlaysEveryBreakOnTimeAndReconcilesEveryItemOnce) {
    const int splits = plan_.options.splits;
    const int days = plan_.options.days;
    // Seconds of the week from midnight of the first day; the run starts a minute before.
    Clock::SetTestTime(run_.At(-60));
    for (int s = 1; s <= splits; ++s) ASSERT_TRUE(run_.WriteLog(s, 0));
    ASSERT_TRUE(run_.Load());
    cSplits& station = *run_.splits;

    // The pending arrivals, in time order.
    std::multimap<double, std::pair<int, int>> arrivals;
    for (int s = 1; s <= splits; ++s)
        for (int d = 1; d < days; ++d)
            if (Arrival(s, d) < kNever) arrivals.emplace(Arrival(s, d), std::make_pair(s, d));
    // The cart that loses its audio: one of split 1's on the last day.
    const QString doomed = plan_.BreaksOf(1, days - 1).front().carts.front();
    bool deleted = false;

    std::map<int, std::vector<double>> started;  // split -> week seconds its log player began
    std::map<int, qint32> last;
    std::vector<double> memory;  // megabytes at the end of each day
    const double end = days * 86400.0 + 1800;  // the last day's late breaks end
    qint64 nowMs = -60000;  // counted in whole milliseconds, as the clock moves
    double now = -60;
    long ticks = 0;
    QElapsedTimer wall;
    wall.start();
    while (now < end) {
        const int step = run_.StepFrom(now);
        Clock::Advance(step);
        nowMs += step;
        now = static_cast<double>(nowMs) / 1000;
        while (!arrivals.empty() && arrivals.begin()->first <= now) {
            const auto [s, d] = arrivals.begin()->second;
            ASSERT_TRUE(run_.WriteLog(s, d));
            arrivals.erase(arrivals.begin());
        }
        if (!deleted && now >= kDeleteDay * 86400.0 + 43200) {
            ASSERT_TRUE(QFile::remove(store_->AudioPath(doomed, plan_.cartTypes.at(doomed))));
            deleted = true;
        }
        const double dayEnd = (static_cast<double>(memory.size()) + 1) * 86400;
        if (now >= dayEnd) {
            memory.push_back(StationRun::ResidentMb());
            std::cout << "[ soak ] day " << memory.size() << " done at " << wall.elapsed() / 1000.0
                      << " s, RSS " << memory.back() << " MB" << std::endl;
        }
        run_.Tick();
        ++ticks;
        for (qint16 s = 1; s <= splits; ++s) {
            const qint32 status = station.Split(s)->LogStatus();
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
            const double arrival = Arrival(s, d);
            for (const Break& b : plan_.BreaksOf(s, d)) {
                const double time = d * 86400.0 + b.time;
                if (arrival > time - 5) continue;
                ++expectedBreaks;
                // Within two ticks of the loop.
                const auto found = plays.lower_bound(time);
                if (found == plays.end() || *found > time + 0.2) {
                    ++missed;
                    ADD_FAILURE() << "split " << s << " day " << d << " break at " << b.time
                                  << " not started on time; next start "
                                  << (found == plays.end() ? -1 : *found - d * 86400.0);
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
            const double arrival = Arrival(s, d);
            for (const Break& b : plan_.BreaksOf(s, d)) {
                if (arrival > d * 86400.0 + b.time - 5) continue;
                for (const QString& cart : b.carts)
                    // Once its file is gone the cart is not heard, and not reconciled.
                    if (cart != doomed || d * 86400.0 + b.time < kDeleteDay * 86400.0 + 43200)
                        planned.insert(cart);
            }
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

    // Memory flat from day 2 to day 7. AddressSanitizer holds freed blocks back in its
    // quarantine (up to 256 MB) and so grows the resident size of a sound program; in such a
    // build its leak checker at exit stands in for this measure.
    ASSERT_EQ(memory.size(), static_cast<size_t>(days));
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(memory.back() - memory[1], 8.0);
#endif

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
