#include "OrvaneNet4_CommonFN.h"

#include <cmath>

#include "Conversions.h"
#include "Player.h"
#include "cSplit.h"
#include "cSplits.h"
#include "hvGeneral.h"

namespace OrvaneNet4_CommonFN {

SDate GetFirstBreak(const SDate& sdStart) {
    hvGeneral::Trace trace(QStringLiteral("cSplits:GetFirstBreak"),
                           QLatin1Char(' ') + DateTimeUtilities::StampText(sdStart),
                           hvGeneral::dbmMax);
    const SDate none{0, 0};
    if (!Splits) {
        trace.Exit(QStringLiteral(" cSplits:GetFirstBreak - No Splits Object"));
        return none;
    }
    if (sdStart.Day <= 0) {
        trace.Exit(QStringLiteral(" cSplits:GetFirstBreak - Not a valid Start Time"));
        return none;
    }
    SDate result = none;
    for (qint16 index = 1; index <= Splits->NumberSplits(); ++index) {
        const cSplit* split = Splits->Split(index);
        if (!split) continue;
        SDate found = sdStart;
        // A split without such a break leaves the copy as the start: it contributes nothing.
        if (split->GetFirstBreakIndexBySDate(found) <= 0 || found.Day <= 0) continue;
        if (result.Day == 0 || DateTimeUtilities::CompareStamps(found, result) < 0) result = found;
    }
    return result;
}

QString GetDefaultHDReference() { return QString(); }

QString GetPlayerModeName(qint32 status) {
    switch (status) {
    case Player::StatusLocked: return QStringLiteral("locked");
    case Player::StatusPlaying: return QStringLiteral("playing");
    case Player::StatusPaused: return QStringLiteral("paused");
    case Player::StatusCued: return QStringLiteral("cued");
    case Player::StatusOpen: return QStringLiteral("open");
    case Player::StatusClosed: return QStringLiteral("closed");
    default: return QStringLiteral("unknown");
    }
}

QString SingleText(float seconds) { return Conversions::PlainSingleText(seconds); }

}  // namespace OrvaneNet4_CommonFN
