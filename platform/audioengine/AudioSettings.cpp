/*
 * Moves one sound-card profile between memory and the registry's machine hive and gives
 * bounds-checked access to its players. LoadProfile comes first: it alone sets the profile name,
 * which SaveProfile needs to build its keys. In between, the getters and setters work on the
 * in-memory list only, so a change reaches the registry only through SaveProfile. The settings
 * dialog is one hook shared by all instances, and it edits the object it is called on.
 */
#include "platform/audioengine/AudioSettings.h"

#include "platform/registry/Registry.h"
#include "platform/utility/Service.h"

namespace {

using Registry::Hive;

using DialogHook = Hook<struct DialogHookTag, AudioSettings::SettingsDialog>;

// The result starts as the fallback and the read's own answer is ignored, so a value that was not
// read gives the default rather than an error.
qint32 ReadLong(const QString& key, const QString& value, qint32 fallback) {
    qint32 out = fallback;
    Registry::ReadLong(Hive::LocalMachine, key, value, out);
    return out;
}

}  // namespace

QString AudioSettings::ProfileKey(const QString& name) {
    return QStringLiteral("SOFTWARE\\Halvane\\AudioSettings\\Profiles\\") + name;
}

QString AudioSettings::PlayersKey(const QString& name) {
    return ProfileKey(name) + QStringLiteral("\\Players");
}

// A backslash would split the name into nested keys. The length counts UTF-16 units, so a
// character outside the basic plane uses two of the 128.
bool AudioSettings::IsValidProfileName(const QString& name) {
    if (name.isEmpty() || name.size() > 128) return false;
    for (const QChar c : name)
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// The name check precedes every assignment, which is what keeps the settings unchanged on false.
// The debug level is not part of the profile and keeps its value.
bool AudioSettings::LoadProfile(const QString& name, int /*kind*/, int defaultPlayers) {
    if (!IsValidProfileName(name)) return false;
    const QString profileKey = ProfileKey(name);
    const QString playersKey = PlayersKey(name);

    profileName_ = name;
    // The limit also covers a stored count: 100 gives 64 players, -3 gives none.
    const int count = qBound(
        0, static_cast<int>(ReadLong(playersKey, QStringLiteral("NumberPlayers"), defaultPlayers)),
        MaxPlayers);
    players_.clear();
    for (int n = 1; n <= count; ++n) {
        Player p;
        p.output = ReadLong(playersKey, QStringLiteral("Output%1").arg(n), n);
        Registry::ReadString(Hive::LocalMachine, playersKey, QStringLiteral("OutputName%1").arg(n),
                             p.outputName);
        p.volume = ClampVolume(ReadLong(playersKey, QStringLiteral("Volume%1").arg(n), 100));
        players_.append(p);
    }
    logVolume_ = ClampVolume(ReadLong(profileKey, QStringLiteral("LogVolume"), 100));
    cartGroupVolume_ = ClampVolume(ReadLong(profileKey, QStringLiteral("CartGroupVolume"), 100));
    profileOption_ = ReadLong(profileKey, QStringLiteral("ProfileOption"), 0);
    // Goes through the setter so that a stored value is limited too: 100 becomes 250.
    SetBufferMs(ReadLong(profileKey, QStringLiteral("BufferMs"), DefaultBufferMs));
    useStoreFormat_ = ReadLong(profileKey, QStringLiteral("UseStoreFormat"), 0) != 0;
    // Reset first, because a refused text leaves the format as it was; otherwise the previously
    // loaded profile's format would remain.
    format_ = ::AudioFormat();
    QString formatText;
    if (Registry::ReadString(Hive::LocalMachine, profileKey, QStringLiteral("AudioFormat"),
                             formatText))
        format_.SetFormatString(formatText);
    return true;
}

// Fails on an object that has not loaded a profile, since its name is still empty.
bool AudioSettings::SaveProfile() const {
    if (!IsValidProfileName(profileName_)) return false;
    const QString profileKey = ProfileKey(profileName_);
    const QString playersKey = PlayersKey(profileName_);
    // One write: a reader, or a kill, never finds half a profile.
    Registry::Batch batch(Hive::LocalMachine);
    for (int n = 1; n <= players_.size(); ++n) {
        const Player& p = players_[n - 1];
        batch.WriteLong(playersKey, QStringLiteral("Output%1").arg(n), p.output);
        // Stores the raw name, not PlayerOutputName's substitute, so an unnamed output stays
        // unnamed and its label keeps following the number.
        batch.WriteString(playersKey, QStringLiteral("OutputName%1").arg(n), p.outputName);
        batch.WriteLong(playersKey, QStringLiteral("Volume%1").arg(n), p.volume);
    }
    batch.WriteLong(profileKey, QStringLiteral("LogVolume"), logVolume_);
    batch.WriteLong(profileKey, QStringLiteral("CartGroupVolume"), cartGroupVolume_);
    batch.WriteLong(profileKey, QStringLiteral("ProfileOption"), profileOption_);
    batch.WriteLong(profileKey, QStringLiteral("BufferMs"), bufferMs_);
    batch.WriteLong(profileKey, QStringLiteral("UseStoreFormat"), useStoreFormat_ ? 1 : 0);
    batch.WriteString(profileKey, QStringLiteral("AudioFormat"), format_.FormatString());
    // Its presence tells readers that the profile was saved.
    batch.WriteLong(playersKey, QStringLiteral("NumberPlayers"),
                    static_cast<qint32>(players_.size()));
    return batch.Commit();
}

// Shrinking drops the highest players with their settings; growing again does not restore them.
// From 2 to 4, the new players get outputs 3 and 4 at volume 100.
void AudioSettings::SetNumberPlayers(int count) {
    count = qBound(0, count, MaxPlayers);
    while (players_.size() > count) players_.removeLast();
    while (players_.size() < count) {
        Player p;
        p.output = static_cast<int>(players_.size()) + 1;
        players_.append(p);
    }
}

// Turns the 1-based player number into a list element, or null when out of range. The pointer
// holds only until the list changes.
const AudioSettings::Player* AudioSettings::At(int player) const {
    return player >= 1 && player <= players_.size() ? &players_[player - 1] : nullptr;
}

int AudioSettings::PlayerOutput(int player) const {
    const Player* p = At(player);
    return p ? p->output : 0;
}

void AudioSettings::SetPlayerOutput(int player, int output) {
    // At serves only as the range check here, as its pointer is const; the write indexes the list
    // itself.
    if (At(player)) players_[player - 1].output = output;
}

QString AudioSettings::PlayerOutputName(int player) const {
    const Player* p = At(player);
    if (!p) return QString();
    return p->outputName.isEmpty() ? QStringLiteral("Output %1").arg(p->output) : p->outputName;
}

void AudioSettings::SetPlayerOutputName(int player, const QString& name) {
    if (At(player)) players_[player - 1].outputName = name;
}

int AudioSettings::PlayerVolume(int player) const {
    const Player* p = At(player);
    return p ? p->volume : 0;
}

void AudioSettings::SetPlayerVolume(int player, int percent) {
    if (At(player)) players_[player - 1].volume = ClampVolume(percent);
}

void AudioSettings::SetSettingsDialog(SettingsDialog dialog) { DialogHook::Set(std::move(dialog)); }

bool AudioSettings::ShowSettingsDialog(int flags) {
    const SettingsDialog& dialog = DialogHook::Get();
    if (!dialog) return false;
    // An exception from the dialog counts as not confirmed, but changes it had already made to
    // these settings stay.
    try {
        return dialog(*this, flags);
    } catch (...) {
        return false;
    }
}
