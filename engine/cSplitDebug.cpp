/*
 * Puts "(3) " before split 3's text and passes it on.
 */
#include "engine/cSplitDebug.h"

void cSplitDebug::Log(qint16 split, const QString& text, int level) {
    hvGeneral::DebugLog(QStringLiteral("(%1) %2").arg(split).arg(text), level);
}
