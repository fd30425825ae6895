#pragma once
// The widgets of the common layer: the splash window (frmSplash.h) and the message box that
// the message service shows when a person is there to answer it; with them the platform's
// log-on and profile dialogs.
namespace CommonWidgets {
// Makes the message service show its questions in the standard box, and the directory and
// the profile library their dialogs. A program with windows calls it once at start-up; the
// engine and the tools without windows never need it.
void Install();
}  // namespace CommonWidgets
