/*
 * Lists and registers profiles as registry keys and settles which one a program uses. Names pass
 * IsValidProfileName on the way in, when keys are listed and when a choice is returned, so callers
 * get either a valid name or an empty string. The fallback chooser is shared by the whole process,
 * while an instance's own chooser takes precedence over it.
 */
#include "platform/profiles/ProfileLibrary.h"

#include "platform/utility/Attendance.h"
#include "platform/registry/Registry.h"

namespace {

// A function-local static is built on first use, so a chooser can be installed even during static
// initialisation.
ProfileLibrary::Chooser& DefaultChooser() {
    static ProfileLibrary::Chooser chooser;
    return chooser;
}

using Registry::Hive;

}  // namespace

bool ProfileLibrary::IsValidProfileName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxProfileNameChars) return false;
    // Refuses a pair of dots anywhere, so "a..b" fails while "a.b" passes.
    if (name.contains(QLatin1String("..")) || name.contains(u'/') || name.contains(u'\\')) {
        return false;
    }
    for (const QChar ch : name) {
        if (ch.category() == QChar::Other_Control) return false;
    }
    return true;
}

QStringList ProfileLibrary::Profiles(const QString& registryRoot) {
    QStringList profiles;
    for (const QString& name : Registry::SubKeys(Hive::LocalMachine, registryRoot)) {
        if (IsValidProfileName(name)) profiles.append(name);
    }
    return profiles;
}

bool ProfileLibrary::AddProfile(const QString& registryRoot, const QString& name) {
    if (!IsValidProfileName(name)) return false;
    // A key exists through a value; the profile's own name is the one it always has.
    return Registry::WriteString(Hive::LocalMachine, registryRoot + '\\' + name,
                                 QStringLiteral("Name"), name);
}

QString ProfileLibrary::ChooseProfile(const QString& registryRoot, QWidget* owner) {
    QStringList profiles = Profiles(registryRoot);
    const QString suggested = IsValidProfileName(suggested_) ? suggested_ : QString();
    // The suggestion is offered even before any profile was registered (the first run).
    if (!suggested.isEmpty() && !profiles.contains(suggested, Qt::CaseInsensitive)) {
        // Changes only the local list; the suggestion is not registered by being offered.
        profiles.prepend(suggested);
    }
    QString chosen;
    // Asked before attendance is checked, so an instance's chooser also answers unattended.
    if (chooser_) {
        chosen = chooser_(profiles, suggested, owner);
    } else if (Attendance::Attended() && DefaultChooser()) {
        chosen = DefaultChooser()(profiles, suggested, owner);
    } else {
        chosen = suggested;
    }
    // Covers all three branches; a cancelled choice is empty, which is invalid as well.
    return IsValidProfileName(chosen) ? chosen : QString();
}

void ProfileLibrary::SetDefaultChooser(Chooser chooser) { DefaultChooser() = std::move(chooser); }
