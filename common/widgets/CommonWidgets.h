#pragma once
// The widgets of the common layer: the splash window (frmSplash.h) and the message box that
// the message service shows when a person is there to answer it.
namespace CommonWidgets {
// Makes the message service show its questions in the standard box. A program with windows
// calls it once at start-up; the engine and the tools without windows never need it.
void Install();
}  // namespace CommonWidgets
