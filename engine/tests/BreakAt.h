#pragma once
// A break of one entry at a time of the day, for the tests and benchmarks of the break
// collection.
#include <QString>
#include <memory>

#include "platform/audioengine/LogItems.h"

inline LogItemsPtr BreakAt(float time, const QString& cart = QStringLiteral("101")) {
    auto items = std::make_shared<LogItems>();
    auto item = std::make_shared<LogItem>();
    item->SetBreakTime(time);
    item->SetHDReference(cart);
    items->Add(item);
    return items;
}
