#pragma once
// Lines that the operator puts into a break (the break editor and a cart dropped on a break
// row) and the cart drag text that any cart source offers.
#include <QString>

#include "DateTimeUtilities.h"
#include "HDItem.h"
#include "LogItems.h"

namespace BreakEdit_FN {

// A cart line of the break at `breakDate`, the fields as a line read from a log has them. A
// cart the store does not have (no `cart`) gives a line without a title and with length 0.
LogItemPtr MakeCartLine(const QString& reference, const HDItemPtr& cart, const SDate& breakDate);
// The time-stretch line of a break: the length the split stretches the break to.
LogItemPtr MakeTimeStretchLine(float seconds, const SDate& breakDate);

// The cart of a cart drag text: "!HVHardDiskItem" (exactly) as the first word, then, after a
// blank, the key "Reference=" (any letter case) with its value up to the next blank, or in
// double quotes. False for any other text; the reference may still come back empty.
bool CartDragReference(const QString& text, QString& reference);
// The drag text of a cart, as cart sources offer it.
QString CartDragText(const QString& reference);

}  // namespace BreakEdit_FN
