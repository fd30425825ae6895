/*
 * Holds the playing state of one item in fields that the caller sets, and derives a display
 * number, a colour and an XML fragment from them on demand. The moments stay set until
 * ClearNotifications or Reset, and count for the display number only while the player status is
 * playing.
 */
#include "engine/cItemStatus.h"

#include "engine/OrvaneNet4_CommonFN.h"
#include "platform/audioengine/Player.h"
#include "common/hvGeneral.h"

void cItemStatus::ClearNotifications() {
    NearEnd = false;
    ReachedExtro = false;
    AudioCompleted = false;
}

// PlayerIndex is left alone in both cases.
void cItemStatus::Reset(bool ResetReferences) {
    if (ResetReferences) {
        ResetItemDate();
        ItemNumber = 0;
    }
    PlayerStatus = Player::StatusClosed;
    ClearNotifications();
}

void cItemStatus::ResetItemDate() { itemDate_ = SDate{0, 0}; }

bool cItemStatus::IsItemDate(const SDate& sdCompare) const {
    return DateTimeUtilities::CompareStamps(sdCompare, itemDate_) == 0;
}

qint32 cItemStatus::DisplayStatus() const {
    // The latest moment wins, so the tests run backwards: with NearEnd and ReachedExtro both set
    // the result is 4, not 3.
    if (PlayerStatus == Player::StatusPlaying) {
        if (AudioCompleted) return 5;
        if (ReachedExtro) return 4;
        if (NearEnd) return 3;
        return 2;
    }
    return PlayerStatus == Player::StatusCued ? 1 : 0;
}

qint32 cItemStatus::GetDisplayStatusColour(qint32 NewStatus) {
    switch (NewStatus) {
    case 1: return 0xFFFF;    // yellow
    case 2: return 0xFF0000;  // blue
    case 3: return 0xFF00;    // green
    case 4: return 0xFF00FF;  // magenta
    case 6: return 0xFF;      // red
    default: return 0xFFFFFF;
    }
}

QString cItemStatus::GetStatusXML() const {
    QString xml = QStringLiteral("<status><mode>") +
                  OrvaneNet4_CommonFN::GetPlayerModeName(PlayerStatus) + QStringLiteral("</mode>");
    // Day 0 is what ResetItemDate leaves and counts as no date, so the item number identifies the
    // item instead.
    if (itemDate_.Day > 0)
        xml += QStringLiteral("<itemDate>") + hvGeneral::FormatISO8601(itemDate_, true, true) +
               QStringLiteral("</itemDate>");
    else
        xml += QStringLiteral("<number>%1</number>").arg(ItemNumber);
    if (NearEnd) xml += QStringLiteral("<nearEnd>true</nearEnd>");
    if (ReachedExtro) xml += QStringLiteral("<reachedExtro>true</reachedExtro>");
    if (AudioCompleted) xml += QStringLiteral("<audioCompleted>true</audioCompleted>");
    return xml + QStringLiteral("</status>");
}
