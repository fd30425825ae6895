#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

// Closes a peer's socket from this side and frees it: answers already made still go out (a peer
// that half-closed after its request gets them), for five seconds at the most.
inline void CloseAfterWriting(QTcpSocket* socket) {
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
    } else {
        socket->abort();
        socket->deleteLater();
    }
}
