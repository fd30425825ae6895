#pragma once

// Whether a person can answer a dialog now. Not when the environment variable
// ORVANE_UNATTENDED is set to anything but "" or "0", without a widget application, on the
// display-less "offscreen" and "minimal" platforms, or on a thread other than the
// application's. The directory's log-on and the profile chooser ask it before they show a
// window.
namespace Attendance {
bool Attended();
}
