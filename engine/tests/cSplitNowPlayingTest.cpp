/*
 * Checks the now-playing list that a split builds from the station's list, its own break and its
 * cart groups. The fixture supplies the station list through the host and the two display switches
 * through the network settings, then cues a break at ten and gives cart group 7 one cart. When an
 * advert or a group cart plays and its switch is on, its entry takes the first place and the
 * station's later entries follow. Otherwise the station's list comes through as it is.
 */
#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "testsupport/cSplitFixture.h"

namespace {

// Ten o'clock in seconds since midnight: 10 * 3600.
constexpr float kTen = 36000;

// Answers both display questions from plain fields, so a test can change them between calls while
// the settings hold the object.
class NetworkFlags : public INetworkControl {
public:
    bool adverts = false;
    bool groups = false;
    bool ReadSettings(const QString&) override { return true; }
    bool WriteSettings(QString&) override { return true; }
    bool ReloadSerialProfile(const QString&) override { return false; }
    bool OnAirShowAdvertsNow() const override { return adverts; }
    bool OnAirShowGroupsNow() const override { return groups; }
};

// Hands out whatever list the test has put in station, including null for no list.
class NowPlayingHost : public FakeSplitsHost {
public:
    LogItemsPtr station;
    LogItemsPtr GetCurrentZPRItems() const override { return station; }
};

class SplitNowPlayingTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        AddPlayableCart("201", 29.6f);
        AddPlayableCart("202", 20);
        AddPlayableCart("301", 15);
        // Whoever calls the factory gets ownership; flags_ keeps only a plain pointer, taken
        // before the move empties the local one. It is valid just as long as the owner keeps the
        // object.
        cSettings::SetNetworkControlFactory([this] {
            auto flags = std::make_unique<NetworkFlags>();
            flags_ = flags.get();
            return std::unique_ptr<INetworkControl>(std::move(flags));
        });
        settings_ = std::make_unique<cSettings>();
        host_.settings = settings_.get();
        host_.cartGroups = &definitions_;
        SetSplitsHost(&host_);
        ASSERT_TRUE(definitions_.ReadCartGroupInfo());
        // The group's name differs from the title of its cart, so the tests can tell which of the
        // two the list shows.
        definitions_.CartGroup(7)->GroupName = "Jingles";
        ASSERT_TRUE(split_.WriteSettings("Profile1", 1));
        ASSERT_TRUE(split_.ReadSettings("Profile1", 1));
        ASSERT_NE(split_.Players(), nullptr);
        split_.OpenLogFileByDate(kToday);
        split_.AddBreak(MakeBreak(kTen, {{"201", 30}, {"202", 20}}));
        ASSERT_TRUE(split_.BreakCueSD(SDate{kToday, kTen}, true, false));
        split_.CartGroupSplit(7)->HDReferences = QStringList{"301"};

        station_ = std::make_shared<LogItems>();
        for (const char* title : {"Now", "Next"}) {
            auto entry = std::make_shared<LogItem>();
            entry->SetTitle(title);
            station_->Add(entry);
        }
        host_.station = station_;
    }
    // The audio is ended first, while the host, the settings and the base fixture's own state
    // still exist.
    void TearDown() override {
        split_.TerminateAudio();
        SplitFixture::TearDown();
    }

    // Items are counted from 1, so the loop runs up to and including Count().
    static QStringList Titles(const LogItemsPtr& items) {
        QStringList titles;
        for (int i = 1; i <= items->Count(); ++i) titles << items->Item(i)->Title();
        return titles;
    }

    NowPlayingHost host_;
    LogItemsPtr station_;
    std::unique_ptr<cSettings> settings_;
    NetworkFlags* flags_ = nullptr;
    cCartGroups definitions_;
    cSplit split_;
};

TEST_F(SplitNowPlayingTest, ThePlayingAdvertOrGroupCartLeadsTheStationList) {
    const struct {
        const char* name;
        bool playBreak, playGroup, adverts, groups, stationList;
        QStringList expected;
    } cases[] = {
        {"nothing playing", false, false, true, true, true, {"Now", "Next"}},
        {"the advert", true, false, true, false, true, {"Title 201", "Next"}},
        {"adverts not shown", true, false, false, false, true, {"Now", "Next"}},
        {"the group, by its name", false, true, false, true, true, {"Jingles", "Next"}},
        {"adverts before groups", true, true, true, true, true, {"Title 201", "Next"}},
        {"groups not shown", false, true, true, false, true, {"Now", "Next"}},
        {"no station list", false, true, false, true, false, {"Jingles"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flags_->adverts = c.adverts;
        flags_->groups = c.groups;
        host_.station = c.stationList ? station_ : nullptr;
        // Each round ends by dumping the break, so it has to be cued again before it can play.
        ASSERT_TRUE(split_.BreakCueSD(SDate{kToday, kTen}, true, false));
        if (c.playBreak) {
            ASSERT_TRUE(split_.BreakPlay(false));
            // Marks the first advert as the current one directly, so the case does not wait for
            // playback to get there.
            split_.SetCurrentAdvert(1);
        }
        if (c.playGroup) {
            ASSERT_EQ(split_.CartGroupPlay(7, 1), 1);
        }

        QStringList expected = c.expected;
        // The advert's title is taken from the break itself, whatever MakeBreak called it. Lists
        // without that text stay unchanged.
        expected.replaceInStrings("Title 201", split_.CurrentBreak()->Item(1)->Title());
        const LogItemsPtr items = split_.GetCurrentZPRItems();
        EXPECT_EQ(Titles(items), expected);

        // Stops everything and clears the current advert, or the next case would still find
        // something playing.
        split_.BreakDump(false);
        split_.CartGroupDumpAll();
        split_.SetCurrentAdvert(0);
    }
}

// The entry is titled with the group's name in the list, but its HDItem is still the real cart
// with its own title. Both lengths are the 15 seconds that SetUp gave cart 301.
TEST_F(SplitNowPlayingTest, AGroupCartEntryCarriesTheCartAndItsPlayableLength) {
    flags_->groups = true;
    ASSERT_EQ(split_.CartGroupPlay(7, 2), 2);
    const LogItemPtr entry = split_.GetCurrentZPRItems()->Item(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ItemKind(), 3);
    EXPECT_EQ(entry->ItemMode(), 2);
    EXPECT_EQ(entry->HDReference(), "301");
    EXPECT_FLOAT_EQ(entry->AudioLength(), 15);
    EXPECT_FLOAT_EQ(entry->ScheduledLength(), 15);
    ASSERT_NE(entry->HDItem(), nullptr);
    EXPECT_EQ(entry->HDItem()->Title(), "Cart 301");
}

// With nothing playing the entries are passed on, not copied: the comparison is of pointers, so
// equal titles would not be enough.
TEST_F(SplitNowPlayingTest, TheStationEntriesAreTheSameObjects) {
    const LogItemsPtr items = split_.GetCurrentZPRItems();
    ASSERT_EQ(items->Count(), 2);
    EXPECT_EQ(items->Item(1), host_.station->Item(1));
    EXPECT_EQ(items->Item(2), host_.station->Item(2));
}

}  // namespace
