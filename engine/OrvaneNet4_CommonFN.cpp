#include "OrvaneNet4_CommonFN.h"

#include <cmath>

#include "Player.h"

namespace OrvaneNet4_CommonFN {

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
