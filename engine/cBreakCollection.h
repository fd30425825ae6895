#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <vector>

#include "platform/audioengine/LogItems.h"

// The breaks of one day's log in time order, each under the key "HH:MM:SS-nnn-001" of its
// time, nnn the lowest counter from 001 not yet taken by that time. Indexes count from 1; 0
// is none.
//
// A break goes after every break whose time is less than 0.01 s above its own, so breaks of
// nearly the same time keep the order in which they came. Every lookup and insertion finds
// its place by halving, not by walking the list: a log is read on the thread that plays.
// A break's time is that of its first entry when it was inserted; the stored lists are not
// changed afterwards.
class cBreakCollection {
public:
    using Index = qsizetype;

    // More than a day's schedule can hold (one break every 17 seconds around the clock); a
    // log that asks for more is damaged, and is refused rather than half played.
    static constexpr Index kMaxBreaks = 5000;

    Index Count() const { return breaks_.size(); }
    bool IsEmpty() const { return breaks_.isEmpty(); }
    bool IsFull() const { return breaks_.size() >= kMaxBreaks; }
    void Clear();

    // False, nothing inserted, for a list without a first entry, a time that is not a number,
    // and a full collection.
    bool Insert(const LogItemsPtr& items);
    // Whether Insert takes `items` into a collection with room.
    static bool Admits(const LogItemsPtr& items);
    // Inserts the lists in turn as Insert would, refusing the same ones; the number taken.
    // While no time lies less than 0.01 s above another (times from log lines are whole
    // seconds), one by one keeps the breaks in time order and each after those of its own
    // time, so that one stable sort places them all: a log loads in n log n whatever order
    // its times come in.
    Index InsertAll(const std::vector<LogItemsPtr>& lists);

    // None, empty and -1 outside 1 to Count().
    LogItemsPtr At(Index index) const;
    QString KeyAt(Index index) const;
    float TimeAt(Index index) const;

    // The first break whose time equals `time` exactly, before any later break; else 0.
    Index IndexOfTime(float time) const;
    // The first break whose time is not below `earliest`, which takes its time; else 0 and
    // unchanged.
    Index FirstAtOrAfter(float& earliest) const;
    // The last break whose time is not above `latest`, which takes its time; else 0 and
    // unchanged.
    Index LastAtOrBefore(float& latest) const;

private:
    struct Break {
        QString Key;
        LogItemsPtr Items;
    };
    // Index from 0 of the first break whose time is not below `time`; Count() when none.
    qsizetype FirstNotBelow(float time) const;
    // The key of one more break at `time`, its counter taken.
    QString TakeKey(float time);

    QList<Break> breaks_;
    std::vector<float> times_;
    // The highest time of the breaks up to each index and the lowest from it on: both are in
    // order whatever order the times are in, so they can be halved.
    std::vector<float> highestUpTo_;
    std::vector<float> lowestFrom_;
    // Counters taken by each time text; breaks are never taken out one by one, so the next
    // free counter is one more.
    QHash<QString, int> countersTaken_;
};
