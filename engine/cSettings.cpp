/*
 * Keeps the settings of one profile in memory and moves them to and from Settings.ini in the
 * profile folder. One table, SettingsRows, ties keys to members and drives both the read and the
 * save, while an optional network control, made in the constructor, reads its own part and adds it
 * to the same save. SetProfileFolder has to come before ReadSettings or WriteSettings, which give
 * false without a folder, and ReadSettings keeps the profile name that a later save hands to the
 * network control. DisplaySettings lets a hooked dialog edit the object and then saves.
 */
#include "engine/cSettings.h"

#include <QDir>
#include <exception>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/registry/LockedFile.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/registry/SettingsTable.h"
#include "common/hvGeneral.h"
#include "platform/utility/Service.h"

namespace {

// The week table has one character per hour, 168 in all, starting with Monday 00:00.
constexpr int kWeekHours = 7 * 24;
// Bounds the number of splits both in the settings table and in SetNumberSplits, so the two must
// share it.
constexpr qint16 kMaxSplits = 12;

const QString kGeneral = QStringLiteral("General");
const QString kLogFiles = QStringLiteral("LogFiles");
const QString kDisplay = QStringLiteral("Display");
const QString kAudio = QStringLiteral("Audio");
// Kept outside the table: made once by a read, never written by a save.
const QString kGuid = QStringLiteral("GUID");

using DialogHook = Hook<struct SettingsDialogTag, cSettings::Dialog>;
using FactoryHook = Hook<struct NetworkControlFactoryTag, cSettings::NetworkControlFactory>;

// The file holds the table as digits only: a blank at its start would be trimmed away when
// the file is read and shift every later hour; a non-digit means 0 either way.
QString WeekTableText(const QString& table) {
    // Works on a copy with the length unchanged: each character stands for its hour by position,
    // so none may be dropped.
    QString text = table;
    for (QChar& ch : text)
        if (ch < u'0' || ch > u'9') ch = u'0';
    return text;
}

// Cuts or pads a table from the file to exactly 168 characters; the accessors index it without
// checking its length.
QString FitWeekTable(const QString& table) {
    return table.left(kWeekHours).leftJustified(kWeekHours, QLatin1Char(' '));
}

// Day 0 (30 December 1899) was a Saturday.
qint16 WeekDayOfDayNumber(qint32 day) {
    // Gives 1 for Monday to 7 for Sunday: day 0 gives 5 + 1 = 6, Saturday, and day 2 gives 0 + 1 =
    // 1, Monday. The inner + 7 keeps days before 0 in range (day -6: -1 becomes 6, so 7, Sunday),
    // and 64 bits keep the + 5 from overflowing.
    return static_cast<qint16>(((static_cast<qint64>(day) + 5) % 7 + 7) % 7 + 1);
}

}  // namespace

// The table starts as blanks, which read as 0, so it can be indexed before any settings are read.
// Without a factory networkControl_ stays null, and the methods here test it before use.
cSettings::cSettings() : logWarningDays_(kWeekHours, QLatin1Char(' ')) {
    const NetworkControlFactory factory = FactoryHook::Get();
    if (factory) {
        hvGeneral::Guarded(false, [&] {
            networkControl_ = factory();
            return true;
        });
    }
}

cSettings::~cSettings() = default;

INetworkControl* cSettings::NetworkControl() const { return networkControl_.get(); }

void cSettings::SetDialog(Dialog dialog) { DialogHook::Set(std::move(dialog)); }

// Takes effect for settings objects built afterwards, as the factory is fetched in the constructor
// alone.
void cSettings::SetNetworkControlFactory(NetworkControlFactory factory) {
    FactoryHook::Set(std::move(factory));
}

QString cSettings::DefaultLogWarningDays() {
    // Each weekday string is 15 hours of 0 and 9 of 1, so Monday to Thursday change at 15:00.
    // Friday has 3 from 15:00, Saturday 2 and Sunday 1 all day: 4 * 24 + 24 + 24 + 24 = 168
    // characters.
    const QString weekday = QString(15, u'0') + QString(9, u'1');
    return weekday + weekday + weekday + weekday + QString(15, u'0') + QString(9, u'3') +
           QString(24, u'2') + QString(24, u'1');
}

// Changes only where the next read or save goes; the settings in memory stay as they are until
// ReadSettings.
void cSettings::SetProfileFolder(const QString& folder) {
    profileFolder_ = folder;
    if (networkControl_) networkControl_->SetProfileFolder(folder);
}

bool cSettings::ReadSettings(const QString& profileName) {
    if (profileName.isEmpty()) return false;
    profileName_ = profileName;
    if (profileFolder_.isEmpty()) {
        hvGeneral::DebugLog(QStringLiteral("ReadSettings : no profile folder"));
        return false;
    }
    IniFileGeneral = profileFolder_ + QStringLiteral("/Settings.ini");
    FileSystemUtilities::CreateFolder(profileFolder_);
    // Copies of saves that a kill interrupted; the settings may go unsaved for months.
    for (const QString& name : QDir(profileFolder_).entryList({QStringLiteral("*.ini")}, QDir::Files))
        LockedFile::RemoveStaleCopies(profileFolder_ + QLatin1Char('/') + name);
    // Has to come before the GUID is stored below: that write creates Settings.ini, and the next
    // start would then take the earlier settings as already carried over.
    if (!FileSystemUtilities::FileExists(IniFileGeneral)) CopyEarlierVersionSettings(profileName);
    const QString& file = IniFileGeneral;

    GUID = PrivateProfile::GetString(kGeneral, kGuid, QString(), file);
    // When the new GUID cannot be stored, it still serves for this run and the read goes on; the
    // next read finds none in the file and makes another.
    if (GUID.isEmpty()) {
        GUID = GeneralUtilities::NewGuidText();
        if (!PrivateProfile::WriteString(kGeneral, kGuid, GUID, file))
            hvGeneral::DebugLog(QStringLiteral("ReadSettings : could not store the new GUID"));
    }

    // The rows fill the members directly. The feature rules below must follow, since they override
    // what the file gave, for example GenerateLogFiles when LogWhenController is off.
    SettingsTable::Read(SettingsRows(), file);
    // With LogWhenController the now-playing link switches logging with on-air control.
    if (logFeature_ && !LogWhenController) GenerateLogFiles = true;
    // Cart-group plays are logged only while both features run.
    if (!logFeature_ || !cartGroupFeature_) LogCartGroupPlays = false;

    if (!networkControl_) return true;
    // The general settings are already in place here, so false from this point means that only the
    // network part failed.
    return hvGeneral::Guarded(false, [&] { return networkControl_->ReadSettings(profileName); });
}

bool cSettings::WriteSettings() {
    if (profileFolder_.isEmpty()) {
        hvGeneral::DebugLog(QStringLiteral("WriteSettings : no profile folder"));
        return false;
    }
    // Set again here, so that a save works without an earlier read and follows a folder changed
    // since.
    IniFileGeneral = profileFolder_ + QStringLiteral("/Settings.ini");
    if (!FileSystemUtilities::CreateFolder(profileFolder_)) return false;

    // Rows and network settings are gathered here first; the file is left alone until Commit.
    PrivateProfile::Batch batch(IniFileGeneral);
    SettingsTable::Write(SettingsRows(), batch);
    // Stays true without a network control, so the result then depends on the file alone.
    bool network = true;
    if (networkControl_) {
        // A copy: the network settings hand a name back, which must not change the running
        // profile.
        QString profileName = profileName_;
        // A failure here does not stop the commit: the general settings are still saved, and the
        // failure shows in the final result.
        network = hvGeneral::Guarded(
            false, [&] { return networkControl_->WriteSettingsTo(profileName, batch); });
    }
    // Both parts in one rewrite, all or nothing.
    if (!batch.Commit()) {
        hvGeneral::DebugLog(QStringLiteral("WriteSettings : could not write ") + IniFileGeneral);
        return false;
    }
    return network;
}

// In the order the keys are written, which is the order a new file holds them in.
SettingsTable::Table cSettings::SettingsRows() {
    using namespace SettingsTable;
    // The same rows serve reading and saving, so a key's name, default and limits are stated once.
    // Log rows depend on the first flag, cart-group rows on the second, and LogCartGroupPlays on
    // both.
    const bool log = logFeature_;
    const bool groups = cartGroupFeature_;
    // clang-format off
    return {
        Integer(kGeneral, QStringLiteral("NumberSplits"), numberSplits_, 1).Within(1, kMaxSplits),
        Integer(kGeneral, QStringLiteral("TimeStretchAdjustMS"), TimeStretchAdjustMS, 0)
            .OmitDefault(),
        Integer(kGeneral, QStringLiteral("TimeStretchMaxPercentage"), TimeStretchMaxPercentage, 10)
            .OmitDefault(),

        Integer(kLogFiles, QStringLiteral("CheckMode"), LogFilesCheckMode, 1)
            .OmitDefault().Only(log),
        Single(kLogFiles, QStringLiteral("CheckInterval"), LogFilesCheckInterval, 20)
            .OmitDefault().Only(log),
        Integer(kLogFiles, QStringLiteral("ResyncMode"), LogResyncMode, 0).OmitDefault().Only(log),
        Single(kLogFiles, QStringLiteral("ResyncInterval"), LogReSyncInterval, 300)
            .OmitDefault().Only(log),
        Integer(kLogFiles, QStringLiteral("RecInDestDirectory"), LogFilesRecInDestDirectory, 0)
            .Only(log),
        // An empty reference is kept as an empty key; "0" is taken as none.
        Text(kLogFiles, QStringLiteral("RecAudioStartRef"), LogFilesRecAudioStartRef, QString())
            .Forms(nullptr, Trimmed).OmitWhen(QStringLiteral("0")).Only(log),
        Text(kLogFiles, QStringLiteral("RecAudioEndRef"), LogFilesRecAudioEndRef, QString())
            .Forms(nullptr, Trimmed).OmitWhen(QStringLiteral("0")).Only(log),

        Integer(kGeneral, QStringLiteral("DropLateLogItems"), DropLateLogItems, 0).Only(log),
        Flag(kGeneral, QStringLiteral("AutoPlayLogItems"), AutoPlayLogItems, false).Only(log),
        Flag(kGeneral, QStringLiteral("CueLogItemsImmediately"), CueLogItemsImmediately, false)
            .Only(log),
        Flag(kGeneral, QStringLiteral("LogWhenController"), LogWhenController, false).Only(log),
        Flag(kGeneral, QStringLiteral("TimeStretchLogItems"), TimeStretchLogItems, false)
            .OmitDefault().Only(log),
        Flag(kDisplay, QStringLiteral("LogUseLargeFont"), DisplayLogUseLargeFont, false)
            .OmitDefault().Only(log),
        Text(kGeneral, QStringLiteral("LogWarningDays"), logWarningDays_, DefaultLogWarningDays())
            .Forms(FitWeekTable, WeekTableText).Only(log),

        Flag(kGeneral, QStringLiteral("ShowCartGroups"), DisplayCartGroupsAtStartup, true)
            .Only(groups),
        Flag(kGeneral, QStringLiteral("TimeStretchCartGroups"), TimeStretchCartGroups, false)
            .OmitDefault().Only(groups),
        Flag(kGeneral, QStringLiteral("LogCartGroupPlays"), LogCartGroupPlays, false)
            .Only(log && groups),

        Single(kAudio, QStringLiteral("BreakLengthMismatchThreshold"),
               BreakLengthMismatchThreshold, 0.5f).OmitDefault(),
        Single(kAudio, QStringLiteral("AudioLengthMismatchThreshold"),
               AudioLengthMismatchThreshold, 0.5f).OmitDefault(),
        Flag(kAudio, QStringLiteral("DisplayErrors"), AudioDisplayErrors, true)
            .ReadAsDecimal().OmitDefault(),

        Integer(kGeneral, QStringLiteral("SourceLine"), SourceLine, 0),
        Flag(kGeneral, QStringLiteral("SourceMuteDuringLogPlay"), SourceMuteDuringLogPlay, true)
            .Only(log),
    };
    // clang-format on
}

bool cSettings::DisplaySettings() {
    hvGeneral::DebugLog(QStringLiteral("Loading Settings Window"), hvGeneral::dbmAll);
    // A copy, so that a dialog may replace the hook while it is shown.
    const Dialog dialog = DialogHook::Get();
    if (!dialog) {
        hvGeneral::DebugLog(QStringLiteral("No settings window: taken as cancelled"));
        return false;
    }
    // The dialog edits this object itself. False, as on cancelling, ends here with nothing saved
    // and no serial profile reloaded.
    if (!hvGeneral::Guarded(false, [&] { return dialog(*this); })) return false;
    const bool written = WriteSettings();
    if (networkControl_) {
        // Taken from IniFileGeneral, which the save above has just set from the current profile
        // folder, so the save has to come first.
        const QString folder = FileSystemUtilities::FolderPart(IniFileGeneral);
        hvGeneral::Guarded(false, [&] { return networkControl_->ReloadSerialProfile(folder); });
    }
    // Reports the save alone; the outcome of the serial reload is not passed on.
    return written;
}

qint16 cSettings::NumberSplits() const { return numberSplits_; }

void cSettings::SetNumberSplits(qint16 value) {
    // Out-of-range values are moved to the nearest limit instead of refused: 0 gives 1 and 20
    // gives 12.
    numberSplits_ = static_cast<qint16>(GeneralUtilities::ClampLong(value, 1, kMaxSplits));
}

qint16 cSettings::GetLogWarningDaysForDate(qint32 logDate, qint16 logHour) const {
    return GetLogWarningDays(WeekDayOfDayNumber(logDate), logHour);
}

qint16 cSettings::GetLogWarningDays(qint16 weekDay, qint16 hourOfDay) const {
    // Outside the week the answer is 0, the same as for an hour without warning days, so callers
    // cannot tell the two apart.
    if (weekDay < 1 || weekDay > 7 || hourOfDay < 0 || hourOfDay > 23) return 0;
    // Friday 15:00 is (5 - 1) * 24 + 15 = 111, which holds 3 in the default table.
    const QChar ch = logWarningDays_[(weekDay - 1) * 24 + hourOfDay];
    return (ch >= u'0' && ch <= u'9') ? static_cast<qint16>(ch.unicode() - u'0') : 0;
}

// A wrong day or hour is refused, but a wrong value is clamped: 12 is stored as 9, since an hour
// has room for one digit. The change reaches the file with the next WriteSettings.
bool cSettings::SetLogWarningDays(qint16 weekDay, qint16 hourOfDay, qint16 newValue) {
    if (weekDay < 1 || weekDay > 7 || hourOfDay < 0 || hourOfDay > 23) return false;
    const int digit = GeneralUtilities::ClampLong(newValue, 0, 9);
    logWarningDays_[(weekDay - 1) * 24 + hourOfDay] = QChar(u'0' + digit);
    return true;
}

// Settings of the previous version are taken over once, when this version has none yet.
// Files the profile folder already holds are kept: they belong to this version.
void cSettings::CopyEarlierVersionSettings(const QString& profileName) const {
    const QString common = FileSystemUtilities::SpecialFolder(35);
    if (common.isEmpty()) return;
    QString folder;
    // The profile name becomes part of a path here; when JoinInFolder turns it down, nothing is
    // copied.
    if (!FileSystemUtilities::JoinInFolder(
            common + QStringLiteral("/Halvane/Orvane Network v3/Profiles"), profileName, folder))
        return;
    // Hidden files are taken too, but sub-folders are not.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (files.isEmpty()) return;
    hvGeneral::DebugLog(QStringLiteral("Copying v3 settings"));
    for (const QString& name : files) {
        const QString target = profileFolder_ + QLatin1Char('/') + name;
        if (FileSystemUtilities::FileExists(target)) continue;
        // A file that cannot be copied is logged and the others still follow, so a partial
        // takeover is possible; ReadSettings goes on either way.
        if (FileSystemUtilities::CopyFile(folder + QLatin1Char('/') + name, target) !=
            FileSystemUtilities::CopyOk)
            hvGeneral::DebugLog(QStringLiteral("Could not copy v3 settings file ") + name);
    }
}
