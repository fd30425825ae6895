#pragma once
#include <memory>

#include "platform/controls/StandInSettingsDialogs.h"

class ILogOnPrompt;

// The platform's own dialogs: the directory's log-on, the profile chooser and the playout
// stand-ins' settings dialogs (StandInSettingsDialogs.h). The libraries that use them have no
// widgets; a program with windows installs these as their defaults.
namespace PlatformDialogs {
// Makes the log-on dialog and the profile chooser the defaults of the directory and the
// profile library, and the settings dialogs those of the cart store's settings, the playout
// file locations and the audio settings; those speak to the operator through `prompts`.
// While nobody can answer a dialog (Attendance.h) they show nothing and answer "no change".
void Install(StandInPrompts prompts = {});
std::shared_ptr<ILogOnPrompt> NewLogOnDialog();
}  // namespace PlatformDialogs
