#pragma once
#include "platform/utility/DateTimeUtilities.h"
#include "engine/cBreakCollection.h"

// A split's breaks of the loaded day and which of them is current: the day of the log, the
// current break's index (0 none) and time (negative none), and whether its carts were loaded
// since a log made it current. Neither players nor files: the split reads the log and plays.
class cSplitBreaks {
public:
    using Index = cBreakCollection::Index;

    const cBreakCollection& Breaks() const { return breaks_; }

    // A new day: no breaks, the day's date with no break time; the index stays.
    void OpenDay(qint32 day);
    // The breaks read from a log in place of those held; the first of them, when there is
    // one, becomes current without its carts.
    void Replace(cBreakCollection breaks);
    // Adds a break in time order; the first break of an empty day becomes current without its
    // carts. False when the collection does not take it.
    bool Add(const LogItemsPtr& items);

    SDate CurrentDate() const { return currentDate_; }
    Index CurrentIndex() const { return currentIndex_; }
    bool CurrentLoaded() const { return currentLoaded_; }
    // The break at the index (which must hold one) becomes current.
    void MakeCurrent(Index index);
    // No break current, the date as asked.
    void ClearCurrent(const SDate& date);
    void ForgetCurrentIndex() { currentIndex_ = 0; }
    void MarkCurrentLoaded() { currentLoaded_ = true; }

    // The loaded day and the break's time; day 0 and time 0 when there is no such break.
    SDate DateOf(Index index) const;
    // As cBreakCollection::FirstAtOrAfter with the date's seconds; a found break dates the
    // argument with the loaded day.
    Index FirstAtOrAfter(SDate& earliest) const;

private:
    void FirstIsCurrent();

    cBreakCollection breaks_;
    SDate currentDate_{0, -1};
    Index currentIndex_ = 0;
    bool currentLoaded_ = false;
};
