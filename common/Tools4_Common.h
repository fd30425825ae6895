#pragma once
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/audioengine/AudioSettings.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/directory/HVDirectory.h"
#include "platform/playout/PlaySysAudio.h"
#include "platform/playout/PlaySysGeneral.h"
#include "platform/profiles/ProfileLibrary.h"

// ---- Globals of the start-up ------------------------------------------------------------------
// Set by Tools4_Common::InitialiseTool, one set per process, read by the whole program on the
// thread of the windows. ProfileName and ProfileDataFolder are set whenever the start-up
// succeeded and GlobalAudioSettings then exists; the three others may be none and are tested
// before use. TerminateTool releases the objects.

// The playout profile the program runs with; "Profile1" when the program chooses none.
extern QString ProfileName;
// <common application data><base folder of the program>/<tool key>/Profiles/<ProfileName>,
// no trailing separator: the home of the program's settings files.
extern QString ProfileDataFolder;
// The directory of users; only the cart tools open one.
extern HVDirectoryPtr UserDirectory;
extern AudioSettingsPtr GlobalAudioSettings;
// None when the program asks for no playout groups.
extern std::shared_ptr<PlaySysGeneral> PlayoutInterface;
// The cart store of PlayoutInterface.
extern PlaySysAudioPtr CartStore;
// "/SILENT" was given: no splash window.
extern bool SilentStart;

// The splash window as the start-up drives it. The window registers itself (SetSplash) when
// the program loads it; without one the start-up shows nothing.
class ISplash {
public:
    virtual ~ISplash() = default;
    virtual void SetNumberIcons(int count) = 0;
    virtual void SetIconInfo(int index, const QString& pictureKey, const QString& caption) = 0;
    // The status line, repainted at once.
    virtual void SetCurrentAction(const QString& text) = 0;
    // Shown without making it modal.
    virtual void Show() = 0;
    // Closes the window when it is open; nothing otherwise.
    virtual void Close() = 0;
};

// Start-up and shut-down of every program, and the application log.
//
// One start-up serves all five programs. They pass the same five arguments in this order and,
// last, the two constants of their own copy (ProgramCopy):
//
//   program              tool key                            options show  groups  copy
//   OrvaneNet4           "Orvane Network"                    4       true  65535   NetworkCopy
//   OrvaneNetCGEditor4   "Orvane Network Cart Group Editor"  4       true  65535   NetworkCopy
//   CXProcessor4         "Cartrix Processor"                 7       true  256     CartrixToolsCopy
//   CXPodcastCreator4    "Podcast Creator"                   7       true  256     CartrixToolsCopy
//   CXMigration4         "Cartrix Migration"                 7       true  256     CartrixToolsCopy
//
// Options: bit 0 (1) opens the directory of users, bit 1 (2) logs a user on (with bit 0),
// bit 2 (4) chooses a profile. A colour renderer is no argument: the splash window takes it
// from the program that makes the window.
//
// Switches, searched in GeneralUtilities::CommandLine() (upper case, one blank appended) as a
// plain substring: "/NOPREVCHECK", "/SILENT", "/PLAYERS=<n>", "/UserGuid=<GUID>";
// "/Profile=<name>" is read from the command line as the program received it, so it keeps its
// case. The GUID logs a contact on without a password: it never reaches a log.
//
// A profile name that is no valid profile name (ProfileLibrary::IsValidProfileName: it holds
// "..", "/" or "\", a control character, or is too long) ends the start-up: it names a folder.
// Only one process per program (GeneralUtilities::App().EXEName) and profile runs: the
// instance check takes the profile's lock as soon as the profile is known, before the splash
// when the command line or the program names it, after the chooser otherwise.
namespace Tools4_Common {

// The constants of a program's copy: the base folder of its profile data below the common
// application data folder, and the program kind it announces to the directory.
struct ProgramCopy {
    QString BaseFolder;
    int DirectoryKind = 0;
};
inline const ProgramCopy NetworkCopy{QStringLiteral("/Halvane/Orvane Network v4"), 4};
inline const ProgramCopy CartrixToolsCopy{QStringLiteral("/Halvane/Cartrix v3/Tools"), 2};

// Registry value of the last profile chosen (current user's hive).
inline const QString kToolsKey = QStringLiteral("Software\\Halvane\\Orvane v3\\Tools");
inline const QString kLastProfileValue = QStringLiteral("LastProfile");

// True when the program may run; false when it must end, with the reason in StartupRefusal.
// Whatever was made before a refusal stays in the globals.
bool InitialiseTool(const QString& toolKey, qint32 options, bool showSplash,
                    const QString& forcedProfile, qint32 playoutGroups, const ProgramCopy& copy);
// Why the last InitialiseTool returned false, in words for the engineer who started the
// program (what failed and what to do about it); empty after a start-up that succeeded. A
// GUID given with /UserGuid never appears in it.
QString StartupRefusal();
// Releases the cart store, the playout interface and the audio settings, then logs the user
// out of the directory and closes it, then closes the splash window.
void TerminateTool();

// The splash window the start-up and TerminateTool drive; none (the default) shows nothing.
// The window is not owned here: one that goes away before TerminateTool sets none first.
void SetSplash(ISplash* splash);
ISplash* Splash();

// Takes the place of the profile chooser dialog (hosts with windows of their own, tests); an
// empty function restores the standard chooser.
void SetProfileChooser(ProfileLibrary::Chooser chooser);

// The command line as the program received it, without the program's name. Until a program
// sets it, the process's arguments joined by CommandLineFromArguments.
QString ProgramCommandLine();
void SetProgramCommandLine(const QString& commandLine);
// The arguments joined by blanks as a Windows program receives them: an argument holding a
// blank is quoted, after its first "=" when it has one (/Profile="My Prof"), whole otherwise;
// an argument that holds a double quote already stays as it is.
QString CommandLineFromArguments(const QStringList& arguments);
// The stored command line with the value of every "/USERGUID" replaced by "********", for
// the logs.
QString MaskedCommandLine(const QString& commandLine);

// The "/PLAYERS" value as the start-up reads it: a number rounded to a whole number, halves
// to even ("2.5" gives 2, "3.5" gives 4); 0 for an empty or non-numeric text and for a value
// outside the 16-bit range.
int PlayersOverride(const QString& value);

// ---- Application log -------------------------------------------------------------------------
// One file per day (AppLogFlags bit 1 starts a new one when the date changes), optionally per
// computer (bit 2) and per run (bit 0: a counter, "000" at least three digits, never reusing a
// file): <folder>/<yyyy-mm-dd>[-<computer>][-<nnn>].log. Lines are the source, ":" and the
// text, or the text alone for an empty source, ended by CR LF; nothing else is added.

enum AppLogFlag { alRunCounter = 1, alDailyFile = 2, alComputerName = 4 };

// False for an empty folder, nothing changed. Otherwise creates the folder, stores it and the
// flags, and names the file for today.
bool OpenAppLog(const QString& folder, qint32 flags);
// Appends one line (and writes "AppLog: " and the line to the debug log). Before OpenAppLog it
// tells the user that the log is not open and writes nothing. False when nothing was written.
// A line that comes again and again (the same source and text more than repeatsWritten times
// within repeatWindowMs) is counted instead and summarised once its window has passed, as
// "<source>:... 4,980 more <text>". A file that would grow past maxFileBytes is moved aside
// as "<name>.1" (older ones to .2 and on, keptFiles of them) and begun afresh.
bool WriteAppLog(const QString& source, const QString& text);
// As WriteAppLog, but the line is always written, never counted as a repeat: for logs whose
// lines each stand for one item, however alike their texts.
bool WriteAppLogRecord(const QString& source, const QString& text);
// Writes the summaries still counting (at the end of a run).
void FlushAppLog();

struct AppLogLimits {
    qint64 maxFileBytes = 16 * 1024 * 1024;
    int keptFiles = 4;
    qint64 repeatWindowMs = 10000;
    int repeatsWritten = 5;
    int recentLines = 16;  // distinct lines watched for repeats
};
AppLogLimits GetAppLogLimits();
void SetAppLogLimits(const AppLogLimits& limits);
// Works out AppLogFileName for today and the flags.
void MakeAppLogName();
// The log files of the days from `first` to `last` (date values, each rounded to a whole day,
// halves to even) that exist; with bit 0 each day's name holds "-???" for the counter.
QStringList ListAppLogFiles(DateValue first, DateValue last);

QString AppLogFolder();
qint32 AppLogFlags();
qint32 AppLogDay();
qint16 AppLogCounter();
// Full path of the current file; empty until OpenAppLog succeeded.
QString AppLogFileName();

// The application log back to its state at program start; for tests.
void ResetAppLog();

}  // namespace Tools4_Common
