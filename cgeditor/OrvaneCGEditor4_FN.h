#pragma once
// The start-up of the cart group editor program: it chooses a main program's settings folder,
// loads that folder's splits and cart groups and shows the "Cart Groups" dialog; the program
// ends when the dialog closes. Files are its only link with a running main program.
#include <QString>

namespace OrvaneCGEditor4_FN {

inline const QString kTitle = QStringLiteral("Halvane Orvane Network CG Editor v4");
inline const QString kProductName = QStringLiteral("Orvane Network Cart Group Editor");
inline const QString kToolKey = QStringLiteral("Orvane Network Cart Group Editor");

// The current user's key of the folder used last with a profile ("LastPath").
QString LastPathKey(const QString& profile);
// The main program's own settings folder of a profile.
QString DefaultFolder(const QString& profile);
// The "/Path=" option of a command line: to the next blank, or quoted to the next quote.
QString PathOption(const QString& commandLine);

// The profile a settings folder named on the command line belongs to: the folder's own name
// where it lies in a "Profiles" folder, as the main program keeps them, else the profile the
// tools ran with last (kFallbackProfile when none).
inline const QString kFallbackProfile = QStringLiteral("Profile1");
QString ProfileOfFolder(const QString& folder);

// Runs the program; the exit code.
int Main();

}  // namespace OrvaneCGEditor4_FN
