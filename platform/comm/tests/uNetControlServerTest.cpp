#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

#include "platform/comm/LogThrottle.h"
#include "testsupport/PlayoutControlClient.h"
#include "platform/comm/uNetControlServer.h"

namespace {

void App() {
    static int argc = 1;
    static char name[] = "control_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A control server on 127.0.0.2 with a free port, recording its events.
class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        server.LocalAddress = QStringLiteral("127.0.0.2");
        QObject::connect(&server, &uNetControlServer::ControlGranted,
                         [this](const NetControlClientInfo* c) {
                             events << QStringLiteral("granted ") +
                                           (c ? c->ClientName + "|" + c->ClientDescription : "-");
                         });
        QObject::connect(&server, &uNetControlServer::ControlDenied,
                         [this](const NetControlClientInfo* c) {
                             events << QStringLiteral("denied ") + (c ? c->ClientName : "-");
                         });
        QObject::connect(&server, &uNetControlServer::ControlEnded,
                         [this](const NetControlClientInfo* c) {
                             events << QStringLiteral("ended ") + (c ? c->ClientName : "-");
                         });
        QObject::connect(&server, &uNetControlServer::MessageReceived, [this](const QString& text) {
            events << QStringLiteral("message ") + text;
        });
        QObject::connect(&server, &uNetControlServer::StatusRequested, [](QString& text) {
            text = QStringLiteral("-Number Splits : 2\r\n-Number Slaves      : 0\r\n");
        });
        QObject::connect(&server, &uNetControlServer::LogMessage,
                         [this](const QString& text) { log << text; });
    }
    void Listen(const QString& allowed = PeerAllowList::DefaultText()) {
        server.SetAllowedPeers(allowed);
        ASSERT_TRUE(server.Listen(0)) << server.LastError().toStdString();
        port = quint16(server.ListeningPort());
    }
    bool Connect(TestSupport::PlayoutControlClient& client) {
        return client.Connect(QStringLiteral("127.0.0.2"), port);
    }

    uNetControlServer server;
    quint16 port = 0;
    QStringList events;
    QStringList log;
};

TEST_F(ControlServerTest, OneClientHoldsControlAndTextsGoBothWays) {
    Listen();
    TestSupport::PlayoutControlClient playout;
    ASSERT_TRUE(Connect(playout));
    EXPECT_EQ(server.State(), 1);
    ASSERT_TRUE(playout.TakeControl("Studio A", "Playout"));
    EXPECT_EQ(server.State(), 2);
    ASSERT_NE(server.CurrentClient(), nullptr);
    EXPECT_EQ(server.CurrentClient()->ClientName, "Studio A");
    EXPECT_EQ(server.CurrentClient()->ClientAddress, "127.0.0.1");

    playout.Message("LOG PLAY");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("message LOG PLAY"); }, 5000));
    EXPECT_TRUE(server.SendMessage("GET LOG CURRENTITEMS"));
    EXPECT_EQ(playout.WaitForMessage([](const QString&) { return true; }), "GET LOG CURRENTITEMS");
    EXPECT_EQ(events.first(), "granted Studio A|Playout");
}

TEST_F(ControlServerTest, ASecondClientIsDeniedAndMaySendNothing) {
    Listen();
    TestSupport::PlayoutControlClient first;
    TestSupport::PlayoutControlClient second;
    ASSERT_TRUE(Connect(first) && Connect(second));
    ASSERT_TRUE(first.TakeControl("First"));
    EXPECT_FALSE(second.TakeControl("Second"));
    second.Message("KILL");
    EXPECT_EQ(second.NextLine([](const QString& l) { return l.startsWith('+'); }),
              "+DENIED not in control");
    EXPECT_EQ(events, QStringList({"granted First|", "denied Second"}));
    EXPECT_EQ(server.CurrentClient()->ClientName, "First");
}

TEST_F(ControlServerTest, ControlEndsOnReleaseAndOnDrop) {
    Listen();
    TestSupport::PlayoutControlClient playout;
    ASSERT_TRUE(Connect(playout));
    ASSERT_TRUE(playout.TakeControl("A"));
    playout.Send("RELEASE");
    EXPECT_EQ(playout.NextLine([](const QString& l) { return l.startsWith('+'); }), "+RELEASED");
    EXPECT_EQ(server.CurrentClient(), nullptr);
    EXPECT_FALSE(server.SendMessage("nobody"));

    ASSERT_TRUE(playout.TakeControl("A"));
    playout.Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 4; }, 5000));
    EXPECT_EQ(events, QStringList({"granted A|", "ended A", "granted A|", "ended A"}));
    EXPECT_EQ(server.State(), 1);
}

TEST_F(ControlServerTest, StatusIsAnsweredWithTheReportLines) {
    Listen();
    TestSupport::PlayoutControlClient playout;
    ASSERT_TRUE(Connect(playout));
    EXPECT_EQ(playout.Status(), QStringList({"-Number Splits : 2", "-Number Slaves      : 0"}));
    playout.Send("HELLO");
    EXPECT_EQ(playout.NextLine([](const QString& l) { return l.startsWith('+'); }), "+ERROR HELLO");
}

TEST_F(ControlServerTest, APeerOutsideTheAllowListIsRefusedAndLogged) {
    Listen(QStringLiteral("127.0.0.9"));
    TestSupport::PlayoutControlClient playout;
    playout.Connect(QStringLiteral("127.0.0.2"), port);
    EXPECT_TRUE(playout.WaitClosed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.isEmpty(); }, 5000));
    EXPECT_EQ(log.first(), "Control server refused 127.0.0.1: not an allowed peer");
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(ControlServerTest, AnOverlongLineClosesOnlyThatClient) {
    Listen();
    TestSupport::PlayoutControlClient holder;
    TestSupport::PlayoutControlClient flooder;
    ASSERT_TRUE(Connect(holder) && Connect(flooder));
    ASSERT_TRUE(holder.TakeControl("Holder"));
    flooder.SendRaw(QByteArray(1024 * 1024, 'x'));
    EXPECT_TRUE(flooder.WaitClosed(10000));
    EXPECT_TRUE(log.last().contains("without a line end; closed")) << log.join('\n').toStdString();
    holder.Message("KILL");
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.contains("message KILL"); }, 5000));
    EXPECT_EQ(server.CurrentClient()->ClientName, "Holder");
}

TEST_F(ControlServerTest, APortInUseFailsWithAReason) {
    Listen();
    uNetControlServer other;
    other.LocalAddress = QStringLiteral("127.0.0.2");
    EXPECT_FALSE(other.Listen(port));
    EXPECT_TRUE(other.LastError().startsWith("Cannot listen on 127.0.0.2 port"))
        << other.LastError().toStdString();
    EXPECT_FALSE(other.Listen(70000));
}

}  // namespace

namespace {

// `printf 'STATUS\n' | nc -N 127.0.0.1 6969`: the client closes its sending side at once and
// still reads the whole answer.
TEST_F(ControlServerTest, AClientThatHalfClosesGetsTheAnswer) {
    Listen();
    QTcpSocket client;
    client.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port);
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("STATUS\nHELLO\n");
    client.flush();
    ASSERT_EQ(::shutdown(int(client.socketDescriptor()), SHUT_WR), 0);
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        got += client.readAll();
        return got.contains("+ERROR HELLO\n");
    }, 5000)) << got.toStdString();
    EXPECT_EQ(got, "+STATUS 2\n-Number Splits : 2\n-Number Slaves      : 0\n+ERROR HELLO\n");
}

TEST_F(ControlServerTest, RefusalsAreLoggedAFewTimesNotOncePerPeer) {
    Listen(QStringLiteral("127.0.0.9"));
    for (int i = 0; i < 30; ++i) {
        QTcpSocket refused;
        refused.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port);
        ASSERT_TRUE(refused.waitForConnected(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return refused.state() == QAbstractSocket::UnconnectedState; }, 5000));
    }
    EXPECT_GE(log.size(), 1);
    EXPECT_LE(log.size(), LogThrottle::DefaultPerPeriod);
}

// One address holds a few clients, and clients that name themselves without getting control
// give way to a newcomer all the same, beyond the first of their address.
TEST_F(ControlServerTest, OneAddressHoldsAFewClientsAndNamingItselfKeepsNoSlot) {
    Listen();
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < uNetControlServer::MaxClients; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(6 + i / uNetControlServer::MaxClientsPerAddress)));
        socket->connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port);
        ASSERT_TRUE(socket->waitForConnected(5000));
        socket->write(QStringLiteral("CONTROL x%1\n").arg(i).toUtf8());
        socket->flush();
        crowd.push_back(std::move(socket));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.filter("denied").size() == uNetControlServer::MaxClients - 1; }, 5000));
    auto sixth = std::make_unique<QTcpSocket>();
    sixth->bind(QHostAddress(QStringLiteral("127.0.0.6")));
    sixth->connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.filter("clients open from that address").isEmpty(); }, 5000))
        << log.join('\n').toStdString();

    QTest::qWait(uNetControlServer::SilentEvictMs + 300);
    TestSupport::PlayoutControlClient playout;
    ASSERT_TRUE(Connect(playout));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.filter("closed to make room for 127.0.0.1").isEmpty(); }, 5000))
        << log.join('\n').toStdString();
    EXPECT_TRUE(playout.Connected());
}

}  // namespace
