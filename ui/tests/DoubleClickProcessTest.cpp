// An operator's double-clicks on the transport and cart-group buttons of a running station:
// orvanenet4 on the demo profile, a process of its own on a desktop with a window manager,
// attended. A double-click is one press: Play starts the cued break and leaves it playing, Dump
// dumps the running break and keeps the next one cued, a cart-group button fires its group on
// one player of each split. The station's reconcile files and its split servers' answers (the
// players, the break list from the current break) tell what happened.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QTcpSocket>

#include "ui/DemoProfile.h"
#include "ui/tests/DesktopStationFixture.h"

namespace {

using TestSupport::WaitUntil;

// Tests bind their stations to loopback addresses of their own; this one keeps to .9.
const QString kAddress = QStringLiteral("127.0.0.9");
constexpr int kSplitRemoteBase = 6950;
constexpr qint32 kPlaying = 5;
constexpr qint32 kCued = 11;

// A client of a split's remote-control server, asking one question at a time.
class SplitClient {
public:
    bool Connect(int split) {
        socket_.connectToHost(kAddress, static_cast<quint16>(kSplitRemoteBase + split));
        return socket_.waitForConnected(2000);
    }
    // The first line that starts with `answer` after `question` was sent; empty on time-out.
    QString Ask(const QByteArray& question, const QString& answer) {
        socket_.write(question + "\r\n");
        socket_.flush();
        QString found;
        WaitUntil(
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

private:
    QTcpSocket socket_;
    QByteArray buffer_;
};

class DoubleClickProcessTest : public DesktopStationFixture {
protected:
    void SetUp() override { StartDesktop(QSize(1280, 800)); }

    void DoubleClick(QPoint at) const {
        Xdotool({"mousemove", "--window", main_, QString::number(at.x()), QString::number(at.y())});
        QThread::msleep(300);
        Xdotool({"click", "--repeat", "2", "--delay", "120", "1"});
    }
    // The seconds each reconcile line of split 1 for the cart says it played.
    QList<int> Reconciled(const QString& cart) const {
        QList<int> seconds;
        QDirIterator files(DemoProfile::SourceFolder(station_->ProfileFolder(), 1), {"*.rec"}, QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly)) continue;
            for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
                const QStringList fields = line.split(QLatin1Char('|'));
                if (fields.size() >= 5 && fields[2].trimmed() == cart) seconds << fields[4].trimmed().toInt();
            }
        }
        return seconds;
    }
};

TEST_F(DoubleClickProcessTest, ADoubleClickOnPlayDumpOrACartGroupIsOnePress) {
    StartStation(QStringLiteral("AllowTCPControl=1\r\nListenAddress=%1\r\nAllowedPeers=127.0.0.0/8\r\n")
                     .arg(kAddress)
                     .toLatin1());
    ASSERT_FALSE(HasFatalFailure());
    SplitClient client;
    ASSERT_TRUE(WaitUntil([&] { return client.Connect(1); }, 30000, &station_->Process())) << Shot("start");
    const QSize size = MainWindowArea().size();
    ASSERT_GT(size.width(), 0);
    const QPoint play = Place(QStringLiteral("cmdPlayBreak"), size);
    const QPoint dump = Place(QStringLiteral("cmdDumpBreak"), size);
    const QPoint group = Place(QStringLiteral("hovCartGroup1"), size);
    ASSERT_FALSE(play.isNull() || dump.isNull() || group.isNull());

    // A cued break far enough ahead that the station does not start it itself meanwhile.
    const auto secondsTo = [](int breakTime) {
        return breakTime - QTime::currentTime().msecsSinceStartOfDay() / 1000;
    };
    int cued = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            cued = client.CurrentBreakTime();
            return cued >= 0 && secondsTo(cued) > 20 && client.PlayerStatus(1) == kCued;
        },
        200000, &station_->Process()))
        << Shot("double-click-cued");
    ASSERT_LT(secondsTo(cued), 170);

    Xdotool({"windowactivate", "--sync", main_});
    DoubleClick(play);
    QThread::msleep(2500);
    const std::string played = Shot("double-click-play");
    EXPECT_EQ(client.PlayerStatus(1), kPlaying) << played;
    EXPECT_EQ(client.CurrentBreakTime(), cued) << played;
    EXPECT_TRUE(Reconciled(QStringLiteral("901")).isEmpty()) << played;

    DoubleClick(dump);
    QThread::msleep(2500);
    const std::string dumped = Shot("double-click-dump");
    EXPECT_EQ(client.PlayerStatus(1), kCued) << dumped;
    EXPECT_EQ(client.CurrentBreakTime(), cued + static_cast<int>(DemoProfile::kSpacing)) << dumped;
    const QList<int> first = Reconciled(QStringLiteral("901"));
    ASSERT_EQ(first.size(), 1) << dumped;
    EXPECT_GE(first[0], 2) << dumped;

    DoubleClick(group);
    QThread::msleep(2500);
    const std::string fired = Shot("double-click-cart-group");
    for (int split = 1; split <= 2; ++split) {
        SCOPED_TRACE(split);
        SplitClient splitClient;
        ASSERT_TRUE(splitClient.Connect(split));
        int playing = 0;
        for (int player = 2; player <= 5; ++player) playing += splitClient.PlayerStatus(player) == kPlaying;
        EXPECT_EQ(playing, 1) << fired;
    }
    EXPECT_TRUE(station_->Stop());
}

}  // namespace
