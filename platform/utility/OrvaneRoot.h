#pragma once
#include <QString>

// Every program finds its machine-wide and per-user data below one folder: the environment
// variable ORVANE_ROOT, or ~/.local/share/orvane. Read on every call so that tests may point
// it elsewhere at any time.
namespace OrvaneRoot {
QString Root();
// Below the root: the common application data folder (special folder 35).
QString CommonAppData();
// Below the root: what the programs take for the Windows folder (special folder 36).
QString WindowsFolder();
}  // namespace OrvaneRoot
