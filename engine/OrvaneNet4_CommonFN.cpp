#include "OrvaneNet4_CommonFN.h"

#include <cmath>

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

QString SingleText(float seconds) {
    if (!std::isfinite(seconds)) return QStringLiteral("0");
    // Seven significant digits in fixed notation: the receivers read plain decimals only.
    const double value = static_cast<double>(seconds);
    const int integerDigits =
        value == 0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    QString text = QString::number(value, 'f', qBound(0, 7 - integerDigits, 45));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text;
}

}  // namespace OrvaneNet4_CommonFN
