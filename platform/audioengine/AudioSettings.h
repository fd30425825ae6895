#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "platform/audioengine/AudioFormat.h"

// The engine's sound-card profile: how many players, where each one plays and at what
// volume. Profiles live in the registry's machine hive under
//   SOFTWARE\Halvane\AudioSettings\Profiles\<name>          LogVolume, CartGroupVolume,
//                                                           UseStoreFormat, AudioFormat,
//                                                           ProfileOption, BufferMs
//   SOFTWARE\Halvane\AudioSettings\Profiles\<name>\Players  NumberPlayers, Output<n>,
//                                                           OutputName<n>, Volume<n>
// A profile that was never saved has no value NumberPlayers; loading it gives the defaults.
// Volumes are percentages 0 to 100; outputs are numbers of the audio output layer.
class AudioSettings {
public:
    static constexpr int MaxPlayers = 64;
    // How much sound a sound card output holds ahead of what is heard, in milliseconds.
    static constexpr int MinBufferMs = 250;
    static constexpr int MaxBufferMs = 10000;
    static constexpr int DefaultBufferMs = 2000;
    static QString ProfileKey(const QString& name);
    static QString PlayersKey(const QString& name);
    // A profile name is a key name: 1 to 128 characters, no "\" or "/", no control character.
    static bool IsValidProfileName(const QString& name);

    // Loads the profile (the defaults where it holds nothing). `kind` is kept for the engine
    // (the callers pass 0); a new profile starts with `defaultPlayers` players, player n
    // playing to output n. False, the settings unchanged, for an invalid name.
    bool LoadProfile(const QString& name, int kind = 0, int defaultPlayers = 12);
    // Writes the whole profile; false when the registry refuses.
    bool SaveProfile() const;
    QString ProfileName() const { return profileName_; }

    int NumberPlayers() const { return static_cast<int>(players_.size()); }
    // Limited to 0 .. MaxPlayers; new players play to the output of their number.
    void SetNumberPlayers(int count);
    // Players count from 1; outside 1 to NumberPlayers a getter gives 0 or an empty text and
    // a setter changes nothing.
    int PlayerOutput(int player) const;
    void SetPlayerOutput(int player, int output);
    // The name of the player's output: the one given, else "Output " and its number.
    QString PlayerOutputName(int player) const;
    void SetPlayerOutputName(int player, const QString& name);
    int PlayerVolume(int player) const;
    void SetPlayerVolume(int player, int percent);
    int LogVolume() const { return logVolume_; }
    void SetLogVolume(int percent) { logVolume_ = ClampVolume(percent); }
    int CartGroupVolume() const { return cartGroupVolume_; }
    void SetCartGroupVolume(int percent) { cartGroupVolume_ = ClampVolume(percent); }
    // Limited to MinBufferMs .. MaxBufferMs; a player takes it when it opens its output.
    int BufferMs() const { return bufferMs_; }
    void SetBufferMs(int ms) { bufferMs_ = qBound(MinBufferMs, ms, MaxBufferMs); }
    int ProfileOption() const { return profileOption_; }
    void SetProfileOption(int option) { profileOption_ = option; }
    bool UseStoreFormat() const { return useStoreFormat_; }
    void SetUseStoreFormat(bool use) { useStoreFormat_ = use; }
    ::AudioFormat& AudioFormat() { return format_; }
    const ::AudioFormat& AudioFormat() const { return format_; }
    int DebugMode() const { return debugMode_; }
    void SetDebugMode(int level) { debugMode_ = level; }

    // The engine's settings dialog: true when the operator confirmed. The window layer
    // installs the dialog; without one the answer is false.
    using SettingsDialog = std::function<bool(AudioSettings& settings, int flags)>;
    static void SetSettingsDialog(SettingsDialog dialog);
    bool ShowSettingsDialog(int flags);

private:
    struct Player {
        int output = 0;
        QString outputName;
        int volume = 100;
    };
    static int ClampVolume(int percent) { return qBound(0, percent, 100); }
    const Player* At(int player) const;

    QString profileName_;
    QList<Player> players_;
    int logVolume_ = 100;
    int cartGroupVolume_ = 100;
    int profileOption_ = 0;
    int bufferMs_ = DefaultBufferMs;
    bool useStoreFormat_ = false;
    ::AudioFormat format_;
    int debugMode_ = 0;
};

using AudioSettingsPtr = std::shared_ptr<AudioSettings>;
