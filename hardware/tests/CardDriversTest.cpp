/*
 * Tests the card helpers of Hardware3_FN against fake drivers, so no hardware is needed. The
 * fixture installs the fakes and gathers message boxes in a list; each test then prepares a fake,
 * calls a helper and compares results, recorded driver calls and box texts. The tests cover line
 * counts by card type, error texts, device names, and port access before and after a control has
 * its device.
 */
#include <functional>

#include "hardware/tests/FakeDrivers.h"
#include "testsupport/HardwareFixture.h"

using namespace Hardware3_FN;

class CardDriversTest : public HardwareFixture {
protected:
    // The base fixture is set up first and torn down last, so the fakes are installed only while
    // it is in place. The presenter answers OK itself and keeps the text, so no box waits for a
    // click.
    void SetUp() override {
        HardwareFixture::SetUp();
        SetDrivers(&advantech_, &daqNavi_, &joystick_);
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            Boxes << message.text;
            return MessageService::OK;
        });
    }
    void TearDown() override {
        // The fakes are members of the fixture and end with it, so the drivers must stop pointing
        // at them first.
        SetDrivers(nullptr, nullptr, nullptr);
        HardwareFixture::TearDown();
    }

public:
    // Public because the setup functions in the table reach them through a CardDriversTest
    // reference, which a class derived from the fixture may not do with protected members.
    FakeAdvantech advantech_;
    FakeDAQNavi daqNavi_;
    FakeJoystick joystick_;
    QStringList Boxes;
};

// Each row sets up the fakes, names a card type and reference, and gives the expected result,
// counts and driver calls. To add a case, add a row; the loop below resets the fakes in between.
TEST_F(CardDriversTest, LineCountsByCardTypeAndDriver) {
    struct Case {
        const char* name;
        qint32 type;
        qint32 reference;
        std::function<void(CardDriversTest&)> setup;
        bool result;
        qint16 total, inputs, pov, outputs;
        QStringList advantechCalls;
        QString box;  // the start of the one box shown, or none
    };
    const auto none = [](CardDriversTest&) {};
    const QString cannotFind = "There was a problem connecting to the Advantech Card, and the error message was:\n\n"
                               "Device not found (this usually means the Advantech card cannot be found)";
    // Rows with a negative reference expect no driver call. Where the device opens, a close is
    // expected even if the features fail; where it does not open, the list ends at the open. With
    // 96 channels each way the inputs are kept and the outputs cut to 100 - 96 = 4.
    const Case cases[] = {
        {"disabled", HWCardDisabled, 0, none, true, 0, 0, 0, 0, {}, ""},
        {"serial: eight lines either way", HWCardSerial, 1, none, true, 8, 8, 0, 8, {}, ""},
        {"unknown type changes nothing", 7, 0, none, false, 5, 5, 5, 5, {}, ""},
        {"legacy, negative reference", HWCardAdvantech, -1, none, true, 32, 16, 0, 16, {}, ""},
        {"DAQ, negative reference", HWCardDAQNavi, -1, none, true, 32, 16, 0, 16, {}, ""},
        {"legacy board 6, ports 0,1,3", HWCardAdvantech, 2,
         [](CardDriversTest& t) {
             t.advantech_.Features.BoardId = 6;
             t.advantech_.Ports = {0, 1, 3};
         },
         true, 24, 12, 0, 12, {"Open 2", "Features", "Config", "Close 7"}, ""},
        {"legacy board 39, ports 0,1,2", HWCardAdvantech, 0,
         [](CardDriversTest& t) {
             t.advantech_.Features.BoardId = 39;
             t.advantech_.Ports = {0, 1, 2};
         },
         true, 24, 8, 0, 8, {"Open 0", "Features", "Config", "Close 7"}, ""},
        {"legacy, channels 16 and 16", HWCardAdvantech, 0,
         [](CardDriversTest& t) { t.advantech_.Features = {1, 16, 16, 0}; }, true, 32, 16, 0, 16,
         {"Open 0", "Features", "Close 7"}, ""},
        {"legacy, channels beyond the table", HWCardAdvantech, 0,
         [](CardDriversTest& t) { t.advantech_.Features = {1, 96, 96, 0}; }, true, 100, 96, 0, 4,
         {"Open 0", "Features", "Close 7"}, ""},
        {"legacy, no such card", HWCardAdvantech, 3, [](CardDriversTest& t) { t.advantech_.OpenCode = 4122; },
         false, 32, 16, 0, 16, {"Open 3"}, cannotFind},
        {"legacy, features fail but the card is closed", HWCardAdvantech, 0,
         [](CardDriversTest& t) { t.advantech_.FeaturesCode = 12; }, false, 32, 16, 0, 16,
         {"Open 0", "Features", "Close 7"},
         "There was a problem getting information about the Advantech Card, and the error message was:\n\nBusy"},
        {"legacy, close fails", HWCardAdvantech, 0,
         [](CardDriversTest& t) {
             t.advantech_.Features = {1, 8, 8, 0};
             // The close comes after the counts are known, so this row expects false together with
             // the counts of the device, 16, 8 and 8, and not the 32, 16 and 16 of the row whose
             // features fail.
             t.advantech_.CloseCode = 12;
         },
         false, 16, 8, 0, 8, {"Open 0", "Features", "Close 7"},
         "There was a problem disconnecting from the Advantech Card, and the error message was:\n\nBusy"},
        {"joystick with ten buttons and a hat", HWCardJoystick, 1,
         [](CardDriversTest& t) { t.joystick_.Sticks[1] = {10, true}; }, true, 14, 10, 4, 0, {}, ""},
        {"joystick without a hat", HWCardJoystick, 0,
         [](CardDriversTest& t) { t.joystick_.Sticks[0] = {6, false}; }, true, 6, 6, 0, 0, {}, ""},
        {"no joystick of that number", HWCardJoystick, 2, none, true, 4, 4, 0, 0, {}, ""},
        {"DAQ device", HWCardDAQNavi, 1,
         [](CardDriversTest& t) { t.daqNavi_.Devices[1] = {"PCI-1730", 24, 16}; }, true, 40, 24, 0, 16, {}, ""},
        {"DAQ device that cannot be used for input", HWCardDAQNavi, 1,
         [](CardDriversTest& t) { t.daqNavi_.Devices[1] = {"PCI-1730", -1, 16}; }, false, 32, 16, 0, 16, {},
         "There was a problem setting the Advantech DAQ Selected Device to read the input status"},
        {"DAQ device whose test read fails", HWCardDAQNavi, 1,
         [](CardDriversTest& t) { t.daqNavi_.Devices[1] = {"PCI-1730", 24, 16, 0xE000001C}; }, false, 32, 16, 0,
         16, {}, "There was a problem connecting to the Advantech DAQNavi Card for input, and the error message was:\n\nDAQNavi device 1 is unavailable."},
        {"DAQ device that cannot be used for output", HWCardDAQNavi, 1,
         [](CardDriversTest& t) { t.daqNavi_.Devices[1] = {"PCI-1730", 24, -1}; }, false, 32, 24, 0, 16, {},
         "There was a problem setting the Advantech DAQ Selected Device to read the output status"},
    };
    for (const Case& c : cases) {
        // Silent may change only the boxes: both runs expect the same result, counts and calls.
        for (const bool silent : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (silent ? ", silent" : ""));
            // Assigning a new value clears the calls, codes and features of the last run while the
            // object keeps its address, which SetDrivers was given.
            advantech_ = FakeAdvantech();
            // The text after the null character must not show up in the box, and the spaces around
            // Busy must be trimmed.
            advantech_.Messages[4122] = QStringLiteral("Device not found") + QChar(0) + "ignored";
            advantech_.Messages[12] = "  Busy  ";
            daqNavi_.Devices.clear();
            joystick_.Sticks.clear();
            Boxes.clear();
            c.setup(*this);

            HWCardInfo card;
            card.Type = c.type;
            card.Reference = c.reference;
            // Starting from 5, which no other row expects as a count, shows whether the unknown
            // type really left the card alone.
            card.TotalLines = card.Inputs = card.POVLines = card.Outputs = 5;
            EXPECT_EQ(GetNumberHardwareLines(card, silent), c.result);
            EXPECT_EQ(card.TotalLines, c.total);
            EXPECT_EQ(card.Inputs, c.inputs);
            EXPECT_EQ(card.POVLines, c.pov);
            EXPECT_EQ(card.Outputs, c.outputs);
            EXPECT_EQ(advantech_.Calls, c.advantechCalls);
            if (c.box.isEmpty() || silent) {
                EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join("|").toStdString();
            } else {
                // An assertion, not an expectation, because first() may not be called on an empty
                // list. Only the start of the first box is compared, so a row can leave out the
                // rest of the text.
                ASSERT_FALSE(Boxes.isEmpty());
                EXPECT_TRUE(Boxes.first().startsWith(c.box)) << Boxes.first().toStdString();
            }
        }
    }
}

TEST_F(CardDriversTest, ErrorTexts) {
    advantech_.Messages[4122] = QStringLiteral("Device not found") + QChar(0) + "rest of buffer";
    advantech_.Messages[3] = "  Invalid handle " + QString(100, 'x');
    EXPECT_EQ(GetAdvantechErrorText(4122), "Device not found (this usually means the Advantech card cannot be found)");
    // The message is cut to 80 characters before it is trimmed. Two leading spaces, the 14
    // characters of the words and one more space make 17, which leaves 80 - 17 = 63 of the x
    // characters.
    EXPECT_EQ(GetAdvantechErrorText(3), "Invalid handle " + QString(80 - 17, 'x'));
    // The fake has no message for 99, so the text is empty.
    EXPECT_EQ(GetAdvantechErrorText(99), "");

    struct Case {
        quint32 code;
        const char* text;
    };
    // The rows sit at the ends of each range of codes: the last code with a text is followed by
    // the next one, which has none. The code 0xE000FFFF stands apart from its range and still has
    // a text.
    const Case cases[] = {{0, "Success."},
                          {0xA0000000, "Warning: Intr not available."},
                          {0xA0000005, "Warning: Vrg of group not the same."},
                          {0xA0000006, ""},
                          {0xE0000000, "Handle not valid."},
                          {0xE0000014, "Device is not open."},
                          {0xE000001D, "Signature does not match."},
                          {0xE000001E, ""},
                          {0xE000FFFF, "Undefined error."},
                          {1, ""}};
    // A failing row prints its code in hex, as the table writes it.
    for (const Case& c : cases) EXPECT_EQ(DAQNaviErrorText(c.code), c.text) << std::hex << c.code;
}

// Device 1 refuses input with -1, so its name can come only from the output control. Device 2 does
// not exist and gives an empty name.
TEST_F(CardDriversTest, DAQDeviceNamesComeFromEitherControl) {
    daqNavi_.Devices[0] = {"PCI-1730,BID#0", 16, 16};
    daqNavi_.Devices[1] = {"PCI-1734,BID#1", -1, 32};  // outputs only
    EXPECT_EQ(GetDAQNaviDeviceName(0), "PCI-1730,BID#0");
    EXPECT_EQ(GetDAQNaviDeviceName(1), "PCI-1734,BID#1");
    EXPECT_EQ(GetDAQNaviDeviceName(2), "");
    // Each look-up leaves the scratch controls released.
    EXPECT_FALSE(DAQInput(0)->Initialised());
    EXPECT_FALSE(DAQOutput(0)->Initialised());
}

TEST_F(CardDriversTest, CardPortsNeedTheirControlsSetUp) {
    daqNavi_.Devices[1] = {"PCI-1730", 16, 16};
    // Card 1 has no device selected yet, so the write must be refused before it reaches the
    // driver; the next check looks for a recorded write call.
    EXPECT_EQ(WriteDAQNaviPort(1, 0, 5), DAQNaviUndefinedError);
    EXPECT_FALSE(daqNavi_.Calls.join(",").contains("write"));
    quint8 value = 9;
    // Cards 0 and 4 lie just outside the valid numbers 1 to 3.
    EXPECT_EQ(ReadDAQNaviPort(0, 0, value), DAQNaviUndefinedError);
    EXPECT_EQ(ReadDAQNaviPort(4, 0, value), DAQNaviUndefinedError);
    EXPECT_EQ(WriteDAQNaviPort(4, 0, 5), DAQNaviUndefinedError);

    // Card and device numbers are independent: card 2 is given device 1 here. Each direction needs
    // its own SelectDevice call before its port function works.
    ASSERT_EQ(DAQOutput(2)->SelectDevice(1), 0);
    EXPECT_EQ(WriteDAQNaviPort(2, 1, 5), 0u);
    EXPECT_TRUE(daqNavi_.Calls.contains("Out write 1,5"));
    ASSERT_EQ(DAQInput(2)->SelectDevice(1), 0);
    EXPECT_EQ(ReadDAQNaviPort(2, 0, value), 0u);

    // The 77 shows that a failed query leaves the caller's count untouched; the query that
    // succeeds replaces it with 16.
    qint32 count = 77;
    EXPECT_EQ(GetDAQNaviInputCount(5, count), FakeDAQNavi::NoFeatures);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(GetDAQNaviOutputCount(1, count), 0);
    EXPECT_EQ(count, 16);
    // Mode 3 is neither of the two modes OpenDAQNavi passes, and 0 is expected for it as well.
    EXPECT_EQ(SelectDAQNaviDevice(1, 3, false), 0);
}
