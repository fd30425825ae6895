#include "uNetControlServer.h"

uNetControlServer::uNetControlServer(QObject* parent) : QObject(parent) {}
uNetControlServer::~uNetControlServer() = default;
void uNetControlServer::SetAllowedPeers(const QString&) {}
bool uNetControlServer::Listen(int) { return false; }
void uNetControlServer::StopListening() {}
void uNetControlServer::CloseAll() {}
bool uNetControlServer::SendMessage(const QString&) { return false; }
const NetControlClientInfo* uNetControlServer::CurrentClient() const { return nullptr; }
bool uNetControlServer::Listening() const { return false; }
int uNetControlServer::ListeningPort() const { return 0; }
int uNetControlServer::State() const { return 0; }
void uNetControlServer::OnNewConnection() {}
void uNetControlServer::OnReadyRead(QTcpSocket*) {}
void uNetControlServer::OnGone(QTcpSocket*) {}
void uNetControlServer::HandleLine(QTcpSocket*, const QString&) {}
void uNetControlServer::Write(QTcpSocket*, const QString&) {}
void uNetControlServer::EndControl() {}
