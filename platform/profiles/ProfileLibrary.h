#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The playout profiles. Each profile is a key below a registry root of the machine hive
// ("Software\Halvane\Orvane v3\Profiles"): the key's name is the profile's name. A profile
// name names a folder, so a name that could leave the folder of the profiles is refused
// everywhere (IsValidProfileName).
class ProfileLibrary {
public:
    static constexpr int kMaxProfileNameChars = 255;
    // What the programs pass to ChooseProfile.
    static QString DefaultRegistryRoot() {
        return QStringLiteral("Software\\Halvane\\Orvane v3\\Profiles");
    }

    // Not empty, at most kMaxProfileNameChars, no "..", "/", "\" and no control character.
    static bool IsValidProfileName(const QString& name);

    // The valid profile names below the root, in the order of the store.
    static QStringList Profiles(const QString& registryRoot);
    // Adds a profile (its key); false for an invalid name or when the store cannot be written.
    static bool AddProfile(const QString& registryRoot, const QString& name);

    // The name to preselect in the chooser.
    QString SuggestedProfile() const { return suggested_; }
    void SetSuggestedProfile(const QString& name) { suggested_ = name; }

    // Shows the chooser with the profiles below the root and the suggested one preselected;
    // the chosen name, or empty when the person cancelled. Unattended (Attendance.h) nothing is
    // shown and the suggestion is the answer.
    // A name that is not a valid profile name is never returned.
    QString ChooseProfile(const QString& registryRoot, QWidget* owner = nullptr);

    // Takes the place of the chooser dialog (tests, hosts with their own windows): given the
    // profiles and the suggestion, the chosen name or empty for cancelled. An empty function
    // restores the standard behaviour.
    using Chooser = std::function<QString(const QStringList& profiles, const QString& suggested,
                                          QWidget* owner)>;
    void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }
    // The chooser dialog of a program with windows (PlatformDialogs::Install sets it); without
    // one the suggestion is the answer.
    static void SetDefaultChooser(Chooser chooser);

private:
    QString suggested_;
    Chooser chooser_;
};
