/*
 * Tests how a cart group chooses its next cart and how its state is kept in an ini file. In order,
 * the choice follows from LastItemPlayed alone, which moves only when a play is recorded. At
 * random, a cue draws a position and holds it for the next play, and a play without a held draw
 * makes its own. The groups draw from one generator, so tests seed it before drawing and compare
 * with a second group started from the same seed. The state tests write a file, read groups from
 * it or write them back, and compare carts or bytes.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <utility>

#include "platform/registry/PrivateProfile.h"
#include "testsupport/QStringPrinter.h"
#include "platform/utility/TextFile.h"
#include "common/cartgroups/cCartGroupSplit.h"

namespace {

// Mode 0 goes through the carts in order. Other values choose at random, as the test of the
// nonzero modes checks, so 1 merely stands for them here.
constexpr qint32 kInOrder = 0;
constexpr qint32 kRandom = 1;

// Numbers start at 1001, so a cart number cannot be mistaken for a position in the list. A count
// of 0 gives an empty list.
QStringList Carts(int count) {
    QStringList carts;
    for (int i = 1; i <= count; ++i) carts << QString::number(1000 + i);
    return carts;
}

// Positions count from 1, so the default of 0 for the last played item means that none has played
// yet.
cCartGroupSplit Group(int carts, qint16 lastItemPlayed = 0) {
    cCartGroupSplit group;
    group.HDReferences = Carts(carts);
    group.LastItemPlayed = lastItemPlayed;
    return group;
}

// The positions that `count` plays without a cue draw from the generator seeded with `seed`.
std::vector<qint16> FreshDraws(quint32 seed, int carts, int count) {
    // Seeding restarts the generator for the other groups as well. A test has to take its own
    // draws before it calls this function, or they would continue the sequence drawn here.
    cCartGroupSplit reference = Group(carts);
    cCartGroupSplit::SeedRandomGenerator(seed);
    std::vector<qint16> draws;
    for (int i = 0; i < count; ++i) draws.push_back(reference.GetNextToPlay(kRandom));
    return draws;
}

// The next position is the last one plus 1, and back to 1 past the end: with three carts, 2 gives
// 3 and 3 gives 1. Values outside the list, such as 7 or -4, also lead to 1, and 32767 must not
// overflow the 16 bits when 1 is added.
TEST(CartGroupSplit, InOrderTheCartAfterTheLastPlayedComesNextAndWraps) {
    const struct {
        qint16 lastItemPlayed;
        qint16 next;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 1}, {7, 1}, {-4, 1}, {32767, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastItemPlayed);
        cCartGroupSplit group = Group(3, c.lastItemPlayed);
        // Asking repeatedly must give the same answer, since neither a cue nor a play changes the
        // position by itself.
        EXPECT_EQ(group.GetNextToCue(kInOrder), c.next);
        EXPECT_EQ(group.GetNextToPlay(kInOrder), c.next);
        EXPECT_EQ(group.GetNextToCue(kInOrder), c.next);
        EXPECT_EQ(group.LastItemPlayed, c.lastItemPlayed);
    }
}

// Each play is recorded before the next is asked for, which gives 1, 2, 3 and then 1 again.
// Without the recording, the answer would stay at 1.
TEST(CartGroupSplit, OnlyARecordedPlayMovesTheRotationOn) {
    cCartGroupSplit group = Group(3);
    std::vector<qint16> played;
    for (int i = 0; i < 4; ++i) {
        const qint16 next = group.GetNextToPlay(kInOrder);
        played.push_back(next);
        group.SetLastGroupItemPlayed(next);
    }
    EXPECT_EQ(played, (std::vector<qint16>{1, 2, 3, 1}));
    EXPECT_EQ(group.LastItemPlayed, 1);
}

TEST(CartGroupSplit, AGroupWithoutCartsGivesNothingAndRemembersNothing) {
    for (const qint32 mode : {kInOrder, kRandom, 2, -1}) {
        SCOPED_TRACE(mode);
        cCartGroupSplit group = Group(0, 2);
        // Seeded before the empty group is asked, so a draw used up by those calls would shift the
        // later positions away from the fresh ones. A held 0 would show in the same way, as the
        // first play would return it.
        cCartGroupSplit::SeedRandomGenerator(7);
        EXPECT_EQ(group.GetNextToCue(mode), 0);
        EXPECT_EQ(group.GetNextToPlay(mode), 0);
        EXPECT_EQ(group.LastItemPlayed, 2);
        // Carts added afterwards play fresh draws, as if nothing had been asked before.
        group.HDReferences = Carts(1000);
        // In order nothing is drawn, so there is no sequence to compare.
        if (mode == kInOrder) continue;
        const qint16 first = group.GetNextToPlay(mode);
        const qint16 second = group.GetNextToPlay(mode);
        EXPECT_EQ((std::vector<qint16>{first, second}), FreshDraws(7, 1000, 2));
    }
}

// The cue's draw is held and used up by the first play, and the second play has to draw anew. With
// 1000 carts, two different draws are unlikely to agree by chance. The last played item stays 5,
// because random plays are not recorded by asking either.
TEST(CartGroupSplit, AtRandomAPlayTakesTheCuedDrawOnce) {
    cCartGroupSplit group = Group(1000, 5);
    cCartGroupSplit::SeedRandomGenerator(11);
    const qint16 cued = group.GetNextToCue(kRandom);
    EXPECT_EQ(group.GetNextToPlay(kRandom), cued);
    const qint16 again = group.GetNextToPlay(kRandom);
    EXPECT_EQ(group.LastItemPlayed, 5);

    // The second play consumed a draw of its own: the one a second cue would have had.
    cCartGroupSplit reference = Group(1000);
    cCartGroupSplit::SeedRandomGenerator(11);
    EXPECT_EQ(reference.GetNextToCue(kRandom), cued);
    EXPECT_EQ(reference.GetNextToCue(kRandom), again);
}

TEST(CartGroupSplit, AtRandomOnlyTheLastOfSeveralCuesIsPlayed) {
    cCartGroupSplit group = Group(1000);
    cCartGroupSplit::SeedRandomGenerator(3);
    const qint16 first = group.GetNextToCue(kRandom);
    const qint16 second = group.GetNextToCue(kRandom);  // a cue, or a length query
    // If both cues drew the same position, the check below could not tell which of them was kept.
    ASSERT_NE(first, second);
    EXPECT_EQ(group.GetNextToPlay(kRandom), second);
}

TEST(CartGroupSplit, AtRandomAPlayWithoutACueRemembersNothing) {
    cCartGroupSplit group = Group(1000);
    cCartGroupSplit::SeedRandomGenerator(5);
    const qint16 first = group.GetNextToPlay(kRandom);
    const qint16 second = group.GetNextToPlay(kRandom);
    EXPECT_EQ((std::vector<qint16>{first, second}), FreshDraws(5, 1000, 2));
}

// A held draw is good only while the list still reaches that far. With 10 carts left, a cued
// position above 10 is replaced by a draw from 1 to 10, with one cart left only 1 is possible, and
// an empty list gives 0.
TEST(CartGroupSplit, ACuedDrawBeyondTheShortenedListIsDrawnAgain) {
    for (const int remaining : {0, 1, 10}) {
        SCOPED_TRACE(remaining);
        cCartGroupSplit group = Group(1000);
        cCartGroupSplit::SeedRandomGenerator(17);
        const qint16 cued = group.GetNextToCue(kRandom);
        // The test depends on the seeded draw lying above 10. With another seed it could fit the
        // shortened list and would rightly be played as cued.
        ASSERT_GT(cued, remaining);
        group.HDReferences = Carts(remaining);  // carts removed since the cue
        const qint16 played = group.GetNextToPlay(kRandom);
        if (remaining == 0) {
            EXPECT_EQ(played, 0);
            continue;
        }
        EXPECT_GE(played, 1);
        EXPECT_LE(played, remaining);
    }
}

TEST(CartGroupSplit, EveryNonZeroSelectionModeIsRandom) {
    for (const qint32 mode : {1, 2, -1}) {
        SCOPED_TRACE(mode);
        cCartGroupSplit group = Group(1000);
        cCartGroupSplit::SeedRandomGenerator(23);
        const qint16 cued = group.GetNextToCue(mode);
        // Also shows that a cue uses the same draw as a play without a cue, since FreshDraws gets
        // its positions from plays. The cue is taken first because FreshDraws seeds the generator
        // again.
        EXPECT_EQ(cued, FreshDraws(23, 1000, 1).front());
    }
}

// Each position should come up about 20000 times, and 5 percent allows 19000 to 21000. Both ways
// of drawing are covered, as a cue and a play without one each reach the generator.
TEST(CartGroupSplit, RandomDrawsAreEachEquallyLikely) {
    const struct {
        const char* how;
        int carts;
        bool cued;
    } cases[] = {{"cue", 1, true},
                 {"cue", 2, true},
                 {"cue", 7, true},
                 {"play without cue", 7, false},
                 {"cue", 13, true}};
    constexpr int kDrawsPerCart = 20000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " of " + std::to_string(c.carts));
        cCartGroupSplit group = Group(c.carts);
        cCartGroupSplit::SeedRandomGenerator(2024);
        std::map<qint16, int> counts;
        for (int i = 0; i < kDrawsPerCart * c.carts; ++i) {
            const qint16 position =
                c.cued ? group.GetNextToCue(kRandom) : group.GetNextToPlay(kRandom);
            ++counts[position];
        }
        // As many different positions as carts, with 1 the smallest and the count of carts the
        // largest, means that each position occurred and none lay outside the list.
        ASSERT_EQ(counts.size(), std::size_t(c.carts));
        EXPECT_EQ(counts.begin()->first, 1);
        EXPECT_EQ(counts.rbegin()->first, c.carts);
        // Seven standard deviations at most; the seeded sequence is the same on every run.
        for (const auto& [position, count] : counts)
            EXPECT_NEAR(count, kDrawsPerCart, kDrawsPerCart * 0.05) << "position " << position;
    }
}

// Each test gets a temporary directory of its own, removed with the fixture, so state files do not
// carry over from one test to the next.
class CartGroupSplitStateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString File() const { return dir_.filePath("SplitCartGroups1.ini"); }
    bool WriteFile(const QByteArray& bytes) const {
        return TextFile::WriteFileAtomically(File(), bytes);
    }
    static QByteArray ReadFile(const QString& path) {
        QByteArray bytes;
        TextFile::ReadBytes(path, bytes);
        return bytes;
    }
    QTemporaryDir dir_;
};

// Reading runs through HDReference1, 2, 3 and so on and stops at the first value that does not
// start with a number above 0. So A100 ends the list and 55 after it is not reached, while 12abc
// counts because it starts with 12. References stay text, which keeps the leading zeros of 00123.
TEST_F(CartGroupSplitStateTest, AGroupsListEndsAtTheFirstReferenceThatIsNotACartNumber) {
    const struct {
        const char* name;
        QByteArray lines;
        QStringList carts;
        qint16 lastItemPlayed;
    } cases[] = {
        {"leading zeros kept, a letter ends the list",
         "HDReference1=00123\r\nHDReference2=A100\r\nHDReference3=55\r\n",
         {"00123"},
         0},
        {"the example",
         "LastItemPlayed=2\r\nHDReference1=00123\r\nHDReference2=4567\r\n",
         {"00123", "4567"},
         2},
        {"a gap ends the list", "HDReference1=10\r\nHDReference3=30\r\n", {"10"}, 0},
        {"0 ends the list", "HDReference1=0\r\nHDReference2=20\r\n", {}, 0},
        {"a negative number ends the list", "HDReference1=-5\r\n", {}, 0},
        {"an empty value ends the list", "HDReference1=\r\nHDReference2=20\r\n", {}, 0},
        {"a text after the number is kept", "HDReference1=12abc\r\n", {"12abc"}, 0},
        {"last played held within 16 bits", "LastItemPlayed=99999\r\n", {}, 32767},
        {"last played below 0 reads as none", "LastItemPlayed=-3\r\n", {}, 0},
        {"no section", "", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The section of group 8 follows directly, so a read that ran past the end of group 7
        // would pick up cart 99.
        ASSERT_TRUE(
            WriteFile("[CartGroup7]\r\n" + c.lines + "[CartGroup8]\r\nHDReference1=99\r\n"));
        // The group starts with two carts and a last played item, so the read must replace old
        // state even where the file has nothing for it.
        cCartGroupSplit group = Group(2, 1);
        group.ReadState(File(), 7);
        EXPECT_EQ(group.HDReferences, c.carts);
        EXPECT_EQ(group.LastItemPlayed, c.lastItemPlayed);
    }
}

TEST_F(CartGroupSplitStateTest, TheExampleStateFileIsWrittenBackAsItWas) {
    const QString fixture = QStringLiteral(ORVANE_TEST_DATA "/cartgroups/SplitCartGroups1.ini");
    std::vector<cCartGroupSplit> groups(400);
    // Groups are numbered from 1 in the file and from 0 in the vector, so index 11 below is group
    // 12 and index 39 is group 40.
    for (int g = 1; g <= 400; ++g) groups[g - 1].ReadState(fixture, g);
    EXPECT_EQ(groups[11].HDReferences, QStringList({"00123", "4567"}));
    EXPECT_EQ(groups[39].LastItemPlayed, 3);

    PrivateProfile::Batch batch(File());
    // This entry is no part of a group's state, so the test has to add it itself for the files to
    // agree byte for byte. It goes in first, ahead of the groups.
    batch.WriteString("General", "ReloadNeeded", "0");
    for (int g = 1; g <= 400; ++g) groups[g - 1].WriteState(batch, g);
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(ReadFile(File()), ReadFile(fixture));
}

// Old keys must not outlive a write. Group 4 shrinks from two carts to one, and a leftover
// HDReference2=42 would be read back as its second cart, since a list runs on to the first gap.
// Group 3, with no carts and nothing played, loses its section altogether.
TEST_F(CartGroupSplitStateTest, AWriteReplacesTheGroupsSection) {
    ASSERT_TRUE(
        WriteFile("[CartGroup3]\r\nLastItemPlayed=3\r\nHDReference1=1\r\n"
                  "HDReference2=2\r\nHDReference3=3\r\n"
                  "[CartGroup4]\r\nHDReference1=41\r\nHDReference2=42\r\n"));
    cCartGroupSplit emptied;  // no carts, never played
    cCartGroupSplit shortened = Group(1, 1);
    shortened.HDReferences = QStringList{"00042"};

    PrivateProfile::Batch batch(File());
    emptied.WriteState(batch, 3);
    shortened.WriteState(batch, 4);
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(ReadFile(File()), "[CartGroup4]\r\nLastItemPlayed=1\r\nHDReference1=00042\r\n");
}

}  // namespace
