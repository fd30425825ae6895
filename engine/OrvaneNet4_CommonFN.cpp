/*
 * Stateless helpers that turn a player status code or a number of seconds into text for other
 * parts of the program; cItemStatus takes the mode word of its XML from here.
 */
#include "engine/OrvaneNet4_CommonFN.h"

#include <cmath>

#include "platform/utility/Conversions.h"
#include "platform/audioengine/Player.h"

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
    // Any other code gives a word too, so callers need no check.
    default: return QStringLiteral("unknown");
    }
}

QString SingleText(float seconds) { return Conversions::PlainSingleText(seconds); }

}  // namespace OrvaneNet4_CommonFN
