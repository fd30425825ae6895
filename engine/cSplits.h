#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>

#include "DateTimeUtilities.h"
#include "HDItem.h"
#include "ISplitsHost.h"
#include "LogItems.h"

class cCartGroups;
class cSettings;
class cSplit;
namespace hvGeneral {
class Trace;
}

// The split displays of the operator interface, as the splits object reaches them.
class ISplitDisplays {
public:
    virtual ~ISplitDisplays() = default;
    // The display of that split, when it has one, looks for log files of days to come.
    virtual void CheckForFutureLogFiles(qint16 split) = 0;
};

// The engine object of the program: the general settings, the 400 cart-group definitions and
// up to 12 splits. Windows, the network and the hardware reach the splits only through it.
//
// Commands write "Start <name>" and "Finish ..." or "Exit ..." debug lines; those that need
// the splits end with "Exit : No Splits Profile loaded" before the first successful
// LoadProfile. Nothing here throws.
class cSplits : public ISplitsHost {
public:
    static constexpr qint16 kMaxSplits = 12;

    // Registers itself as the splits host of every split.
    cSplits();
    // Releases the splits in ascending order (each ends its audio and writes its cart-group
    // state), then the now-playing items, the settings and the cart-group definitions.
    ~cSplits() override;
    cSplits(const cSplits&) = delete;
    cSplits& operator=(const cSplits&) = delete;

    // A break is running on the splits; set by the break commands and notifications.
    bool LogRunning() const override { return logRunning_; }
    void SetLogRunning(bool running) { logRunning_ = running; }

    // Reads the general settings, offering the settings dialog when they cannot be read, and
    // the cart-group definitions. False only when the dialog was cancelled; nothing else is
    // read then.
    bool ReadSettings(const QString& Profilename);
    // Makes the number of splits the settings ask for (existing splits stay, surplus ones are
    // released) and has each read its settings; a split that cannot is offered its settings
    // dialog and its audio is started again. False at the first split whose dialog is
    // cancelled or whose audio still fails: the splits before it keep their new settings, the
    // ones after it are not read and the profile counts as loaded only if it did before.
    // Then names the unnamed groups in use; true.
    bool LoadProfile(const QString& Profilename);
    // Every unnamed group that some split holds carts for takes the title of its first
    // readable cart, or "Group <n>" without one; in memory only. True.
    bool CheckCartGroupNames();

    cSettings* Settings() const override { return settings_.get(); }
    cCartGroups* CartGroups() const override { return cartGroups_.get(); }
    qint16 NumberSplits() const { return numberSplits_; }
    // The split of that number, 1 to NumberSplits; none for any other number.
    cSplit* Split(qint16 Index) const;

    void CheckForFutureLogFiles();
    static void SetSplitDisplays(ISplitDisplays* displays);

    // A named group is in use unless MustHaveHDRefs asks that some split holds a cart for it.
    // False for a group outside 1 to 400.
    bool IsCartGroupInUse(qint16 GroupNumber, bool MustHaveHDRefs);
    // The first cart of the group that the cart store can read, splits taken in order; none
    // when no split yields one.
    HDItemPtr GetCartGroupFirstHD(qint16 GroupNumber);

    // Every split opens its log of that day. True when at least one split opened a log, so
    // that a caller can tell that no log is there.
    bool OpenLogFileByDate(qint32 LogDate);
    // The earliest break time at or after EarliestTime over the splits' loaded logs; -1 when
    // none.
    float GetFirstBreakTimeByTime(float EarliestTime);
    // The latest break time at or before LatestTime; -1 when none.
    float GetLastBreakTimeByTime(float LatestTime);
    // The earliest current break of the splits that hold breaks; day 0 and seconds -1 when
    // there is none.
    SDate GetCurrentBreakDate() const override;
    // The earliest first break at or after the start over all splits
    // (OrvaneNet4_CommonFN::GetFirstBreak on the program's splits object).
    SDate GetFirstBreak(const SDate& start) const override;
    // Some split is copying a log file in.
    bool LogCopyInProgress() const;

    // The station-wide now-playing items; never none.
    LogItemsPtr GetCurrentZPRItems() const override { return zprItems_; }
    // The files that exist, day by day from FirstDate to LastDate (taken to the nearest whole
    // day, inclusive) and split by split: source log (kind bit 1), local log (bit 2),
    // reconcile file (bit 4). Empty when the first date is later than the last.
    QStringList GetLogFiles(DateValue FirstDate, DateValue LastDate, qint32& AdLogFileType) const;

    // What makes each new split; an empty function makes a plain cSplit.
    using SplitFactory = std::function<std::unique_ptr<cSplit>()>;
    static void SetSplitFactory(SplitFactory factory);

private:
    bool NotLoaded(hvGeneral::Trace& trace) const;
    static bool ValidGroup(qint16 group, hvGeneral::Trace& trace);
    void ReleaseSplit(qint16 index);
    // The break time that `find` gives in each split's log for a copy of `time`: the earliest
    // or the latest of them; -1 when no split has one.
    using BreakFinder = qint16 (cSplit::*)(float&) const;
    float BreakTimeOverSplits(float time, BreakFinder find, bool earliest);

    bool logRunning_ = false;
    bool ProfileLoaded = false;
    qint16 numberSplits_ = 0;
    std::unique_ptr<cSettings> settings_;
    LogItemsPtr zprItems_;
    std::unique_ptr<cCartGroups> cartGroups_;
    std::array<std::unique_ptr<cSplit>, kMaxSplits> SplitObjects;
};

// The program's one splits object, made and released by the main window; none before that.
extern cSplits* Splits;
