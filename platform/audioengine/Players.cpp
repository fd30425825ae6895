/*
 * Owns the numbered players and a recorder and drives them from one timer. Setup creates them,
 * applies the settings and starts the timer; each tick advances the players in order, then the
 * recorder, and player events are passed on with the number added. Handlers run inside these calls
 * and may destroy this object, so Tick and ShutDown watch for that through a QPointer.
 */
#include "platform/audioengine/Players.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

Players::Players(QObject* parent)
    : QObject(parent), settings_(std::make_shared<::AudioSettings>()) {
    timer_.setInterval(TickIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &Players::Tick);
}

Players::~Players() {
    timer_.stop();
    // The players go with this object, without raising events to a host that is going too.
    for (Player* player : players_) player->disconnect(this);
    if (recorder_) recorder_->disconnect(this);
}

bool Players::Setup(int mode) {
    if (setUp_) return true;
    mode_ = mode;
    recorder_ = new ::Recorder(this);
    connect(recorder_, &::Recorder::RecorderEvent, this, &Players::RecorderEvent);
    const int wanted = settings_->NumberPlayers();
    Resize(wanted > 0 ? wanted : DefaultPlayers);
    ApplySettings();
    setUp_ = true;
    // Only an event loop can drive a timer; without one the caller ticks.
    if (QCoreApplication::instance()) timer_.start();
    return true;
}

void Players::ShutDown() {
    if (!setUp_ || shutDown_) return;
    // Set before the locking, so that a handler calling ShutDown or Tick again returns at once.
    shutDown_ = true;
    timer_.stop();
    QPointer<Players> alive(this);
    if (recorder_) recorder_->Lock();
    for (size_t i = 0; alive && i < players_.size(); ++i) {
        QPointer<Player> player = players_[i];
        player->Lock();
    }
}

Player* Players::Item(int number) const {
    return number >= 1 && number <= Count() ? players_[static_cast<size_t>(number - 1)] : nullptr;
}

void Players::Resize(int count) {
    count = std::clamp(count, 0, ::AudioSettings::MaxPlayers);
    while (Count() < count) {
        // Numbers follow positions: with 2 players present the next is number 3, which Item finds
        // at index 2.
        const auto number = static_cast<qint16>(Count() + 1);
        auto* player = new Player(number, this);
        connect(player, &Player::PlayerEvent, this,
                [this, number](qint32 code, const QString& reference, float value1, float value2,
                               const QString& text1, const QString& text2) {
                    emit PlayerEvent(number, code, reference, value1, value2, text1, text2);
                });
        players_.push_back(player);
    }
    while (Count() > count) {
        QPointer<Player> player = players_.back();
        // Taken out first, so Item no longer finds the player while CloseItem raises its event.
        players_.pop_back();
        player->CloseItem(0);
        // Deleted later: the call may come from one of its own events.
        if (player) player->deleteLater();
    }
}

void Players::ApplySettings() {
    // With 4 players and settings for 2, players 3 and 4 keep their values.
    for (int n = 1; n <= std::min(Count(), settings_->NumberPlayers()); ++n) {
        Player* player = Item(n);
        player->SetOutput(settings_->PlayerOutput(n));
        player->SetBufferMs(settings_->BufferMs());
        player->SetVolume(settings_->PlayerVolume(n));
    }
}

void Players::SetAudioSettings(const AudioSettingsPtr& settings) {
    if (!settings) return;
    settings_ = settings;
    if (!setUp_ || shutDown_) return;
    if (settings_->NumberPlayers() > 0) Resize(settings_->NumberPlayers());
    ApplySettings();
}

void Players::Tick() {
    // A handler that runs an event loop can let the timer fire again; the nested tick is dropped.
    if (!setUp_ || shutDown_ || ticking_) return;
    QPointer<Players> alive(this);
    ticking_ = true;
    for (size_t i = 0; i < players_.size(); ++i) {
        players_[i]->Advance();
        // Once destroyed, no member may be touched, not even ticking_.
        if (!alive) return;
    }
    if (recorder_) recorder_->Advance();
    if (alive) ticking_ = false;
}
