#pragma once
#include "testsupport/CoreApplication.h"
// The now-playing (on-air) application as a split's link meets it, on a loopback port: it
// takes "HELLO <name>", grants control to every "CONTROL REQUEST" (unless told not to) and
// records every "MSG <text>". A test makes it send messages, take control away, send what it
// likes, or die and come back on the same port.
#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

class ZPRSimulator {
public:
    bool grantControl = true;
    QStringList hellos;    // client names, one per connection
    QStringList messages;  // texts of MSG lines, in order of arrival
    int connections = 0;
    int requests = 0;      // CONTROL REQUEST lines, granted or not

    // Listens on `port`, or on a free port that a control port of 16 bits can reach.
    bool Start(quint16 port = 0) {
        if (port != 0) return Listen(port);
        for (int attempt = 0; attempt < 200; ++attempt)
            if (Listen(static_cast<quint16>(QRandomGenerator::global()->bounded(20000, 39000))))
                return true;
        return false;
    }
    quint16 Port() const { return port_; }
    // Gone at once, like a process that was killed: listener closed, links reset.
    void Kill() {
        for (const QPointer<QTcpSocket>& socket : sockets_)
            if (socket) socket->abort();
        sockets_.clear();
        server_.reset();
    }
    // To every connected client, as it stands (line end included by the caller).
    void SendRaw(const QByteArray& bytes) {
        for (const QPointer<QTcpSocket>& socket : sockets_)
            if (socket && socket->state() == QAbstractSocket::ConnectedState) socket->write(bytes);
    }
    void SendMessage(const QString& text) { SendRaw("MSG " + text.toUtf8() + "\r\n"); }
    void TakeControl() { SendRaw("CONTROL LOST Another station\r\n"); }
    int Connected() const {
        int n = 0;
        for (const QPointer<QTcpSocket>& socket : sockets_)
            if (socket && socket->state() == QAbstractSocket::ConnectedState) ++n;
        return n;
    }

    template <typename F>
    static bool WaitFor(F condition, int ms = 5000) {
        return QTest::qWaitFor(condition, ms);
    }

private:
    bool Listen(quint16 port) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, port)) return false;
        QObject::connect(server.get(), &QTcpServer::newConnection, [this, s = server.get()] {
            while (QTcpSocket* socket = s->nextPendingConnection()) Accept(socket);
        });
        server_ = std::move(server);
        port_ = port;
        return true;
    }
    void Accept(QTcpSocket* socket) {
        ++connections;
        sockets_ << socket;
        auto pending = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, pending] {
            *pending += socket->readAll();
            qsizetype end;
            while ((end = pending->indexOf("\r\n")) >= 0) {
                const QString line = QString::fromUtf8(pending->left(end));
                pending->remove(0, end + 2);
                if (line.startsWith("HELLO ")) hellos << line.mid(6);
                else if (line == "CONTROL REQUEST" && ++requests && grantControl)
                    socket->write("CONTROL GRANTED\r\n");
                else if (line.startsWith("MSG ")) messages << line.mid(4);
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::unique_ptr<QTcpServer> server_;
    QList<QPointer<QTcpSocket>> sockets_;
    quint16 port_ = 0;
};
