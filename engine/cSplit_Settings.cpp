/*
 * Keeps a split's settings in its own file in the profile folder and applies them.
 * KeepNameAndNumber fixes the name, number and file path first, for reading and writing alike.
 * ReadSettings then fills the fields, starts the audio, reads the cart groups and signals the
 * change. DisplaySettings lets a window edit the split, writes the result, reopens today's log and
 * returns to the break that was current before. Error lines go to a file beside today's reconcile
 * log.
 */
#include <limits>

#include "FileSystemUtilities.h"
#include "GeneralUtilities.h"
#include "ISplitsHost.h"
#include "PrivateProfile.h"
#include "Registry.h"
#include "Tools4_Common.h"
#include "cSettings.h"
#include "cSplit.h"
#include "hvGeneral.h"

namespace {

// Reading and writing share these section names; changing one would leave values stored under the
// old name unread.
const QString kGeneral = QStringLiteral("General");
const QString kLogFiles = QStringLiteral("LogFiles");
const QString kAudio = QStringLiteral("Audio");
const QString kZPR = QStringLiteral("ZPR");

// One window function serves all splits. As a local static it is built on first use, so it can be
// set at any point of the start-up.
cSplit::SettingsWindow& Window() {
    static cSplit::SettingsWindow window;
    return window;
}

}  // namespace

void cSplit::SetSettingsWindow(SettingsWindow window) { Window() = std::move(window); }

QString cSplit::DefaultDestinationDirectory() const {
    if (ProfileDataFolder.isEmpty()) return QString();
    return ProfileDataFolder + QStringLiteral("/Split %1 LogFiles").arg(splitNumber_);
}

// Without a profile folder there is no settings file, rather than one in the working folder.
bool cSplit::KeepNameAndNumber(const QString& profileName, qint16 number) {
    // The name is taken even when the number is refused; the number and the file path then stay as
    // they were.
    profileName_ = profileName.isEmpty() ? QStringLiteral("Profile1") : profileName;
    if (number <= 0) return false;
    splitNumber_ = number;
    // Emptied first, so that the path of an earlier split number does not survive when there is no
    // profile folder.
    settingsFile_.clear();
    if (!ProfileDataFolder.isEmpty()) {
        FileSystemUtilities::JoinInFolder(ProfileDataFolder,
                                          QStringLiteral("Split%1.ini").arg(number), settingsFile_);
    }
    return true;
}

bool cSplit::ReadSettings(const QString& Profilename, qint16 SplitNumber) {
    if (!KeepNameAndNumber(Profilename, SplitNumber)) return false;
    const QString file = settingsFile_;
    if (!file.isEmpty()) FileSystemUtilities::CreateFolder(FileSystemUtilities::FolderPart(file));
    const auto read = [&file](const QString& section, const QString& key,
                              const QString& defaultValue) {
        return RegistryAccess::ReadIniString(section, key, defaultValue, file);
    };

    SplitName =
        read(kGeneral, QStringLiteral("SplitName"), QStringLiteral("Split %1").arg(SplitNumber));
    TXChainCode = read(kGeneral, QStringLiteral("TXChainCode"), QString());
    // With the log feature off these fields keep their values, and WriteSettings leaves their keys
    // out as well, so what the file holds for them is not overwritten.
    if (LogFeatureEnabled) {
        LogSourceDirectoryRaw = read(kLogFiles, QStringLiteral("SourceDirectory"), QString());
        LogDestinationDirectoryRaw =
            read(kLogFiles, QStringLiteral("DestinationDirectory"), DefaultDestinationDirectory());
        const QString destination = LogDestinationDirectory();
        if (!destination.isEmpty()) FileSystemUtilities::CreateFolder(destination);
        LogFileExtension = read(kLogFiles, QStringLiteral("Extension"), QStringLiteral("log"));
        LogFileRecExtension =
            read(kLogFiles, QStringLiteral("ReconcileExtension"), QStringLiteral("rec"));
        LogFileDateFormat = read(kLogFiles, QStringLiteral("DateFormat"), QStringLiteral("yymmdd"));
        LogFilePrefix = read(kLogFiles, QStringLiteral("Prefix"), QString());
        LogFileSuffix = read(kLogFiles, QStringLiteral("Suffix"), QString());
        AudioHDOffset = PrivateProfile::GetInt(kAudio, QStringLiteral("HDOffset"), 0, file);
    }
    ZPRServerName = read(kZPR, QStringLiteral("ServerName"), QString());
    // The window offers 1 to 20 only; a port that does not fit is taken as never set.
    const qint32 port = PrivateProfile::GetInt(kZPR, QStringLiteral("ControlPort"), 1, file);
    // Tested before the value is narrowed to 16 bits: 70000 would otherwise wrap to 4464 and pass
    // for a real port.
    const bool fits =
        port >= std::numeric_limits<qint16>::min() && port <= std::numeric_limits<qint16>::max();
    ZPRControlPort = static_cast<qint16>(fits ? port : 1);

    // The user gets one chance to choose other audio settings. If the audio still does not start,
    // the fields above are already filled, but the cart groups are not read and no change is
    // signalled.
    if (!InitialiseAudio()) {
        if (!ShowAudioSettingsDialog()) return false;
        if (!InitialiseAudio()) return false;
    }
    // Needs the split number and settings file fixed above: it falls back on that file when the
    // cart groups have none of their own.
    ReadCartGroups();
    UpdateSettings(false);
    return true;
}

bool cSplit::WriteSettings(const QString& Profilename, qint16 SplitNumber) {
    if (!KeepNameAndNumber(Profilename, SplitNumber)) return false;
    PrivateProfile::Batch batch(settingsFile_);
    batch.WriteString(kGeneral, QStringLiteral("SplitName"), SplitName);
    batch.WriteString(kGeneral, QStringLiteral("TXChainCode"), TXChainCode);
    if (LogFeatureEnabled) {
        batch.WriteString(kLogFiles, QStringLiteral("SourceDirectory"), LogSourceDirectoryRaw);
        batch.WriteString(kLogFiles, QStringLiteral("DestinationDirectory"),
                          LogDestinationDirectoryRaw);
        batch.WriteString(kLogFiles, QStringLiteral("Extension"), LogFileExtension);
        batch.WriteString(kLogFiles, QStringLiteral("ReconcileExtension"), LogFileRecExtension);
        batch.WriteString(kLogFiles, QStringLiteral("DateFormat"), LogFileDateFormat);
        batch.WriteString(kLogFiles, QStringLiteral("Prefix"), LogFilePrefix);
        batch.WriteString(kLogFiles, QStringLiteral("Suffix"), LogFileSuffix);
        batch.WriteString(kAudio, QStringLiteral("HDOffset"), QString::number(AudioHDOffset));
    }
    batch.WriteString(kZPR, QStringLiteral("ServerName"), ZPRServerName);
    batch.WriteString(kZPR, QStringLiteral("ControlPort"), QString::number(ZPRControlPort));
    return batch.Commit();
}

// The signal goes out whether or not a log was opened, and after the opening, so that receivers
// find the new breaks.
void cSplit::UpdateSettings(bool OpenLogFile) {
    if (LogFeatureEnabled && OpenLogFile) OpenLogFileByDate(DateTimeUtilities::Now().Day);
    emit SettingsChanged();
}

bool cSplit::DisplaySettings() {
    // Taken before the window opens, because reopening today's log later makes another break
    // current. Negative seconds mean no break: the split's own is tried first, then the host's
    // current one, then the host's first from now on.
    SDate cueDate = GetCurrentBreakDate();
    if (cueDate.Seconds < 0) {
        cueDate = SplitsHost().GetCurrentBreakDate();
        if (cueDate.Seconds < 0) cueDate = SplitsHost().GetFirstBreak(DateTimeUtilities::Now());
    }
    bool confirmed = false;
    // With no window set nothing is confirmed, and the method ends without writing. An exception
    // from the window is reported and counts as not confirmed too.
    if (const SettingsWindow& window = Window()) {
        try {
            confirmed = window(*this);
        } catch (...) {
            hvGeneral::ReportError(QStringLiteral("showing the split settings"),
                                   hvGeneral::errInvalidProcedureCall, true);
        }
    }
    if (!confirmed) return false;
    // A failed write does not stop the new settings from being applied; it shows in the return
    // value.
    const bool written = WriteSettings(profileName_, splitNumber_);
    UpdateSettings(true);
    // Forced, since the break has to be loaded again under the new settings even if its date is
    // already current.
    BreakCueSD(cueDate, true, true);
    emit UpdateDisplay(true);
    return written;
}

// The text goes to the debug output first, so it is kept there even when no settings or no file
// name are available. A reconcile log named day.rec leads to day.ERR in the same folder.
void cSplit::WriteToErrorLog(const QString& ErrorDesc) {
    Debug(QStringLiteral("AppendToErrorLog:") + ErrorDesc, hvGeneral::dbmAll);
    const cSettings* settings = SplitsHost().Settings();
    if (!settings) return;
    const qint32 today = DateTimeUtilities::Now().Day;
    const QString reconcile = settings->LogFilesRecInDestDirectory != 0
                                  ? GetDestLogFileName(today, true)
                                  : GetSourceLogFileName(today, true);
    if (reconcile.isEmpty()) return;
    GeneralUtilities::AppendLineToFile(
        FileSystemUtilities::PathWithoutExtension(reconcile) + QStringLiteral(".ERR"), ErrorDesc,
        false);
}
