#pragma once
// A client of a station's split remote-control server (port 6950 + the split's number), asking
// one question at a time, as a test that runs orvanenet4 as a process watches the splits.
#include <QRegularExpression>
#include <QTcpSocket>

#include "testsupport/StationProcess.h"

class SplitClient {
public:
    static constexpr int kRemoteBase = 6950;

    explicit SplitClient(QString address) : address_(std::move(address)) {}

    bool Connect(int split) {
        socket_.connectToHost(address_, static_cast<quint16>(kRemoteBase + split));
        return socket_.waitForConnected(2000);
    }
    // The first line that starts with `answer` after `question` was sent; empty on time-out.
    QString Ask(const QByteArray& question, const QString& answer) {
        // What the station sent of its own meanwhile says nothing of the moment asked about.
        socket_.waitForReadyRead(0);
        socket_.readAll();
        buffer_.clear();
        socket_.write(question + "\r\n");
        socket_.flush();
        QString found;
        TestSupport::WaitUntil(
            [&] {
                socket_.waitForReadyRead(20);
                buffer_ += socket_.readAll();
                for (qsizetype end = buffer_.indexOf("\r\n"); end >= 0; end = buffer_.indexOf("\r\n")) {
                    const QString line = QString::fromUtf8(buffer_.left(end));
                    buffer_.remove(0, end + 2);
                    if (line.startsWith(answer)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            10000);
        return found;
    }
    // The status of player 1 (the log player) to 5.
    qint32 PlayerStatus(int player) {
        const QString prefix = QStringLiteral("SET PLAYER STATUS,%1,").arg(player);
        return Ask(QStringLiteral("GET PLAYER STATUS,%1").arg(player).toLatin1(), prefix)
            .mid(prefix.size())
            .section(QLatin1Char(','), 0, 0)
            .toInt();
    }
    // The break time of the first item of the list from the current break; -1 for none.
    int CurrentBreakTime() {
        const QString items = Ask("GET LOG CURRENTITEMS", QStringLiteral("SET LOG CURRENTITEMS,"));
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("BreakTime\\W*(\\d+)")).match(items);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    // The first cart group the main window's buttons show, less one; -1 on time-out.
    int CartGroupRangeBase() {
        const QString answer = Ask("GET DIS CGR", QStringLiteral("SET DIS CGR,"));
        return answer.isEmpty() ? -1 : answer.section(QLatin1Char(','), 1, 1).toInt();
    }

private:
    QString address_;
    QTcpSocket socket_;
    QByteArray buffer_;
};
