/*
 * Sets a card's line counts from its type alone. The numbers passed to SetCardLineCounts are the
 * total, inputs, hat lines and outputs, in that order; a serial card gives 8, 8, 0, 8 because each
 * of its eight lines can be either kind. An unknown type returns false and leaves the counts
 * alone.
 */
#include "Hardware3_FN.h"
#include "hvGeneral.h"

using hvGeneral::DebugLog;
using hvGeneral::Trace;

namespace Hardware3_FN {

bool GetNumberHardwareLines(HWCardInfo& card, bool Silent) {
    Q_UNUSED(Silent);
    Trace trace(QStringLiteral("GetNumberHardwareLines"));
    switch (card.Type) {
    case HWCardDisabled:
        DebugLog(QStringLiteral("Hardware Card Type : Disabled"));
        SetCardLineCounts(card, 0, 0, 0, 0);
        return true;
    case HWCardSerial:
        DebugLog(QStringLiteral("Hardware Card Type : Serial"));
        SetCardLineCounts(card, 8, 8, 0, 8);
        return true;
    case HWCardAdvantech:
        DebugLog(QStringLiteral("Hardware Card Type : Advantech"));
        SetCardLineCounts(card, 32, 16, 0, 16);
        return true;
    case HWCardJoystick:
        DebugLog(QStringLiteral("Hardware Card Type : Joystick"));
        SetCardLineCounts(card, 4, 4, 0, 0);
        return true;
    case HWCardDAQNavi:
        SetCardLineCounts(card, 32, 16, 0, 16);
        return true;
    default:
        return false;
    }
}

}  // namespace Hardware3_FN
