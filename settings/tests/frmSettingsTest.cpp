// The general settings dialog from the fixture Settings.ini: what loading shows, the text-entry
// rules, the two grids, the checks of OK, what OK writes and that Cancel writes nothing.
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>

#include "testsupport/Screenshots.h"
#include "settings/tests/frmSettingsFixture.h"

namespace {

using Icon = MessageService::Icon;

// Opens the dialog through Run(), which reads the fixture profile if settings_ is empty, hands the
// shown dialog to the test's lambda and presses Cancel if the lambda leaves it open. The lambda
// works the controls; afterwards the tests look at the result of Run(), the bytes of Settings.ini,
// the settings object and the messages collected in shown_. Within a test settings_ lasts from one
// Run() to the next, so it is reset where the profile must be read afresh and kept where an
// unwanted change should stay noticeable. The dialog's arrays are indexed by master number, from
// 1, while grid rows count from 0.
class frmSettingsTest : public frmSettingsFixture {};

TEST_F(frmSettingsTest, LoadingShowsTheStoredSettingsOnEveryPage) {
    Run([&](frmSettings& d) {
        EXPECT_EQ(d.windowTitle(), "General Settings:");
        EXPECT_EQ(d.tbsSettings->currentIndex(), 0);
        EXPECT_TRUE(d.cmdOK->isDefault());
        // General: a stored 20 splits is the last item.
        EXPECT_EQ(d.comboNumberSplits->count(), 12);
        EXPECT_EQ(d.comboNumberSplits->itemText(0), "1 Split");
        EXPECT_EQ(d.comboNumberSplits->currentText(), "12 Splits");
        EXPECT_EQ(d.txtTimeStretchAdjustMS->text(), "+250");
        EXPECT_TRUE(d.txtTimeStretchAdjustMS->isEnabled());
        EXPECT_EQ(d.txtTimeStretchMaxPerc->text(), "20");
        EXPECT_TRUE(d.txtTimeStretchMaxPerc->isEnabled());
        EXPECT_TRUE(d.chkDropBreak->isChecked());
        EXPECT_EQ(d.txtDropMins->text(), "12");
        const struct {
            const char* key;
            bool value;
        } items[] = {{"NetworkRespondSlavePlayCommands", true}, {"NetworkRespondSlaveOtherCommands", false},
                     {"NetworkSendPlayFromHardware", true},     {"NetworkAllowTCPControl", true},
                     {"RespondSplitConnPlayCommands", true},    {"RespondSplitConnOtherCommands", false},
                     {"ZPROnAirShowAdvertsNow", true},          {"ZPROnAirShowGroupsNow", false},
                     {"AutoPlayLogItems", true},                {"CueLogItemsImmediately", false},
                     {"LogCartGroupPlays", true},               {"LogWhenController", true},
                     {"AudioDisplayErrors", false},             {"DisplayCartGroupsAtStartup", true},
                     {"DisplayLogUseLargeFont", true}};
        // HasSetting() is asked first so that a key missing from the list can be told from one
        // that is there but switched off.
        for (const auto& item : items) {
            EXPECT_TRUE(d.ctlSettings->HasSetting(item.key)) << item.key;
            EXPECT_EQ(d.ctlSettings->Value(item.key), item.value) << item.key;
        }
        // Network Control: master mode 7 is no master; the address waits, trimmed.
        EXPECT_TRUE(d.optNetMasterNone->isChecked());
        EXPECT_EQ(d.txtNetworkMaster->text(), "studio1");
        EXPECT_FALSE(d.txtNetworkMaster->isEnabled());
        EXPECT_FALSE(d.cmdNetMasterOrvanePort->isEnabled());
        EXPECT_EQ(d.mlngMasterControlPort, 6969);
        EXPECT_TRUE(d.chkSlavePort->isChecked());
        EXPECT_EQ(d.txtSlavePort->text(), "6931");
        EXPECT_EQ(d.txtListenAddress->text(), "127.0.0.2");
        EXPECT_EQ(d.txtAllowedPeers->text(), "127.0.0.0/8, 192.168.5.0/24");
        EXPECT_TRUE(d.chkAllowRemoteMacros->isChecked());
        // The serial profile B.NS4 is the file b.ns4; a profile without a name is listed so.
        EXPECT_EQ(d.comboDataProfile->count(), 2);
        EXPECT_EQ(d.comboDataProfile->itemText(0), "Alpha");
        EXPECT_EQ(d.comboDataProfile->currentText(), "No Name Found");
        EXPECT_EQ(d.listDataProfile, QStringList({"A.ns4", "b.ns4"}));
        EXPECT_TRUE(d.optSerialCOMMPort->isChecked());
        EXPECT_EQ(d.comboSerialPort->currentText(), "Com 3");
        EXPECT_EQ(d.comboSerialHandshaking->currentIndex(), 2);
        EXPECT_EQ(d.txtSerialSettings->text(), "19200,n,8,1");
        EXPECT_FALSE(d.txtSerialRemoteAddress->isEnabled());
        EXPECT_FALSE(d.chkSerialZPRSource->isChecked());
        EXPECT_EQ(d.txtSerialDeviceMap->text(), "COM3=/dev/ttyUSB0");
        // Audio/Hardware.
        EXPECT_EQ(d.txtAudioLengthMismatchThreshold->text(), "2");
        EXPECT_EQ(d.txtBreakLengthMismatchThreshold->text(), "1.5");
        EXPECT_EQ(d.txtSourceHWLine->text(), "3");
        EXPECT_FALSE(d.chkMuteSource->isChecked());
        ASSERT_EQ(d.grdNMBCD->rowCount(), 255);
        // The mode decides what the other cells show: the first type has no address, the first two
        // show an automatic source, and the serial master shows its own address and source.
        const QStringList rows[] = {{"1", "Orvane", "(Not Applicable)", "(Automatic)"},
                                    {"2", "OrvaneNetwork", "studio2:6931", "(Automatic)"},
                                    {"3", "Serial", "10.0.0.9:7000", "/srv/zpr/now.txt"},
                                    {"4", "", "", ""}};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(Cell(d.grdNMBCD, r, c), rows[r][c]) << r << "," << c;
        // Row index 3 is master 4. Its stored mode 7 has no name in the list, so the row stays
        // blank, but the number itself is kept and can be written back by OK.
        EXPECT_EQ(d.mlngBCDMode[4], 7);
        // Log Files: hourly check at ten past, daily re-sync at one o'clock.
        EXPECT_TRUE(d.chkCheckForUpdatedLogFiles->isChecked());
        EXPECT_TRUE(d.optLogFileCheckHourly->isChecked());
        EXPECT_EQ(d.mskLogFileCheckHourly->text(), "10:00");
        // The boxes of the options not chosen are filled too and merely disabled, so switching
        // options brings up the stored value.
        EXPECT_EQ(d.txtCheckLogFilePeriodic->text(), "20");
        EXPECT_FALSE(d.txtCheckLogFilePeriodic->isEnabled());
        EXPECT_TRUE(d.optLogResyncDaily->isChecked());
        EXPECT_EQ(d.mskLogResyncDaily->text(), "01:00:00");
        EXPECT_EQ(d.mskLogResyncHourly->text(), "05:00");
        EXPECT_FALSE(d.mskLogResyncHourly->isEnabled());
        EXPECT_EQ(d.comboRecFileLocation->currentText(), "Destination Directory");
        // No stored range: the store's first and last carts, unticked.
        EXPECT_FALSE(d.chkRecAudioRange->isChecked());
        // The expected numbers are asked from the cart store, so this holds whatever carts the
        // store fixture puts in.
        EXPECT_EQ(d.txtRecAudioRangeStart->text(), store_->FirstReference());
        EXPECT_EQ(d.txtRecAudioRangeEnd->text(), store_->LastReference(0));
        // Rows are weekdays, with Sun at index 6, and columns are hours headed by their own
        // number. An hour without a warning shows blank instead of 0.
        EXPECT_EQ(Cell(d.gridWeek, 0, 0), "5");
        EXPECT_EQ(Cell(d.gridWeek, 0, 1), "");
        EXPECT_EQ(Cell(d.gridWeek, 4, 15), "3");
        EXPECT_EQ(d.gridWeek->verticalHeaderItem(6)->text(), "Sun");
        EXPECT_EQ(d.gridWeek->horizontalHeaderItem(23)->text(), "23");
    });
}

TEST_F(frmSettingsTest, SwitchedOffFeaturesTakeTheirControlsAway) {
    // LogCartGroupPlays stands in both lists because it needs both features: switching off either
    // one removes it.
    const struct {
        const char* name;
        bool log, groups;
        QStringList absent;
    } cases[] = {
        {"no log", false, true,
         {"ZPROnAirShowAdvertsNow", "AutoPlayLogItems", "LogCartGroupPlays", "LogWhenController", "DisplayLogUseLargeFont"}},
        {"no cart groups", true, false, {"ZPROnAirShowGroupsNow", "LogCartGroupPlays", "DisplayCartGroupsAtStartup"}},
    };
    for (const auto& c : cases) {
        logFeature_ = c.log;
        cartGroupFeature_ = c.groups;
        // Run() reads the settings only when there are none, and Read() is where the two feature
        // flags are handed over. Without the reset the second case would still run with the flags
        // of the first.
        settings_.reset();
        Run([&](frmSettings& d) {
            for (const QString& key : c.absent) EXPECT_FALSE(d.ctlSettings->HasSetting(key)) << c.name << key.toStdString();
            // An entry that depends on neither feature must remain, which shows that the list was
            // filled at all and the absences above mean something.
            EXPECT_TRUE(d.ctlSettings->HasSetting("AudioDisplayErrors")) << c.name;
            // isHidden() tells whether the control itself was hidden. isVisible() would also be
            // false for a control that merely sits on a page not showing.
            EXPECT_EQ(!d.fraDropLine->isHidden(), c.log) << c.name;
            EXPECT_EQ(!d.chkTimeStretchLogItems->isHidden(), c.log) << c.name;
            EXPECT_EQ(!d.fraAudioLengths->isHidden(), c.log) << c.name;
            EXPECT_EQ(!d.chkCheckForUpdatedLogFiles->isHidden(), c.log) << c.name;
            EXPECT_EQ(!d.fraRecFiles->isHidden(), c.log) << c.name;
            EXPECT_EQ(!d.chkTimeStretchCartGroups->isHidden(), c.groups) << c.name;
        });
    }
}

// Some rules act while typing and others on leaving. In "-1x00" the x is refused at its keystroke,
// giving -100, while "99" is accepted and becomes 50 when the focus goes. A time past its limit is
// cut to the last valid one: 250000 reads as 25:00:00 and turns into 23:59:59.
TEST_F(frmSettingsTest, BoxesTakeTheirTextsAndTidyThemOnLeaving) {
    const struct {
        const char* name;
        // A pointer to member, because the table is built before any dialog exists; d.*(c.box)
        // finds the box in the dialog once it is open.
        QLineEdit* frmSettings::*box;
        int page;
        QString typed, shown;
    } cases[] = {
        {"percent empty", &frmSettings::txtTimeStretchMaxPerc, 0, "", "1"},
        {"percent 0", &frmSettings::txtTimeStretchMaxPerc, 0, "0", "1"},
        {"percent letters", &frmSettings::txtTimeStretchMaxPerc, 0, "ab", "1"},
        {"percent 99", &frmSettings::txtTimeStretchMaxPerc, 0, "99", "50"},
        {"percent 7.", &frmSettings::txtTimeStretchMaxPerc, 0, "7.", "7"},
        {"adjust 250", &frmSettings::txtTimeStretchAdjustMS, 0, "250", "+250"},
        {"adjust lone minus", &frmSettings::txtTimeStretchAdjustMS, 0, "-", "+0"},
        {"adjust letters refused", &frmSettings::txtTimeStretchAdjustMS, 0, "-1x00", "-100"},
        {"drop minutes digits only", &frmSettings::txtDropMins, 0, "1a5", "15"},
        {"master gets the port", &frmSettings::txtNetworkMaster, 1, "server", "server:6931"},
        {"master keeps its port", &frmSettings::txtNetworkMaster, 1, "server:7000", "server:7000"},
        {"master blank refused", &frmSettings::txtNetworkMaster, 1, "my server", "myserver:6931"},
        {"master empty", &frmSettings::txtNetworkMaster, 1, "", ":6931"},
        {"slave port 0", &frmSettings::txtSlavePort, 1, "0", "6931"},
        {"slave port empty", &frmSettings::txtSlavePort, 1, "", "6931"},
        {"slave port five digits", &frmSettings::txtSlavePort, 1, "1234567", "12345"},
        {"hardware line digits", &frmSettings::txtSourceHWLine, 2, "4x2", "42"},
        {"threshold digits and point", &frmSettings::txtAudioLengthMismatchThreshold, 2, "1,5.2", "15.2"},
        {"daily re-sync past midnight", &frmSettings::mskLogResyncDaily, 3, "250000", "23:59:59"},
        {"hourly re-sync past the hour", &frmSettings::mskLogResyncHourly, 3, "7500", "59:59"},
        {"hourly re-sync kept", &frmSettings::mskLogResyncHourly, 3, "1205", "12:05"},
    };
    Run([&](frmSettings& d) {
        Click(d.optNetMasterOrvNet);
        Click(d.optLogResyncHourly);
        for (const auto& c : cases) {
            // A box on a page that is not showing cannot take the focus, and without focus there
            // is no leaving and no tidying.
            d.tbsSettings->setCurrentIndex(c.page);
            QLineEdit* box = d.*(c.box);
            // A disabled box takes neither focus nor keys. This also serves the hourly re-sync
            // cases, which run after the daily option has been chosen below.
            box->setEnabled(true);
            // Choosing the daily option may change which boxes are enabled, so the box is enabled
            // once more after the click.
            if (box == d.mskLogResyncDaily) {
                Click(d.optLogResyncDaily);
                box->setEnabled(true);
            }
            Type(box, c.typed);
            Leave(d);
            EXPECT_EQ(box->text(), c.shown) << c.name;
        }
    });
}

// The answer is handed in directly, without the input box that would ask for it. Zero, nothing and
// letters quietly keep the old port, while a number too large for a port keeps it with a message.
// The cancelled case carries a valid 7000, so that the flag alone has to turn it down.
TEST_F(frmSettingsTest, SelectPortTakesOnlyAPortNumber) {
    const struct {
        const char* name;
        bool cancelled;
        QString answer;
        qint32 port;
        int messages;
    } cases[] = {
        {"7000", false, "7000", 7000, 0},      {"zero", false, "0", 6969, 0},
        {"nothing", false, "", 6969, 0},       {"letters", false, "abc", 6969, 0},
        {"cancelled", true, "7000", 6969, 0}, {"beyond a port", false, "99999", 6969, 1},
    };
    Run([&](frmSettings& d) {
        for (const auto& c : cases) {
            // An accepted answer stays in the dialog: without this the 7000 of the first case
            // would still be there when the next one expects 6969.
            d.mlngMasterControlPort = 6969;
            shown_.clear();
            d.TakeControlPortAnswer(c.cancelled, c.answer);
            EXPECT_EQ(d.mlngMasterControlPort, c.port) << c.name;
            EXPECT_EQ(static_cast<int>(shown_.size()), c.messages) << c.name;
        }
    });
}

TEST_F(frmSettingsTest, TheMasterGridEditsEveryRowOfTheSelection) {
    Run([&](frmSettings& d) {
        d.tbsSettings->setCurrentIndex(2);
        // Rows 10 up to 4 chosen in the mode column, then "Serial".
        ClickCell(d.grdNMBCD, 9, 1);
        // The selection is made upwards, from row index 9 to 3, so the edit has to cope with a
        // range whose anchor lies below its other end.
        ClickCell(d.grdNMBCD, 3, 1, Qt::ShiftModifier);
        ASSERT_TRUE(d.comboNetMasterType->isVisible());
        // While an editor is open OK is not the default button, so that Return can finish the edit
        // without confirming the dialog.
        EXPECT_FALSE(d.cmdOK->isDefault());
        d.comboNetMasterType->setCurrentIndex(3);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand.
        emit d.comboNetMasterType->activated(3);
        for (int i = 4; i <= 10; ++i) {
            EXPECT_EQ(d.mlngBCDMode[i], 3) << i;
            EXPECT_EQ(Cell(d.grdNMBCD, i - 1, 1), "Serial") << i;
        }
        // Master 11 is the first one past the selection and must stay unused; the clicks at the
        // end of this test count on that too.
        EXPECT_EQ(d.mlngBCDMode[11], 0);
        // Escape would normally cancel a dialog. Here it may close the editor alone, hence the
        // check that the dialog is still showing.
        QTest::keyClick(d.comboNetMasterType, Qt::Key_Escape);
        EXPECT_FALSE(d.comboNetMasterType->isVisible());
        EXPECT_TRUE(d.isVisible());

        // The address editor writes at every keystroke; Esc keeps what was typed.
        ClickCell(d.grdNMBCD, 1, 2);
        ASSERT_TRUE(d.txtNMBCD->isVisible());
        EXPECT_EQ(d.txtNMBCD->text(), "studio2:6931");
        // One Delete empties the box because its text is selected when the editor opens. Of "a b"
        // the blank is refused, which leaves "ab".
        QTest::keyClick(d.txtNMBCD, Qt::Key_Delete);
        QTest::keyClicks(d.txtNMBCD, "a b");
        EXPECT_EQ(Cell(d.grdNMBCD, 1, 2), "ab");
        QTest::keyClick(d.txtNMBCD, Qt::Key_Escape);
        EXPECT_FALSE(d.txtNMBCD->isVisible());
        EXPECT_EQ(d.mstrBCDAddress[2], "ab");
        EXPECT_TRUE(d.isVisible());

        // A source typed for a network master is held but not shown.
        ClickCell(d.grdNMBCD, 1, 3);
        ASSERT_TRUE(d.txtNMBCD->isVisible());
        QTest::keyClicks(d.txtNMBCD, "src");
        QTest::keyClick(d.txtNMBCD, Qt::Key_Return);
        EXPECT_EQ(d.mstrBCDZPRSource[2], "src");  // the old text was selected
        // Master 2 is a network master, so its cell goes on showing the automatic source although
        // the array now holds "src".
        EXPECT_EQ(Cell(d.grdNMBCD, 1, 3), "(Automatic)");

        // Playout and unused rows open nothing beyond the mode.
        for (int row : {0, 3 + 7})
            for (int column : {0, 2, 3}) {
                // Row index 10 is master 11, just past the rows made serial above. Column 1 is
                // left out of the loop, since a click there opens the mode list in any row.
                ClickCell(d.grdNMBCD, row, column);
                EXPECT_FALSE(d.txtNMBCD->isVisible() || d.comboNetMasterType->isVisible()) << row << column;
            }
    });
}

TEST_F(frmSettingsTest, TheWeekGridTakesOneDigitAndBlanksZero) {
    Run([&](frmSettings& d) {
        d.tbsSettings->setCurrentIndex(3);
        ClickCell(d.gridWeek, 1, 20);
        ASSERT_TRUE(d.txtLogWarning->isVisible());
        // The editor opens with the cell's own value, the 1 that the fixture stores for this hour.
        EXPECT_EQ(d.txtLogWarning->text(), "1");
        QTest::keyClick(d.txtLogWarning, Qt::Key_Backspace);
        // Backspace makes room, as a second digit would not fit. The x and the minus are refused,
        // so 7 is what arrives in the cell.
        QTest::keyClicks(d.txtLogWarning, "x-7");
        EXPECT_EQ(Cell(d.gridWeek, 1, 20), "7");
        QTest::keyClicks(d.txtLogWarning, "8");  // one digit fits
        EXPECT_EQ(Cell(d.gridWeek, 1, 20), "7");
        QTest::keyClick(d.txtLogWarning, Qt::Key_Backspace);
        QTest::keyClicks(d.txtLogWarning, "0");
        EXPECT_EQ(Cell(d.gridWeek, 1, 20), "");
        QTest::keyClick(d.txtLogWarning, Qt::Key_Return);
        EXPECT_FALSE(d.txtLogWarning->isVisible());
        // Closing the editor makes OK the default button again, undoing what opening it did.
        EXPECT_TRUE(d.cmdOK->isDefault());
        // Unticked, the grid is greyed and takes no click.
        Click(d.chkCheckForUpdatedLogFiles);
        EXPECT_FALSE(d.gridWeek->isEnabled());
        ClickCell(d.gridWeek, 2, 2);
        EXPECT_FALSE(d.txtLogWarning->isVisible());
    });
}

// Every check of OK: its message, icon and page, and nothing stored.
TEST_F(frmSettingsTest, EachCheckShowsItsMessageOnItsPageAndChangesNothing) {
    // Qt does not let the checked button of an exclusive group be unchecked, so the exclusiveness
    // goes first. It is not restored: each case has a dialog of its own.
    const auto none = [](QButtonGroup* group) {
        group->setExclusive(false);
        for (QAbstractButton* button : group->buttons()) button->setChecked(false);
    };
    const struct {
        const char* name;
        std::function<void(frmSettings&)> set;
        QString message;
        Icon icon;
        int page;  // showing while the message is
        // Differs from page in cases 11 and 13, whose message comes while page 0 is still showing
        // and whose page 3 is turned to afterwards. In the other cases both are the same.
        int pageAfter;
    } cases[] = {
        {"1 master address", [](frmSettings& d) { Click(d.optNetMasterOrvNet); d.txtNetworkMaster->setText("  "); },
         "You must enter the name or address of the Network Master computer running 'Orvane Network'", Icon::Warning,
         1, 1},
        {"2 serial master without serial",
         [](frmSettings& d) { Click(d.optNetMasterSerial); Click(d.chkSerialEnabled); },
         "You must configure the Serial options to use it as the Network Controller", Icon::Warning, 1, 1},
        {"3 no profile", [](frmSettings& d) { d.comboDataProfile->setCurrentIndex(-1); },
         "You must select the Serial Profile to use for Serial Control", Icon::Warning, 1, 1},
        {"4 remote address", [](frmSettings& d) { Click(d.optSerialRemoteTCP); d.txtSerialRemoteAddress->setText(" "); },
         "You must enter the Name/IP address to connect to for Serial Control", Icon::Warning, 1, 1},
        {"5 port 0", [](frmSettings& d) { Click(d.optSerialTCPPort); d.txtSerialTCPPort->setText("0"); },
         "You must enter the TCP/IP Port Number to listen for Serial Control", Icon::Warning, 1, 1},
        {"5 port beyond 65535", [](frmSettings& d) { Click(d.optSerialTCPPort); d.txtSerialTCPPort->setText("65536"); },
         "You must enter the TCP/IP Port Number to listen for Serial Control", Icon::Warning, 1, 1},
        {"6 no COM port", [](frmSettings& d) { d.comboSerialPort->setCurrentIndex(-1); },
         "You must select the Serial Port to use for Serial Control", Icon::Warning, 1, 1},
        {"7 no handshaking", [](frmSettings& d) { d.comboSerialHandshaking->setCurrentIndex(-1); },
         "You must select the type of Serial Handshaking to use for Serial Control", Icon::Warning, 1, 1},
        {"8 port settings", [](frmSettings& d) { d.txtSerialSettings->setText("n,8,1"); },
         "You must enter the Serial Port Settings for Serial Control", Icon::Warning, 1, 1},
        {"slave port beyond 65535", [](frmSettings& d) { d.txtSlavePort->setText("70000"); },
         "You must enter a TCP/IP Port Number between 1 and 65535 for Slave Orvane Networks to connect to",
         Icon::Warning, 1, 1},
        {"listen address", [](frmSettings& d) { d.txtListenAddress->setText("studio"); },
         "The address to listen on must be blank (every address) or an IP address of this computer", Icon::Warning, 1,
         1},
        {"allowed peers", [](frmSettings& d) { d.txtAllowedPeers->setText("10.0.0.0/8 bogus 10.1.0.0/33"); },
         "These entries are not addresses or address ranges: bogus, 10.1.0.0/33", Icon::Warning, 1, 1},
        {"9 master 9 without name",
         [](frmSettings& d) {
             // Writes the mode straight into the array and redraws the row, with no editor
             // involved. Mode 2 needs a network name, and none is given, so the check has to name
             // master 9.
             d.mlngBCDMode[9] = 2;
             d.ShowBCDRow(9);
         },
         "You have not specified a Network Name for Network Master 9 (BCD)", Icon::Warning, 2, 2},
        {"hardware line beyond 16 bits", [](frmSettings& d) { d.txtSourceHWLine->setText("40000"); },
         "The Hardware Line to enable must be a number from 0 to 32767", Icon::Warning, 2, 2},
        {"10 drop without minutes", [](frmSettings& d) { d.txtDropMins->clear(); },
         "You must enter a number of minutes to drop a break after if it isn't played", Icon::Warning, 0, 0},
        {"11 no check option", [none](frmSettings& d) { none(d.optLogFileCheckHourly->group()); },
         "To use the 'Check for updated Log File' option, you must select 'Check every X Seconds' or 'Once an hour'",
         Icon::Warning, 0, 3},
        {"12 interval 0 though hourly", [](frmSettings& d) { d.txtCheckLogFilePeriodic->setText("0"); },
         "You must set the update interval to a number between 1 and 65 seconds", Icon::Information, 3, 3},
        {"12 interval 66",
         [](frmSettings& d) {
             // The fixture starts with the hourly check, so the periodic option is chosen first;
             // 66 is one above the highest interval allowed. The case before this one shows that
             // the interval is checked under the hourly option as well.
             Click(d.optLogFileCheckPeriodic);
             d.txtCheckLogFilePeriodic->setText("66");
         },
         "You must set the update interval to a number between 1 and 65 seconds", Icon::Information, 3, 3},
        {"13 no re-sync option", [none](frmSettings& d) { none(d.optLogResyncDaily->group()); },
         "To use the Automatic Re-Sync options, you must select 'Once a day' or 'Once an hour'", Icon::Warning, 0, 3},
        {"14 no valid range",
         [](frmSettings& d) {
             // The fixture leaves the range unticked, so it is ticked first to bring it into use,
             // and then its start is emptied.
             Click(d.chkRecAudioRange);
             d.txtRecAudioRangeStart->setText("");
         },
         "You must specify a valid Start and End Range to use when logging plays to the REC files.", Icon::Warning, 3,
         3},
        {"15 start after end",
         [](frmSettings& d) {
             // Both ends are filled in, which gets past the check for a missing end; with 12000
             // before 11000 just the order is wrong.
             Click(d.chkRecAudioRange);
             d.txtRecAudioRangeStart->setText("12000");
             d.txtRecAudioRangeEnd->setText("11000");
         },
         "You must specify a Start Cart number that is before the End Cart Number to use when logging plays to the "
         "REC files.",
         Icon::Warning, 3, 3},
    };
    // Read once for all cases: a write by any of them would show as a difference in that case and
    // in those after it.
    const QByteArray before = ReadFile(SettingsFile());
    for (const auto& c : cases) {
        shown_.clear();
        // settings_ is not reset between cases, so a refused OK that had already changed it would
        // be noticed by the checks at the end of the loop.
        const bool confirmed = Run([&](frmSettings& d) {
            c.set(d);
            // Starting from the first page shows that a page other than 0 in the table was turned
            // to by the check itself and not left over from setting up the case.
            d.tbsSettings->setCurrentIndex(0);
            Click(d.cmdOK);
            EXPECT_TRUE(d.isVisible()) << c.name;
            EXPECT_EQ(d.tbsSettings->currentIndex(), c.pageAfter) << c.name;
            // Looked at before Run() presses Cancel, so it tells that a refused OK does not itself
            // count as cancelling.
            EXPECT_FALSE(d.Cancelled) << c.name;
        });
        EXPECT_FALSE(confirmed) << c.name;
        // Exactly one message also means that the first failed check ends the OK. The assertion
        // guards the shown_[0] below.
        ASSERT_EQ(shown_.size(), 1u) << c.name;
        EXPECT_EQ(shown_[0].text, c.message) << c.name;
        EXPECT_EQ(shown_[0].icon, c.icon) << c.name;
        EXPECT_EQ(shown_[0].page, c.page) << c.name;
        EXPECT_EQ(ReadFile(SettingsFile()), before) << c.name;
        // These are the values as loaded, with the stored 20 splits cut to 12, and they must still
        // stand in memory after the refusal.
        EXPECT_EQ(settings_->NumberSplits(), 12) << c.name;
        EXPECT_EQ(Network().MasterMode, 7) << c.name;
        EXPECT_EQ(Network().SerialMode, 2) << c.name;
    }
}

TEST_F(frmSettingsTest, AMasterAddressCheckPutsTheFocusInTheAddressBox) {
    Run([&](frmSettings& d) {
        Click(d.optNetMasterOrvNet);
        d.txtNetworkMaster->clear();
        Click(d.cmdOK);
        // The OK is pressed with the first page showing. The box can have the focus only if the
        // check turned to its page before setting it.
        EXPECT_TRUE(d.txtNetworkMaster->hasFocus());
    });
}

// OK on the fixture with a few changes: the golden file, byte for byte, keeps the keys and
// sections the dialog does not know and the safety keys.
TEST_F(frmSettingsTest, OKWritesTheGoldenFile) {
    const bool confirmed = Run([&](frmSettings& d) {
        // Item 2 is "3 Splits", as the list starts at one.
        d.comboNumberSplits->setCurrentIndex(2);
        // The first group's Play switch speaks for the masters too.
        d.ctlSettings->SetValue("NetworkRespondSlavePlayCommands", false);
        Click(d.optNetMasterOrvNet);
        // The blanks are refused while typing and leaving the box adds the default port, so
        // "studio9:6931" is what gets stored.
        Type(d.txtNetworkMaster, " studio9 ");
        Leave(d);
        d.tbsSettings->setCurrentIndex(3);
        // Row 0 and column 1 are day 1 and hour 1 for GetLogWarningDays(): the day counts from 1,
        // the hour from 0.
        ClickCell(d.gridWeek, 0, 1);
        QTest::keyClicks(d.txtLogWarning, "7");
        Type(d.txtTimeStretchAdjustMS, "-1");
        Click(d.cmdOK);
        // OK has to close the dialog itself; if it were still open here, Run() would go on to
        // press Cancel.
        EXPECT_FALSE(d.isVisible());
    });
    ASSERT_TRUE(confirmed);
    EXPECT_TRUE(shown_.empty());
    const QByteArray written = ReadFile(SettingsFile());
    // With this variable set the golden file is replaced by the present output, and the comparison
    // below then compares the output with itself. Look through the changed file before keeping it.
    if (qEnvironmentVariableIsSet("ORVANE_WRITE_GOLDEN")) WriteFile(Data("Settings.golden.ini"), written);
    EXPECT_EQ(QString::fromUtf8(written), QString::fromUtf8(ReadFile(Data("Settings.golden.ini"))));
    EXPECT_EQ(settings_->NumberSplits(), 3);
    // The slave switch was the one changed above; the master setting has to follow it.
    EXPECT_FALSE(Network().RespondMasterPlayCommands);
    // What a mode does not use is empty after OK: the address of master 1 and the source of master
    // 2. The unlisted mode 7 of master 4 passes through unchanged.
    EXPECT_EQ(Network().MasterHWBCDAddress(1), "");
    EXPECT_EQ(Network().MasterHWBCDZPRSource(2), "");
    EXPECT_EQ(Network().MasterHWBCDMode(4), 7);
    EXPECT_EQ(settings_->GetLogWarningDays(1, 1), 7);

    // Opening again shows what was stored: Com 3 and the new master.
    settings_.reset();
    Run([&](frmSettings& d) {
        EXPECT_EQ(d.comboSerialPort->currentText(), "Com 3");
        EXPECT_TRUE(d.optNetMasterOrvNet->isChecked());
        EXPECT_EQ(d.txtNetworkMaster->text(), "studio9:6931");
        EXPECT_EQ(d.comboNumberSplits->currentText(), "3 Splits");
    });
}

TEST_F(frmSettingsTest, CancelAndTheCloseBoxWriteNothing) {
    const QByteArray before = ReadFile(SettingsFile());
    // Both ways out have to behave alike: Run() returns false and Cancelled is set.
    for (bool closeBox : {false, true}) {
        const bool confirmed = Run([&](frmSettings& d) {
            d.comboNumberSplits->setCurrentIndex(0);
            Click(d.optNetMasterOrvane);
            // The dialog's own copy is changed directly here; it must not find its way into the
            // file either.
            d.mlngBCDMode[1] = 0;
            d.txtListenAddress->clear();
            if (closeBox)
                d.close();
            else
                Click(d.cmdCancel);
            EXPECT_FALSE(d.isVisible());
            EXPECT_TRUE(d.Cancelled);
        });
        EXPECT_FALSE(confirmed) << closeBox;
        EXPECT_EQ(ReadFile(SettingsFile()), before) << closeBox;
        // The object in memory is checked as well as the file, since a cancelled change left there
        // could be written by a later save.
        EXPECT_EQ(settings_->NumberSplits(), 12) << closeBox;
        EXPECT_EQ(Network().MasterMode, 7) << closeBox;
        EXPECT_EQ(Network().ListenAddress, "127.0.0.2") << closeBox;
    }
}

// What the hints beside the boxes ask for fits in the boxes, with every page at its size.
TEST_F(frmSettingsTest, TypicalEntriesShowWhole) {
    Run([&](frmSettings& d) {
        const struct {
            QLineEdit* box;
            const char* text;
        } cases[] = {
            {d.txtSerialRemoteAddress, "remotehost:1234"}, {d.txtSerialDeviceMap, "COM2=/dev/ttyUSB0"},
            {d.txtSerialSettings, "19200,n,8,1"},          {d.txtListenAddress, "192.168.100.200"},
            {d.txtNetworkMaster, "studio2:6931"},          {d.txtSlavePort, "65535"},
        };
        d.tbsSettings->setCurrentIndex(1);
        // Lets the page be laid out after the switch, so that the widths measured below are the
        // final ones.
        QApplication::processEvents();
        for (const auto& c : cases) {
            c.box->setText(QString::fromLatin1(c.text));
            // The frame and the box's own margins take a few pixels on each side.
            EXPECT_LE(c.box->fontMetrics().horizontalAdvance(c.box->text()) + 8, c.box->width()) << c.text;
        }
        // The boxes must not get their room by making the dialog wider than the 1000 by 650
        // desktop that the process test runs it on.
        EXPECT_LE(d.width(), 1000);
    });
}

TEST_F(frmSettingsTest, PicturesOfEveryPage) {
    Run([&](frmSettings& d) {
        EXPECT_LE(d.width(), 1000);
        EXPECT_LE(d.height(), 650);
        // In the order of the tabs, since the page number picks the name.
        const char* names[] = {"general", "network-control", "audio-hardware", "log-files"};
        for (int page = 0; page < 4; ++page) {
            d.tbsSettings->setCurrentIndex(page);
            // The new page is laid out and drawn before it is grabbed.
            QApplication::processEvents();
            const QString path = TestSupport::ShotPath(QStringLiteral("general-settings-%1.png").arg(names[page]));
            // Removed first so that the size check cannot pass on an earlier run's picture.
            QFile::remove(path);
            EXPECT_TRUE(d.grab().save(path)) << path.toStdString();
            EXPECT_GT(QFileInfo(path).size(), 0);
        }
    });
}

}  // namespace
