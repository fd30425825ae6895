/*
 * Turns text into a cart number digit by digit, with 0 as the refusal.
 */
#include "platform/playout/CartReference.h"

namespace CartReference {

int Parse(const QString& text) {
    const QString t = text.trimmed();
    // At most 12 digits pass, so value cannot overflow qint64.
    if (t.isEmpty() || t.size() > 12) return 0;
    qint64 value = 0;
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
        value = value * 10 + (c.unicode() - '0');
    }
    return value >= 1 && value <= MaxCart ? static_cast<int>(value) : 0;
}

}  // namespace CartReference
