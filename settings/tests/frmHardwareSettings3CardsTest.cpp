// The hardware settings dialog's cards, offscreen: loading stored profiles, changing types,
// Apply with each of its checks, OK, Cancel and Escape, and the store after Apply.
#include "settings/tests/HardwareSettingsFixture.h"

using MessageService::Icon;

namespace {

// The tests here follow whole cards: the dialog edits a copy, and each test checks when that copy
// reaches the table, the store and the manager. Apply and OK carry it over; Cancel and Escape drop
// it.
class HardwareSettingsCardsTest : public HardwareSettingsFixture {};

TEST_F(HardwareSettingsCardsTest, ThreeDisabledCardsOpenGreyedWithNoLines) {
    // Nothing has been stored, so this also shows that an empty profile reads successfully and
    // gives three disabled cards.
    ReadProfile();
    Open();
    EXPECT_EQ(Dialog().windowTitle(), "Hardware Settings");
    const QTabWidget* tabs = Child<QTabWidget>("tbsSettings");
    ASSERT_EQ(tabs->count(), 3);
    for (int card = 1; card <= 3; ++card) {
        SCOPED_TRACE(card);
        EXPECT_EQ(tabs->tabText(card - 1), QStringLiteral("Hardware Card %1").arg(card));
        EXPECT_EQ(TypeList(card)->currentText(), "Disabled");
        // The five types are disabled, serial, Advantech, Advantech through DAQNavi, and joystick.
        EXPECT_EQ(TypeList(card)->count(), 5);
        EXPECT_FALSE(Grid(card)->isEnabled());
        EXPECT_EQ(Lines(card), 0);
        EXPECT_FALSE(ReferenceBox(card)->isEnabled());
        EXPECT_FALSE(PortList(card)->isEnabled());
        EXPECT_EQ(PortList(card)->count(), 16);
    }
    QStringList headers;
    // Hidden columns keep their header items, so Info 3 and Info 4 appear in the joined text
    // although the next checks find them hidden.
    for (int col = 0; col < Col::ColumnCount; ++col) headers << Grid(1)->horizontalHeaderItem(col)->text();
    EXPECT_EQ(headers.join('|'), "Line|Type|L|Description|Built-in Action|Info 1|Info 2|Info 3|Info 4");
    EXPECT_TRUE(Grid(1)->isColumnHidden(Col::colInfo3));
    EXPECT_TRUE(Grid(1)->isColumnHidden(Col::colInfo4));
}

TEST_F(HardwareSettingsCardsTest, StoredCardsOpenWithTheirReferencesAndKeepThemThroughAnApply) {
    StoreCard(1, HWCardSerial, 3);
    // No description is stored for this line, so the text "OrvNet:Play Group 7" expected below has
    // to be built from the action and its value.
    StoreLine(1, 2, HWActionNetPlayGroup, 7);
    StoreCard(2, HWCardAdvantech, 160);
    StoreCard(3, HWCardJoystick, 12);
    ReadProfile();
    Open();

    EXPECT_EQ(TypeList(1)->currentText(), "RS232 based controller");
    EXPECT_EQ(PortList(1)->currentText(), "3");
    EXPECT_EQ(Child<QLabel>("lblReferenceDesc", 1)->text(), "Not Used");
    EXPECT_FALSE(Child<QLabel>("lblReferenceDesc", 1)->isEnabled());
    EXPECT_FALSE(ReferenceBox(1)->isEnabled());
    // For a serial card the reference is the port number. The disabled box still shows it, but the
    // port list is where it is chosen.
    EXPECT_EQ(ReferenceBox(1)->text(), "3");
    EXPECT_EQ(Lines(1), 8);
    EXPECT_EQ(Cell(1, 2, Col::colAction), "OrvNet:Play Group");
    EXPECT_EQ(Cell(1, 2, Col::colInfo1), "Group : 7");
    EXPECT_EQ(Cell(1, 2, Col::colDescription), "OrvNet:Play Group 7");

    // The store holds a plain number and the box shows it in hexadecimal: 160 is 10 * 16 + 0, so
    // A0.
    EXPECT_EQ(ReferenceBox(2)->text(), "A0");
    EXPECT_EQ(Child<QLabel>("lblReferenceDesc", 2)->text(), "Device Number(Hex)");
    EXPECT_EQ(Lines(2), 32);
    // A joystick number is shown in decimal; in hexadecimal this 12 would read C.
    EXPECT_EQ(ReferenceBox(3)->text(), "12");
    EXPECT_EQ(Child<QLabel>("lblReferenceDesc", 3)->text(), "Joystick Number");
    // A joystick card shows the lines of joystick 0, whatever number its box holds.
    EXPECT_EQ(Lines(3), 6);
    for (int line = 1; line <= 6; ++line) EXPECT_EQ(Cell(3, line, Col::colType), "Input");

    // Nothing was edited, so each reference has to survive the way through its own box or list: 3
    // from the port list, A0 back to 160, and 12 as it stands.
    PressButton("cmdApply");
    EXPECT_TRUE(Dialog().Applied());
    EXPECT_TRUE(messages_.empty()) << qPrintable(MessageTexts().join('\n'));
    EXPECT_EQ(StoredLong(CardKey(1), "Reference"), 3);
    EXPECT_EQ(StoredLong(CardKey(2), "Reference"), 160);
    EXPECT_EQ(StoredLong(CardKey(3), "Reference"), 12);
    EXPECT_EQ(StoredLong(LineKey(1, 2), "Action"), HWActionNetPlayGroup);
    // The default description the grid showed is what the store holds.
    EXPECT_EQ(StoredText(LineKey(1, 2), "Description"), "OrvNet:Play Group 7");
}

TEST_F(HardwareSettingsCardsTest, AnUnknownStoredTypeShowsAsDisabledAndIsStoredSo) {
    StoreCard(2, 9, 4);
    StoreLine(2, 5, HWActionNetKillAll);
    ReadProfile();
    // The table keeps the unknown number as read. Only the dialog turns it into "Disabled", and
    // the table follows when OK applies that.
    ASSERT_EQ(HWCards[2].Type, 9);
    Open();
    EXPECT_EQ(TypeList(2)->currentText(), "Disabled");
    EXPECT_EQ(Lines(2), 0);
    EXPECT_FALSE(Grid(2)->isEnabled());
    // Redrawing the grid reaches no line beyond the table.
    Dialog().UpdateGridDisplay(2);
    // No check follows these calls; they pass by returning.
    Dialog().GetGridinfo(2, 2, 300);
    Dialog().GetGridinfo(4, 7, 1);

    PressButton("cmdOK");
    EXPECT_TRUE(Dialog().Applied());
    EXPECT_FALSE(Dialog().isVisible());
    // A disabled card is stored by having no key at all, so the line stored under it above goes
    // too.
    EXPECT_FALSE(Registry::KeyExists(Registry::Hive::LocalMachine, CardKey(2)));
    EXPECT_EQ(HWCards[2].Type, HWCardDisabled);
}

TEST_F(HardwareSettingsCardsTest, AnAdvantechCountMarksNewInputsActiveLowAndTheRestOutputs) {
    StoreCard(1, HWCardSerial, 1);
    StoreLineLong(1, 3, "Type", HWLineInput);
    StoreLineLong(1, 3, "ActiveLow", 0);
    StoreLineLong(1, 5, "Type", HWLineOutput);
    ReadProfile();
    Open();
    ChooseType(1, "Advantech Card (i.e. PCI 1750)");
    EXPECT_EQ(Lines(1), 33 - 1);
    EXPECT_TRUE(ReferenceBox(1)->isEnabled());
    for (int line = 1; line <= 16; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Cell(1, line, Col::colType), "Input");
        // Line 3 was an input before and keeps its flag.
        EXPECT_EQ(Cell(1, line, Col::colActiveLow), line == 3 ? "" : "Y");
    }
    for (int line = 17; line <= 32; ++line) EXPECT_EQ(Cell(1, line, Col::colType), "Output");

    // The device number typed into the box counts the lines again, at every keystroke.
    advantech_.Calls.clear();
    ReferenceBox(1)->setFocus();
    ReferenceBox(1)->selectAll();
    // The first key replaces the selected text and gives 1, the second gives 1a, which is 1 * 16 +
    // 10 = 26. Each text opens its own device, hence the two calls.
    QTest::keyClicks(ReferenceBox(1), "1a");
    EXPECT_EQ(advantech_.Calls.filter("Open").join(','), "Open 1,Open 26");

    // A card the driver cannot open keeps only the header, with the grid still enabled.
    advantech_.OpenCode = IAdvantechDriver::DeviceNotFound;
    // The box is back to "1", a number that opened a moment ago, so the missing lines come from
    // the driver's answer and not from the text.
    QTest::keyClick(ReferenceBox(1), Qt::Key_Backspace);
    EXPECT_EQ(Lines(1), 0);
    EXPECT_TRUE(Grid(1)->isEnabled());

    // Back to a serial controller: its eight lines, their types as they are now.
    ChooseType(1, "RS232 based controller");
    // A serial card has eight lines without asking a driver, so the failing answer set above does
    // not matter here.
    EXPECT_EQ(Lines(1), 8);
    EXPECT_EQ(Child<QLabel>("lblReferenceDesc", 1)->text(), "Not Used");
    EXPECT_TRUE(PortList(1)->isEnabled());
}

TEST_F(HardwareSettingsCardsTest, DAQNaviDevicesAreListedOnceAnOpeningUpToTheFirstGap) {
    daqNavi_.Devices[0] = {"PCIE-1730,BID#0", 16, 16};
    daqNavi_.Devices[1] = {"PCIE-1730,BID#1", 8, 8};
    // Number 2 is left out on purpose: the search stops there, so device 3 is not offered and the
    // list has two entries.
    daqNavi_.Devices[3] = {"USB-4750,BID#3", 8, 8};
    ReadProfile();
    Open();
    ChooseType(1, "Advantech Card DAQNavi (i.e. PCI 1750)");
    EXPECT_FALSE(ReferenceBox(1)->isVisible());
    EXPECT_TRUE(DeviceList(1)->isVisible());
    EXPECT_EQ(DeviceList(1)->count(), 2);
    EXPECT_EQ(DeviceList(1)->currentText(), "PCIE-1730,BID#0");
    EXPECT_EQ(Lines(1), 32);
    // Device 2 is the gap, and a search selects it once before it stops. The number of these calls
    // is therefore the number of searches made.
    const auto asked = [this] { return daqNavi_.Calls.filter("In select 2").size(); };
    EXPECT_EQ(asked(), 1);
    // Neither a second card nor a return to the type searches again; the list found first serves
    // the whole opening.
    ChooseType(2, "Advantech Card DAQNavi (i.e. PCI 1750)");
    ChooseType(1, "Disabled");
    ChooseType(1, "Advantech Card DAQNavi (i.e. PCI 1750)");
    EXPECT_EQ(asked(), 1);
    EXPECT_EQ(DeviceList(2)->count(), 2);

    // Choosing the other device counts its lines.
    ShowTab(1);
    DeviceList(1)->setFocus();
    QTest::keyClick(DeviceList(1), Qt::Key_Down);
    // Device 1 has 8 + 8 lines, against 16 + 16 of device 0.
    EXPECT_EQ(Lines(1), 16);
    PressButton("cmdApply");
    // What is stored is the device's number, here 1, and not its name.
    EXPECT_EQ(StoredLong(CardKey(1), "Reference"), 1);
    EXPECT_EQ(StoredLong(CardKey(1), "Type"), HWCardDAQNavi);

    // Another opening asks again.
    PressButton("cmdCancel");
    Open();
    EXPECT_EQ(DeviceList(1)->currentText(), "PCIE-1730,BID#1");
    // Calls is never cleared in this test, so the count includes the first opening's search.
    EXPECT_EQ(asked(), 2);
}

// Each wrong entry: its message, no Apply, the dialog left open after OK, and nothing changed:
// not the table, not the store, not the running manager's checking.
TEST_F(HardwareSettingsCardsTest, EveryCheckStopsApplyBeforeAnythingChanges) {
    const QString portMessage = "You must specify a Serial Port to connect to";
    const QString emptyMessage = "You must enter the Device Number to use";
    const QString rangeMessage = "You must specify a Device Number from 0 to FF";
    const QString deviceMessage = "You must select which Advantech Device to use";
    // An empty string and null differ: the first clears the box, the second leaves it alone. "100"
    // is 256 in hexadecimal, the first number above FF, which is 255. Three blanks count as an
    // empty box, while "G1" and "-1" give the range message. The DAQNavi case has nothing to
    // select, since no devices are set up.
    const struct {
        const char* type;
        const char* reference;  // typed into card 2's box; null: nothing typed
        QString message;
        Icon icon;
    } cases[] = {
        {"RS232 based controller", nullptr, portMessage, Icon::Information},
        {"Advantech Card (i.e. PCI 1750)", "", emptyMessage, Icon::Warning},
        {"Advantech Card (i.e. PCI 1750)", "   ", emptyMessage, Icon::Warning},
        {"Advantech Card (i.e. PCI 1750)", "100", rangeMessage, Icon::Information},
        {"Advantech Card (i.e. PCI 1750)", "FFFF", rangeMessage, Icon::Information},
        {"Advantech Card (i.e. PCI 1750)", "G1", rangeMessage, Icon::Information},
        {"Advantech Card (i.e. PCI 1750)", "-1", rangeMessage, Icon::Information},
        {"Advantech Card DAQNavi (i.e. PCI 1750)", nullptr, deviceMessage, Icon::Warning},
    };
    StoreCard(1, HWCardJoystick, 0);
    StoreCard(3, HWCardSerial, 20);  // a port outside 1 to 16 shows none
    // Read once, before the loop: no case may change the table or the store, so each one starts
    // from the same cards.
    ReadProfile();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " '" << (c.reference ? c.reference : "(none)") << "'");
        messages_.clear();
        Open();
        EXPECT_EQ(PortList(3)->currentIndex(), -1);
        ShowTab(3);
        // Card 3 opened without a port and would raise the port message itself, so it gets one and
        // card 2 is left as the only wrong card.
        PortList(3)->setCurrentIndex(0);
        // Card 1 changes first, so that a half-done Apply would show in the table.
        ShowTab(1);
        ReferenceBox(1)->setFocus();
        ReferenceBox(1)->selectAll();
        QTest::keyClicks(ReferenceBox(1), "7");
        ChooseType(2, c.type);
        if (c.reference) {
            ReferenceBox(2)->setFocus();
            ReferenceBox(2)->selectAll();
            // Typing an empty string sends no key, so the old text has to be deleted explicitly.
            QTest::keyClick(ReferenceBox(2), Qt::Key_Delete);
            QTest::keyClicks(ReferenceBox(2), c.reference);
        }
        // Typing and changing types are not what is tested, so only messages that OK raises are
        // counted.
        messages_.clear();
        // Checking must be on before OK, or finding it on afterwards would prove nothing.
        ASSERT_TRUE(manager_.CheckingEnabled());
        PressButton("cmdOK");
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, c.message);
        EXPECT_EQ(messages_[0].icon, c.icon);
        EXPECT_FALSE(Dialog().Applied());
        EXPECT_TRUE(Dialog().isVisible());
        EXPECT_TRUE(manager_.CheckingEnabled());
        // Card 1 holds a valid 7 in its box, yet the table keeps 0: all cards are checked before
        // the first one is copied.
        EXPECT_EQ(HWCards[1].Reference, 0);
        EXPECT_EQ(HWCards[2].Type, HWCardDisabled);
        EXPECT_EQ(StoredLong(CardKey(1), "Reference"), 0);
        EXPECT_FALSE(Registry::KeyExists(Registry::Hive::LocalMachine, CardKey(2)));
        PressButton("cmdCancel");
    }
}

TEST_F(HardwareSettingsCardsTest, DeviceNumbersAreReadInHexadecimalWithoutOuterBlanks) {
    // Upper and lower case both count as digits and outer blanks are dropped: FF is 15 * 16 + 15 =
    // 255, and " 1a " is 16 + 10 = 26.
    const struct {
        const char* typed;
        qint32 stored;
    } cases[] = {{"FF", 255}, {" 1a ", 26}, {"0", 0}, {"a0", 160}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ReadProfile();
        Open();
        ChooseType(1, "Advantech Card (i.e. PCI 1750)");
        ReferenceBox(1)->setFocus();
        ReferenceBox(1)->selectAll();
        QTest::keyClick(ReferenceBox(1), Qt::Key_Delete);
        QTest::keyClicks(ReferenceBox(1), c.typed);
        PressButton("cmdOK");
        EXPECT_TRUE(messages_.empty()) << qPrintable(MessageTexts().join('\n'));
        EXPECT_FALSE(Dialog().isVisible());
        EXPECT_EQ(StoredLong(CardKey(1), "Reference"), c.stored);
        EXPECT_EQ(HWCards[1].Reference, c.stored);
        // The stored profile is removed so that the next round cannot find this round's number.
        Registry::DeleteKey(Registry::Hive::LocalMachine, Key());
    }
}

TEST_F(HardwareSettingsCardsTest, ApplyReplacesTheTableStoresItAndReloadsTheManager) {
    StoreCard(1, HWCardSerial, 2);
    ReadProfile();
    manager_.SetCheckingEnabled(false);  // as a profile load leaves it for a moment
    Open();
    // The line starts as an output, so one click on its type makes it an input.
    Click(1, 4, Col::colType);
    // Emptied after the test's own ReadProfile, so both loads counted below belong to Apply.
    ClearLog();
    PressButton("cmdApply");
    EXPECT_TRUE(Dialog().Applied());
    // Apply leaves checking on even though it was off when the dialog opened.
    EXPECT_TRUE(manager_.CheckingEnabled());
    EXPECT_EQ(HWCards[1].Lines[4].Type, HWLineInput);
    EXPECT_EQ(StoredLong(LineKey(1, 4), "Type"), HWLineInput);
    // The manager was reloaded by the profile's read and again by Apply.
    QStringList loads;
    // Log lines may be indented, so they are trimmed before the start is compared.
    for (const QString& line : LogLines())
        if (line.trimmed().startsWith("Start frmHardwareManager3:LoadSettings")) loads << line;
    EXPECT_EQ(loads.size(), 2);
    EXPECT_TRUE(Dialog().isVisible());
}

TEST_F(HardwareSettingsCardsTest, CancelAfterApplyKeepsWhatApplyStored) {
    StoreCard(1, HWCardSerial, 2);
    ReadProfile();
    Open();
    Click(1, 1, Col::colActiveLow);
    PressButton("cmdApply");
    // Taken before the later edits, as the picture that the store has to reproduce at the end.
    const QStringList applied = GridTexts();
    Click(1, 2, Col::colActiveLow);
    ChooseType(3, "Joystick Port");
    PressButton("cmdCancel");
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_TRUE(HWCards[1].Lines[1].ActiveLow);
    EXPECT_FALSE(HWCards[1].Lines[2].ActiveLow);
    EXPECT_EQ(HWCards[3].Type, HWCardDisabled);
    EXPECT_EQ(StoredLong(LineKey(1, 1), "ActiveLow"), 1);
    EXPECT_FALSE(Registry::KeyExists(Registry::Hive::LocalMachine, LineKey(1, 2)));

    // What the store holds opens as the dialog showed it after Apply.
    HWCards = {};
    ReadProfile();
    Open();
    EXPECT_EQ(GridTexts(), applied);
}

TEST_F(HardwareSettingsCardsTest, EscapeInAnEditorClosesTheEditorAndElsewhereTheDialog) {
    StoreCard(1, HWCardSerial, 2);
    ReadProfile();
    Open();
    Click(1, 3, Col::colDescription);
    ASSERT_TRUE(DescriptionBox(1)->hasFocus());
    QTest::keyClicks(DescriptionBox(1), "Door");
    // Escape closes the box but does not undo: each key has already written to the dialog's copy,
    // so the cell keeps "Door".
    QTest::keyClick(DescriptionBox(1), Qt::Key_Escape);
    EXPECT_TRUE(DescriptionBox(1)->isHidden());
    EXPECT_TRUE(Grid(1)->hasFocus());
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_EQ(Cell(1, 3, Col::colDescription), "Door");

    TypeList(1)->setFocus();
    // With no editor open, Escape acts like Cancel, and the "Door" in the dialog's copy reaches
    // neither the table nor the store.
    QTest::keyClick(TypeList(1), Qt::Key_Escape);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_FALSE(Dialog().Applied());
    EXPECT_TRUE(HWCards[1].Lines[3].Description.isEmpty());
    EXPECT_FALSE(Registry::KeyExists(Registry::Hive::LocalMachine, LineKey(1, 3)));
}

}  // namespace
