/*
 * Asks Qt for the home folder on each call, caching nothing.
 */
#include "platform/utility/FolderDefaults.h"

#include <QDir>

namespace FolderDefaults {

QString DefaultFolder() { return QDir::homePath(); }

}  // namespace FolderDefaults
