#pragma once
#include <QString>

#include "common/hvGeneral.h"

// Debug lines of a split's procedures begin with "(<split number>) ", as
// hvGeneral::Trace::ForSplit writes them; every line of a split and of its helpers comes here.
namespace cSplitDebug {

void Log(qint16 split, const QString& text, int level = hvGeneral::dbmNormal);

}  // namespace cSplitDebug
