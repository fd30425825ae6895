#pragma once
#include <QString>
#include <QtGlobal>

#include "platform/utility/DateTimeUtilities.h"

// The playing state of one item (a break or a cart) in one player: which item, when it is
// scheduled, the player status and the moments near end, reached extro and audio completed;
// shown as a display status with its colour, or as the "status" element of the status texts.
class cItemStatus {
public:
    cItemStatus() { Reset(true); }

    qint32 ItemNumber = 0;      // written into the XML when no item date is set
    qint32 PlayerStatus = 18;   // the player status code
    bool NearEnd = false;
    bool ReachedExtro = false;
    bool AudioCompleted = false;
    qint16 PlayerIndex = 0;     // kept for the user of the record

    void ClearNotifications();
    // With ResetReferences the date and item number too; always closed and no moments.
    void Reset(bool ResetReferences);
    void ResetItemDate();
    bool IsItemDate(const SDate& sdCompare) const;
    SDate GetItemDate() const { return itemDate_; }
    void SetItemDate(const SDate& sdNewDate) { itemDate_ = sdNewDate; }

    // 0 neither playing nor cued, 1 cued, 2 playing, 3 near end, 4 reached extro, 5 completed.
    qint32 DisplayStatus() const;
    // The colour of a display status (red in the low byte): white, yellow, blue, green,
    // magenta, white; red for 6; white for any other.
    static qint32 GetDisplayStatusColour(qint32 NewStatus);
    // "<status><mode>..</mode><itemDate>..</itemDate> or <number>..</number>, then the set
    // moments</status>".
    QString GetStatusXML() const;

private:
    SDate itemDate_{0, 0};
};
