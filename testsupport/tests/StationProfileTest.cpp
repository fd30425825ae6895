// The full-size station's plan and the logs it writes, read back as the engine reads them.
#include <gtest/gtest.h>

#include <QSet>
#include <set>

#include "engine/AdvertLog_FN.h"
#include "testsupport/StationProfile.h"

namespace {

using StationProfile::Layout;

// Only the sizes, the four type codes and the extremes of the cart lengths are pinned down, so the
// plan may change in other details without breaking this test.
TEST(StationProfileTest, TwelveSplitsOfTheirOwnChainCodesAndTwoThousandCartsInFourFormats) {
    const StationProfile::Plan plan = StationProfile::MakePlan();
    // The set drops duplicates, so 12 is the number of different chain codes. The empty code of
    // the last split counts as one of them.
    EXPECT_EQ(QSet<QString>(plan.chainCodes.begin(), plan.chainCodes.end()).size(), 12);
    EXPECT_TRUE(plan.chainCodes.last().isEmpty());
    EXPECT_EQ(plan.cartLengths.size(), 2000u);
    std::set<int> types;
    // Both start values lie outside the real lengths, so the first cart replaces them.
    float shortest = 1e9f, longest = 0;
    for (const auto& [cart, type] : plan.cartTypes) {
        types.insert(type);
        // at() throws for an unknown key, so the loop also fails when a cart has a type but no
        // length.
        shortest = std::min(shortest, plan.cartLengths.at(cart));
        longest = std::max(longest, plan.cartLengths.at(cart));
    }
    EXPECT_EQ(types, (std::set<int>{2, 4, 8, 32}));
    EXPECT_EQ(shortest, 5);
    EXPECT_EQ(longest, 60);
}

TEST(StationProfileTest, BreaksEveryThreeToTwentyMinutesOfTwoToTwelveCartsFitTheirGaps) {
    const StationProfile::Plan plan = StationProfile::MakePlan();
    std::set<Layout> layouts;
    int stretched = 0, midnight = 0, pastMidnight = 0, most = 0;
    for (int s = 1; s <= 12; ++s) {
        for (int d = 0; d < 7; ++d) {
            layouts.insert(plan.layouts[s - 1][d]);
            const auto& breaks = plan.BreaksOf(s, d);
            ASSERT_FALSE(breaks.empty());
            for (size_t i = 0; i < breaks.size(); ++i) {
                const auto& b = breaks[i];
                ASSERT_GE(b.carts.size(), 2);
                most = std::max(most, static_cast<int>(b.carts.size()));
                const float length = b.Length(plan.cartLengths);
                // The gap rules hold between neighbours of one day. With breaks at 36000 and 36600
                // the gap is 600 s, and the carts of the first may fill all of it but no more.
                if (i + 1 < breaks.size()) {
                    const float gap = breaks[i + 1].time - b.time;
                    EXPECT_GE(gap, 180);
                    EXPECT_LE(gap, 1200);
                    EXPECT_LE(length, gap) << s << " " << d << " " << b.time;
                } else if (b.time + length > 86400) {
                    ++pastMidnight;
                    // Over before the next day's first break.
                    if (d + 1 < 7) {
                        // The sum counts on from the first day's midnight, so the next day's break
                        // is moved by 86400 too. A break at 86300 lasting 200 s ends at 86500,
                        // which needs the next day's first break at 100 s or later. The seventh
                        // day has no follower to compare with.
                        EXPECT_LE(b.time + length, 86400 + plan.BreaksOf(s, d + 1).front().time);
                    }
                }
                if (b.time == 0) ++midnight;
                if (b.stretchTo > 0) {
                    ++stretched;
                    // The allowance is 4 % of the length plus half a second: for 100 s of carts
                    // the target may lie between 95.5 and 104.5 s.
                    EXPECT_NEAR(b.stretchTo, length, length * 0.04f + 0.5f);
                }
            }
        }
    }
    EXPECT_EQ(layouts.size(), 4u);
    EXPECT_EQ(most, 12);
    // These lower bounds make sure that the plan really contains the special cases; without them
    // the checks inside the loop could pass by not being reached.
    EXPECT_GT(stretched, 20);
    EXPECT_GT(midnight, 10);
    EXPECT_GT(pastMidnight, 0);
}

// Every layout's lines read back to the plan's time, chain code, cart and length.
TEST(StationProfileTest, EveryLogLineReadsBackAsPlannedInItsLayout) {
    const StationProfile::Plan plan = StationProfile::MakePlan();
    std::set<Layout> seen;
    for (int s = 1; s <= 12; ++s) {
        for (int d = 0; d < 7; ++d) {
            SCOPED_TRACE(QStringLiteral("split %1 day %2").arg(s).arg(d).toStdString());
            seen.insert(plan.layouts[s - 1][d]);
            // Blank lines are dropped here, so the index below counts log lines only.
            const QStringList lines = QString::fromUtf8(StationProfile::LogText(plan, s, d))
                                          .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            // The index runs on through all breaks of the day, which ties the order of the lines
            // to the order of the plan.
            int at = 0;
            for (const auto& b : plan.BreaksOf(s, d)) {
                QStringList carts = b.carts;
                // A stretched break has one more line after its carts, and its length field holds
                // the target length instead of a cart's.
                if (b.stretchTo > 0) carts << QStringLiteral("TSTRETCH");
                for (const QString& cart : carts) {
                    // An assertion that ends the test, because the next line would read past the
                    // end of the list.
                    ASSERT_LT(at, lines.size());
                    const QString line = lines[at++];
                    ASSERT_TRUE(AdvertLog_FN::LogLineFault(line).isEmpty()) << line.toStdString();
                    EXPECT_EQ(AdvertLog_FN::GetLogLineTime(line), b.time) << line.toStdString();
                    EXPECT_EQ(AdvertLog_FN::GetLogLineChainCode(line), plan.chainCodes[s - 1]);
                    EXPECT_EQ(AdvertLog_FN::GetLogLineCart(line, 0), cart) << line.toStdString();
                    const float length =
                        cart == QLatin1String("TSTRETCH") ? b.stretchTo : plan.cartLengths.at(cart);
                    EXPECT_EQ(AdvertLog_FN::GetLogLineLength(line), length) << line.toStdString();
                }
            }
            // Every line must have been used up, so a surplus line in the log fails as well.
            EXPECT_EQ(at, lines.size());
        }
    }
    EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
