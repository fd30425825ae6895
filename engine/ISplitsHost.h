#pragma once
#include <memory>

#include "platform/utility/DateTimeUtilities.h"

class LogItems;

class cCartGroups;
class cSettings;

// The splits object as one split sees it: the program's general settings and the breaks of
// all splits together. The program's splits object registers itself (SetSplitsHost); until
// then, and in a program without one, a split sees the null host: no settings, no cart groups,
// no current break and no first break.
class ISplitsHost {
public:
    virtual ~ISplitsHost() = default;
    // The general settings, or none until the profile's settings are loaded.
    virtual cSettings* Settings() const = 0;
    // The earliest current break date over the splits that hold breaks; day 0 and seconds -1
    // when there is none.
    virtual SDate GetCurrentBreakDate() const = 0;
    // The earliest first break at or after `start` over all splits, dated with its log's day;
    // day 0 and seconds 0 when the start's day is not positive.
    virtual SDate GetFirstBreak(const SDate& start) const = 0;
    // The 400 cart-group definitions, or none.
    virtual cCartGroups* CartGroups() const { return nullptr; }
    // The station-wide now-playing list, or none when none is held.
    virtual std::shared_ptr<LogItems> GetCurrentZPRItems() const { return nullptr; }

    // ---- What the players of the splits report; the null host ignores it ----
    // A break is running on the splits.
    virtual bool LogRunning() const { return false; }
    // A running break is being dumped (a dump or a kill): the items its players close went to
    // air and are reconciled, though LogRunning is already cleared.
    virtual bool DumpingRunningBreak() const { return false; }
    virtual void NotifyBreakNearEnd(qint16 /*SplitNumber*/, float /*SecondsRemaining*/) {}
    virtual void NotifyBreakReachedExtro(qint16 /*SplitNumber*/) {}
    virtual void NotifyBreakAudioCompleted(qint16 /*SplitNumber*/) {}
    // `Player` is the cart-group player, 1 to 4.
    virtual void NotifyCartGroupNearEnd(qint16 /*SplitNumber*/, qint16 /*Player*/,
                                        float /*SecondsRemaining*/) {}
    virtual void NotifyCartGroupReachedExtro(qint16 /*SplitNumber*/, qint16 /*Player*/) {}
    virtual void NotifyCartGroupAudioCompleted(qint16 /*SplitNumber*/, qint16 /*Player*/) {}
};

// The registered host, or the null host. Not owned: a host that goes away first sets none.
ISplitsHost& SplitsHost();
void SetSplitsHost(ISplitsHost* host);
