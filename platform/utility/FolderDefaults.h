#pragma once
#include <QString>

namespace FolderDefaults {

// The folder a folder browser starts in when the caller names none: the user's home folder.
QString DefaultFolder();

}  // namespace FolderDefaults
