/*
 * Checks how a recorder starts, reaches its length limit, closes and locks. The recorder belongs
 * to a set of players and reports through that set's RecorderEvent signal, which the fixture
 * copies into a list. The tests start a recording, let RunClock pass the seconds, close it and
 * then compare the events with the recorder's state and the cart's lengths.
 */
#include <gtest/gtest.h>

#include "testsupport/PlayerFixture.h"

using namespace PlayerFixture;

namespace {

// `insideClose` notes whether the event arrived while the fixture's Close was still running.
struct RecorderEventSeen {
    int code;
    QString reference;
    float value1;
    float value2;
    bool insideClose;
};

class RecorderTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        players.Setup(0);
        // Fetched after Setup, since the set has no recorder before it.
        recorder = players.Recorder();
        QObject::connect(&players, &Players::RecorderEvent,
                         [this](qint32 code, const QString& reference, float v1, float v2,
                                const QString&, const QString&) {
                             seen.push_back({code, reference, v1, v2, insideClose});
                         });
    }
    // Makes a new cart at each call, because keeping a recording writes its length into the cart.
    static HDItemPtr Recording() {
        auto cart = std::make_shared<HDItem>();
        cart->SetHDReference(QStringLiteral("9001"));
        cart->SetTitle(QStringLiteral("Recording"));
        return cart;
    }
    // Raises the flag just around the call, which shows that the closed event is sent before
    // CloseRecorder returns and not later.
    bool Close(int mode) {
        insideClose = true;
        const bool ok = recorder->CloseRecorder(mode);
        insideClose = false;
        return ok;
    }

    Players players;
    Recorder* recorder = nullptr;
    std::vector<RecorderEventSeen> seen;
    bool insideClose = false;
};

TEST_F(RecorderTest, CloseKeepsOrAbandonsByMode) {
    const struct {
        const char* name;
        int mode;
        double seconds;
        bool kept;
    } cases[] = {
        {"abandon", Recorder::CloseAbandon, 5, false},
        {"keep", Recorder::CloseKeep, 5, true},
        {"keep what was recorded", Recorder::CloseKeepRecorded, 5, true},
        {"nothing recorded", Recorder::CloseKeepRecorded, 0, false},
        {"keep even nothing", Recorder::CloseKeep, 0, true},
        {"unknown mode keeps", 7, 5, true},
    };
    // One recorder goes through all cases, so this also shows that it can start again after every
    // way of closing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        const HDItemPtr cart = Recording();
        ASSERT_TRUE(recorder->StartRecording(cart, QStringLiteral("Interview")));
        EXPECT_EQ(recorder->Status(), Recorder::StatusRecording);
        EXPECT_EQ(recorder->Description(), "Interview");
        RunClock(players, c.seconds);
        ASSERT_TRUE(Close(c.mode));

        EXPECT_EQ(recorder->Status(), Recorder::StatusClosed);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].code, Recorder::EventStarted);
        EXPECT_EQ(seen[1].code, Recorder::EventClosed);
        EXPECT_TRUE(seen[1].insideClose);
        EXPECT_EQ(seen[1].reference, "9001");
        // The first value says whether the recording was kept, the second how long it ran. An
        // abandoned recording of 5 s gives 0 and 5, and its cart keeps a length of 0.
        EXPECT_FLOAT_EQ(seen[1].value1, c.kept ? 1 : 0);
        EXPECT_FLOAT_EQ(seen[1].value2, static_cast<float>(c.seconds));
        EXPECT_EQ(recorder->RecordItem(), cart);
        EXPECT_FLOAT_EQ(cart->AudioLength(1), c.kept ? static_cast<float>(c.seconds) : 0);
        EXPECT_FLOAT_EQ(cart->Extro(1), c.kept ? static_cast<float>(c.seconds) : 0);
    }
}

TEST_F(RecorderTest, TheLongestRecordingAsksOnceToBeClosed) {
    ASSERT_TRUE(recorder->StartRecording(Recording(), QString(), 5));
    RunClock(players, 8);
    // Three seconds past the limit of 5 there is still one request besides the start. The length
    // stays at 5 and the recorder waits for the caller to close it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].code, Recorder::EventCloseRequest);
    EXPECT_FLOAT_EQ(recorder->RecordedLength(), 5);
    ASSERT_TRUE(Close(Recorder::CloseKeepRecorded));
    EXPECT_FLOAT_EQ(seen.back().value2, 5);
}

TEST_F(RecorderTest, StartIsRefusedWhileRecordingOrWithoutACart) {
    EXPECT_FALSE(recorder->StartRecording(nullptr, QString()));
    // Closing when nothing is being recorded succeeds and sends no event.
    EXPECT_TRUE(Close(Recorder::CloseKeep));
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(recorder->StartRecording(Recording(), QString()));
    EXPECT_FALSE(recorder->StartRecording(Recording(), QString()));

    // Shutting down keeps what was recorded and locks the recorder.
    RunClock(players, 2);
    players.ShutDown();
    ASSERT_EQ(seen.size(), 2u);
    // A first value of 1 means the two seconds were kept.
    EXPECT_FLOAT_EQ(seen[1].value1, 1);
    EXPECT_EQ(recorder->Status(), Recorder::StatusLocked);
    EXPECT_FALSE(recorder->StartRecording(Recording(), QString()));
    // A locked recorder refuses to close, unlike the idle one above.
    EXPECT_FALSE(recorder->CloseRecorder(Recorder::CloseKeep));
}

}  // namespace
