#pragma once
#include <QList>
#include <QString>
#include <memory>

#include "platform/audioengine/HDItem.h"

// A list of carts handed to a player, each with the scheduler's reference of its log line
// and an identifier (the line's position in the log file). Positions count from 1.
class HDItemList {
public:
    // `mode` and `flags` are kept with the entry for the player (the callers pass 1 and 0).
    // The cart may be none: the entry then holds no cart.
    void Add(const HDItemPtr& item, int mode = 1, int flags = 0,
             const QString& schedulerReference = QString(), double identifier = 0);
    int Count() const { return static_cast<int>(entries_.size()); }
    // None outside 1 to Count.
    HDItemPtr Item(int index) const;
    QString SchedulerReference(int index) const;
    double Identifier(int index) const;
    int Mode(int index) const;
    int Flags(int index) const;
    void Clear() { entries_.clear(); }

private:
    struct Entry {
        HDItemPtr item;
        int mode = 1;
        int flags = 0;
        QString schedulerReference;
        double identifier = 0;
    };
    const Entry* At(int index) const;

    QList<Entry> entries_;
};

using HDItemListPtr = std::shared_ptr<HDItemList>;
