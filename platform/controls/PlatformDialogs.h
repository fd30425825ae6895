#pragma once
#include <memory>

class ILogOnPrompt;

// The platform's own dialogs: the directory's log-on and the profile chooser. The libraries
// that use them have no widgets; a program with windows installs these as their defaults.
namespace PlatformDialogs {
// Makes the log-on dialog and the profile chooser the defaults of the directory and the
// profile library.
void Install();
std::shared_ptr<ILogOnPrompt> NewLogOnDialog();
}  // namespace PlatformDialogs
