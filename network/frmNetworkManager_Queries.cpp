/*
 * Gives log and cart-group queries, SET lines and CFG lines a fixed answer without reading them:
 * true for SET, false for the rest. A loop report leaves LoopDetected and LoopSources as they
 * were.
 */
#include "frmNetworkManager.h"

bool frmNetworkManager::ProcessGetLogMessage(const QString& /*strMessage*/,
                                             qint32 /*SourceReference*/) {
    return false;
}

bool frmNetworkManager::ProcessGetCartGroupMessage(const QString& /*strMessage*/,
                                                   qint32 /*SourceReference*/) {
    return false;
}

bool frmNetworkManager::ProcessSetMessage(const QString& /*strMessage*/, qint32 /*SourceReference*/) {
    return true;
}

bool frmNetworkManager::ProcessConfigMessage(const QString& /*strMessage*/,
                                             qint32 /*SourceReference*/) {
    return false;
}

void frmNetworkManager::NetworkLoopDetected(qint32 /*SourceReference*/) {}
