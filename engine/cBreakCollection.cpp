#include "engine/cBreakCollection.h"

#include <algorithm>
#include <cmath>

#include "platform/utility/DateTimeUtilities.h"

void cBreakCollection::Clear() {
    breaks_.clear();
    times_.clear();
    highestUpTo_.clear();
    lowestFrom_.clear();
    countersTaken_.clear();
}

namespace {

// The time of a break Insert takes: that of its first entry.
float TimeOf(const LogItemsPtr& items) { return items->Item(1)->BreakTime(); }

// Whether every time lies 0.01 s or more (as Insert reckons it) above every lower one.
bool SeparatedTimes(std::vector<float> times) {
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    for (size_t i = 0; i < times.size(); ++i) {
        const float reach = times[i] + 0.01f;
        // So large a time that the hundredth is lost puts a break before its equals.
        if (!(reach > times[i])) return false;
        if (i + 1 < times.size() && times[i + 1] < reach) return false;
    }
    return true;
}

}  // namespace

bool cBreakCollection::Admits(const LogItemsPtr& items) {
    const LogItemPtr first = items ? items->Item(1) : nullptr;
    return first && std::isfinite(first->BreakTime());
}

QString cBreakCollection::TakeKey(float time) {
    const QString timeText = DateTimeUtilities::SecondsToText(time, 2);
    const int counter = ++countersTaken_[timeText];
    return QStringLiteral("%1-%2-001").arg(timeText).arg(counter, 3, 10, QLatin1Char('0'));
}

cBreakCollection::Index cBreakCollection::InsertAll(const std::vector<LogItemsPtr>& lists) {
    std::vector<LogItemsPtr> taken;
    std::vector<float> times = times_;
    for (const LogItemsPtr& items : lists) {
        if (Count() + Index(taken.size()) >= kMaxBreaks) break;
        if (!Admits(items)) continue;
        taken.push_back(items);
        times.push_back(TimeOf(items));
    }
    if (!SeparatedTimes(times)) {
        for (const LogItemsPtr& items : taken) Insert(items);
        return Index(taken.size());
    }
    // The breaks so far are in time order already; the new ones follow them, each after its
    // equals.
    struct Timed {
        float time;
        Break entry;
    };
    std::vector<Timed> all;
    all.reserve(static_cast<size_t>(Count()) + taken.size());
    for (qsizetype i = 0; i < Count(); ++i)
        all.push_back(Timed{times_[static_cast<size_t>(i)], std::move(breaks_[i])});
    for (const LogItemsPtr& items : taken) {
        const float time = TimeOf(items);
        all.push_back(Timed{time, Break{TakeKey(time), items}});
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Timed& a, const Timed& b) { return a.time < b.time; });
    breaks_.clear();
    breaks_.reserve(static_cast<qsizetype>(all.size()));
    times_.clear();
    for (Timed& timed : all) {
        breaks_.append(std::move(timed.entry));
        times_.push_back(timed.time);
    }
    highestUpTo_ = times_;
    lowestFrom_ = times_;
    return Index(taken.size());
}

bool cBreakCollection::Insert(const LogItemsPtr& items) {
    if (!Admits(items) || IsFull()) return false;
    const float time = TimeOf(items);
    const QString key = TakeKey(time);

    const qsizetype at = FirstNotBelow(time + 0.01f);
    const auto pos = static_cast<std::ptrdiff_t>(at);
    breaks_.insert(at, Break{key, items});
    times_.insert(times_.begin() + pos, time);

    // Only the running highest from here on and the running lowest up to here can change, and
    // each only as far as it was on the wrong side of the new time.
    const float before = at > 0 ? highestUpTo_[static_cast<size_t>(at - 1)] : time;
    highestUpTo_.insert(highestUpTo_.begin() + pos, std::max(before, time));
    for (size_t i = static_cast<size_t>(at) + 1; i < highestUpTo_.size(); ++i) {
        if (highestUpTo_[i] >= time) break;
        highestUpTo_[i] = time;
    }
    const size_t next = static_cast<size_t>(at);
    const float after = next < lowestFrom_.size() ? lowestFrom_[next] : time;
    lowestFrom_.insert(lowestFrom_.begin() + pos, std::min(after, time));
    for (size_t i = next; i-- > 0;) {
        if (lowestFrom_[i] <= time) break;
        lowestFrom_[i] = time;
    }
    return true;
}

LogItemsPtr cBreakCollection::At(Index index) const {
    return index >= 1 && index <= Count() ? breaks_[index - 1].Items : nullptr;
}

QString cBreakCollection::KeyAt(Index index) const {
    return index >= 1 && index <= Count() ? breaks_[index - 1].Key : QString();
}

float cBreakCollection::TimeAt(Index index) const {
    return index >= 1 && index <= Count() ? times_[static_cast<size_t>(index - 1)] : -1;
}

qsizetype cBreakCollection::FirstNotBelow(float time) const {
    // The first break at or above the time is the first whose running highest reaches it.
    const auto it = std::partition_point(highestUpTo_.begin(), highestUpTo_.end(),
                                         [time](float highest) { return highest < time; });
    return it - highestUpTo_.begin();
}

cBreakCollection::Index cBreakCollection::IndexOfTime(float time) const {
    const qsizetype at = FirstNotBelow(time);
    return at < Count() && times_[static_cast<size_t>(at)] == time ? at + 1 : 0;
}

cBreakCollection::Index cBreakCollection::FirstAtOrAfter(float& earliest) const {
    const qsizetype at = FirstNotBelow(earliest);
    if (at >= Count()) return 0;
    earliest = times_[static_cast<size_t>(at)];
    return at + 1;
}

cBreakCollection::Index cBreakCollection::LastAtOrBefore(float& latest) const {
    // The last break at or below the time is the last from which the running lowest reaches it.
    const auto it = std::partition_point(lowestFrom_.begin(), lowestFrom_.end(),
                                         [latest](float lowest) { return lowest <= latest; });
    const qsizetype count = it - lowestFrom_.begin();
    if (count == 0) return 0;
    latest = times_[static_cast<size_t>(count - 1)];
    return count;
}
