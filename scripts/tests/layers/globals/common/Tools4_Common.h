/*
 * Declares the profile name, user directory and audio settings as program-wide globals.
 */
#pragma once
#include <QString>

extern QString ProfileName;
extern HVDirectoryPtr UserDirectory;
extern AudioSettingsPtr GlobalAudioSettings;
