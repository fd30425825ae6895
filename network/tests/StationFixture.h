#pragma once
// A station in the test process: the three splits of SplitsFixture, its network settings and
// its link manager, with peers that reach it over loopback sockets. The station listens on
// 127.0.0.2; peers connect from 127.0.0.3 and up.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

#include "testsupport/QStringPrinter.h"
#include "common/Tools4_Common.h"
#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "network/cNetworkControl.h"
#include "engine/cSettings.h"
#include "testsupport/cSplitsFixture.h"
#include "network/frmNetworkManager.h"
#include "platform/comm/uComm3.h"

inline QCoreApplication& TestApp() {
    static int argc = 1;
    static char name[] = "network_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds; false after `ms`.
inline bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

inline quint16 FreePort(const QString& address) {
    QTcpServer probe;
    probe.listen(QHostAddress(address), 0);
    return probe.serverPort();
}

// A peer on a plain socket: writes lines and collects the lines it is sent.
class Peer {
public:
    Peer(const QString& from, const QString& to, quint16 port) {
        socket_.bind(QHostAddress(from));
        socket_.connectToHost(QHostAddress(to), port);
    }
    bool Connected() { return socket_.state() == QAbstractSocket::ConnectedState; }
    void Send(const QString& line) {
        socket_.write(line.toUtf8() + "\r\n");
        socket_.flush();
    }
    // Every whole line received so far (without line ends), kept.
    const QStringList& Lines() {
        pending_ += socket_.readAll();
        for (qsizetype end; (end = pending_.indexOf("\r\n")) >= 0;) {
            lines_ << QString::fromUtf8(pending_.left(end));
            pending_.remove(0, end + 2);
        }
        return lines_;
    }
    // The next line not taken yet, waiting for it; empty when none came.
    QString Next(int ms = 5000) {
        RunUntil([&] { return Lines().size() > taken_; }, ms);
        return Lines().size() > taken_ ? lines_[taken_++] : QString();
    }
    // Skips what came so far.
    void Drain() {
        RunUntil([] { return false; }, 100);
        taken_ = Lines().size();
    }
    // Lines that came after the last one taken, after a short wait.
    QStringList Untaken() {
        RunUntil([] { return false; }, 100);
        return Lines().mid(taken_);
    }
    bool Closed() { return socket_.state() == QAbstractSocket::UnconnectedState; }

private:
    QTcpSocket socket_;
    QByteArray pending_;
    QStringList lines_;
    qsizetype taken_ = 0;
};

class StationFixture : public SplitsFixture {
protected:
    static constexpr qint16 kGroup = 12;
    inline static const QString kStationAddress = QStringLiteral("127.0.0.2");
    inline static const QString kOwnGuid = QStringLiteral("{5A1B-OWN}");

    void SetUp() override {
        TestApp();
        SplitsFixture::SetUp();
        if (HasFatalFailure()) return;
        splits_->Settings()->GUID = kOwnGuid;
        splits_->Split(1)->SplitName = QStringLiteral("North, East");
        splits_->Split(2)->SplitName = QStringLiteral("South");
        splits_->Split(3)->SplitName = QStringLiteral("West");
        Tools4_Common::OpenAppLog(Root() + QStringLiteral("/AppLog"), Tools4_Common::alDailyFile);
        cCartGroups& groups = *splits_->CartGroups();
        for (qint16 range = 1; range <= cCartGroups::kNumberRanges; ++range)
            groups.SetCartGroupRangeName(range, QString());
        groups.SetCartGroupRangeName(1, QStringLiteral("Jingles"));
        groups.SetCartGroupRangeName(3, QStringLiteral("Promos & Co"));
        groups.CartGroup(kGroup)->GroupName = QStringLiteral("Weather & News");
        groups.CartGroup(5)->GroupName = QStringLiteral("Five");
        splits_->Split(1)->CartGroupSplit(kGroup)->HDReferences = {"201"};
        splits_->Split(2)->CartGroupSplit(kGroup)->HDReferences = {"202"};
        control_.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(control_.ReadSettings(QStringLiteral("Profile1")));
        control_.AllowSlaveConnections = true;
        control_.ListenAddress = kStationAddress;
        control_.SlaveConnectionPort = FreePort(kStationAddress);
        control_.RespondSlavePlayCommands = true;
        control_.RespondSlaveOtherCommands = true;
        control_.RespondMasterPlayCommands = true;
        control_.RespondMasterOtherCommands = true;
        manager_ = std::make_unique<frmNetworkManager>(&control_);
        manager_->SetSplits(splits_.get());
    }
    void TearDown() override {
        peers_.clear();
        if (manager_) manager_->Unload();
        manager_.reset();
        SplitsFixture::TearDown();
    }

    // Opens the station's links as its settings say.
    void Open() {
        ASSERT_TRUE(manager_->InitialiseNetworkSockets());
        ASSERT_TRUE(manager_->hvCommRemote->Listening());
    }
    // A peer connected to the station's slave listener, from 127.0.0.<3 + n>.
    Peer& Connect() {
        const QString from = QStringLiteral("127.0.0.%1").arg(3 + peers_.size());
        peers_.push_back(std::make_unique<Peer>(from, kStationAddress,
                                                quint16(control_.SlaveConnectionPort)));
        Peer& peer = *peers_.back();
        const int before = manager_->hvCommRemote->ConnectionCount();
        EXPECT_TRUE(RunUntil([&] {
            return peer.Connected() && manager_->hvCommRemote->ConnectionCount() > before;
        }));
        // What a station says to every newcomer (its greeting, its master) is not asked for.
        peer.Drain();
        return peer;
    }
    // The line as the station's own code would take it from a connection.
    bool Process(const QString& line, qint32 from) {
        return manager_->ProcessMessage(QStringLiteral("[F:test]"), line, from, false);
    }
    // The connection record of a reference, grown into the table as a link would.
    ConnectionRecord& Record(qint32 reference) {
        frmNetworkManager::GrowTable(manager_->ConnectionTable, reference);
        return manager_->ConnectionTable[reference];
    }

    // The network settings as saved in the profile's Settings.ini.
    static QByteArray SavedSettings() {
        QFile file(ProfileDataFolder + QStringLiteral("/Settings.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    cNetworkControl control_;
    std::unique_ptr<frmNetworkManager> manager_;
    std::vector<std::unique_ptr<Peer>> peers_;
};
