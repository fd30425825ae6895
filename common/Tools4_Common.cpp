/*
 * Brings a program up under one profile and takes it down again. Initialise works through fixed
 * steps: command line and debug level, instance check, prerequisites, splash, profile, folders,
 * directory, audio settings, playout and log-on. Each step builds on what the earlier ones left in
 * the globals. A step that cannot go on stores a reason through Refuse and returns false, which
 * InitialiseTool passes to its caller. TerminateTool later releases the objects, the users of the
 * audio settings before the settings themselves. Splash, chooser, command line and refusal live in
 * one state object behind S(), so they can be set before the start-up runs.
 */
#include "common/Tools4_Common.h"

#include <QCoreApplication>
#include <cmath>
#include <exception>

#include "platform/utility/Conversions.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/LocalisationFN.h"
#include "platform/registry/Registry.h"
#include "platform/utility/SystemInformation.h"
#include "platform/utility/WindowPlacementStore.h"
#include "common/hvGeneral.h"

QString ProfileName;
QString ProfileDataFolder;
HVDirectoryPtr UserDirectory;
AudioSettingsPtr GlobalAudioSettings;
std::shared_ptr<PlaySysGeneral> PlayoutInterface;
PlaySysAudioPtr CartStore;
bool SilentStart = false;

namespace Tools4_Common {

namespace {

using hvGeneral::dbmNormal;
using hvGeneral::DebugLog;
using hvGeneral::hvIndent;
using hvGeneral::hvNone;
using hvGeneral::hvOutdent;

// Each bit is tested on its own with &: 7 = 1 + 2 + 4 turns on all three steps, while 4 only
// chooses a profile and leaves directory and log-on out.
enum Option { optDirectory = 1, optLogOn = 2, optChooseProfile = 4 };

const QString kDefaultProfile = QStringLiteral("Profile1");
const QString kOrvaneKey = QStringLiteral("Software\\Halvane\\Orvane v3");
// The mask has a fixed length, so a log does not show how long the hidden value was.
// MaskedCommandLine also uses this length to find where to search on.
const QString kGuidMask = QStringLiteral("********");

// What must outlive a single call. The splash pointer is borrowed and never deleted here.
// commandLineSet tells a command line that was set to empty from one that was never set, and
// directoryKind is kept so that TerminateTool reports the end of the same kind of program whose
// start was reported.
struct StartState {
    ISplash* splash = nullptr;
    ProfileLibrary::Chooser chooser;
    QString commandLine;
    bool commandLineSet = false;
    int directoryKind = 0;
    QString refusal;
};

// Built on first use, so SetSplash, SetProfileChooser and SetProgramCommandLine work however early
// they are called.
StartState& S() {
    static StartState state;
    return state;
}

// The splash while the start-up shows it; none otherwise.
class SplashSteps {
public:
    // A null pointer is allowed and turns Status and Icon into no-ops, so the steps call them
    // without a test. Window() hands out the raw pointer and needs Shown() to be true first.
    explicit SplashSteps(ISplash* splash) : splash_(splash) {}
    bool Shown() const { return splash_ != nullptr; }
    void Status(const QString& text) const {
        if (splash_) splash_->SetCurrentAction(text);
    }
    void Icon(int index, const QString& picture, const QString& caption) const {
        if (splash_) splash_->SetIconInfo(index, picture, caption);
    }
    ISplash* Window() const { return splash_; }

private:
    ISplash* splash_;
};

// The start-up runs without returning to the event loop, so the splash gets its pending events
// here. Without an application object there is no queue to process and the call does nothing.
void ProcessPendingEvents() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

// Callers take an empty result as "not given": NamedProfile then falls back to the forced profile,
// and PlayersOverride turns it into 0.
QString Switch(const QString& commandLine, const QString& name) {
    return hvGeneral::GetParameter(commandLine, name, QStringLiteral("="), true,
                                   QStringLiteral(" "));
}

// The test is case-sensitive and the stored command line is upper case, so the name must be passed
// in capitals. As a substring test it needs no blank around the switch, so a new switch should not
// contain the name of another.
bool SwitchGiven(const QString& name) { return GeneralUtilities::CommandLine().contains(name); }

// Keeps why the start-up ends, for StartupRefusal; false.
bool Refuse(const QString& why) {
    // Replaces any earlier reason, so the last refusal is the one reported.
    S().refusal = why;
    return false;
}

QString Quote(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// True when the profile is free. Initialise calls this at most once per start-up: early when the
// profile is already named, otherwise after the chooser.
bool CheckNotRunning(const QString& profile) {
    DebugLog(QStringLiteral("Check if already running"));
    if (!GeneralUtilities::PreviousInstance(profile)) return true;
    DebugLog(QStringLiteral("Exit as App already running"), dbmNormal, hvOutdent);
    return Refuse(GeneralUtilities::App().ProductName +
                  QStringLiteral(" is already running with the profile ") + Quote(profile) +
                  QStringLiteral("; only one runs per profile."));
}

// Adds no separator of its own, so the relative part must begin with one, as the BaseFolder
// constants do: "/Halvane/Cartrix v3/Tools" is appended directly to the folder.
QString JoinPath(const QString& folder, const QString& relative) {
    return folder + FileSystemUtilities::ForwardSlashes(relative);
}

// The profile the command line or the program names; empty when it must be chosen.
QString NamedProfile(qint32 options, const QString& forcedProfile, QString* source = nullptr) {
    // Without the option both the switch and the forced profile are ignored, and the source is
    // left unset.
    if (!(options & optChooseProfile)) return kDefaultProfile;
    // The switch is looked at before the forced profile, so a person can override what the program
    // asks for.
    const QString fromCommandLine = Switch(ProgramCommandLine(), QStringLiteral("/Profile"));
    if (!fromCommandLine.isEmpty()) {
        if (source) *source = QStringLiteral("Command Line");
        return fromCommandLine;
    }
    if (source) *source = QStringLiteral("Forced Profile");
    return forcedProfile;
}

// The profile to run with: named by the command line or the program, else chosen; empty when
// the person cancelled the chooser.
QString ChooseProfile(qint32 options, const QString& forcedProfile, const SplashSteps& splash) {
    QString source;
    const QString named = NamedProfile(options, forcedProfile, &source);
    // Here the name is the default profile, which is never empty, so the chooser and the registry
    // are not touched.
    if (!(options & optChooseProfile)) return named;
    if (!named.isEmpty()) {
        DebugLog(QStringLiteral("Profile from ") + source + QStringLiteral(": '") + named +
                 QLatin1Char('\''));
        return named;
    }
    splash.Status(QStringLiteral("Creating Profile Library"));
    DebugLog(QStringLiteral("Creating Profile Library"));
    ProfileLibrary library;
    // Without a registered chooser the library keeps its own.
    if (S().chooser) library.SetChooser(S().chooser);
    const QString last = RegistryAccess::ReadRegistryString(Registry::Hive::CurrentUser, kToolsKey,
                                                            kLastProfileValue, kDefaultProfile);
    library.SetSuggestedProfile(last);
    QString line = QStringLiteral("Getting Profile Name");
    if (!last.isEmpty()) line += QStringLiteral(" (Suggesting '") + last + QStringLiteral("')");
    DebugLog(line);
    const QString chosen = library.ChooseProfile(kOrvaneKey + QStringLiteral("\\Profiles"));
    // Returning before the registry is written keeps the remembered profile as it was when the
    // person cancels.
    if (chosen.isEmpty()) {
        DebugLog(QStringLiteral("Exit as No Profile Chosen"), dbmNormal, hvOutdent);
        return QString();
    }
    // Only a choice made in the chooser is remembered. A profile named by the switch or by the
    // program returned earlier and does not change the next suggestion.
    RegistryAccess::WriteRegistryString(Registry::Hive::CurrentUser, kToolsKey, kLastProfileValue,
                                        chosen);
    DebugLog(QStringLiteral("Profile Chosen: '") + chosen + QLatin1Char('\''));
    return chosen;
}

// ProfileName becomes part of two paths here, so it must have passed IsValidProfileName before
// this is called.
void CreateFolders(const QString& toolKey, const ProgramCopy& copy) {
    const QString common = FileSystemUtilities::SpecialFolder(35);
    QString playoutProfile;
    // The playout folder is created only when the join succeeds; the program's own data folder
    // below does not depend on it.
    if (FileSystemUtilities::JoinInFolder(common + QStringLiteral("/Halvane/Orvane v3/Profiles"),
                                          ProfileName, playoutProfile))
        FileSystemUtilities::CreateFolder(playoutProfile);
    // With CartrixToolsCopy, the tool key "Podcast Creator" and a profile "Studio" this gives
    // <common>/Halvane/Cartrix v3/Tools/Podcast Creator/Profiles/Studio.
    ProfileDataFolder = JoinPath(common, copy.BaseFolder) + QLatin1Char('/') + toolKey +
                        QStringLiteral("/Profiles/") + ProfileName;
    FileSystemUtilities::CreateFolder(ProfileDataFolder);
}

// A component made for the start-up, told the process's debug level.
template <class Component>
std::shared_ptr<Component> CreateComponent(const SplashSteps& splash, const QString& status,
                                           const QString& debugLine, const QString& className) {
    splash.Status(status);
    DebugLog(debugLine);
    // There is no common base class: a Component only has to be default constructible and offer
    // SetDebugMode(int).
    auto component = std::make_shared<Component>();
    // Read once at creation, so the debug level must already be set up. Initialise calls
    // InitDebugLevel well before the first component is made.
    const int level = GeneralUtilities::DebugMode();
    DebugLog(QStringLiteral("Setting ") + className + QStringLiteral(" DebugMode=") +
             QString::number(level));
    component->SetDebugMode(level);
    return component;
}

// Requires ProfileName to be final. The global is assigned before the opening is tried, so after a
// refusal it still holds the object: the refusal text reads its folder, and TerminateTool closes
// it.
bool OpenDirectory(const SplashSteps& splash, const ProgramCopy& copy) {
    UserDirectory = CreateComponent<HVDirectory>(
        splash, QStringLiteral("Creating Directory Interface"),
        QStringLiteral("Creating Halvane Directory Interface"), QStringLiteral("HVDirectory"));
    // Profile, kind, product and options are all handed over before OpenDirectory, which takes
    // none of them as arguments.
    UserDirectory->SetPreOpenFlag(true);
    UserDirectory->SetProfileName(ProfileName);
    UserDirectory->SetAppKind(copy.DirectoryKind);
    UserDirectory->SetProductName(GeneralUtilities::App().ProductName);
    UserDirectory->SetPreOpenOptions(7);
    splash.Status(QStringLiteral("Opening Halvane Directory"));
    DebugLog(QStringLiteral("Opening Default Directory"));
    if (UserDirectory->OpenDirectory(true) != HVDirectory::drOk) {
        DebugLog(QStringLiteral("Failed so finished"), dbmNormal, hvOutdent);
        return Refuse(QStringLiteral("The directory of users (") + UserDirectory->Folder() +
                      QStringLiteral(") cannot be opened: its folder or files cannot be made "
                                     "or read."));
    }
    // Recorded only once the directory is open. The counterpart, ApplicationEnded, comes from
    // TerminateTool with the kind kept in S().
    UserDirectory->History()->ApplicationStarted(copy.DirectoryKind, GeneralUtilities::App());
    return true;
}

// Has no way to refuse: the start-up goes on with whatever LoadProfile left in the object. It must
// run before OpenPlayout, which passes these settings on.
void LoadAudioSettings(const SplashSteps& splash) {
    const QString creating = QStringLiteral("Creating Audio Settings Interface");
    GlobalAudioSettings =
        CreateComponent<AudioSettings>(splash, creating, creating, QStringLiteral("AudioSettings"));
    splash.Status(QStringLiteral("Loading Audio Settings Profile"));
    DebugLog(QStringLiteral("Loading Profile '") + ProfileName +
             QStringLiteral("' into Audio Settings Interface"));
    GlobalAudioSettings->LoadProfile(ProfileName, 0, 12);

    // Read after the profile is loaded, so the switch has the last word over the number in the
    // profile.
    const int players =
        PlayersOverride(Switch(GeneralUtilities::CommandLine(), QStringLiteral("/PLAYERS")));
    // Zero stands for a missing or unusable value and negative numbers are ignored too. With 4
    // players in the profile, "/PLAYERS=2.5" rounds to 2 and is applied, while "/PLAYERS=4"
    // changes nothing.
    if (players > 0 && players != GlobalAudioSettings->NumberPlayers()) {
        DebugLog(QStringLiteral("Overriding NumberPlayers to ") + QString::number(players));
        GlobalAudioSettings->SetNumberPlayers(players);
    }
}

// Opens the playout system for the requested groups and then publishes its cart store. CartStore
// is assigned only after both Open and LoadSettings succeeded, so a refusal leaves
// PlayoutInterface set and CartStore untouched.
bool OpenPlayout(const SplashSteps& splash, qint32 playoutGroups) {
    const QString creating = QStringLiteral("Creating Playout Interface (General)");
    PlayoutInterface = CreateComponent<PlaySysGeneral>(splash, creating, creating,
                                                       QStringLiteral("PlaySysGeneral"));
    // The audio part gets the shared settings before Open, so they are in place when the playout
    // system starts.
    PlayoutInterface->PlaySysAudio()->SetAudioSettings(GlobalAudioSettings);
    if (!PlayoutInterface->Open(ProfileName, playoutGroups, -1, -1))
        return Refuse(QStringLiteral("The playout system of the profile ") + Quote(ProfileName) +
                      QStringLiteral(" cannot be opened."));
    if (!PlayoutInterface->LoadSettings(playoutGroups))
        return Refuse(QStringLiteral("The settings of the profile ") + Quote(ProfileName) +
                      QStringLiteral(" cannot be loaded: the cart store's folders must be "
                                     "absolute paths (Settings, Orvane File Locations)."));

    splash.Status(QStringLiteral("Creating Playout Interface (Audio)"));
    DebugLog(QStringLiteral("Creating Playout Interface (Audio)"));
    CartStore = PlayoutInterface->PlaySysAudio();
    // The store's default format replaces the one in the audio settings only when the store has
    // settings, audio settings exist and they ask for the store's format. It is carried over as a
    // format string.
    const AudioSettingsPtr storeAudio = CartStore->AudioSettings();
    if (CartStore->Settings() != nullptr && storeAudio && storeAudio->UseStoreFormat())
        storeAudio->AudioFormat().SetFormatString(
            CartStore->Settings()->DefaultFormat(0).FormatString());
    return true;
}

// Why the directory's log-on failed with `result`, and what the engineer can do about it.
QString LogOnRefusal(int result, bool guidGiven) {
    // UserDirectory must exist, as its folder goes into several of the texts.
    const QString folder = QStringLiteral(" (") + UserDirectory->Folder() + QLatin1Char(')');
    // Results the engineer can act on get a text of their own; the others fall back to ResultText,
    // so a new result code still gives a readable refusal.
    switch (result) {
        case HVDirectory::drNoContacts:
            return QStringLiteral("Nobody can log on: the directory of users") + folder +
                   QStringLiteral(" is empty. Create its first user with \"cxusers4 "
                                  "/ADD=<login name> /SETTINGS /CARTS=ALL\", or start the "
                                  "program on a display, where it asks for one.");
        case HVDirectory::drUnattended:
            // The first half depends on whether a GUID was given, the second half is common to
            // both. With one it reads "The /UserGuid switch names no user of the directory of
            // users (<folder>), and nobody can answer the log-on dialog", without one "No user is
            // logged on: ...".
            return (guidGiven ? QStringLiteral("The /UserGuid switch names no user of the "
                                               "directory of users") +
                                    folder + QStringLiteral(", and nobody")
                              : QStringLiteral("No user is logged on: the command line has no "
                                               "/UserGuid and nobody")) +
                   QStringLiteral(" can answer the log-on dialog (no display, or "
                                  "ORVANE_UNATTENDED is set). \"cxusers4 /GUID=<login name>\" "
                                  "prints the GUID that /UserGuid= takes.");
        case HVDirectory::drCancelled:
            return QStringLiteral("The log-on was cancelled.");
        case HVDirectory::drWrongPassword:
            return QStringLiteral("The log-on was refused: the login name or password was not "
                                  "correct, %1 times.")
                .arg(HVDirectory::kLogOnAttempts);
        case HVDirectory::drInvalidDetails:
            return QStringLiteral("The first user of the directory of users") + folder +
                   QStringLiteral(" could not be created: ") +
                   HVDirectory::ResultText(result) + QLatin1Char('.');
        default:
            return QStringLiteral("The log-on failed: ") + HVDirectory::ResultText(result) +
                   QLatin1Char('.');
    }
}

// Tries the GUID of the command line first and falls back to LogOn when there is none, when no
// contact has it, or when logging that contact in fails. The caller must make sure that
// UserDirectory exists.
bool LogUserOn(const ProgramCopy& copy) {
    const QString product = GeneralUtilities::App().ProductName;
    const QString guid =
        hvGeneral::GetParameterEx(GeneralUtilities::CommandLine(), QStringLiteral("/UserGuid"),
                                  QStringLiteral("="), true, QStringLiteral(" "), true);
    bool loggedIn = false;
    if (!guid.isEmpty()) {
        const ContactPtr contact = UserDirectory->ContactByGuid(guid);
        if (contact)
            loggedIn = UserDirectory->LogInContact(contact, copy.DirectoryKind, product) ==
                       HVDirectory::drOk;
    }
    if (loggedIn) return true;
    const int result = UserDirectory->LogOn(nullptr, product, true, 0);
    if (result == HVDirectory::drOk) return true;
    // Only whether a GUID was given is passed on, not its value, which keeps it out of the
    // refusal.
    return Refuse(LogOnRefusal(result, !guid.isEmpty()));
}

// Runs the steps in order and stops at the first that refuses. Nothing is undone on the way out:
// objects already made stay in the globals until TerminateTool releases them.
bool Initialise(const QString& toolKey, qint32 options, bool showSplash,
                const QString& forcedProfile, qint32 playoutGroups, const ProgramCopy& copy) {
    // Kept before any step can fail, because TerminateTool needs it even after a refused start-up.
    S().directoryKind = copy.DirectoryKind;
    // A reason left by an earlier run must not show after this one succeeds.
    S().refusal.clear();
    // Stored first, so that "/DEBUG" is read from this program's own command line.
    GeneralUtilities::SetCommandLine(ProgramCommandLine());
    hvGeneral::InitDebugLevel();
    DebugLog(QStringLiteral("Started InitialiseTool"), dbmNormal, hvIndent);
    // Window placements are kept in the current user's registry hive. The two functions capture
    // nothing, so they stay valid after the start-up has returned.
    ControlUtilities::SetPlacementStore(
        [](const QString& key, const QString& value, QString& text) {
            return Registry::ReadString(Registry::Hive::CurrentUser, key, value, text);
        },
        [](const QString& key, const QString& value, const QString& text) {
            return Registry::WriteString(Registry::Hive::CurrentUser, key, value, text);
        });

    // The lock is per profile, so it is taken here when the profile is already named.
    const bool checkInstance = !SwitchGiven(QStringLiteral("/NOPREVCHECK"));
    // Remembers that the early check was made, so that the check after ChooseProfile is not run a
    // second time for the same profile.
    bool instanceChecked = false;
    // Empty when a chooser is needed. An invalid name is not locked here; it comes back from
    // ChooseProfile and is refused there with a proper text.
    const QString namedProfile = NamedProfile(options, forcedProfile);
    if (checkInstance && ProfileLibrary::IsValidProfileName(namedProfile)) {
        if (!CheckNotRunning(namedProfile)) return false;
        instanceChecked = true;
    }
    if (!SystemInformation::DataAccessInstalled()) {
        DebugLog(QStringLiteral("Exit as No MDAC Installed"), dbmNormal, hvOutdent);
        return Refuse(QStringLiteral("The data access components are missing."));
    }
    if (!SystemInformation::BrowserInstalled()) {
        DebugLog(QStringLiteral("Exit as IE4+ not Installed"), dbmNormal, hvOutdent);
        return Refuse(QStringLiteral("The web browser component is missing."));
    }

    // Overrides showSplash for this run. The window stays registered in S(), so TerminateTool
    // still closes it.
    SilentStart = SwitchGiven(QStringLiteral("/SILENT"));
    const SplashSteps splash(showSplash && !SilentStart ? S().splash : nullptr);
    // Masked first, because a GUID on the command line is enough to log a user on.
    DebugLog(QStringLiteral("Read StartupOptions ") +
             MaskedCommandLine(GeneralUtilities::CommandLine()));

    DebugLog(QStringLiteral("Checking/Creating All Users\\App Data\\Orvane v3 folder"));
    const QString common = FileSystemUtilities::SpecialFolder(35);
    FileSystemUtilities::CreateFolder(common + QStringLiteral("/Halvane/Orvane v3"));

    DebugLog(QStringLiteral("Initalising Localisation"));
    LocalisationFN::InitLocalisation(true);

    const bool directory = options & optDirectory;
    if (splash.Shown()) {
        // Icon 3 exists only with the directory option: options 7 give three icons, options 4 give
        // two. The later change of icon 3 to "securityon" depends on the same flag.
        splash.Window()->SetNumberIcons(directory ? 3 : 2);
        splash.Icon(1, QStringLiteral("local"), QStringLiteral("Local Settings"));
        splash.Icon(2, QStringLiteral("playout"), QStringLiteral("Audio Systems"));
        if (directory) splash.Icon(3, QStringLiteral("security"), QStringLiteral("User Security"));
        splash.Status(QStringLiteral("Initialising Tool"));
        splash.Window()->Show();
        // Lets the new window paint before the steps that follow keep the thread busy.
        ProcessPendingEvents();
    }

    ProfileName = ChooseProfile(options, forcedProfile, splash);
    // Covers a cancelled chooser, which has already written its own log line.
    if (ProfileName.isEmpty()) return Refuse(QStringLiteral("No profile was chosen."));
    // Checked whatever the source of the name, and before CreateFolders turns it into a folder.
    if (!ProfileLibrary::IsValidProfileName(ProfileName)) {
        DebugLog(QStringLiteral("Exit as Invalid Profile Name"), dbmNormal, hvOutdent);
        return Refuse(Quote(ProfileName) +
                      QStringLiteral(" is no profile name: a profile name is a folder's name "
                                     "(no \"/\", \"\\\", \"..\" or control characters)."));
    }
    // For a name that came from the chooser. It is skipped when the early check already ran or
    // "/NOPREVCHECK" was given.
    if (checkInstance && !instanceChecked && !CheckNotRunning(ProfileName)) return false;

    CreateFolders(toolKey, copy);
    splash.Icon(1, QStringLiteral("localon"), QStringLiteral("Local Settings"));

    if (directory && !OpenDirectory(splash, copy)) return false;
    LoadAudioSettings(splash);
    // Zero groups means that the program does no playout; PlayoutInterface and CartStore are then
    // not set here.
    if (playoutGroups != 0 && !OpenPlayout(splash, playoutGroups)) return false;
    splash.Icon(2, QStringLiteral("playouton"), QStringLiteral("Audio Systems"));

    // A log-on needs the directory; without one there is nobody to log on.
    if ((options & optLogOn) && UserDirectory && !LogUserOn(copy)) return false;

    if (directory) splash.Icon(3, QStringLiteral("securityon"), QStringLiteral("User Security"));
    splash.Status(QStringLiteral("Finished Initialising Tool"));
    // Keeps the finished icons on screen for a moment; a start-up without a splash is not delayed.
    if (splash.Shown()) DateTimeUtilities::Wait(0.3);
    DebugLog(QStringLiteral("Finished OK"), dbmNormal, hvOutdent);
    return true;
}

}  // namespace

// Turns an exception from any step into a refusal and false, so callers handle one kind of
// failure.
bool InitialiseTool(const QString& toolKey, qint32 options, bool showSplash,
                    const QString& forcedProfile, qint32 playoutGroups, const ProgramCopy& copy) {
    try {
        return Initialise(toolKey, options, showSplash, forcedProfile, playoutGroups, copy);
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("Exit as start-up failed: ") + QString::fromLocal8Bit(error.what()),
                 dbmNormal, hvOutdent);
        Refuse(QStringLiteral("The start-up failed: ") + QString::fromLocal8Bit(error.what()));
    } catch (...) {
        DebugLog(QStringLiteral("Exit as start-up failed"), dbmNormal, hvOutdent);
        Refuse(QStringLiteral("The start-up failed."));
    }
    return false;
}

QString StartupRefusal() { return S().refusal; }

// Can follow a refused start-up as well as a successful one: resetting an empty pointer does
// nothing, and the directory part is skipped when none was made. An exception ends the sequence
// and is only logged.
void TerminateTool() {
    try {
        DebugLog(QStringLiteral("Start TerminateTool "), dbmNormal, hvIndent);
        // The cart store and the playout interface go before the audio settings they were given.
        // Each reset drops only this reference; an object still held elsewhere lives on.
        CartStore.reset();
        PlayoutInterface.reset();
        GlobalAudioSettings.reset();
        if (UserDirectory) {
            UserDirectory->LogOut();
            // Written while the directory is still open, so it has to stay ahead of
            // CloseDirectory.
            UserDirectory->History()->ApplicationEnded(S().directoryKind, GeneralUtilities::App());
            UserDirectory->CloseDirectory();
            DateTimeUtilities::Wait(0.3);
            UserDirectory.reset();
        }
        if (S().splash) S().splash->Close();
        FlushAppLog();
        DebugLog(QStringLiteral("Finished OK"), dbmNormal, hvOutdent);
    } catch (...) {
        DebugLog(QStringLiteral("Exit as shut-down failed"), dbmNormal, hvOutdent);
    }
}

void SetSplash(ISplash* splash) { S().splash = splash; }
ISplash* Splash() { return S().splash; }

void SetProfileChooser(ProfileLibrary::Chooser chooser) { S().chooser = std::move(chooser); }

QString ProgramCommandLine() {
    // The flag is tested rather than the text, so a program that sets an empty command line gets
    // exactly that and not the process's arguments.
    if (S().commandLineSet) return S().commandLine;
    if (QCoreApplication::instance() == nullptr) return QString();
    // The first argument is the program itself and is left out.
    return CommandLineFromArguments(QCoreApplication::arguments().mid(1));
}

void SetProgramCommandLine(const QString& commandLine) {
    S().commandLine = commandLine;
    S().commandLineSet = true;
}

QString CommandLineFromArguments(const QStringList& arguments) {
    QStringList parts;
    for (const QString& argument : arguments) {
        // An empty argument counts as one that needs quoting; it becomes "" instead of vanishing
        // between two blanks.
        const bool blank = argument.contains(QLatin1Char(' ')) ||
                           argument.contains(QLatin1Char('\t')) || argument.isEmpty();
        if (!blank || argument.contains(QLatin1Char('"'))) {
            parts.append(argument);
            continue;
        }
        // For /Profile=My Prof the "=" is at 8, so the quote goes in at 9 and gives /Profile="My
        // Prof". My File has no "=", so the quote goes in at 0 and gives "My File".
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const qsizetype quoteAt = equals < 0 ? 0 : equals + 1;
        parts.append(argument.left(quoteAt) + QLatin1Char('"') + argument.mid(quoteAt) +
                     QLatin1Char('"'));
    }
    return parts.join(QLatin1Char(' '));
}

QString MaskedCommandLine(const QString& commandLine) {
    static const QString name = QStringLiteral("/USERGUID=");
    QString masked = commandLine;
    // Found in any case, as the line may be the upper-case stored one or the one the program
    // received.
    qsizetype at = masked.indexOf(name, 0, Qt::CaseInsensitive);
    while (at >= 0) {
        const qsizetype start = at + name.size();
        qsizetype end;
        // A quoted value may hold blanks, so it ends after its closing quote. When that quote is
        // missing, everything up to the end of the line is masked rather than risk showing part of
        // the value.
        if (start < masked.size() && masked[start] == QLatin1Char('"')) {
            end = masked.indexOf(QLatin1Char('"'), start + 1);
            end = end < 0 ? masked.size() : end + 1;
        } else {
            end = masked.indexOf(QLatin1Char(' '), start);
            if (end < 0) end = masked.size();
        }
        // In "/UserGuid=abc /SILENT" the value starts at 10 and ends at 13, so three characters
        // give way to the mask.
        masked.replace(start, end - start, kGuidMask);
        // The replacement shifts the text, so the search resumes after the mask and not at the old
        // end: at 18 in that example. This also guarantees that the loop moves forward.
        at = masked.indexOf(name, start + kGuidMask.size(), Qt::CaseInsensitive);
    }
    return masked;
}

int PlayersOverride(const QString& value) {
    bool ok = false;
    // The C locale makes "2.5" read the same whatever the regional settings of the computer are.
    const double number = QLocale::c().toDouble(value.trimmed(), &ok);
    // A text may parse to infinity, which has no whole number to round to, so it counts as no
    // value.
    if (!ok || !std::isfinite(number)) return 0;
    // "40000" does not fit 16 bits and gives 0. "-3" gives -3, which LoadAudioSettings ignores
    // because it accepts only positive numbers.
    return Conversions::RoundHalfEvenTo<qint16>(number).value_or(0);
}

}  // namespace Tools4_Common
