/*
 * Decides whether a cart number lies in one of a contact's ranges, and converts such ranges to and
 * from their stored text. Parse and Format are counterparts: what Format writes, Parse reads back
 * as the same ranges, in the same order.
 */
#include "platform/directory/Contact.h"

#include <QStringList>
#include <limits>

bool CartRights::CanEditCart(qint32 cart) const {
    for (const CartRange& range : editable_) {
        if (cart >= range.First && cart <= range.Last) return true;
    }
    return false;
}

int CartRights::FirstEditableRange() const { return editable_.isEmpty() ? -1 : 0; }

namespace {

bool ParseNumber(QStringView text, qint32& number) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    // The value is read as 64 bits, so 2147483648 is seen to be too large instead of wrapping to a
    // negative number.
    if (!ok || value < 0 || value > std::numeric_limits<qint32>::max()) return false;
    number = static_cast<qint32>(value);
    return true;
}

}  // namespace

bool CartRights::Parse(const QString& text, QList<CartRange>& ranges) {
    ranges.clear();
    if (text.trimmed().isEmpty()) return true;
    // Collected aside, so a bad part late in the list, as in "1-5,x", leaves the caller with no
    // ranges rather than half of them.
    QList<CartRange> parsed;
    for (QStringView part : QStringView(text).split(u',')) {
        const qsizetype dash = part.indexOf(u'-');
        CartRange range;
        if (part.trimmed().compare(u"ALL", Qt::CaseInsensitive) == 0) {
            range = kEveryCart;
        } else if (dash < 0) {
            if (!ParseNumber(part, range.First)) return false;
            // A single number is a range of one: "7" becomes 7 to 7, which Format writes as "7"
            // again.
            range.Last = range.First;
        } else if (!ParseNumber(part.left(dash), range.First) ||
                   !ParseNumber(part.mid(dash + 1), range.Last)) {
            return false;
        }
        if (range.First > range.Last) std::swap(range.First, range.Last);
        parsed.append(range);
    }
    ranges = parsed;
    return true;
}

QString CartRights::Format(const QList<CartRange>& ranges) {
    QStringList parts;
    for (const CartRange& range : ranges) {
        if (range == kEveryCart) {
            parts.append(QStringLiteral("ALL"));
            continue;
        }
        parts.append(range.First == range.Last
                         ? QString::number(range.First)
                         : QString::number(range.First) + '-' + QString::number(range.Last));
    }
    return parts.join(',');
}
