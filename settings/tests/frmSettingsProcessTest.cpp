// The general settings dialog as the operator meets it in a running station: orvanenet4 on the
// demo profile, a separate process on a desktop of its own, attended. The test opens Settings >
// "Orvane (Network) Settings" from the menu with the keyboard, types a new slave port and log
// check interval, picks another number of splits and presses OK; the station stores them in its
// Settings.ini and takes the links and splits at once, without a restart.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <memory>

#include "testsupport/DesktopSession.h"
#include "network/OrvaneNet4_FN.h"
#include "platform/registry/PrivateProfile.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/Screenshots.h"
#include "testsupport/StationProcess.h"
#include "testsupport/WindowTest.h"
#include "engine/cSettings.h"
#include "settings/frmSettings.h"

namespace {

using TestSupport::StationProcess;
using TestSupport::WaitUntil;

// Tests bind their stations to 127.0.0.2-.5; this one keeps to .4.
const QString kAddress = QStringLiteral("127.0.0.4");
constexpr int kSplitRemoteBase = 6950;

quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress(kAddress), 0) ? probe.serverPort() : 0;
}

bool Accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(kAddress, port);
    const bool connected = socket.waitForConnected(2000);
    socket.abort();
    return connected;
}

// Where the operator clicks, relative to the dialog's window: the same dialog built here.
struct Places {
    QPoint generalTab, networkTab, logFilesTab, splits, slavePort, checkSeconds, ok;
};

Places DialogPlaces() {
    OrvaneNet4_FN::InstallNetworkSettings();
    cSettings settings;
    frmSettings twin(settings, *settings.NetworkControl());
    cSettings::SetNetworkControlFactory({});
    twin.show();
    QTabBar* tabs = twin.tbsSettings->tabBar();
    const auto at = [&twin](QWidget* widget, QPoint point) { return widget->mapTo(&twin, point); };
    Places places;
    places.generalTab = at(tabs, tabs->tabRect(0).center());
    places.networkTab = at(tabs, tabs->tabRect(1).center());
    places.logFilesTab = at(tabs, tabs->tabRect(3).center());
    twin.tbsSettings->setCurrentIndex(0);
    QApplication::processEvents();
    places.splits = at(twin.comboNumberSplits, twin.comboNumberSplits->rect().center());
    twin.tbsSettings->setCurrentIndex(1);
    QApplication::processEvents();
    places.slavePort = at(twin.txtSlavePort, twin.txtSlavePort->rect().center());
    twin.tbsSettings->setCurrentIndex(3);
    QApplication::processEvents();
    places.checkSeconds = at(twin.txtCheckLogFilePeriodic, twin.txtCheckLogFilePeriodic->rect().center());
    places.ok = at(twin.cmdOK, twin.cmdOK->rect().center());
    return places;
}

class frmSettingsProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        // The desktop is the station's: this process stays offscreen and unattended.
        const char* kept[] = {"QT_QPA_PLATFORM", "ORVANE_UNATTENDED", "DISPLAY"};
        QList<QByteArray> values;
        for (const char* name : kept) values << (qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        const bool started = desktop_.Start(QSize(1000, 650));
        for (int i = 0; i < 3; ++i)
            values[i].isNull() ? qunsetenv(kept[i]) : qputenv(kept[i], values[i]);
        ASSERT_TRUE(started) << desktop_.Error().toStdString();
    }

    QString Xdotool(const QStringList& arguments) const {
        return desktop_.Output(QStringLiteral("xdotool"), arguments);
    }
    // The first visible window whose title matches `pattern`; empty while there is none.
    QString Window(const QString& pattern) const {
        return Xdotool({"search", "--onlyvisible", "--name", pattern}).section(QLatin1Char('\n'), 0, 0);
    }
    // The screen as it stands, named for the step, so that a failed step shows.
    std::string Shot(const QString& step) const {
        return TestSupport::ScreenNote(desktop_, TestSupport::ShotPath(QStringLiteral("settings-process-%1.png").arg(step)));
    }
    void Click(const QString& window, QPoint at) const {
        Xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
        QThread::msleep(300);
        Xdotool({"click", "1"});
        QThread::msleep(500);
    }
    void Keys(const QStringList& keys) const {
        for (const QString& key : keys) {
            Xdotool({"key", key});
            QThread::msleep(300);
        }
    }

    ProcessStateGuard state_;
    DesktopSession desktop_;
};

TEST_F(frmSettingsProcessTest, TheOperatorsChangesAreTakenByTheRunningStation) {
    const quint16 oldPort = FreePort(), newPort = FreePort();
    ASSERT_NE(oldPort, 0);
    ASSERT_NE(newPort, 0);
    ASSERT_NE(oldPort, newPort);
    const Places places = DialogPlaces();

    StationProcess station(QStringLiteral(ORVANENET4_PROGRAM));
    ASSERT_TRUE(station.Valid());
    ASSERT_TRUE(QDir().mkpath(station.ProfileFolder()));
    const QString ini = station.ProfileFolder() + QStringLiteral("/Settings.ini");
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[General]\r\nNumberSplits=2\r\n"
                                  "[Network]\r\nAllowSlaveConnections=1\r\nSlaveConnectionPort=%1\r\n"
                                  "AllowTCPControl=1\r\nListenAddress=%2\r\nAllowedPeers=127.0.0.0/8\r\n"
                                  "[LogFiles]\r\nCheckMode=1\r\nCheckInterval=20\r\n")
                       .arg(oldPort)
                       .arg(kAddress)
                       .toLatin1());
    }
    QProcessEnvironment& environment = station.Environment();
    environment.insert(QStringLiteral("DISPLAY"), desktop_.Display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("ORVANE_UNATTENDED"));
    ASSERT_TRUE(station.Start()) << Shot("start");
    ASSERT_TRUE(WaitUntil([&] { return Accepts(oldPort); }, 30000, &station.Process())) << Shot("start");
    EXPECT_TRUE(WaitUntil([&] { return Accepts(kSplitRemoteBase + 2); }, 30000, &station.Process()));
    EXPECT_FALSE(Accepts(kSplitRemoteBase + 3));

    // Settings > Orvane (Network) Settings, from the keyboard as a menu is worked.
    QString main;
    ASSERT_TRUE(WaitUntil([&] { return !(main = Window("^Halvane Orvane Network")).isEmpty(); }, 30000,
                          &station.Process()))
        << Shot("main-window");
    QString dialog;
    for (int attempt = 0; attempt < 3 && dialog.isEmpty(); ++attempt) {
        Xdotool({"windowactivate", "--sync", main});
        QThread::msleep(500);
        Keys({"alt+g", "o"});
        WaitUntil([&] { return !(dialog = Window("^General Settings:")).isEmpty(); }, 5000);
    }
    ASSERT_FALSE(dialog.isEmpty()) << Shot("menu");
    Xdotool({"windowactivate", "--sync", dialog});
    QThread::msleep(1000);  // the window manager settles the new window first

    // The slave port: its box emptied and the new number typed.
    Click(dialog, places.networkTab);
    Click(dialog, places.slavePort);
    Keys({"ctrl+a", "BackSpace"});
    Xdotool({"type", "--delay", "80", QString::number(newPort)});
    QThread::msleep(300);
    Shot("network-page");
    // The log files checked every 45 seconds instead of 20.
    Click(dialog, places.logFilesTab);
    Click(dialog, places.checkSeconds);
    Keys({"ctrl+a", "BackSpace"});
    Xdotool({"type", "--delay", "80", "45"});
    QThread::msleep(300);
    Shot("log-files-page");
    // Three splits: the list opened, its entry found by its first key.
    Click(dialog, places.generalTab);
    Click(dialog, places.splits);
    Keys({"3", "Return"});
    Shot("general-page");
    Click(dialog, places.ok);
    ASSERT_TRUE(WaitUntil([&] { return Window("^General Settings:").isEmpty(); }, 10000, &station.Process()))
        << Shot("ok");

    // Stored in one save, the unknown and the guarding keys kept.
    EXPECT_EQ(PrivateProfile::GetInt("Network", "SlaveConnectionPort", 0, ini), newPort) << Shot("saved");
    EXPECT_EQ(PrivateProfile::GetInt("General", "NumberSplits", 0, ini), 3);
    EXPECT_EQ(PrivateProfile::GetString("Network", "ListenAddress", "", ini), kAddress);
    EXPECT_EQ(PrivateProfile::GetInt("LogFiles", "CheckMode", 1, ini), 1);  // the default: left out
    EXPECT_EQ(PrivateProfile::GetInt("LogFiles", "CheckInterval", 0, ini), 45);
    // Taken at once: the slave link listens on the new port only, a third split is served.
    EXPECT_TRUE(WaitUntil([&] { return Accepts(newPort); }, 30000, &station.Process())) << Shot("taken");
    EXPECT_FALSE(Accepts(oldPort));
    EXPECT_TRUE(WaitUntil([&] { return Accepts(kSplitRemoteBase + 3); }, 30000, &station.Process()))
        << Shot("taken");
    EXPECT_TRUE(station.Stop());
}

}  // namespace
