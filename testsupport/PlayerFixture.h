#pragma once
// The test clock, carts and a record of every event, for the players' tests.
#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>
#include <vector>

#include "platform/audioengine/AudioBackend.h"
#include "platform/utility/Clock.h"
#include "platform/audioengine/HDItem.h"
#include "platform/audioengine/Players.h"
#include "testsupport/ProcessStateGuard.h"

namespace PlayerFixture {

inline const QDateTime kStart(QDate(2024, 3, 7), QTime(10, 0), Qt::LocalTime);

// Times in seconds of the cart's audio; 0 leaves a marker unset.
struct CartShape {
    const char* reference;
    float end;
    float extro = 0;
    float introStart = 0;
    float introEnd = 0;
    float hookStart = 0;
    float hookEnd = 0;
    float audioStart = 0;
};

inline HDItemPtr Cart(const CartShape& shape) {
    auto cart = std::make_shared<HDItem>();
    cart->SetHDReference(QString::fromLatin1(shape.reference));
    cart->SetTitle(QStringLiteral("Cart %1").arg(QString::fromLatin1(shape.reference)));
    cart->SetExists(true);
    cart->SetLength(shape.end);
    cart->SetAudioLength(1, shape.end);
    cart->SetAudioStart(1, shape.audioStart);
    cart->SetAudioEnd(1, shape.end);
    cart->SetExtro(1, shape.extro);
    cart->SetIntroStart(1, shape.introStart);
    cart->SetIntroEnd(1, shape.introEnd);
    cart->SetHookStart(1, shape.hookStart);
    cart->SetHookEnd(1, shape.hookEnd);
    return cart;
}

struct Event {
    int player;
    int code;
    QString reference;
    float value1;
    float value2;
    qint64 atMs;  // clock time since the test began
    int status;   // the player's status while the event was raised
};

// Every player event of a Players object, in order.
class EventLog {
public:
    explicit EventLog(Players& players) : players_(players) {
        QObject::connect(
            &players, &Players::PlayerEvent,
            [this](qint16 n, qint32 code, const QString& reference, float v1, float v2,
                   const QString&, const QString&) {
                Player* p = players_.Item(n);
                events.push_back({n, code, reference, v1, v2, Clock::MonotonicMs() - startMs,
                                  p ? p->Status() : -1});
            });
    }
    // The events other than position ticks.
    std::vector<Event> Changes(int player = 0) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.code != Player::EventPosition && (player == 0 || e.player == player))
                out.push_back(e);
        return out;
    }
    std::vector<Event> Of(int code, int player = 0) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.code == code && (player == 0 || e.player == player)) out.push_back(e);
        return out;
    }

    std::vector<Event> events;
    const qint64 startMs = Clock::MonotonicMs();

private:
    Players& players_;
};

// Moves the test clock on in steps, ticking after each.
inline void RunClock(std::vector<Players*> all, double seconds, int stepMs = 100) {
    const auto steps = static_cast<int>(seconds * 1000 / stepMs + 0.5);
    for (int i = 0; i < steps; ++i) {
        Clock::Advance(stepMs);
        for (Players* p : all) p->Tick();
    }
}
inline void RunClock(Players& players, double seconds, int stepMs = 100) {
    RunClock(std::vector<Players*>{&players}, seconds, stepMs);
}

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::SetTestTime(kStart); }

private:
    ProcessStateGuard state_;
};

}  // namespace PlayerFixture
