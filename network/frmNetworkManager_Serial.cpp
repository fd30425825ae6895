/*
 * Takes no action on serial or monitor events. Arriving text is added neither to SerialDataBuffer
 * nor to a connection's ReceiveBuffer, and the processing calls leave those buffers and
 * SerialReader as they are.
 */
#include "frmNetworkManager.h"

void frmNetworkManager::ProcessSerialBuffer() {}
void frmNetworkManager::ProcessSerialPackets() {}
void frmNetworkManager::ProcessRCSSerialBuffer() {}
void frmNetworkManager::PerformSerialCommand(const QString& /*Code*/) {}

void frmNetworkManager::hvcommSerial_DataArrival(const QString& /*Text*/) {}
void frmNetworkManager::hvcommSerial_RemoteConnected() {}
void frmNetworkManager::hvcommSerial_LinkChanged() {}
void frmNetworkManager::hvCommMonitor_DataArrival(const QString& /*Text*/, int /*Index*/) {}
void frmNetworkManager::hvCommMonitor_RemoteConnected() {}
void frmNetworkManager::hvCommMonitor_ClientConnected(int /*Index*/) {}
void frmNetworkManager::hvCommMonitor_ClientDisconnected(int /*Index*/) {}
