/*
 * Answers every send, counter and log call with a constant and touches no link, table or log. The
 * sends to the master that return a result, and the slave status for RCS, report false; the other
 * sends report true whatever destination, group or break they are given. A caller can therefore
 * not read delivery from a true result.
 */
#include "frmNetworkManager.h"

bool frmNetworkManager::SendMessageToNetwork(const QString&, qint32, bool) { return true; }
bool frmNetworkManager::SendMessageToMaster(const QString&) { return false; }
bool frmNetworkManager::SendMessageToSlaves(const QString&) { return true; }
void frmNetworkManager::SendNetworkStatusToMaster() {}
bool frmNetworkManager::SendSplitNamesToMaster() { return false; }
bool frmNetworkManager::SendMasterSettings(qint32) { return true; }
bool frmNetworkManager::SendLogPlayerStatusXML(qint32) { return true; }
bool frmNetworkManager::SendCGPlayerStatusXML(qint16, qint32) { return true; }
bool frmNetworkManager::SendLogPlayerStatusXMLToMaster() { return false; }
bool frmNetworkManager::SendCGPlayerStatusXMLToMaster(qint16) { return false; }
// IncludeOwn makes no difference to the result: the count is 0 either way.
qint16 frmNetworkManager::GetNumberSplitsConnected(bool) const { return 0; }
qint16 frmNetworkManager::GetNumberSlavesConnected() const { return 0; }
qint16 frmNetworkManager::NumberConnections() const { return 0; }
// Every n, negative or past the table included, gives a default record: empty texts, VersionClass
// 0, Greeted false. It is returned by value, so changing it leaves ConnectionTable alone.
ConnectionRecord frmNetworkManager::GetConnection(qint16) const { return {}; }
bool frmNetworkManager::SendKill() { return true; }
bool frmNetworkManager::SendBreakReCue() { return true; }
bool frmNetworkManager::SendBreakCue(const SDate&, bool) { return true; }
bool frmNetworkManager::SendBreakPlay(const SDate&) { return true; }
bool frmNetworkManager::SendBreakDump(const SDate&) { return true; }
bool frmNetworkManager::SendBreakDumpAll() { return true; }
bool frmNetworkManager::SendCGDumpAll() { return true; }
bool frmNetworkManager::SendCGDumpAllCued() { return true; }
bool frmNetworkManager::SendCGDump(qint16) { return true; }
bool frmNetworkManager::SendCGPlay(qint16) { return true; }
bool frmNetworkManager::SendCGCue(qint16) { return true; }
bool frmNetworkManager::SendSlaveStatusToRCS(qint32) { return false; }
void frmNetworkManager::AddToCommLog(const QString&) {}
void frmNetworkManager::AddToConnectionLog(ConnectionRecord&, const QString&, qint32) {}
LinkStates frmNetworkManager::GetLinkStates() const { return {}; }
QString frmNetworkManager::GreetingText() const { return {}; }
