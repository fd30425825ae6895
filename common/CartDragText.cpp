/*
 * Builds the text of a dragged cart and reads the cart reference back; NamesCart relies on
 * Reference, which gives nothing unless the first word matches.
 */
#include "common/CartDragText.h"

#include "common/hvGeneral.h"

namespace CartDragText {

QString Make(const QString& cart) {
    return QLatin1String(kFirstWord) + QStringLiteral(" Reference=") + cart;
}

QString Reference(const QString& text) {
    if (text.section(QLatin1Char(' '), 0, 0) != QLatin1String(kFirstWord)) return QString();
    return hvGeneral::GetParameter(text, QStringLiteral("Reference"), QStringLiteral("="), true,
                                   QStringLiteral(" "));
}

bool NamesCart(const QString& text) {
    const QString reference = Reference(text);
    // "0012A" has four leading digits, one of them not 0, so it counts; "000" and "A12" do not.
    qsizetype digits = 0;
    while (digits < reference.size() && reference.at(digits) >= u'0' &&
           reference.at(digits) <= u'9')
        ++digits;
    // Any non-zero digit makes the number above 0, however long it is.
    for (qsizetype i = 0; i < digits; ++i)
        if (reference.at(i) != u'0') return true;
    return false;
}

}  // namespace CartDragText
