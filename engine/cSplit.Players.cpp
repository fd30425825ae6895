/*
 * Creates, configures and shuts down the split's players. InitialiseAudio makes them once, loads
 * the split's audio profile into a new settings object, fills in missing players and hands the
 * object over only when it is complete; TerminateAudio closes what is open before it lets the
 * players go. Player 1 plays the log, and LogStatus reports its state, or 0 when there are no
 * players.
 */
#include <QCoreApplication>
#include <algorithm>

#include "platform/audioengine/AudioSettings.h"
#include "platform/utility/GeneralUtilities.h"
#include "engine/ISplitsHost.h"
#include "platform/registry/Registry.h"
#include "platform/audioengine/SmoothSettings.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "common/hvGeneral.h"

using hvGeneral::Trace;

// The split number is padded to two digits: split 3 with profile Profile1 gives
// 03-OrvNetSplitProfile1.
QString cSplit::AudioProfileName() const {
    return QStringLiteral("%1-OrvNetSplit%2")
        .arg(splitNumber_, 2, 10, QLatin1Char('0'))
        .arg(profileName_);
}

bool cSplit::InitialiseAudio() {
    Trace trace(QStringLiteral("cSplit.InitialiseAudio"));
    const int debugMode = GeneralUtilities::DebugMode();
    {
        trace.Log(QStringLiteral("Creating SmoothSettings Object"));
        SmoothSettings smooth;
        trace.Log(QStringLiteral("Setting SmoothSettings DebugMode to %1").arg(debugMode));
        smooth.SetDebugMode(debugMode);
    }

    // A settings load on a running station must not cut what plays: new players would drop
    // the running break, whose end and reconcile lines would never come.
    const bool kept = players_ != nullptr;
    // Events are connected only when the players are created, so loading the settings again does
    // not connect the handlers a second time.
    if (kept) {
        trace.Log(QStringLiteral("Keeping the Main 'Players' Object"));
    } else {
        trace.Log(QStringLiteral("Creating Main 'Players' Object"));
        players_ = std::make_unique<::Players>();
        players_->Setup(0);
        ConnectPlayerEvents();
    }

    trace.Log(QStringLiteral("Setting in new Audio Settings Object"));
    auto settings = std::make_shared<AudioSettings>();
    trace.Log(QStringLiteral("Setting AudioSettings DebugMode=%1").arg(debugMode));
    settings->SetDebugMode(debugMode);

    const QString profile = AudioProfileName();
    trace.Log(QStringLiteral("Loading Profile '%1' into Audio Settings Interface").arg(profile));
    // After a refusal the players stay in place without the new settings, so ReadSettings can
    // offer the dialog and call this method again.
    if (!settings->LoadProfile(profile, 0, 12)) {
        trace.Exit(QStringLiteral(" : Audio profile refused"));
        return false;
    }

    const int loaded = settings->NumberPlayers();
    if (loaded > 0) {
        // A value of -1 stands for a number that was never stored, whether the read fails or the
        // registry itself holds -1.
        qint32 saved = -1;
        if (!Registry::ReadLong(Registry::Hive::LocalMachine, AudioSettings::PlayersKey(profile),
                                QStringLiteral("NumberPlayers"), saved)) {
            saved = -1;
        }
        if (saved == -1) {
            // The output is read before the number of players changes and then given to all of
            // them. The clamp keeps the index within the loaded players: split 5 with three loaded
            // players takes the output of player 3.
            const int output = settings->PlayerOutput(std::clamp<int>(splitNumber_, 1, loaded));
            settings->SetProfileOption(0);
            settings->SetNumberPlayers(kMinPlayers);
            for (int n = 1; n <= kMinPlayers; ++n) settings->SetPlayerOutput(n, output);
        }
        // Asked again because the branch above may have changed it. Players added here, from count
        // + 1 up, repeat the output of the last one present.
        const int count = settings->NumberPlayers();
        if (count < kMinPlayers) {
            const int output = settings->PlayerOutput(count);
            settings->SetNumberPlayers(kMinPlayers);
            for (int n = count + 1; n <= kMinPlayers; ++n) settings->SetPlayerOutput(n, output);
        }
    }
    trace.Log(QStringLiteral("Total number players %1").arg(players_->Count()));

    if (const cSettings* general = SplitsHost().Settings())
        players_->SetDisplayErrors(general->AudioDisplayErrors);
    // Fetched before the new settings are handed over, so the volumes come from the settings
    // already held; without any, each player gets 100.
    const AudioSettingsPtr held = players_->AudioSettings();
    for (int n = 1; n <= players_->Count(); ++n) {
        const int volume = held ? held->PlayerVolume(n) : 100;
        trace.Log(QStringLiteral("Set player volume %1 to %2").arg(n).arg(volume));
        players_->Item(n)->SetVolume(volume);
    }
    players_->SetAudioSettings(settings);

    Player* logPlayer = players_->Item(1);
    // New players start with a reset. A kept log player is reset only when it is closed, so an
    // item it holds is not disturbed.
    if (logPlayer && (!kept || logPlayer->Status() == Player::StatusClosed)) logPlayer->Reset();
    return true;
}

bool cSplit::TerminateAudio() {
    Trace trace(QStringLiteral("cSplit.TerminateAudio"));
    if (!players_) return true;
    // Closing raises events whose handlers may terminate the audio themselves.
    for (int n = 1; players_ && n <= players_->Count(); ++n) {
        Player* player = players_->Item(n);
        if (player && player->Status() != Player::StatusClosed) player->CloseItem(0);
    }
    if (!players_) return true;
    ::Recorder* recorder = players_->Recorder();
    if (recorder && recorder->Status() != Recorder::StatusClosed) recorder->CloseRecorder(2);
    if (!players_) return true;
    players_->ShutDown();
    // Lets waiting events be delivered while the players still exist. Without an application
    // object there is no event queue to run.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    players_.reset();
    return true;
}

Player* cSplit::LogPlayer() const { return players_ ? players_->Item(1) : nullptr; }

// Playing is not enough: a player whose sub-status has reached StageTail no longer counts as
// audible, and neither does a null one.
bool cSplit::Audible(const Player* player) {
    return player && player->Status() == Player::StatusPlaying &&
           player->SubStatus() < Player::StageTail;
}

qint32 cSplit::LogStatus() const {
    const Player* player = LogPlayer();
    return player ? player->Status() : 0;
}

bool cSplit::ShowAudioSettingsDialog() {
    if (!players_ || !players_->AudioSettings()) return false;
    return players_->AudioSettings()->ShowSettingsDialog(15);
}
