// The hardware manager window over the manager: its list of cards and lines, the live states,
// ticking a line, and the hidden, tray and always-on-top life of the window.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include "hardware/tests/FakeDrivers.h"
#include "testsupport/CardSimulator.h"
#include "hardware/HWActionTable.h"
#include "testsupport/HardwareFixture.h"
#include "platform/registry/Registry.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"
#include "ui/frmHardwareManager3.h"

using namespace Hardware3_FN;

namespace {

// Runs the hardware window over fake drivers and a simulated serial card, and checks its list, its
// effect on the lines and its life in the tray. Tests fill the shared HWCards table, call
// LoadSettings to open the cards and rebuild the list, and then either switch lines in the table
// or tick rows in the window. The receiver records the calls made for a switched line, and boxes_
// the texts of message boxes. EnsureLoaded comes before the rest, since the window ignores the
// tray until it is loaded.
class frmHardwareManager3Test : public HardwareFixture {
protected:
    void SetUp() override {
        HardwareFixture::SetUp();
        SetDrivers(&advantech_, &daqNavi_, &stick_);
        // Message boxes are collected and answered with OK at once, so none can hold up the test.
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            boxes_ << message.text;
            return MessageService::OK;
        });
        Service<IHardware3Callback>::Set(&receiver_);
        // The station's serial port 3 is the simulated card.
        ASSERT_TRUE(Registry::WriteString(Registry::Hive::LocalMachine, "SOFTWARE\\Halvane\\Serial Ports",
                                          "DeviceMap", "COM3=" + sim_.Path()));
        window_ = std::make_unique<frmHardwareManager3>();
        window_->HideToTray = true;
        Service<IHardwareManager3>::Set(window_.get());
    }
    void TearDown() override {
        // The window goes first: its destruction closes the cards through the drivers, so the
        // table and the fakes must still be in place. The drivers are taken out afterwards because
        // the fakes are members and end with the fixture.
        window_.reset();
        HWCards = {};
        SetDrivers(nullptr, nullptr, nullptr);
        HardwareFixture::TearDown();
    }

    // A card of `lines` lines that nothing is opened for (a serial card on no port): the
    // first `inputs` lines inputs, the rest outputs.
    static void Card(int card, int lines, int inputs) {
        HWCards[card].Type = HWCardSerial;
        HWCards[card].Reference = 0;
        SetCardLineCounts(HWCards[card], lines, lines, 0, lines);
        for (int line = 1; line <= lines; ++line)
            HWCards[card].Lines[line].Type = line <= inputs ? HWLineInput : HWLineOutput;
    }
    // Positions count from 1, as CardFirstRow does, and the tree's items from 0.
    QTreeWidgetItem* Row(int position) const { return window_->List()->topLevelItem(position - 1); }
    QTreeWidgetItem* LineRow(int card, int line) const { return Row(window_->CardFirstRow(card) + line - 1); }
    static QStringList Texts(const QTreeWidgetItem* row) {
        QStringList texts;
        for (int column = 0; column < 4; ++column) texts << row->text(column);
        return texts;
    }
    // Restores the window through the tray menu's handler, then lets the pending events run so
    // that visibility and sizes are settled before a test reads them.
    void Show() {
        window_->mPopRestore_Click();
        QApplication::processEvents();
        ASSERT_TRUE(window_->isVisible());
    }

    // Before the simulator, whose notifier needs the application's event loop.
    bool app_ = App();
    CardSimulator sim_;
    FakeAdvantech advantech_;
    FakeDAQNavi daqNavi_;
    FakeJoystick stick_;
    RecordingReceiver receiver_;
    QStringList boxes_;
    std::unique_ptr<frmHardwareManager3> window_;

private:
    static bool App() {
        // Kept to the end of the process, as the program keeps it.
        EnsureWidgetApplication("orvanenet4");
        return true;
    }
};

TEST_F(frmHardwareManager3Test, ItLoadsHiddenOnTopWithATrayIconAndItsColumns) {
    EXPECT_EQ(window_->windowTitle(), "Halvane Hardware Manager v3");
    // Constructing the window does not load it; viewing becomes possible with EnsureLoaded.
    EXPECT_FALSE(window_->ViewEnabled());
    window_->EnsureLoaded();
    EXPECT_TRUE(window_->ViewEnabled());
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(window_->windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_NE(window_->TrayIcon(), nullptr);
    EXPECT_EQ(window_->TrayIcon()->toolTip(), "Halvane Hardware Manager");
    ASSERT_EQ(window_->TrayMenu()->actions().size(), 1);
    EXPECT_EQ(window_->TrayMenu()->actions().first()->text(), "&Restore");
    QStringList captions;
    for (int column = 0; column < 4; ++column) captions << window_->List()->headerItem()->text(column);
    EXPECT_EQ(captions, QStringList({"Ref", "Status", "Description", "Assigned"}));
}

TEST_F(frmHardwareManager3Test, TheListHoldsAHeaderRowPerCardAndARowPerLine) {
    window_->EnsureLoaded();
    window_->LoadSettings(true);
    ASSERT_EQ(window_->List()->topLevelItemCount(), 3);
    EXPECT_EQ(Texts(Row(1)), QStringList({"---", "(Card 1)", "(Not in use)", "---"}));
    // A card without lines still takes its header row, so the first rows of cards 1 and 3 are 2
    // and 4 even though no line is there.
    EXPECT_EQ(window_->CardFirstRow(1), 2);
    EXPECT_EQ(window_->CardFirstRow(3), 4);

    Card(2, 8, 3);
    HWCards[2].Reference = 17;  // a port the manager leaves closed
    HWCards[2].Lines[1].Description = "Studio 1 play";
    HWCards[2].Lines[1].Action = HWActionLogOther;
    window_->LoadSettings(true);
    // Card 1 takes row 1, card 2 its header in row 2 and its lines in rows 3 to 10, which leaves
    // row 11 for card 3.
    ASSERT_EQ(window_->List()->topLevelItemCount(), 3 + 8);
    EXPECT_EQ(window_->CardFirstRow(2), 3);
    EXPECT_EQ(Texts(Row(2)), QStringList({"---", "(Card 2)", "(Serial interface card: Port 17)", "---"}));
    EXPECT_EQ(Texts(LineRow(2, 1)), QStringList({"101", "", "Studio 1 play", "Yes"}));
    EXPECT_EQ(Texts(LineRow(2, 8)), QStringList({"108", "", "", "No"}));
    // Inputs and outputs in the legend's colours, which read on the list's white (a contrast
    // of at least 4.5 to 1).
    EXPECT_EQ(LineRow(2, 1)->foreground(0).color(), QColor(192, 0, 0));  // input
    EXPECT_EQ(LineRow(2, 8)->foreground(0).color(), QColor(0, 128, 0));  // output
    // The relative luminance of a colour, from 0 for black to 1 for white. On white, the red of
    // the inputs comes to about 0.112, a contrast of 1.05 / 0.162 or 6.5, and the green of the
    // outputs to about 0.154, a contrast of 5.1.
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double base = luminance(window_->List()->palette().color(QPalette::Base));
    for (const int line : {1, 8}) {
        const double text = luminance(LineRow(2, line)->foreground(0).color());
        // Taking the larger value as the numerator makes the ratio hold for a dark list as well as
        // a light one.
        EXPECT_GE((std::max(base, text) + 0.05) / (std::min(base, text) + 0.05), 4.5) << line;
    }
    EXPECT_EQ(Texts(Row(11)).mid(0, 2), QStringList({"---", "(Card 3)"}));

    struct Case {
        qint32 type;
        const char* description;
    } cases[] = {{HWCardAdvantech, "(Advantech Card)"},
                 {HWCardJoystick, "(Joystick/Gameport) - no joystick -1 is connected"},
                 {HWCardDAQNavi, "(Advantech Card-DAQNavi)"},
                 {9, "(Unknown Card)"}};
    for (const Case& c : cases) {
        // A fresh entry keeps the lines and handles of the type before from reaching the next
        // case.
        HWCards[1] = HWCardInfo();
        HWCards[1].Type = c.type;
        HWCards[1].Reference = -1;
        window_->LoadSettings(true);
        EXPECT_EQ(Row(1)->text(2), c.description) << c.type;
    }
}

TEST_F(frmHardwareManager3Test, TheShownListFollowsTheLinesAndIsLeftAloneWhileAway) {
    window_->EnsureLoaded();
    Card(1, 8, 0);
    window_->LoadSettings(true);
    // The three kinds of switching on are made while the window is hidden, so the same lines can
    // be compared before and after it is shown.
    ASSERT_TRUE(SetHardware(1, HWValueFlash));
    ASSERT_TRUE(SetHardware(2, HWValuePulse));
    ASSERT_TRUE(SetHardware(3, HWValueOn));
    window_->Manager().UpdateHardware(cHardwareManager3::PollOutputs);
    // Hidden in the tray: the list is not touched.
    EXPECT_EQ(LineRow(1, 1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(LineRow(1, 1)->text(1), "");

    Show();  // and refreshed at once
    const struct {
        int line;
        Qt::CheckState check;
        const char* status;
    } shown[] = {{1, Qt::Checked, "Flash"}, {2, Qt::Checked, "Pulse"}, {3, Qt::Checked, "On"}, {4, Qt::Unchecked, ""}};
    for (const auto& s : shown) {
        EXPECT_EQ(LineRow(1, s.line)->checkState(0), s.check) << s.line;
        EXPECT_EQ(LineRow(1, s.line)->text(1), s.status) << s.line;
    }

    // The pulse ends at the first poll a second on; the shown list follows the poll.
    SetTime(QTime(14, 5, 10));
    window_->Manager().UpdateHardware(cHardwareManager3::PollOutputs);
    EXPECT_EQ(LineRow(1, 2)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(LineRow(1, 2)->text(1), "");
}

TEST_F(frmHardwareManager3Test, TickingALineSwitchesItAndAHeaderRowStaysUnticked) {
    window_->EnsureLoaded();
    Card(2, 8, 0);
    window_->LoadSettings(true);
    Show();

    // The row above the first line is the card's header, which stands for no line: the tick is
    // taken back and the receiver hears nothing.
    Row(window_->CardFirstRow(2) - 1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Row(window_->CardFirstRow(2) - 1)->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(receiver_.Calls.isEmpty());

    LineRow(2, 5)->setCheckState(0, Qt::Checked);
    // The recorded numbers are card, line and new state. The receiver is called before the change,
    // after it and then for processing, in this order.
    EXPECT_EQ(receiver_.Calls, QStringList({"Pre 2,5,1", "Post 2,5,1", "Process 2,5"}));
    EXPECT_TRUE(HWCards[2].Lines[5].State);
    // Emptied so that the first call checked below belongs to the unticking.
    receiver_.Calls.clear();
    LineRow(2, 5)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(receiver_.Calls.first(), "Pre 2,5,0");
    EXPECT_FALSE(HWCards[2].Lines[5].State);
}

TEST_F(frmHardwareManager3Test, ASerialCardIsOpenedThroughTheStationsDeviceMap) {
    window_->EnsureLoaded();
    Card(1, 8, 2);
    // Port 3 is looked up in the device map written by SetUp, where COM3 leads to the simulator's
    // path.
    HWCards[1].Reference = 3;
    window_->LoadSettings(true);
    // The command reaches the simulator through the event loop, so the test has to wait for it
    // instead of looking at once.
    ASSERT_TRUE(WaitUntil([&] { return !sim_.Received.isEmpty(); }));
    EXPECT_EQ(sim_.Received.first(), "!C3\r");
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
}

TEST_F(frmHardwareManager3Test, TheTrayRestoresOnlyOnceLoadedAndEscapeOrTheCloseBoxPutTheWindowAway) {
    // Nothing is loaded yet, so a click on the tray icon must not bring the window up.
    window_->TrayIcon_Activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window_->isVisible());

    window_->EnsureLoaded();
    Card(1, 8, 0);
    HWCards[1].Reference = 3;
    window_->LoadSettings(true);
    for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}) {
        window_->TrayIcon_Activated(reason);
        QApplication::processEvents();
        EXPECT_TRUE(window_->isVisible()) << reason;
        EXPECT_FALSE(window_->isMinimized());

        // Sent to the list, not to the window, because that is where the focus would be while an
        // operator works.
        QTest::keyClick(window_->List(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_FALSE(window_->isVisible()) << reason;
    }

    // The window's own minimise button puts it into the tray as well, and it comes back whole.
    Show();
    window_->showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(window_->isVisible());
    Show();
    // The window was minimised when it went away, and that state must not survive the restore.
    EXPECT_FALSE(window_->isMinimized());

    Show();
    QCloseEvent closeBox;
    // Qt marks events from the window system as spontaneous, and this is how a click on the close
    // box differs from close() called by the program. The event goes through notify directly
    // because sendEvent would clear the mark again.
    QSpontaneKeyEvent::setSpontaneous(&closeBox);
    QApplication::instance()->notify(window_.get(), &closeBox);
    QApplication::processEvents();
    // Refusing the event keeps the window alive, and it is hidden in the tray instead.
    EXPECT_FALSE(closeBox.isAccepted());
    EXPECT_FALSE(window_->isVisible());
    // The cards stay open and polled.
    EXPECT_TRUE(window_->Manager().TimerActive());
    EXPECT_TRUE(window_->CheckingEnabled());

    // The program closing it is not refused.
    Show();
    EXPECT_TRUE(window_->close());
}

TEST_F(frmHardwareManager3Test, WideningTheWindowWidensOnlyTheDescription) {
    window_->EnsureLoaded();
    Show();
    // Starting from a fixed width makes the gain exact: from 500 to 800 is 300 pixels, and all of
    // them must go to the description.
    window_->resize(500, 450);
    QApplication::processEvents();
    const QHeaderView* header = window_->List()->header();
    // The third entry is column 3, since column 2 is the one expected to grow.
    const int fixed[] = {header->sectionSize(0), header->sectionSize(1), header->sectionSize(3)};
    const int description = header->sectionSize(2);
    window_->resize(800, 450);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), fixed[0]);
    EXPECT_EQ(header->sectionSize(1), fixed[1]);
    EXPECT_EQ(header->sectionSize(3), fixed[2]);
    EXPECT_EQ(header->sectionSize(2), description + 300);
}

TEST_F(frmHardwareManager3Test, UnloadingClosesTheCardsAndReportsADeviceThatWillNotClose) {
    window_->EnsureLoaded();
    HWCards[1].Type = HWCardAdvantech;
    HWCards[1].Reference = 2;
    SetCardLineCounts(HWCards[1], 32, 16, 0, 16);
    HWCards[2].Type = HWCardDAQNavi;
    HWCards[2].Reference = 1;
    SetCardLineCounts(HWCards[2], 32, 16, 0, 16);
    daqNavi_.Devices[1] = {"PCI-1730", 16, 16};
    window_->LoadSettings(true);
    // The fake driver's handle, which must turn up again in the recorded close call.
    ASSERT_EQ(HWCards[1].DriverHandle, 7);
    ASSERT_TRUE(DAQInput(2)->Initialised());
    // Set after the card was opened, so the failure meets the closing alone.
    advantech_.CloseCode = 4;
    advantech_.Messages[4] = "Device busy";

    // Destroying the window unloads it. It withdraws its registration, and the handle is cleared
    // even though the driver reported an error.
    window_.reset();
    EXPECT_EQ(Service<IHardwareManager3>::Registered(), nullptr);
    EXPECT_EQ(HWCards[1].DriverHandle, 0);
    EXPECT_TRUE(advantech_.Calls.contains("Close 7"));
    // The failure of card 1 does not keep card 2 from being closed.
    EXPECT_FALSE(DAQInput(2)->Initialised());
    EXPECT_FALSE(DAQOutput(2)->Initialised());
    // One box for the card that failed and none for the one that closed normally.
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_.first().startsWith("There was a problem disconnecting from the Advantech Card for Hardware Card 1"))
        << boxes_.first().toStdString();
    EXPECT_TRUE(boxes_.first().contains("Device busy"));
}

TEST_F(frmHardwareManager3Test, AJoystickCardWithoutItsJoystickSaysSoInTheListAndTheLog) {
    // The process number in the name keeps test runs at the same time from sharing a log folder.
    const QString logs = QDir::tempPath() + QStringLiteral("/orvane-joystick-log-%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(Tools4_Common::OpenAppLog(logs, 0));
    window_->EnsureLoaded();
    HWCards[2].Type = HWCardJoystick;
    HWCards[2].Reference = 1;
    SetCardLineCounts(HWCards[2], 4, 4, 0, 4);
    window_->LoadSettings(true);
    Show();
    const QTreeWidgetItem* card = Row(window_->CardFirstRow(2) - 1);
    EXPECT_EQ(card->text(2), "(Joystick/Gameport) - no joystick 1 is connected");
    // "(Card 2)" whole in its column.
    const QHeaderView* header = window_->List()->header();
    // The column must be at least 8 pixels wider than the text in the list's font, so the caption
    // is not cut short.
    EXPECT_GE(header->sectionSize(1), window_->List()->fontMetrics().horizontalAdvance(card->text(1)) + 8);
    QFile log(Tools4_Common::AppLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Hardware Card 2: no joystick 1 is connected")) << log.fileName().toStdString();
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();

    // Plugged in, the card is as any other.
    stick_.Sticks[1] = JoystickCaps{};
    window_->LoadSettings(true);
    EXPECT_EQ(Row(window_->CardFirstRow(2) - 1)->text(2), "(Joystick/Gameport)");
    QDir(logs).removeRecursively();
}

}  // namespace
