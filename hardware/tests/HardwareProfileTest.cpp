/*
 * Checks how the card table is stored in the registry and what a read makes of it. A test either
 * writes raw values under the profile key or changes HWCards, then saves with
 * WriteHardwareSettings, reads with ReadHardwareSettings, and compares the table and the keys. A
 * read replaces the contents of the global table and then tells the hardware manager to load,
 * which is recorded here in place of opening devices. Default lines depend on the card type, so
 * that type has to be stored before the read.
 */
#include <functional>

#include "hardware/HWActionTable.h"
#include "testsupport/HardwareFixture.h"
#include "platform/registry/Registry.h"

using namespace Hardware3_FN;
using Registry::Hive;

namespace {

const QString kProfile = QStringLiteral("SOFTWARE\\Halvane\\Hardware\\Profiles\\Studio A");

// Keeps the calls in order, with the flag as a number: "LoadSettings 1" means that checking is
// switched on.
class RecordingManager : public IHardwareManager3 {
public:
    QStringList Calls;
    void EnsureLoaded() override { Calls << QStringLiteral("EnsureLoaded"); }
    void LoadSettings(bool CheckingEnabled) override {
        Calls << QStringLiteral("LoadSettings %1").arg(CheckingEnabled);
    }
};

QString CardKey(int card) { return kProfile + QStringLiteral("\\Card%1").arg(card); }
// Line keys lie below their card's key, so LineKey(1, 3) ends in \Card1\Line3 and deleting a
// card's key takes its lines along.
QString LineKey(int card, int line) { return CardKey(card) + QStringLiteral("\\Line%1").arg(line); }

}  // namespace

class HardwareProfileTest : public HardwareFixture {
protected:
    void SetUp() override {
        HardwareFixture::SetUp();
        Service<IHardwareManager3>::Set(&manager_);
    }
    // The service holds a plain pointer to a member of this fixture, so it is cleared before that
    // member goes.
    void TearDown() override {
        Service<IHardwareManager3>::Set(nullptr);
        HardwareFixture::TearDown();
    }

    // Sets up card 1 of the given type with counts and default lines as a read would.
    static HWCardInfo& FreshCard(qint32 type, qint32 reference = -1) {
        // Only the type and the reference are stored; the read works out the counts and default
        // lines from them.
        Registry::WriteLong(Hive::LocalMachine, CardKey(1), "Type", type);
        Registry::WriteLong(Hive::LocalMachine, CardKey(1), "Reference", reference);
        EXPECT_TRUE(ReadHardwareSettings(kProfile, false));
        // Refers into the global table, so what a test changes through it is what the next save
        // writes. The next read overwrites it.
        return HWCards[1];
    }

    // A line of the debug log, whatever its indent.
    bool Logged(const QString& text) const {
        for (const QString& line : LogLines())
            if (line.trimmed() == text) return true;
        return false;
    }

    RecordingManager manager_;
};

TEST_F(HardwareProfileTest, AnEmptyProfileReadsAsThreeDisabledCardsAndStillLoadsTheManager) {
    // Leftovers of an earlier table must not survive the read.
    HWCards[2].Type = HWCardSerial;
    HWCards[2].Lines[5].Description = "old";
    HWCards[2].Lines[5].ActiveLow = true;
    HWCards[2].TotalLines = 8;

    ASSERT_TRUE(ReadHardwareSettings(kProfile, false));
    for (const HWCardInfo& card : HWCards) {
        EXPECT_EQ(card.Type, HWCardDisabled);
        EXPECT_EQ(card.TotalLines, 0);
        for (const HWLineInfo& line : card.Lines) EXPECT_TRUE(SameLine(line, HWLineInfo()));
    }
    // The manager is told even when no card is in use, so that it can drop what it had open.
    // EnsureLoaded has to come before LoadSettings.
    EXPECT_EQ(manager_.Calls, QStringList({"EnsureLoaded", "LoadSettings 1"}));
    EXPECT_TRUE(Logged("Start ReadHardwareSettings: " + kProfile + ",False"));
    EXPECT_TRUE(Logged("HWCard 2: 0,0"));
}

TEST_F(HardwareProfileTest, AnEmptyKeyIsRefusedAndLeavesTableAndManagerAlone) {
    HWCards[1].Type = HWCardSerial;
    HWCards[1].Lines[1].Description = "kept";
    // The refusal comes before anything is touched: the table is not reset, the manager is not
    // called and no key is created.
    EXPECT_FALSE(ReadHardwareSettings(QString(), false));
    EXPECT_FALSE(WriteHardwareSettings(QString()));
    EXPECT_EQ(HWCards[1].Lines[1].Description, "kept");
    EXPECT_TRUE(manager_.Calls.isEmpty());
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine, kProfile));
    EXPECT_TRUE(Logged("Exit ReadHardwareSettings : No RegistryKey"));
    EXPECT_TRUE(Logged("Exit WriteHardwareSettings : No RegistryKey"));
}

TEST_F(HardwareProfileTest, CardsWithoutLineKeysReadAsTheirTypesDefaults) {
    struct Case {
        const char* name;
        qint32 type;
        qint16 total;
        qint16 inputs;
        bool activeLow;
    };
    // A serial card starts with eight active-high outputs, although its lines can also be inputs.
    // Industrial cards start with 16 inputs, then 16 outputs, and these are active-low. A joystick
    // has inputs only.
    const Case cases[] = {{"serial: eight outputs", HWCardSerial, 8, 0, false},
                          {"legacy industrial", HWCardAdvantech, 32, 16, true},
                          {"DAQ industrial", HWCardDAQNavi, 32, 16, true},
                          {"joystick: inputs", HWCardJoystick, 4, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before stored, so that no line key hides the defaults.
        Registry::DeleteKey(Hive::LocalMachine, kProfile);
        Registry::WriteLong(Hive::LocalMachine, CardKey(1), "Type", c.type);
        Registry::WriteLong(Hive::LocalMachine, CardKey(1), "Reference", -1);
        ASSERT_TRUE(ReadHardwareSettings(kProfile, true));
        const HWCardInfo& card = HWCards[1];
        EXPECT_EQ(card.TotalLines, c.total);
        for (int n = 1; n <= HWMaxLines; ++n) {
            const HWLineInfo& line = card.Lines[n];
            const qint32 type = n > c.total                                    ? HWLineUnused
                                : (c.type == HWCardJoystick || n <= c.inputs) ? HWLineInput
                                                                               : HWLineOutput;
            EXPECT_EQ(line.Type, type) << n;
            // Unused lines stay active-high, even on a card whose own lines are active-low.
            EXPECT_EQ(line.ActiveLow, n <= c.total && c.activeLow) << n;
        }
    }
}

TEST_F(HardwareProfileTest, LinesRoundTripAndKeepAKeyOnlyWhileTheyCarrySomething) {
    struct Case {
        const char* name;
        qint32 cardType;
        std::function<void(HWLineInfo&)> change;
        bool keyKept;
        std::function<void(HWLineInfo&)> readBack;  // what the change reads back as
    };
    // Does nothing: as a change it leaves the line at its default, as a read-back it demands the
    // line exactly as it was saved.
    const auto same = [](HWLineInfo&) {};
    // A line earns a key by a description, an action, or a direction or polarity that differs from
    // the default of its card type. That is why active-high counts on an industrial card and
    // active-low on a serial one, and why an input counts on a serial card but an output on a
    // joystick. Without a key the line comes back as its default.
    const Case cases[] = {
        {"untouched industrial line", HWCardAdvantech, same, false, same},
        {"untouched serial line", HWCardSerial, same, false, same},
        {"description", HWCardSerial,
         [](HWLineInfo& l) {
             l.Description = "Studio door";
             l.Colour = 255;
             l.ActionData[3] = -7;
             l.StringData[4] = "text";
         },
         true, same},
        {"blank description drops colour and values", HWCardSerial,
         [](HWLineInfo& l) {
             // Spaces alone are no description. Colour and values do not earn a key by themselves,
             // so here they are lost with it.
             l.Description = "   ";
             l.Colour = 255;
             l.ActionData[1] = 4;
             l.StringData[1] = "CMD";
         },
         false,
         [](HWLineInfo& l) {
             l.Description.clear();
             l.Colour = 0;
             l.ActionData[1] = 0;
             l.StringData[1].clear();
         }},
        {"action with values", HWCardAdvantech,
         [](HWLineInfo& l) {
             // An action keeps its values without any description.
             l.Action = HWActionCommand;
             l.StringData[1] = "NEWS";
             l.ActionData[2] = 30000;
         },
         true, same},
        {"active-high industrial line", HWCardDAQNavi, [](HWLineInfo& l) { l.ActiveLow = false; },
         true, same},
        {"active-low serial line", HWCardSerial, [](HWLineInfo& l) { l.ActiveLow = true; }, true,
         same},
        // A bare input keeps its direction (and so its key).
        {"bare serial input", HWCardSerial, [](HWLineInfo& l) { l.Type = HWLineInput; }, true,
         same},
        {"bare joystick output", HWCardJoystick, [](HWLineInfo& l) { l.Type = HWLineOutput; },
         true, same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registry::DeleteKey(Hive::LocalMachine, kProfile);
        HWCardInfo& card = FreshCard(c.cardType);
        HWLineInfo& line = card.Lines[3];
        c.change(line);
        // Copied before the save, because line refers into HWCards and the read below replaces
        // what it shows.
        HWLineInfo expected = line;
        c.readBack(expected);

        ASSERT_TRUE(WriteHardwareSettings(kProfile));
        EXPECT_EQ(Registry::KeyExists(Hive::LocalMachine, LineKey(1, 3)), c.keyKept);
        // Counts the keys of the whole card, so a key written for one of the untouched lines would
        // show up as well.
        EXPECT_EQ(Registry::SubKeys(Hive::LocalMachine, CardKey(1)).size(), c.keyKept ? 1 : 0);
        ASSERT_TRUE(ReadHardwareSettings(kProfile, false));
        EXPECT_TRUE(SameLine(HWCards[1].Lines[3], expected));
    }
}

TEST_F(HardwareProfileTest, AWholeTableRoundTrips) {
    Registry::WriteLong(Hive::LocalMachine, CardKey(1), "Type", HWCardAdvantech);
    Registry::WriteLong(Hive::LocalMachine, CardKey(1), "Reference", -1);
    Registry::WriteLong(Hive::LocalMachine, CardKey(3), "Type", HWCardSerial);
    Registry::WriteLong(Hive::LocalMachine, CardKey(3), "Reference", 2);
    ASSERT_TRUE(ReadHardwareSettings(kProfile, false));
    for (int n = 1; n <= 32; ++n) {
        HWLineInfo& line = HWCards[1].Lines[n];
        // The letter outside ASCII and the comma in the strings below show that text comes back
        // character for character.
        line.Description = QStringLiteral("Line ä %1").arg(n);
        line.Action = n;
        line.ActiveLow = n % 2 == 0;
        for (int k = 1; k <= 4; ++k) {
            line.ActionData[k] = n * 10 + k;
            line.StringData[k] = QStringLiteral("s%1,%2").arg(n).arg(k);
        }
    }
    for (int n = 1; n <= 8; ++n) {
        HWCards[3].Lines[n].Type = n <= 4 ? HWLineInput : HWLineOutput;
        HWCards[3].Lines[n].Colour = n;
        HWCards[3].Lines[n].ActiveLow = n == 1;
        HWCards[3].Lines[n].Action = n == 2 ? HWActionICTrigger : 0;
    }
    const auto before = HWCards;
    // Leaves out the calls of the first read. The single pair expected at the end also shows that
    // a save does not call the manager.
    manager_.Calls.clear();

    ASSERT_TRUE(WriteHardwareSettings(kProfile));
    // Emptied so that the values compared below can only come from the registry.
    HWCards = {};
    ASSERT_TRUE(ReadHardwareSettings(kProfile, false));
    EXPECT_EQ(HWCards[3].Reference, 2);
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine, CardKey(2)));
    for (int card = 1; card <= HWMaxCards; ++card) {
        for (int n = 1; n <= HWMaxLines; ++n) {
            HWLineInfo expected = before[card].Lines[n];
            // Output lines 5-8 of the serial card carry nothing but their colour.
            if (card == 3 && n >= 5) expected.Colour = 0;
            EXPECT_TRUE(SameLine(HWCards[card].Lines[n], expected)) << card << "," << n;
        }
    }
    EXPECT_EQ(manager_.Calls, QStringList({"EnsureLoaded", "LoadSettings 1"}));
}

TEST_F(HardwareProfileTest, StoredKeysFollowTheCardsCountAndState) {
    // Keys left over above the card's count, a non-standard ActiveLow and a disabled card.
    Registry::WriteLong(Hive::LocalMachine, CardKey(1), "Type", HWCardSerial);
    Registry::WriteString(Hive::LocalMachine, LineKey(1, 20), "Description", "beyond the card");
    // Anything but 0 reads as true, and the save puts it back as 1.
    Registry::WriteLong(Hive::LocalMachine, LineKey(1, 2), "ActiveLow", 5);
    Registry::WriteLong(Hive::LocalMachine, CardKey(2), "Type", HWCardSerial);
    Registry::WriteString(Hive::LocalMachine, LineKey(2, 1), "Description", "to go");

    ASSERT_TRUE(ReadHardwareSettings(kProfile, false));
    EXPECT_TRUE(HWCards[1].Lines[2].ActiveLow);
    EXPECT_EQ(HWCards[1].Lines[20].Description, "");
    EXPECT_EQ(HWCards[2].Lines[1].Description, "to go");

    HWCards[2].Type = HWCardDisabled;
    ASSERT_TRUE(WriteHardwareSettings(kProfile));
    qint32 activeLow = 0;
    ASSERT_TRUE(Registry::ReadLong(Hive::LocalMachine, LineKey(1, 2), "ActiveLow", activeLow));
    EXPECT_EQ(activeLow, 1);
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine, LineKey(1, 20)));
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine, CardKey(2)));
    EXPECT_TRUE(Logged("HWCard 2: Disabled"));

    ASSERT_TRUE(ReadHardwareSettings(kProfile, false));
    EXPECT_EQ(HWCards[2].Type, HWCardDisabled);
    EXPECT_EQ(HWCards[2].TotalLines, 0);
    EXPECT_TRUE(SameLine(HWCards[2].Lines[1], HWLineInfo()));
}
