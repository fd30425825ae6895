// The playout program as the station's control server sees it: a client of the control line
// protocol (README, "Control server"). It pumps the event loop while it waits, so the server
// may run in the same process or in a station process.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>
#include <functional>

namespace TestSupport {

class PlayoutControlClient {
public:
    bool Connect(const QString& host, quint16 port, int timeoutMs = 5000) {
        socket_.connectToHost(host, port);
        // A refused peer may be connected and dropped between two looks: both end the wait.
        Wait(
            [&] {
                return socket_.state() == QAbstractSocket::ConnectedState ||
                       socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        return Connected();
    }
    bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void Close() { socket_.abort(); }

    // One line; the line end is added.
    void Send(const QString& line) {
        socket_.write((line + QLatin1Char('\n')).toUtf8());
        socket_.flush();
    }
    void SendRaw(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }

    // Sends "CONTROL <name>,<description>" and waits for the answer: true for "+GRANTED".
    bool TakeControl(const QString& name, const QString& description = QString(),
                     int timeoutMs = 5000) {
        Send(QStringLiteral("CONTROL ") + name + QLatin1Char(',') + description);
        const QString answer = NextLine(
            [](const QString& line) { return line.startsWith(QLatin1Char('+')); }, timeoutMs);
        return answer == QLatin1String("+GRANTED");
    }
    // Sends "MSG <text>".
    void Message(const QString& text) { Send(QStringLiteral("MSG ") + text); }
    // Waits for "MSG <text>" with text matching; returns the text, empty on time-out.
    QString WaitForMessage(const std::function<bool(const QString&)>& match, int timeoutMs = 5000) {
        const QString line = NextLine(
            [&](const QString& l) {
                return l.startsWith(QLatin1String("MSG ")) && match(l.mid(4));
            },
            timeoutMs);
        return line.isEmpty() ? QString() : line.mid(4);
    }
    // Sends "STATUS" and returns the report's lines.
    QStringList Status(int timeoutMs = 5000) {
        Send(QStringLiteral("STATUS"));
        const QString head =
            NextLine([](const QString& line) { return line.startsWith(QLatin1String("+STATUS ")); },
                     timeoutMs);
        QStringList lines;
        const int count = head.mid(8).toInt();
        for (int i = 0; i < count; ++i) {
            // Texts from the station may come in between; the report's lines are the others.
            const QString line = NextLine(
                [](const QString& l) { return !l.startsWith(QLatin1String("MSG ")); }, timeoutMs);
            if (line.isNull()) break;
            lines << line;
        }
        return lines;
    }

    // The first unread line that matches (earlier unread lines that do not match stay
    // unread); a null text on time-out or when the server closed.
    QString NextLine(const std::function<bool(const QString&)>& match, int timeoutMs = 5000) {
        QString found;
        Wait(
            [&] {
                Read();
                for (qsizetype i = 0; i < lines_.size(); ++i) {
                    if (match(lines_[i])) {
                        found = lines_.takeAt(i);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // Every line received so far, read or not.
    const QStringList& AllLines() {
        Read();
        return all_;
    }

    bool WaitClosed(int timeoutMs = 5000) {
        return Wait([&] { return socket_.state() == QAbstractSocket::UnconnectedState; },
                    timeoutMs);
    }

private:
    static bool Wait(const std::function<bool()>& condition, int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > timeoutMs) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return true;
    }
    void Read() {
        pending_ += socket_.readAll();
        qsizetype end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            QByteArray line = pending_.left(end);
            pending_.remove(0, end + 1);
            if (line.endsWith('\r')) line.chop(1);
            lines_ << QString::fromUtf8(line);
            all_ << QString::fromUtf8(line);
        }
    }

    QTcpSocket socket_;
    QByteArray pending_;
    QStringList lines_;
    QStringList all_;
};

}  // namespace TestSupport
