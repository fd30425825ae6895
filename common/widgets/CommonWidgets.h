#pragma once
// The widgets of the common layer: the splash window (frmSplash.h) and the message box that
// the message service shows when a person is there to answer it; with them the platform's
// log-on, profile and settings dialogs.
namespace CommonWidgets {
// Makes the message service show its questions in the standard box, and the directory, the
// profile library and the playout stand-ins their dialogs (which ask through the service). A
// program with windows calls it once at start-up; the engine and the tools without windows
// never need it.
void Install();
}  // namespace CommonWidgets
