#include "frmNetworkManager.h"

#include <QTimer>

#include "cNetworkControl.h"
#include "uComm3.h"
#include "uNetControlServer.h"

frmNetworkManager::frmNetworkManager(cNetworkControl* networkControl, QObject* parent)
    : QObject(parent), mclsNetworkControl(networkControl) {
    ConnectionTable.resize(1);
    MonitorTable.resize(1);
    orvNetControl = new uNetControlServer(this);
    hvCommRemote = new uComm3(this);
    hvcommSerial = new uComm3(this);
    hvCommMonitor = new uComm3(this);
    tmrPeriodic = new QTimer(this);
    tmrPeriodic->setInterval(PeriodicMs);
}

frmNetworkManager::~frmNetworkManager() { Unload(); }

void frmNetworkManager::Unload() { unloaded_ = true; }
bool frmNetworkManager::LoadSettings() { return InitialiseNetworkSockets(); }
bool frmNetworkManager::InitialiseNetworkSockets() { return true; }
bool frmNetworkManager::IsLoopbackPeer(qint32) const { return false; }
bool frmNetworkManager::GrowTable(QList<ConnectionRecord>& table, qint32 reference) {
    if (reference < 0 || reference > MaxTableReference) return false;
    if (table.size() <= reference) table.resize(reference + 1);
    return true;
}
void frmNetworkManager::orvNetControl_ControlGranted(const NetControlClientInfo*) {}
void frmNetworkManager::orvNetControl_ControlDenied(const NetControlClientInfo*) {}
void frmNetworkManager::orvNetControl_ControlEnded(const NetControlClientInfo*) {}
void frmNetworkManager::orvNetControl_MessageReceived(const QString&) {}
void frmNetworkManager::orvNetControl_StatusRequested(QString&) {}
void frmNetworkManager::hvCommRemote_ClientConnected(int, const QString&) {}
void frmNetworkManager::hvCommRemote_ClientDisconnected(int) {}
void frmNetworkManager::hvCommRemote_DataArrival(const QString&, int) {}
void frmNetworkManager::hvCommRemote_DataSent(const QString&, int) {}
void frmNetworkManager::hvCommRemote_RemoteConnected() {}
void frmNetworkManager::hvCommRemote_RemoteDisconnected() {}
void frmNetworkManager::hvCommRemote_RemoteClosed() {}
void frmNetworkManager::hvCommRemote_ConnectionError(int, const QString&, int) {}
void frmNetworkManager::mclsNetworkControl_ConfigurationChanged() {}
void frmNetworkManager::tmrPeriodic_Timer() {}
QString frmNetworkManager::StatusReport() const { return {}; }
void frmNetworkManager::ReportLinkFailure(const QString&, const QString&) {}
void frmNetworkManager::SetLoopPanel(bool) {}
QString frmNetworkManager::SourceTag(qint32) const { return {}; }
void frmNetworkManager::ConnectControls() {}
