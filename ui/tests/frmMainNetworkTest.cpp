// The main window with its link manager: loaded at start-up from the profile's network
// settings, shown from the View menu, closed at shut-down.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QTextDocument>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QScrollBar>
#include <QTest>

#include "ui/tests/DemoWindowFixture.h"
#include "engine/ILinkManager.h"
#include "engine/cSettings.h"
#include "network/frmNetworkManager.h"
#include "ui/frmNetworkManagerView.h"
#include "platform/comm/uComm3.h"

namespace {

// Starts the main window on the demo profile and checks its network link manager together with the
// view that shows it. The first test writes a slave listener into the profile before Start,
// because the settings are read at start-up, then connects a real socket and follows the greeting,
// the view's table and the closing at Shutdown. The other tests push lines into the manager
// through AddToCommLog and watch them reach the view. The view redraws with a delay, so the tests
// let the event loop run before they compare.
class frmMainNetworkTest : public DemoWindowFixture {
protected:
    QString ProfileFolder() const {
        return root_.path() + "/ProgramData/Halvane/Orvane Network v4/Orvane Network/Profiles/Demo";
    }
    // A slave listener on 127.0.0.2 at a free port, written before the demo starts.
    void WriteNetwork() {
        // Port 0 lets the system pick a free port. The probe reads it back and closes, because the
        // demo's own listener could not bind the port while the probe still held it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress("127.0.0.2"), 0));
        port_ = probe.serverPort();
        probe.close();
        ASSERT_TRUE(QDir().mkpath(ProfileFolder()));
        QFile file(ProfileFolder() + "/Settings.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("[Network]\r\nAllowSlaveConnections=1\r\nSlaveConnectionPort=%1\r\n"
                           "ListenAddress=127.0.0.2\r\n")
                .arg(port_)
                .toUtf8());
    }
    frmNetworkManagerView* View() const { return window_->findChild<frmNetworkManagerView*>(); }

    quint16 port_ = 0;
};

TEST_F(frmMainNetworkTest, TheLinksOpenFromTheProfileAndCloseAtShutDown) {
    WriteNetwork();
    Start();
    frmNetworkManager* links = window_->NetworkManager();
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(&LinkManager(), static_cast<ILinkManager*>(links));
    EXPECT_TRUE(links->hvCommRemote->Listening());
    // The demo rewrote its settings and kept the station's network section.
    QFile settings(ProfileFolder() + "/Settings.ini");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("ListenAddress=127.0.0.2"));

    QTcpSocket peer;
    peer.connectToHost("127.0.0.2", port_);
    QByteArray received;
    // The greeting may arrive in pieces, so each poll appends what has come and searches the whole
    // of it. Waiting for the SET SYS line means the +Connected line ahead of it has been received
    // too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            received += peer.readAll();
            return received.contains("SET SYS NM,0\r\n");
        },
        5000))
        << received.toStdString();
    const QString guid = Splits->Settings()->GUID;
    ASSERT_FALSE(guid.isEmpty());
    EXPECT_TRUE(received.startsWith("+Connected AppName=\"OrvaneNet4\" Version=\""));
    EXPECT_TRUE(received.contains(("GUID=\"" + guid + "\"\r\n").toUtf8()));
    // The window lists the connection and counts it.
    View()->Refresh();
    // Asserted, not just expected: item() gives null for a missing row and the next lines
    // dereference it.
    ASSERT_EQ(View()->gridConnections->rowCount(), 1);
    EXPECT_EQ(View()->gridConnections->item(0, 0)->text(), "3");
    EXPECT_EQ(View()->gridConnections->item(0, 1)->text(), "127.0.0.1");
    EXPECT_TRUE(View()->lblCounters->text().startsWith("Connections: 1   Slaves: 0"))
        << View()->lblCounters->text().toStdString();
    EXPECT_TRUE(View()->lblLinks->text().contains(QString("Slave listener: port %1").arg(port_)));

    window_->Shutdown();
    // The peer's socket changes state only when its events are handled, so the test polls for up
    // to 5 s.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return peer.state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(window_->NetworkManager(), nullptr);
    EXPECT_NE(&LinkManager(), static_cast<ILinkManager*>(links));
}

TEST_F(frmMainNetworkTest, TheWindowShowsTheCommLogAndTheLoopAndOnlyHidesWhenClosed) {
    Start();
    QAction* menu = nullptr;
    // The & marks the menu mnemonic and belongs to the action's text, so the comparison has to
    // include it.
    for (QAction* action : window_->findChildren<QAction*>())
        if (action->text() == QLatin1String("View Network &Manager Status")) menu = action;
    ASSERT_NE(menu, nullptr);
    frmNetworkManagerView* view = View();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isVisible());
    menu->trigger();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), "Orvane Network Manager");

    frmNetworkManager* links = window_->NetworkManager();
    links->AddToCommLog("MsgOut:[T:All]:KILL");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return view->txtLog->toPlainText().endsWith("MsgOut:[T:All]:KILL"); }, 2000));
    for (int i = 0; i < 400; ++i)
        links->AddToCommLog(QString("line %1 ").arg(i) + QString(60, 'x'));
    // The manager ends its lines with \r\n, while the box puts \n between lines and nothing after
    // the last. So "a\r\nb\r\n" becomes "a\nb\n" and, with one character chopped, "a\nb". The text
    // is read again on each poll.
    const auto shown = [&] { return QString(links->txtLog).replace("\r\n", "\n").chopped(1); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->txtLog->toPlainText() == shown(); }, 2000));

    EXPECT_FALSE(view->pnlLoop->isVisible());
    emit links->LoopPanelChanged(true);
    EXPECT_TRUE(view->pnlLoop->isVisible());
    EXPECT_EQ(view->pnlLoop->text(), "Network Disabled - Loop Detected!");

    view->close();
    EXPECT_FALSE(view->isVisible());
    // Closing must not destroy the view: the same object is still found as the window's child and
    // can be shown again.
    EXPECT_EQ(View(), view);
}

TEST_F(frmMainNetworkTest, TheCommLogOpensAtTheStartOfItsLinesHoweverLongOneIs) {
    Start();
    frmNetworkManagerView* view = View();
    ASSERT_NE(view, nullptr);
    frmNetworkManager* links = window_->NetworkManager();
    // 600 characters are far wider than the 500 pixel window below, which forces a horizontal
    // scroll range.
    links->AddToCommLog("MsgIn:[T:1]:" + QString(600, 'y'));
    links->AddToCommLog("MsgOut:[T:All]:KILL");
    QScrollBar* across = view->txtLog->horizontalScrollBar();
    // Opened, read to the right by the operator and put away, then opened again.
    for (int opening = 1; opening <= 2; ++opening) {
        view->resize(500, 400);
        view->show();
        QTest::qWait(50);
        // Without a range to scroll through, the value of 0 expected next would prove nothing.
        ASSERT_GT(across->maximum(), 0) << opening;
        EXPECT_EQ(across->value(), 0) << opening;
        across->setValue(across->maximum());
        view->close();
    }
}

// A flood of comm log lines is laid out a few times a second, not line by line, and the box
// keeps a bounded number of lines.
TEST_F(frmMainNetworkTest, TheCommLogWindowRedrawsAFewTimesASecondUnderAFlood) {
    Start();
    frmNetworkManagerView* view = View();
    ASSERT_NE(view, nullptr);
    view->show();
    frmNetworkManager* links = window_->NetworkManager();
    int layouts = 0;
    QObject::connect(view->txtLog->document(), &QTextDocument::contentsChanged, view,
                     [&] { ++layouts; });
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (clock.elapsed() < 1000) {
        links->AddToCommLog(QString("RecMsg:[F:005]:FOO BAR %1").arg(sent++));
        // Redraws need the event loop. Running it after each 50 lines lets them happen during the
        // flood, not just after it.
        if (sent % 50 == 0) QCoreApplication::processEvents();
    }
    QTest::qWait(700);
    EXPECT_GT(sent, 1000);
    // One second holds 1000 / kRedrawMs redraws, with 2 spare for the edges, and each may signal
    // two changes. With an interval of 250 ms, for example, the limit would be 2 * (4 + 2) = 12.
    EXPECT_LE(layouts, 2 * (1000 / frmNetworkManagerView::kRedrawMs + 2)) << sent << " lines";
    EXPECT_LE(view->txtLog->document()->blockCount(), frmNetworkManagerView::kMaxLogLines);
    EXPECT_TRUE(view->txtLog->toPlainText().contains("more comm log lines not written"));
}

}  // namespace
