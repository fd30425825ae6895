// What a player writes to an output that takes the sound itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <QStringList>

#include "platform/audioengine/AudioBackend.h"
#include "platform/utility/Clock.h"
#include "testsupport/PlayerFixture.h"
#include "testsupport/SampleOutput.h"

using namespace PlayerFixture;

namespace {

constexpr int kRate = 1000;  // a low rate keeps the arithmetic plain

// Every cart's audio is its number as a constant level (cart "3": 0.3), 10 s long, at the
// output's rate; "BAD" cannot be opened.
struct LevelDecoder : AudioDecoder {
    bool Open(const HDItem& item) override {
        opened << item.HDReference();
        if (item.HDReference() == "BAD") return false;
        level = item.HDReference().toFloat() / 10;
        return true;
    }
    double Length() const override { return 10; }
    int SampleRate() const override { return kRate; }
    int Channels() const override { return 1; }
    int Read(float* buffer, int frames) override {
        frames = std::min(frames, 10 * kRate - at);
        std::fill(buffer, buffer + std::max(frames, 0), level);
        at += std::max(frames, 0);
        return std::max(frames, 0);
    }
    bool Seek(double seconds) override {
        at = static_cast<int>(std::lround(seconds * kRate));
        return at <= 10 * kRate;
    }
    float level = 0;
    int at = 0;
    static inline QStringList opened;  // the carts opened, in order
};

class PlayerFeedTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        AudioBackend::SetOutputFactory(
            [this](int) { return std::make_unique<SampleOutput>(&heard, kRate, 1, 300); });
        AudioBackend::SetDecoderFactory([] { return std::make_unique<LevelDecoder>(); });
        players.Setup(0);
        player = players.Item(1);
        player->SetAutoClose(true);
    }
    // Frames of each level, in the order written: {level, frames}.
    std::vector<std::pair<float, int>> Runs() const {
        std::vector<std::pair<float, int>> runs;
        for (const float value : heard) {
            const float level = std::round(value * 10) / 10;
            if (runs.empty() || runs.back().first != level) runs.push_back({level, 0});
            ++runs.back().second;
        }
        return runs;
    }

    std::vector<float> heard;
    Players players;
    Player* player = nullptr;
};

TEST_F(PlayerFeedTest, EveryCartFillsExactlyItsClockTime) {
    // Two carts of a list, the first cut at its extro, then a single cart stretched twice.
    HDItemList list;
    list.Add(Cart({"1", 2, 1.5f}));
    list.Add(Cart({"2", 1}));
    ASSERT_TRUE(player->ListAddList(list));
    ASSERT_TRUE(player->PlayItem(nullptr, -1));
    RunClock(players, 4);
    ASSERT_EQ(player->Status(), Player::StatusClosed);
    auto runs = Runs();
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(0.1f, 1500));
    EXPECT_EQ(runs[1], std::make_pair(0.2f, 1000));
}

// The file a cart is sized from when it is cued is the file it is played from, and the next item
// of a list, opened to be written ahead, is not opened again when it becomes current.
TEST_F(PlayerFeedTest, EachCartIsOpenedOnce) {
    LevelDecoder::opened.clear();
    HDItemList list;
    list.Add(Cart({"1", 1}));
    list.Add(Cart({"2", 1}));
    ASSERT_TRUE(player->ListAddList(list));
    ASSERT_TRUE(player->PlayItem(nullptr, -1));
    RunClock(players, 3);
    ASSERT_EQ(player->Status(), Player::StatusClosed);
    ASSERT_TRUE(player->PlayItem(Cart({"3", 1}), -1));
    RunClock(players, 2);
    ASSERT_EQ(player->Status(), Player::StatusClosed);
    EXPECT_EQ(LevelDecoder::opened, QStringList({"1", "2", "3"}));
    const auto runs = Runs();
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[0], std::make_pair(0.1f, 1000));
    EXPECT_EQ(runs[1], std::make_pair(0.2f, 1000));
    EXPECT_NE(std::find(runs.begin(), runs.end(), std::make_pair(0.3f, 1000)), runs.end());
}

TEST_F(PlayerFeedTest, AStretchedCartLastsItsStretchedTime) {
    player->SetTimeStretchRatio(2);
    ASSERT_TRUE(player->PlayItem(Cart({"3", 1}), -1));
    RunClock(players, 3);
    ASSERT_EQ(player->Status(), Player::StatusClosed);
    // Written ahead of the clock, never short of it.
    int written = 0;
    for (const float value : heard) written += std::abs(value) > 0.01f ? 1 : 0;
    EXPECT_NEAR(written, 2 * kRate, kRate / 10);
}

TEST_F(PlayerFeedTest, WithoutADecoderACartIsSilenceForItsStoredTime) {
    AudioBackend::SetDecoderFactory(nullptr);
    ASSERT_TRUE(player->PlayItem(Cart({"3", 1}), -1));
    RunClock(players, 0.9);
    EXPECT_EQ(player->Status(), Player::StatusPlaying);
    RunClock(players, 0.2);
    EXPECT_EQ(player->Status(), Player::StatusClosed);
    EXPECT_GE(heard.size(), size_t(kRate));
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float v) { return v == 0; }));
}

TEST_F(PlayerFeedTest, AnUnreadableListItemPassesAtOnceAndSeekRestartsTheFeed) {
    HDItemList list;
    list.Add(Cart({"1", 1}));
    list.Add(Cart({"BAD", 5}));
    list.Add(Cart({"2", 1}));
    ASSERT_TRUE(player->ListAddList(list));
    ASSERT_TRUE(player->PlayItem(nullptr, -1));
    RunClock(players, 3);
    auto runs = Runs();
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(0.1f, 1000));
    EXPECT_EQ(runs[1], std::make_pair(0.2f, 1000));

    // Paused a second into a cart, a seek to its last second: playing on writes just that
    // second, nothing of what was queued before.
    ASSERT_TRUE(player->PlayItem(Cart({"4", 4}), -1));
    RunClock(players, 1);
    ASSERT_TRUE(player->PauseItem());
    heard.clear();
    ASSERT_TRUE(player->Seek(3));
    ASSERT_TRUE(player->PlayItem(nullptr, -1));
    RunClock(players, 2);
    runs = Runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0], std::make_pair(0.4f, 1000));
}

}  // namespace

namespace {

// Splits start their breaks one after the other in the same tick: a start must not decode a
// whole output's worth before the next split is heard.
TEST(PlayerStartTest, AStartWritesAShortLeadAndTheNextAdvanceFillsTheOutput) {
    Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime));
    std::vector<float> heard;
    AudioBackend::SetOutputFactory([&heard](int) {
        return std::make_unique<SampleOutput>(&heard, kRate, 1, 2 * kRate);
    });
    AudioBackend::SetDecoderFactory([] { return std::make_unique<LevelDecoder>(); });
    {
        Players players;
        players.Setup(0);
        ASSERT_TRUE(players.Item(1)->PlayItem(Cart({"3", 10}), -1));
        EXPECT_GT(heard.size(), 0u);
        EXPECT_LE(heard.size(), static_cast<size_t>(kRate / 10));
        Clock::Advance(Players::TickIntervalMs);
        players.Tick();
        EXPECT_GE(heard.size(), static_cast<size_t>(2 * kRate));
    }
    AudioBackend::SetOutputFactory(nullptr);
    AudioBackend::SetDecoderFactory(nullptr);
    Clock::UseSystemClock();
}

}  // namespace
