#pragma once
// Lines that the operator puts into a break: the break editor's and a cart dropped on a break
// row.
#include <QString>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/audioengine/HDItem.h"
#include "platform/audioengine/LogItems.h"

namespace BreakEdit_FN {

// A cart line of the break at `breakDate`, the fields as a line read from a log has them. A
// cart the store does not have (no `cart`) gives a line without a title and with length 0.
LogItemPtr MakeCartLine(const QString& reference, const HDItemPtr& cart, const SDate& breakDate);
// The time-stretch line of a break: the length the split stretches the break to.
LogItemPtr MakeTimeStretchLine(float seconds, const SDate& breakDate);

}  // namespace BreakEdit_FN
