#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

#include "platform/audioengine/AudioSettings.h"
#include "platform/audioengine/Player.h"
#include "platform/audioengine/Recorder.h"

// The players of one split (player 1 plays breaks, 2 to 5 cart groups) and its recorder,
// with the engine settings they play by. Everything happens on the thread that owns it (the
// user-interface thread): its tick moves every player on by the sound its output played, and
// the events come out of the tick, or out of the calls that cause them, one at a time.
//
// Life: Setup first, then the settings; ShutDown last, after which every player and the
// recorder are locked. The tick runs on a timer once Setup has run in a program with an event
// loop; tests call Tick themselves after moving the test clock.
class Players : public QObject {
    Q_OBJECT
public:
    // Players made by Setup when the settings name no count.
    static constexpr int DefaultPlayers = 5;
    static constexpr int TickIntervalMs = 50;

    explicit Players(QObject* parent = nullptr);
    ~Players() override;

    // Makes the players (as many as the settings have, else DefaultPlayers) and the recorder;
    // `mode` is kept for the callers (who pass 0). True, also when it ran before.
    bool Setup(int mode = 0);
    // Closes and locks every player and the recorder and stops the tick.
    void ShutDown();

    // Player 1 to Count; none outside.
    Player* Item(int number) const;
    int Count() const { return static_cast<int>(players_.size()); }
    // None before Setup.
    ::Recorder* Recorder() const { return recorder_; }

    // The engine settings. Handing over new ones makes their number of players (when above
    // 0, at most AudioSettings::MaxPlayers) and gives each player its output and volume;
    // players beyond the new count are closed and dropped. None is refused.
    AudioSettingsPtr AudioSettings() const { return settings_; }
    void SetAudioSettings(const AudioSettingsPtr& settings);
    // Whether the engine shows its own error messages.
    bool DisplayErrors() const { return displayErrors_; }
    void SetDisplayErrors(bool display) { displayErrors_ = display; }

    // Moves every player and the recorder on to the clock.
    void Tick();

signals:
    void PlayerEvent(qint16 PlayerReference, qint32 EventReference, const QString& HDReference,
                     float sValue1, float sValue2, const QString& strValue1,
                     const QString& strValue2);
    void RecorderEvent(qint32 EventReference, const QString& HDReference, float sValue1,
                       float sValue2, const QString& strValue1, const QString& strValue2);

private:
    void Resize(int count);
    void ApplySettings();

    AudioSettingsPtr settings_;
    std::vector<Player*> players_;  // owned as children
    ::Recorder* recorder_ = nullptr;
    QTimer timer_;
    int mode_ = 0;
    bool setUp_ = false;
    bool shutDown_ = false;
    bool displayErrors_ = false;
    bool ticking_ = false;
};
