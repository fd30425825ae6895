#pragma once
#include <QList>
#include <memory>

#include "platform/audioengine/LogItem.h"

// A list of log entries, a break. Positions count from 1; a position may hold no entry.
// Entries are shared objects: a copy of the list holds the same entries.
class LogItems {
public:
    // The reference of the time-stretch line.
    static inline const QString TimeStretchReference = QStringLiteral("TSTRETCH");

    int Count() const { return static_cast<int>(items_.size()); }
    // None outside 1 to Count.
    LogItemPtr Item(int index) const;
    void Add(const LogItemPtr& item) { items_.append(item); }
    // Inserts before `position` (1 puts it first); a position after the end appends.
    void Insert(const LogItemPtr& item, int position);
    // False when the index is outside 1 to Count.
    bool Remove(int index);
    void Clear() { items_.clear(); }

    // Seconds, summed over the entries other than the time-stretch line:
    //   TotalLength(false)  each entry's AudioLength (its cart's playable length, 0 when no
    //                       cart was read): what the break lasts when played unstretched,
    //                       the base of the time-stretch ratio and the length "by audio";
    //   TotalLength(true)   each entry's AudioLength when above 0, else its ScheduledLength
    //                       when above 0: the length shown for the break.
    float TotalLength(bool shown) const;
    // The length a stretched break is aimed at: walking the entries in order, the time-stretch
    // line sets it to its TimeStretchLength (dropping what came before), every other entry adds
    // its ScheduledLength when above 0, else its AudioLength when above 0.
    float Length20() const;

private:
    QList<LogItemPtr> items_;
};

using LogItemsPtr = std::shared_ptr<LogItems>;
