// What a player writes to an output that takes the sound itself.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AudioBackend.h"
#include "Clock.h"
#include "PlayerFixture.h"

using namespace PlayerFixture;

namespace {

constexpr int kRate = 1000;  // a low rate keeps the arithmetic plain

// An output that keeps everything written and hears it at the pace of the clock.
struct SampleOutput : AudioOutput {
    explicit SampleOutput(std::vector<float>* all) : all(all) {}
    void Start() override {
        running = true;
        since = Clock::MonotonicMs();
    }
    void Pause() override { running = false; }
    void Stop() override {
        running = false;
        queued = 0;
    }
    double TakePlayedMs() override {
        if (!running) return 0;
        const qint64 now = Clock::MonotonicMs();
        const int frames = std::min<int>(queued, static_cast<int>((now - since) * kRate / 1000));
        since = now;
        queued -= frames;
        return frames * 1000.0 / kRate;
    }
    void SetGain(float) override {}
    bool Failed() const override { return false; }
    bool TakesSamples() const override { return true; }
    int SampleRate() const override { return kRate; }
    int Channels() const override { return 1; }
    int FramesWanted() const override { return kCapacity - queued; }
    int Write(const float* frames, int count) override {
        count = std::min(count, kCapacity - queued);
        all->insert(all->end(), frames, frames + count);
        queued += count;
        return count;
    }
    static constexpr int kCapacity = 300;
    std::vector<float>* all;
    bool running = false;
    qint64 since = 0;
    int queued = 0;
};

// Every cart's audio is its number as a constant level (cart "3": 0.3), 10 s long, at the
// output's rate; "BAD" cannot be opened.
struct LevelDecoder : AudioDecoder {
    bool Open(const HDItem& item) override {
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
};

class PlayerFeedTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        AudioBackend::SetOutputFactory(
            [this](int) { return std::make_unique<SampleOutput>(&heard); });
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
