/*
 * Loads, saves and applies the settings of one split. KeepNameAndNumber runs first in both
 * directions, because it fixes the settings file and the split number on which the defaults
 * depend; SettingsRows then ties each key to its field, so one table serves reading and writing.
 * ReadSettings goes on to start the audio, while DisplaySettings saves what the window changed,
 * reopens today's log and returns to the break that was cued.
 */
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "engine/ISplitsHost.h"
#include "platform/registry/SettingsTable.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplitReconcile.h"
#include "common/hvGeneral.h"
#include "platform/utility/Service.h"

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kLogFiles = QStringLiteral("LogFiles");
const QString kAudio = QStringLiteral("Audio");
const QString kZPR = QStringLiteral("ZPR");

using Window = Hook<struct SettingsWindowTag, cSplit::SettingsWindow>;

}  // namespace

// The hook belongs to the Window type and not to an object, so one window function serves every
// split.
void cSplit::SetSettingsWindow(SettingsWindow window) { Window::Set(std::move(window)); }

// Split 2 gets the folder "Split 2 LogFiles" inside the profile folder; without a profile folder
// there is no default.
QString cSplit::DefaultDestinationDirectory() const {
    if (profileFolder_.isEmpty()) return QString();
    return profileFolder_ + QStringLiteral("/Split %1 LogFiles").arg(splitNumber_);
}

// Without a profile folder there is no settings file, rather than one in the working folder.
bool cSplit::KeepNameAndNumber(const QString& profileName, qint16 number) {
    profileName_ = profileName.isEmpty() ? QStringLiteral("Profile1") : profileName;
    if (number <= 0) return false;
    splitNumber_ = number;
    // Cleared first, so that without a profile folder the path of an earlier call does not remain.
    settingsFile_.clear();
    if (!profileFolder_.isEmpty()) {
        FileSystemUtilities::JoinInFolder(profileFolder_,
                                          QStringLiteral("Split%1.ini").arg(number), settingsFile_);
    }
    return true;
}

bool cSplit::ReadSettings(const QString& Profilename, qint16 SplitNumber) {
    if (!KeepNameAndNumber(Profilename, SplitNumber)) return false;
    const QString file = settingsFile_;
    if (!file.isEmpty()) FileSystemUtilities::CreateFolder(FileSystemUtilities::FolderPart(file));
    SettingsTable::Read(SettingsRows(), file);
    if (logFeature_) {
        // Can be asked only after the table has been read, since the directory is one of its
        // settings.
        const QString destination = LogDestinationDirectory();
        if (!destination.isEmpty()) FileSystemUtilities::CreateFolder(destination);
    }

    // A refused profile gets one more attempt, after the user has confirmed the audio dialog. A
    // second refusal fails the whole read, before the cart groups are loaded.
    if (!InitialiseAudio()) {
        if (!ShowAudioSettingsDialog()) return false;
        if (!InitialiseAudio()) return false;
    }
    ReadCartGroups();
    // Announces the settings without opening a log; that is left to the caller.
    UpdateSettings(false);
    return true;
}

bool cSplit::WriteSettings(const QString& Profilename, qint16 SplitNumber) {
    if (!KeepNameAndNumber(Profilename, SplitNumber)) return false;
    PrivateProfile::Batch batch(settingsFile_);
    SettingsTable::Write(SettingsRows(), batch);
    return batch.Commit();
}

// Every key is written, defaults included, in this order.
SettingsTable::Table cSplit::SettingsRows() {
    using namespace SettingsTable;
    // Ties the log file rows and HDOffset to the log feature; the name, chain code and ZPR rows do
    // not depend on it.
    const bool log = logFeature_;
    // clang-format off
    return {
        Text(kGeneral, QStringLiteral("SplitName"), SplitName,
             QStringLiteral("Split %1").arg(splitNumber_)),
        Text(kGeneral, QStringLiteral("TXChainCode"), TXChainCode, QString()),
        Text(kLogFiles, QStringLiteral("SourceDirectory"), LogSourceDirectoryRaw, QString())
            .Only(log),
        Text(kLogFiles, QStringLiteral("DestinationDirectory"), LogDestinationDirectoryRaw,
             DefaultDestinationDirectory())
            .Only(log),
        Text(kLogFiles, QStringLiteral("Extension"), LogFileExtension, QStringLiteral("log"))
            .Only(log),
        Text(kLogFiles, QStringLiteral("ReconcileExtension"), LogFileRecExtension,
             QStringLiteral("rec"))
            .Only(log),
        Text(kLogFiles, QStringLiteral("DateFormat"), LogFileDateFormat, QStringLiteral("yymmdd"))
            .Only(log),
        Text(kLogFiles, QStringLiteral("Prefix"), LogFilePrefix, QString()).Only(log),
        Text(kLogFiles, QStringLiteral("Suffix"), LogFileSuffix, QString()).Only(log),
        Integer(kAudio, QStringLiteral("HDOffset"), AudioHDOffset, 0).Only(log),
        Text(kZPR, QStringLiteral("ServerName"), ZPRServerName, QString()),
        // The window offers 1 to 20 only; a port that does not fit is taken as never set.
        Integer(kZPR, QStringLiteral("ControlPort"), ZPRControlPort, 1).OutsideIsDefault(),
    };
    // clang-format on
}

void cSplit::UpdateSettings(bool OpenLogFile) {
    // The log is opened before the signal goes out, so receivers already find the new breaks.
    if (logFeature_ && OpenLogFile) OpenLogFileByDate(DateTimeUtilities::Now().Day);
    emit SettingsChanged();
}

bool cSplit::DisplaySettings() {
    // Noted before the window opens, because UpdateSettings(true) reloads the log. If no break is
    // cued here, the host's current break is used, and failing that its first break from now on.
    SDate cueDate = GetCurrentBreakDate();
    if (cueDate.Seconds < 0) {
        cueDate = SplitsHost().GetCurrentBreakDate();
        if (cueDate.Seconds < 0) cueDate = SplitsHost().GetFirstBreak(DateTimeUtilities::Now());
    }
    bool confirmed = false;
    // Without a window function confirmed stays false, and nothing is written or reloaded.
    if (const SettingsWindow& window = Window::Get())
        confirmed = hvGeneral::Guarded(false, [&] { return window(*this); });
    if (!confirmed) return false;
    // A failed write does not stop the new settings from taking effect in the running split; the
    // caller learns of it from the result.
    const bool written = WriteSettings(profileName_, splitNumber_);
    UpdateSettings(true);
    BreakCueSD(cueDate, true, true);
    emit UpdateDisplay(true);
    return written;
}

void cSplit::WriteToErrorLog(const QString& ErrorDesc) {
    Debug(QStringLiteral("AppendToErrorLog:") + ErrorDesc, hvGeneral::dbmAll);
    // The error log stands beside the day's reconcile file.
    const QString reconcile = reconcile_->ReconcileFileName(DateTimeUtilities::Now().Day);
    // Without a reconcile file name the message goes to the debug output alone. Otherwise a name
    // ending in .rec leads to the same name ending in .ERR.
    if (reconcile.isEmpty()) return;
    GeneralUtilities::AppendLineToFile(
        FileSystemUtilities::PathWithoutExtension(reconcile) + QStringLiteral(".ERR"), ErrorDesc,
        false);
}
