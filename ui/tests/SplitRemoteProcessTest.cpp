// The split displays' remote-control servers of a running station (the demo's two splits),
// driven by a bare TCP client that speaks the protocol's lines.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

#include "testsupport/StationProcess.h"

namespace {

using TestSupport::StationProcess;
using TestSupport::WaitUntil;

void App() {
    static int argc = 1;
    static char name[] = "split_remote_process_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

class Client {
public:
    bool Connect(quint16 port) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket_.waitForConnected(5000);
    }
    void Send(const QByteArray& line) { SendRaw(line + "\r\n"); }
    void SendRaw(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }
    // Lines received from now on until one contains the text (all of them, the last the match);
    // empty on time-out or close.
    QStringList WaitFor(const QString& text, int timeoutMs = 10000) {
        QStringList seen;
        bool found = false;
        WaitUntil(
            [&] {
                Pump();
                while (!lines_.isEmpty()) {
                    seen << lines_.takeFirst();
                    if (seen.last().contains(text)) return found = true;
                }
                return socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        return found ? seen : QStringList();
    }
    QString Line(const QString& text, int timeoutMs = 10000) {
        const QStringList seen = WaitFor(text, timeoutMs);
        return seen.isEmpty() ? QString() : seen.last();
    }
    // Every line that arrives within the time.
    QStringList Collect(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) Pump();
        QStringList all = lines_;
        lines_.clear();
        return all;
    }
    void Close() {
        socket_.disconnectFromHost();
        if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.waitForDisconnected(2000);
    }
    bool Connected() {
        Pump();
        return socket_.state() == QAbstractSocket::ConnectedState;
    }

private:
    void Pump() {
        socket_.waitForReadyRead(20);
        buffer_ += socket_.readAll();
        for (qsizetype end = buffer_.indexOf("\r\n"); end >= 0; end = buffer_.indexOf("\r\n")) {
            lines_ << QString::fromUtf8(buffer_.left(end));
            buffer_.remove(0, end + 2);
        }
    }
    QTcpSocket socket_;
    QByteArray buffer_;
    QStringList lines_;
};

class SplitRemoteProcess : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(QDir().mkpath(station_.ProfileFolder()));
        QFile file(station_.ProfileFolder() + "/Settings.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Network]\r\nAllowTCPControl=1\r\nListenAddress=127.0.0.1\r\n"
                   "AllowedPeers=127.0.0.0/8\r\nRespondSplitConnPlayCommands=1\r\n"
                   "RespondSplitConnOtherCommands=1\r\n");
        file.close();
        ASSERT_TRUE(station_.Start());
    }
    void TearDown() override { EXPECT_TRUE(station_.Stop()); }

    bool Connect(Client& client, int split) {
        return WaitUntil([&] { return client.Connect(static_cast<quint16>(6950 + split)); },
                         30000, &station_.Process());
    }

    StationProcess station_{ORVANENET4_PROGRAM};
};

TEST_F(SplitRemoteProcess, AClientWatchesAndDrivesItsSplit) {
    Client one;
    ASSERT_TRUE(Connect(one, 1));
    EXPECT_TRUE(one.Line("+Connected AppName=\"OrvaneNet4\" Version=\"").startsWith("+Connected"));

    one.Send("GET TIME");
    EXPECT_TRUE(QRegularExpression("^SET TIME \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                    .match(one.Line("SET TIME")).hasMatch());

    one.Send("GET PLAYER STATUS");
    const QStringList status = one.WaitFor("SET PLAYER POSITIONVOLUME,5,");
    ASSERT_EQ(status.size(), 10) << status.join("\n").toStdString();
    for (int p = 1; p <= 5; ++p) {
        EXPECT_TRUE(status[2 * p - 2].startsWith(QString("SET PLAYER STATUS,%1,").arg(p)));
        EXPECT_TRUE(status[2 * p - 1].startsWith(QString("SET PLAYER POSITIONVOLUME,%1,").arg(p)));
    }

    // Refusals answer the line as it came.
    for (const char* line : {"GET PLAYER STATUS,6", "DIS CG RG,401", "DIS CG RG 40",
                             "GET LOG MODE", "REQUEST PLAYEREVENTS STOP", "LOG DUMP 2001-01-01T00:00:00Z"}) {
        one.Send(line);
        EXPECT_EQ(one.Line("+FAIL"), QString("+FAIL ") + line);
    }
    // Macros from remote clients are off unless the settings allow them.
    one.Send("CARTGROUP PLAY 5");
    EXPECT_EQ(one.Line("+Failed"), "+Failed CARTGROUP PLAY 5");

    // The log's name, not where it lies.
    one.Send("GET LOG STATUS");
    const QString logStatus = one.Line("SET LOG STATUS,");
    EXPECT_TRUE(QRegularExpression("^SET LOG STATUS,\\d{6}\\.log,North$").match(logStatus).hasMatch())
        << logStatus.toStdString();

    one.Send("REQUEST LOGITEMS 5");
    const QString items = one.Line("SET LOG CURRENTITEMS,");
    EXPECT_TRUE(items.startsWith("SET LOG CURRENTITEMS,")) << items.toStdString();
    one.Send("REQUEST LOGITEMS 5");  // not growing: no push
    one.Send("GET TIME");
    EXPECT_FALSE(one.WaitFor("SET TIME").join("\n").contains("CURRENTITEMS"));

    // The client plays the current break and follows it every second.
    one.Send("REQUEST PLAYERPOSITIONS 1");
    one.Send("LOG PLAY");
    ASSERT_FALSE(one.Line("SET PLAYER STATUS,1,5,", 20000).isEmpty());
    const QStringList running = one.Collect(3500);
    const qsizetype positions = running.filter("SET PLAYER POSITIONVOLUME,1,5,").size();
    EXPECT_GE(positions, 2);
    EXPECT_LE(positions, 6) << running.join("\n").toStdString();

    // Dumping it cues the next break, which the client hears of.
    one.Send("LOG DUMP");
    EXPECT_FALSE(one.Line("SET LOG CURRENTITEMS,", 20000).isEmpty());

    // Split 2 has its own server; a client that leaves is gone from it.
    Client two;
    ASSERT_TRUE(Connect(two, 2));
    EXPECT_FALSE(two.Line("+Connected").isEmpty());
    two.Send("GET LOG STATUS");
    EXPECT_TRUE(two.Line("SET LOG STATUS,").endsWith(",South"));
    two.Close();
    one.Close();

    // A line that never ends closes its client; the server goes on.
    Client flood;
    ASSERT_TRUE(Connect(flood, 1));
    flood.Line("+Connected");
    const QByteArray chunk(16 * 1024, 'x');
    for (int i = 0; i < 6 && flood.Connected(); ++i) {
        flood.SendRaw(chunk);
    }
    EXPECT_TRUE(WaitUntil([&] { return !flood.Connected(); }, 10000));
    Client again;
    ASSERT_TRUE(Connect(again, 1));
    EXPECT_FALSE(again.Line("+Connected").isEmpty());
}

}  // namespace
