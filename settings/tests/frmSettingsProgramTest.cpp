// The general settings dialog as the running program opens it from its Settings menu, on the
// demo profile: what OK stores is taken at once, without a restart.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "ui/tests/DemoWindowFixture.h"
#include "engine/cSettings.h"
#include "engine/cSplits.h"
#include "settings/frmSettings.h"

namespace {

// Works the dialog inside the test's own process: Confirm() sets the opened hook, triggers the
// menu entry found by Entry(), lets the test change the controls and presses OK. The test does
// this twice with different values and then looks at the slave port, the split displays and the
// settings held by Splits. FreePort() binds port 0 so that the system picks a number, and gives it
// up again on return; it yields 0 on failure, and two calls may yield the same number, so the test
// asserts on both.
quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool Accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(2000);
    socket.abort();
    return connected;
}

class frmSettingsProgramTest : public DemoWindowFixture {
protected:
    void TearDown() override {
        // The hook is set through a static function and would otherwise outlast the test that its
        // lambda belongs to.
        frmSettings::SetOpenedHook({});
        DemoWindowFixture::TearDown();
    }
    QAction* Entry() const {
        for (QAction* action : window_->findChildren<QAction*>())
            if (action->text() == "&Orvane (Network) Settings") return action;
        return nullptr;
    }
    // Opens the dialog from the menu and presses OK after `act`.
    void Confirm(std::function<void(frmSettings&)> act) {
        frmSettings::SetOpenedHook([act](frmSettings& dialog) {
            // The zero timer lets the hook return first, so act runs from the event loop; with the
            // dialog as context, the call is dropped if the dialog is destroyed before.
            QTimer::singleShot(0, &dialog, [act, &dialog] {
                act(dialog);
                QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
                // An OK refused by one of the dialog's checks leaves it open; Cancel then closes
                // it.
                if (dialog.isVisible()) QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
            });
        });
        Entry()->trigger();
    }
};

TEST_F(frmSettingsProgramTest, TheProgramTakesTheNewSettingsWithoutARestart) {
    Start();
    ASSERT_NE(Entry(), nullptr);
    EXPECT_TRUE(Entry()->isEnabled());
    const QList<quint16> ports = {FreePort(), FreePort()};
    ASSERT_NE(ports[0], 0);
    ASSERT_NE(ports[1], 0);
    ASSERT_NE(ports[0], ports[1]);
    // The second round starts from a listener already running on ports[0], which shows that the
    // old port is given up as well as the new one opened.
    for (int round = 0; round < 2; ++round) {
        const quint16 port = ports[round];
        Confirm([&](frmSettings& d) {
            if (!d.chkSlavePort->isChecked()) d.chkSlavePort->click();
            d.txtSlavePort->setText(QString::number(port));
            d.txtListenAddress->setText("127.0.0.1");
            d.comboNumberSplits->setCurrentIndex(round == 0 ? 0 : 2);
            if (!d.chkCheckForUpdatedLogFiles->isChecked())
                d.chkCheckForUpdatedLogFiles->click();
            d.optLogFileCheckPeriodic->click();
            d.txtCheckLogFilePeriodic->setText(round == 0 ? "30" : "45");
        });
        // The slave listener moved to the new port, the split count and the log checks follow.
        EXPECT_TRUE(Accepts(port)) << round;
        if (round == 1) {
            EXPECT_FALSE(Accepts(ports[0]));
        }
        EXPECT_EQ(window_->SplitDisplays().size(), round == 0 ? 1 : 3) << round;
        ASSERT_NE(Splits, nullptr);
        EXPECT_EQ(Splits->Settings()->LogFilesCheckMode, 1);
        EXPECT_EQ(Splits->Settings()->LogFilesCheckInterval, round == 0 ? 30.0f : 45.0f);
    }
}

}  // namespace
