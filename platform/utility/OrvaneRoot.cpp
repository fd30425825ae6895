/*
 * Builds folder paths as text only; no folder is created or checked here. An empty ORVANE_ROOT
 * counts as not set.
 */
#include "platform/utility/OrvaneRoot.h"

#include <QDir>

namespace OrvaneRoot {

QString Root() {
    const QString env = qEnvironmentVariable("ORVANE_ROOT");
    if (!env.isEmpty()) return QDir::cleanPath(env);
    return QDir::homePath() + QStringLiteral("/.local/share/orvane");
}

QString CommonAppData() { return Root() + QStringLiteral("/ProgramData"); }

QString WindowsFolder() { return Root() + QStringLiteral("/Windows"); }

}  // namespace OrvaneRoot
