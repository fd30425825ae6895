/*
 * Answers false to break and cart-group lines alike, without reading them or changing any state.
 */
#include "frmNetworkManager.h"

bool frmNetworkManager::ProcessLogMessage(const QString& /*strMessage*/, qint32 /*SourceReference*/) {
    return false;
}

bool frmNetworkManager::ProcessCartGroupMessage(const QString& /*strMessage*/,
                                                qint32 /*SourceReference*/) {
    return false;
}
