/*
 * Answers false to every line handed to ProcessMessage and takes no action on a greeting; the
 * arguments stay unread.
 */
#include "frmNetworkManager.h"

bool frmNetworkManager::ProcessMessage(const QString& /*MessageReference*/,
                                       const QString& /*strMessage*/, qint32 /*SourceReference*/,
                                       bool /*FailNotification*/) {
    return false;
}

void frmNetworkManager::ProcessGreeting(const QString& /*strMessage*/, qint32 /*SourceReference*/) {}
