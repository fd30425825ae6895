#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/comm/LogThrottle.h"
#include "platform/comm/PeerAllowList.h"
#include "platform/registry/Registry.h"
#include "platform/comm/uComm3.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "comm_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

template <typename F>
bool WaitFor(F condition, int ms = 5000) {
    return QTest::qWaitFor(condition, ms);
}

// Everything a control raised, as text, so that a test can wait for an event and check order.
struct Recorder {
    explicit Recorder(uComm3& comm) {
        QObject::connect(&comm, &uComm3::DataArrival, [this](const QString& text, int ref) { data[ref] += text; });
        QObject::connect(&comm, &uComm3::ClientConnected,
                         [this](int index, const QString& name) { events << QStringLiteral("connected %1 %2").arg(index).arg(name); });
        QObject::connect(&comm, &uComm3::ClientDisconnected,
                         [this](int index) { events << QStringLiteral("disconnected %1").arg(index); });
        QObject::connect(&comm, &uComm3::RemoteConnected, [this] { events << QStringLiteral("remote connected"); });
        QObject::connect(&comm, &uComm3::RemoteClosed, [this] { events << QStringLiteral("remote closed"); });
        QObject::connect(&comm, &uComm3::RemoteDisconnected, [this] { events << QStringLiteral("remote disconnected"); });
        QObject::connect(&comm, &uComm3::LogMessage, [this](const QString& text) { log << text; });
    }
    QMap<int, QString> data;
    QStringList events;
    QStringList log;
};

class CommTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    // A listener on 127.0.0.2 with a free port.
    void StartServer(const QString& allowed = PeerAllowList::DefaultText()) {
        server.LocalAddress = QStringLiteral("127.0.0.2");
        server.SetAllowedPeers(allowed);
        ASSERT_TRUE(server.Listen()) << server.LastError().toStdString();
        port = quint16(server.ListeningPort());
    }

    // A plain client, optionally from a chosen loopback address.
    std::unique_ptr<QTcpSocket> Client(const QString& from = QString()) {
        auto socket = std::make_unique<QTcpSocket>();
        if (!from.isEmpty()) socket->bind(QHostAddress(from));
        socket->connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port);
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    // Clients, as many as each address may have from 127.0.0.9 on, connected in batches that
    // the listener's backlog holds.
    std::vector<std::unique_ptr<QTcpSocket>> Crowd(int count) {
        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        for (int i = 0; i < count; ++i) {
            crowd.push_back(Client(QStringLiteral("127.0.0.%1").arg(9 + i / uComm3::MaxConnectionsPerAddress)));
            if ((i + 1) % 30 == 0 || i + 1 == count) WaitFor([&] { return server.ConnectionCount() == i + 1; });
        }
        return crowd;
    }

    static QByteArray ReadUntil(QTcpSocket& socket, const QByteArray& expected) {
        QByteArray got;
        WaitFor([&] {
            got += socket.readAll();
            return got.contains(expected);
        });
        return got;
    }

    uComm3 server;
    Recorder serverEvents{server};
    quint16 port = 0;
};

TEST_F(CommTest, AcceptedConnectionsAreNumberedAndExchangeWholeLines) {
    StartServer();
    auto first = Client();
    auto second = Client();
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 2; }));
    EXPECT_EQ(serverEvents.events, (QStringList{"connected 1 127.0.0.1", "connected 2 127.0.0.1"}));

    // A line split over two writes arrives whole; the unfinished tail waits for its line end.
    first->write("HELLO\r\nPART");
    first->flush();
    ASSERT_TRUE(WaitFor([&] { return serverEvents.data.value(3) == "HELLO\r\n"; }));
    first->write("IAL\r\n");
    second->write("FROM TWO\n");
    ASSERT_TRUE(WaitFor([&] { return serverEvents.data.value(3) == "HELLO\r\nPARTIAL\r\n"; }));
    ASSERT_TRUE(WaitFor([&] { return serverEvents.data.value(4) == "FROM TWO\r\n"; }));

    // To everyone but the sender, then to one connection.
    QSignalSpy sent(&server, &uComm3::DataSent);
    EXPECT_TRUE(server.SendData(QStringLiteral("RELAY\r\n"), 0, 3));
    EXPECT_TRUE(server.SendData(QStringLiteral("ONLY ONE\r\n"), 3));
    EXPECT_EQ(ReadUntil(*first, "ONLY ONE\r\n"), "ONLY ONE\r\n");
    EXPECT_EQ(ReadUntil(*second, "RELAY\r\n"), "RELAY\r\n");
    EXPECT_FALSE(server.SendData(QStringLiteral("NOBODY\r\n"), 9));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], (QVariantList{QStringLiteral("RELAY\r\n"), 4}));
    EXPECT_EQ(sent[1], (QVariantList{QStringLiteral("ONLY ONE\r\n"), 3}));

    // A closed connection gives its number back to the next one.
    first->disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
    auto third = Client();
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 2; }));
    EXPECT_EQ(serverEvents.events.mid(2), (QStringList{"disconnected 1", "connected 1 127.0.0.1"}));
    EXPECT_EQ(server.RemoteName(3), QStringLiteral("127.0.0.1"));
}

TEST_F(CommTest, APeerOutsideTheAllowedListIsRefusedAndLogged) {
    StartServer(QStringLiteral("127.0.0.1, 127.0.0.2"));
    auto refused = Client(QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(WaitFor([&] { return refused->state() == QAbstractSocket::UnconnectedState; }));
    auto allowed = Client(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
    EXPECT_EQ(serverEvents.events, QStringList{"connected 1 127.0.0.2"});
    ASSERT_EQ(serverEvents.log.size(), 1);
    EXPECT_TRUE(serverEvents.log[0].contains("127.0.0.3")) << serverEvents.log[0].toStdString();
}

TEST_F(CommTest, IPv6PeersAreMatchedToo) {
    const struct {
        const char* allowed;
        bool accepted;
    } cases[] = {{"127.0.0.0/8", false}, {"::1", true}, {"fc00::/7, ::1/128", true}};
    for (const auto& c : cases) {
        uComm3 listener;
        Recorder events(listener);
        listener.LocalAddress = QStringLiteral("::1");
        listener.SetAllowedPeers(QString::fromLatin1(c.allowed));
        if (!listener.Listen()) GTEST_SKIP() << "no IPv6 loopback here";
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHostIPv6, quint16(listener.ListeningPort()));
        ASSERT_TRUE(WaitFor([&] { return !events.events.isEmpty() || !events.log.isEmpty(); })) << c.allowed;
        EXPECT_EQ(events.events, c.accepted ? QStringList{"connected 1 ::1"} : QStringList()) << c.allowed;
        EXPECT_EQ(events.log, c.accepted ? QStringList() : QStringList{"Refused connection from ::1: not an allowed peer"})
            << c.allowed;
    }
}

TEST_F(CommTest, AnEndlessLineClosesOnlyItsOwnConnection) {
    StartServer();
    auto flooder = Client();
    auto other = Client();
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 2; }));
    flooder->write("BEFORE\r\n" + QByteArray(1024 * 1024, 'x'));
    ASSERT_TRUE(WaitFor([&] { return flooder->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(serverEvents.events.contains("disconnected 1"));
    EXPECT_EQ(serverEvents.data.value(3), "BEFORE\r\n");
    EXPECT_EQ(serverEvents.log.filter("without a line end").size(), 1) << serverEvents.log.join('\n').toStdString();

    other->write("STILL HERE\r\n");
    ASSERT_TRUE(WaitFor([&] { return serverEvents.data.value(4) == "STILL HERE\r\n"; }));
    server.SendData(QStringLiteral("ACK\r\n"), 4);
    EXPECT_EQ(ReadUntil(*other, "ACK\r\n"), "ACK\r\n");
}

TEST_F(CommTest, APeerThatStopsReadingIsClosedOnceItsQueueIsFull) {
    StartServer();
    auto stalled = Client();
    stalled->setReadBufferSize(1);
    auto reader = Client();
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 2; }));

    const QString line = QString(64 * 1024 - 2, QLatin1Char('y')) + QStringLiteral("\r\n");
    qint64 queued = 0;
    while (server.ConnectionCount() == 2 && queued < 256 * 1024 * 1024) {
        server.SendData(line, 3);
        queued += line.size();
        reader->readAll();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_TRUE(serverEvents.events.contains("disconnected 1"));
    EXPECT_EQ(serverEvents.log.filter("not reading").size(), 1) << serverEvents.log.join('\n').toStdString();
    EXPECT_TRUE(server.SendData(QStringLiteral("FINE\r\n"), 4));
    EXPECT_TRUE(ReadUntil(*reader, "FINE\r\n").endsWith("FINE\r\n"));
}

TEST_F(CommTest, TheOutgoingLinkComesBackAfterItsServerRestarts) {
    StartServer();
    uComm3 client;
    Recorder clientEvents(client);
    client.ReconnectMs = 200;
    client.RemoteAddress = QStringLiteral("127.0.0.2:%1").arg(port);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(WaitFor([&] { return client.Connected() && server.ConnectionCount() == 1; }));
    EXPECT_EQ(client.RemoteHostIP(), QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(client.SendData(QStringLiteral("UP\r\n"), 2));
    EXPECT_TRUE(server.SendData(QStringLiteral("DOWN\r\n"), 0));
    ASSERT_TRUE(WaitFor([&] { return serverEvents.data.value(3) == "UP\r\n" && clientEvents.data.value(2) == "DOWN\r\n"; }));

    // Down for several retry periods: one log line and one error for the whole outage.
    QSignalSpy errors(&client, &uComm3::ConnectionError);
    server.CloseAll();
    ASSERT_TRUE(WaitFor([&] { return !client.Connected(); }));
    QTest::qWait(1200);
    EXPECT_TRUE(client.LinkOpen());
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(clientEvents.log.size(), 1) << clientEvents.log.join('\n').toStdString();

    server.LocalPort = port;
    ASSERT_TRUE(server.Listen());
    ASSERT_TRUE(WaitFor([&] { return client.Connected() && server.ConnectionCount() == 1; }));
    EXPECT_EQ(clientEvents.events, (QStringList{"remote connected", "remote closed", "remote connected"}));
    EXPECT_TRUE(client.SendData(QStringLiteral("AGAIN\r\n"), 0));
    ASSERT_TRUE(WaitFor([&] { return serverEvents.data.value(3).endsWith("AGAIN\r\n"); }));

    // Once disconnected it stays down.
    client.Disconnect();
    EXPECT_FALSE(client.LinkOpen());
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 0; }));
    QTest::qWait(500);
    EXPECT_EQ(server.ConnectionCount(), 0);
}

TEST_F(CommTest, OpeningFailsWithAReason) {
    StartServer();
    struct Case {
        const char* what;
        std::function<bool(uComm3&)> open;
    };
    const Case cases[] = {
        {"port in use", [&](uComm3& c) { c.LocalAddress = "127.0.0.2"; c.LocalPort = port; return c.Listen(); }},
        {"bad address", [](uComm3& c) { c.LocalAddress = "not-an-address"; return c.Listen(); }},
        {"port range", [](uComm3& c) { c.LocalPort = 70000; return c.Listen(); }},
        {"no port", [](uComm3& c) { c.RemoteAddress = "127.0.0.2"; return c.Connect(); }},
        {"missing device", [](uComm3& c) { c.UseSerialPort = true; c.SerialDeviceMap = "COM2=/nonexistent/tty"; c.RemoteAddress = "2"; return c.Connect(); }},
        {"bad settings", [](uComm3& c) { c.UseSerialPort = true; c.RemoteAddress = "1"; c.CommSettings = "9600,x,8,1"; return c.Connect(); }},
    };
    for (const Case& c : cases) {
        uComm3 comm;
        QSignalSpy errors(&comm, &uComm3::ConnectionError);
        EXPECT_FALSE(c.open(comm)) << c.what;
        EXPECT_EQ(errors.size(), 1) << c.what;
        EXPECT_FALSE(comm.LastError().isEmpty()) << c.what;
        EXPECT_FALSE(comm.Listening() || comm.Connected() || comm.LinkOpen()) << c.what;
    }
}

TEST_F(CommTest, TheSerialPortIsFoundThroughItsComNumber) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    uComm3 serial;
    Recorder events(serial);
    serial.UseSerialPort = true;
    serial.SerialDeviceMap = QStringLiteral("COM7=%1").arg(QString::fromLocal8Bit(name));
    serial.RemoteAddress = QStringLiteral("COM7");
    // A pseudo-terminal keeps 8 data bits and no parity whatever is asked.
    serial.CommSettings = QStringLiteral("19200,n,8,2");
    serial.Handshaking = 1;
    ASSERT_TRUE(serial.Connect()) << serial.LastError().toStdString();
    EXPECT_TRUE(serial.Connected());
    EXPECT_TRUE(serial.LinkOpen());
    EXPECT_EQ(events.events, QStringList{"remote connected"});

    const QByteArray input = "CUE 1\r\nPLA";
    ASSERT_EQ(::write(master, input.constData(), input.size()), input.size());
    ASSERT_TRUE(WaitFor([&] { return events.data.value(1) == "CUE 1\r\n"; }));

    // An overlong line is dropped through its end; the port stays open for the next one.
    const QByteArray flood = QByteArray(70000, 'z') + "Y 2\r\nNEXT\r\n";
    qsizetype written = 0;
    ASSERT_TRUE(WaitFor([&] {
        const ssize_t n = ::write(master, flood.constData() + written, size_t(flood.size() - written));
        if (n > 0) written += n;
        return written == flood.size();
    }));
    ASSERT_TRUE(WaitFor([&] { return events.data.value(1) == "CUE 1\r\nNEXT\r\n"; }))
        << events.data.value(1).left(80).toStdString();
    EXPECT_EQ(events.log.filter("without a line end").size(), 1);
    EXPECT_TRUE(serial.Connected());

    EXPECT_TRUE(serial.SendData(QStringLiteral("OK\r\n"), 1));
    QByteArray output;
    EXPECT_TRUE(WaitFor([&] {
        char buffer[64];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0) output.append(buffer, got);
        return output.contains("OK\r\n");
    }));
    serial.Disconnect();
    EXPECT_FALSE(serial.Connected() || serial.LinkOpen());
    ::close(master);
}

TEST_F(CommTest, APortNotMappedByTheControlIsFoundThroughTheMachineSetting) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    struct RootSwitch {
        const QByteArray old = qgetenv("ORVANE_ROOT");
        explicit RootSwitch(const QString& path) { qputenv("ORVANE_ROOT", path.toLocal8Bit()); }
        ~RootSwitch() { old.isEmpty() ? qunsetenv("ORVANE_ROOT") : qputenv("ORVANE_ROOT", old); }
    } rootSwitch(root.path());
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);

    uComm3 serial;
    serial.UseSerialPort = true;
    serial.RemoteAddress = QStringLiteral("COM9");
    EXPECT_EQ(SerialDeviceMapSetting(), QString());
    EXPECT_FALSE(serial.Connect());  // /dev/ttyS8
    ASSERT_TRUE(Registry::WriteString(Registry::Hive::LocalMachine, "SOFTWARE\\Halvane\\Serial Ports", "DeviceMap",
                                      QStringLiteral("COM2=/dev/null;COM9=%1").arg(QString::fromLocal8Bit(name))));
    EXPECT_EQ(SerialDevicePath(9, SerialDeviceMapSetting()), QString::fromLocal8Bit(name));
    EXPECT_TRUE(serial.Connect()) << serial.LastError().toStdString();
    serial.Disconnect();
    ::close(master);
}

}  // namespace

TEST_F(CommTest, RawTextArrivesAsItComesWithoutLineEnds) {
    server.RawText = true;
    StartServer();
    auto client = Client();
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
    // Packets framed by control codes, a high byte read as one character, no line end.
    client->write("\x02G1\x03@B\xe9");
    client->flush();
    ASSERT_TRUE(WaitFor([&] { return serverEvents.data.value(3).size() == 7; }));
    EXPECT_EQ(serverEvents.data.value(3), QString::fromLatin1("\x02G1\x03@B\xe9"));
}

// ---- Careless and hostile peers ---------------------------------------------------------------

TEST_F(CommTest, RefusalsAreLoggedAFewTimesAndNotOncePerPeer) {
    StartServer(QStringLiteral("127.0.0.1, 127.0.0.2"));
    std::vector<std::unique_ptr<QTcpSocket>> refused;
    for (int i = 0; i < 40; ++i) refused.push_back(Client(QStringLiteral("127.0.0.7")));
    ASSERT_TRUE(WaitFor([&] {
        for (auto& socket : refused)
            if (socket->state() != QAbstractSocket::UnconnectedState) return false;
        return true;
    }));
    const QStringList lines = serverEvents.log.filter("127.0.0.7");
    EXPECT_GE(lines.size(), 1);
    EXPECT_LE(lines.size(), LogThrottle::DefaultPerPeriod) << lines.join('\n').toStdString();
}

// One address cannot take every slot, and silent connections give theirs up to newcomers,
// while a peer that speaks keeps its slot.
TEST_F(CommTest, SilentConnectionsGiveWayAndOneAddressCannotFillTheListener) {
    StartServer();
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < uComm3::MaxConnectionsPerAddress + 3; ++i)
        idle.push_back(Client(QStringLiteral("127.0.0.7")));
    auto speaker = Client(QStringLiteral("127.0.0.8"));
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == uComm3::MaxConnectionsPerAddress + 1; }));
    EXPECT_FALSE(serverEvents.log.filter("connections open from that address").isEmpty());
    speaker->write("HELLO\r\n");
    // The slots kept for expected peers stay free for them.
    const int open = uComm3::MaxAcceptedConnections - uComm3::ReservedConnections;
    int expected = uComm3::MaxConnectionsPerAddress + 1;
    for (int address = 9; expected < open; ++address) {
        const int batch = std::min(uComm3::MaxConnectionsPerAddress, open - expected);
        for (int i = 0; i < batch; ++i) idle.push_back(Client(QStringLiteral("127.0.0.%1").arg(address)));
        expected += batch;
        ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == expected; }));
    }
    ASSERT_EQ(server.ConnectionCount(), open);

    QTest::qWait(uComm3::SilentEvictMs + 300);
    auto newcomer = Client(QStringLiteral("127.0.0.200"));
    newcomer->write("GREETING\r\n");
    ASSERT_TRUE(WaitFor([&] {
        for (const QString& text : std::as_const(serverEvents.data))
            if (text.contains("GREETING")) return true;
        return false;
    }));
    EXPECT_EQ(server.ConnectionCount(), open);
    EXPECT_EQ(speaker->state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(serverEvents.data.value(3 + uComm3::MaxConnectionsPerAddress).contains("HELLO"));
}

// The last slots are kept for the peers the station expects, and a known peer keeps its slot
// however long it is silent.
TEST_F(CommTest, ExpectedPeersFindRoomAndKnownPeersKeepTheirSlots) {
    StartServer(PeerAllowList::DefaultText() + QStringLiteral(", 127.0.0.250"));
    const int open = uComm3::MaxAcceptedConnections - uComm3::ReservedConnections;
    const auto anonymous = Crowd(open);
    ASSERT_EQ(server.ConnectionCount(), open);
    server.SetIdentified(3);

    auto stranger = Client(QStringLiteral("127.0.0.200"));
    ASSERT_TRUE(WaitFor([&] { return !serverEvents.log.filter("Refused connection from 127.0.0.200").isEmpty(); }));
    auto expected = Client(QStringLiteral("127.0.0.250"));
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == open + 1; }));

    // Silent long enough to give way: the known peer stays, an anonymous one goes.
    QTest::qWait(uComm3::SilentEvictMs + 300);
    auto newcomer = Client(QStringLiteral("127.0.0.201"));
    ASSERT_TRUE(WaitFor([&] { return serverEvents.events.filter("disconnected").size() == 1; }));
    EXPECT_FALSE(serverEvents.events.contains("disconnected 1"));
    EXPECT_EQ(server.ConnectionCount(), open + 1);
}

// Saying who it is keeps a peer's slot only for the first few of its address: a crowd that
// greets from a few addresses gives way to a newcomer like anonymous connections do.
TEST_F(CommTest, PeersThatSayWhoTheyAreKeepTheirSlotsOnlyAFewPerAddress) {
    StartServer();
    const int open = uComm3::MaxAcceptedConnections - uComm3::ReservedConnections;
    const auto crowd = Crowd(open);
    ASSERT_EQ(server.ConnectionCount(), open);
    for (int reference = uComm3::FirstAcceptedReference; reference < open + uComm3::FirstAcceptedReference; ++reference)
        server.SetIdentified(reference);

    QTest::qWait(uComm3::SilentEvictMs + 300);
    auto newcomer = Client(QStringLiteral("127.0.0.200"));
    ASSERT_TRUE(WaitFor([&] { return serverEvents.events.filter("disconnected").size() == 1; }))
        << serverEvents.log.join('\n').toStdString();
    EXPECT_EQ(server.ConnectionCount(), open);
    // The first to say who they were, a few of each address, kept theirs.
    for (int address = 0; address * uComm3::MaxConnectionsPerAddress < open; ++address)
        for (int i = 1; i <= uComm3::SelfDeclaredPerAddress; ++i)
            EXPECT_FALSE(serverEvents.events.contains(
                QStringLiteral("disconnected %1").arg(address * uComm3::MaxConnectionsPerAddress + i)));
}

// A peer that sends faster than its lines are handled: an anonymous one is closed and what it
// sent and was not handled goes with it; one that said who it is is slowed and keeps its link.
TEST_F(CommTest, APeerFasterThanTheStationIsClosedUnlessItSaidWhoItIs) {
    StartServer();
    QMap<int, int> handled;
    QObject::connect(&server, &uComm3::LineReceived, &server, [&](const QString&, int reference) {
        ++handled[reference];
        QTest::qSleep(1);
    });
    auto known = Client(QStringLiteral("127.0.0.5"));
    auto anonymous = Client(QStringLiteral("127.0.0.6"));
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 2; }));
    server.SetIdentified(3);
    const QByteArray flood = QByteArray("X\r\n").repeated(1024 * 1024);
    known->write(flood);
    anonymous->write(flood);
    ASSERT_TRUE(WaitFor([&] { return serverEvents.events.contains("disconnected 2"); }, 20000));
    EXPECT_FALSE(serverEvents.log.filter("(127.0.0.6) sent more than the station handles; closed").isEmpty())
        << serverEvents.log.join('\n').toStdString();
    const int handledThen = handled.value(4);
    QTest::qWait(500);
    EXPECT_EQ(handled.value(4), handledThen);
    EXPECT_LT(handledThen, 1024 * 1024);
    EXPECT_GT(handled.value(3), 0);
    EXPECT_FALSE(serverEvents.events.contains("disconnected 1"));
}

// A client that reads all the time gets every answer to a burst sent in one write: answers go
// out as they are made, and only what the client leaves unread counts against its queue.
TEST_F(CommTest, ABurstIsAnsweredAsItIsWorkedThrough) {
    StartServer();
    const QString answer = QString(4000, QLatin1Char('a')) + QStringLiteral("\r\n");
    QObject::connect(&server, &uComm3::LineReceived, &server,
                     [&](const QString&, int reference) { server.SendData(answer, reference); });
    auto client = Client();
    QByteArray burst;
    for (int i = 0; i < 2000; ++i) burst += "GET STATUSXML\r\n";
    client->write(burst);
    qint64 received = 0;
    ASSERT_TRUE(WaitFor([&] {
        received += client->readAll().size();
        return received >= 2000 * qint64(answer.size()) || client->state() != QAbstractSocket::ConnectedState;
    }, 30000));
    EXPECT_EQ(received, 2000 * qint64(answer.size()));
    EXPECT_TRUE(serverEvents.log.filter("not reading").isEmpty()) << serverEvents.log.join('\n').toStdString();
}

// `printf 'STATUS\n' | nc -N`: the peer closes its sending side after its request and still
// reads the answer.
TEST_F(CommTest, APeerThatHalfClosesGetsItsAnswer) {
    StartServer();
    QObject::connect(&server, &uComm3::LineReceived, &server, [&](const QString& line, int reference) {
        server.SendData(QStringLiteral("ANSWER TO ") + line + QStringLiteral("\r\n"), reference);
    });
    auto client = Client();
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
    client->write("FIRST\r\nSECOND\r\n");
    client->flush();
    ASSERT_EQ(::shutdown(int(client->socketDescriptor()), SHUT_WR), 0);
    const QByteArray got = ReadUntil(*client, "ANSWER TO SECOND\r\n");
    EXPECT_EQ(got, "ANSWER TO FIRST\r\nANSWER TO SECOND\r\n");
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 0; }));
}

// Qt lets go of a socket whose peer ended its sending; the answers to a burst worked through
// after that still reach the peer, every one of them, before the connection closes.
TEST_F(CommTest, APeerThatHalfClosesAfterABurstGetsEveryAnswer) {
    StartServer();
    QObject::connect(&server, &uComm3::LineReceived, &server, [&](const QString& line, int reference) {
        server.SendData(QStringLiteral("ANSWER TO ") + line + QStringLiteral("\r\n"), reference);
    });
    auto client = Client();
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
    QByteArray burst;
    for (int i = 0; i < 2000; ++i) burst += "LINE " + QByteArray::number(i) + "\r\n";
    client->write(burst);
    client->flush();
    ASSERT_EQ(::shutdown(int(client->socketDescriptor()), SHUT_WR), 0);
    QByteArray got;
    WaitFor([&] {
        client->waitForReadyRead(10);
        got += client->readAll();
        return client->state() == QAbstractSocket::UnconnectedState;
    }, 20000);
    EXPECT_EQ(got.count("ANSWER TO LINE "), 2000);
    EXPECT_TRUE(got.endsWith("ANSWER TO LINE 1999\r\n"));
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 0; }));
}

// A known peer's overlong line costs that line; an anonymous peer's closes its connection.
TEST_F(CommTest, AnOverlongLineFromAKnownPeerCostsThatLineOnly) {
    StartServer();
    auto known = Client();
    auto anonymous = Client();
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 2; }));
    server.SetIdentified(3);
    for (QTcpSocket* socket : {known.get(), anonymous.get()}) {
        socket->write(QByteArray(70000, 'x') + "\r\nAFTER\r\n");
        socket->flush();
    }
    ASSERT_TRUE(WaitFor([&] { return serverEvents.data.value(3).contains("AFTER"); }));
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
    EXPECT_EQ(serverEvents.data.value(3), "AFTER\r\n");
    EXPECT_TRUE(serverEvents.events.contains("disconnected 2"));
    EXPECT_FALSE(serverEvents.events.contains("disconnected 1"));
}

// A line goes out in UTF-8 unless only its own bytes keep it within what a peer takes.
TEST_F(CommTest, ALineIsSentAsEveryReceiverTakesIt) {
    StartServer();
    auto client = Client();
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
    EXPECT_TRUE(server.SendLine(QStringLiteral("caf\u00e9"), 3));
    EXPECT_EQ(ReadUntil(*client, "\r\n"), "caf\xC3\xA9\r\n");
    const QString codePage(40000, QChar(0xE9));
    EXPECT_TRUE(server.SendLine(codePage, 3));
    EXPECT_EQ(ReadUntil(*client, "\r\n"), QByteArray(40000, '\xE9') + "\r\n");
    EXPECT_FALSE(server.SendLine(QString(40000, QChar(0x20AC)), 3));
    EXPECT_FALSE(server.SendLine(QString(uComm3::MaxLineBytes + 1, QLatin1Char('a')), 3));
    EXPECT_EQ(serverEvents.log.filter("was not sent").size(), 2);
}

// Lines are handed on a slice at a time: a timer of the same thread has its turn after a few
// lines while two peers pour in lines that take a millisecond each.
TEST_F(CommTest, AFloodDoesNotHoldTheThreadPastOneSlice) {
    StartServer();
    int handled = 0;
    int sinceTick = 0;
    int mostBetweenTicks = 0;
    QObject::connect(&server, &uComm3::LineReceived, &server, [&](const QString&, int) {
        QElapsedTimer work;
        work.start();
        while (work.nsecsElapsed() < 1000000) {
        }
        ++handled;
        mostBetweenTicks = std::max(mostBetweenTicks, ++sinceTick);
    });
    auto first = Client(QStringLiteral("127.0.0.5"));
    auto second = Client(QStringLiteral("127.0.0.6"));
    QByteArray flood;
    for (int i = 0; i < 1500; ++i) flood += "FOO BAR\r\n";
    // A timer due at every turn of the event loop: what is handed on between two of its ticks is
    // what held the thread, counted in lines, so that a loaded machine does not change it.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        sinceTick = 0;
    });
    ticker.start();
    first->write(flood);
    second->write(flood);
    first->flush();
    second->flush();
    // Until every line was handed on, or dropped for waiting too long on a loaded machine.
    const auto dropped = [&] {
        int count = 0;
        static const QRegularExpression summary(QStringLiteral(": ([0-9,]+) lines dropped"));
        for (const QString& line : serverEvents.log)
            if (const QRegularExpressionMatch match = summary.match(line); match.hasMatch())
                count += match.captured(1).remove(QLatin1Char(',')).toInt();
        return count;
    };
    ASSERT_TRUE(WaitFor([&] { return handled + dropped() == 3000; }, 60000))
        << handled << " lines handed on, " << dropped() << " dropped";
    EXPECT_GT(handled, 0);
    // Up to 3,000 ms of work in all; the ticker never waited for more than a few slices of it.
    EXPECT_LE(mostBetweenTicks, 4 * uComm3::TurnBudgetMs);
    EXPECT_GE(ticks, handled / (4 * uComm3::TurnBudgetMs));
}

// Lines that waited longer than the station can wait are dropped, and the drop is written once
// as a summary, not line by line.
TEST_F(CommTest, WhatCannotBeKeptUpWithIsDroppedWithASummary) {
    StartServer();
    int handled = 0;
    QObject::connect(&server, &uComm3::LineReceived, &server, [&](const QString&, int) {
        ++handled;
        QTest::qSleep(10);
    });
    auto client = Client(QStringLiteral("127.0.0.5"));
    QByteArray flood;
    for (int i = 0; i < 2000; ++i) flood += "GET TIME\r\n";
    client->write(flood);
    ASSERT_TRUE(WaitFor([&] { return !serverEvents.log.filter("lines dropped").isEmpty(); }, 15000));
    EXPECT_LT(handled, 2000);
    EXPECT_GT(handled, 100);
    EXPECT_EQ(serverEvents.log.filter("lines dropped").size(), 1) << serverEvents.log.join('\n').toStdString();
    EXPECT_TRUE(serverEvents.log.filter("lines dropped")[0].contains("127.0.0.5"));
}
