#include "cSettings.h"

#include <QDir>
#include <cmath>
#include <exception>
#include <limits>

#include "FileSystemUtilities.h"
#include "GeneralUtilities.h"
#include "PrivateProfile.h"
#include "Tools4_Common.h"
#include "hvGeneral.h"

bool LogFeatureEnabled = true;
bool CartGroupFeatureEnabled = true;

namespace {

constexpr int kWeekHours = 7 * 24;
constexpr qint16 kMaxSplits = 12;

const QString kGeneral = QStringLiteral("General");
const QString kLogFiles = QStringLiteral("LogFiles");
const QString kDisplay = QStringLiteral("Display");
const QString kAudio = QStringLiteral("Audio");

cSettings::Dialog& DialogHook() {
    static cSettings::Dialog dialog;
    return dialog;
}

cSettings::NetworkControlFactory& FactoryHook() {
    static cSettings::NetworkControlFactory factory;
    return factory;
}

// Outside code (the dialog, the network settings) must not take the settings down with it.
template <typename F>
bool Guarded(const QString& what, F&& call) {
    try {
        return call();
    } catch (const std::exception& error) {
        hvGeneral::ShowProblem(what, QString::fromLocal8Bit(error.what()), true);
    } catch (...) {
        hvGeneral::ShowProblem(what, QString(), true);
    }
    return false;
}

qint16 ToInt16(qint32 value) {
    return static_cast<qint16>(GeneralUtilities::ClampLong(value, -32768, 32767));
}

float ToSingle(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(value)) return 0;
    return static_cast<float>(GeneralUtilities::ClampDouble(value, -kMax, kMax));
}

// The decimal number at the start of the text (blanks before it skipped, "." as the point,
// an exponent allowed, as singles are written); 0 when the text starts otherwise.
double LeadingDecimal(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digitsFrom = [&](qsizetype at) {
        qsizetype end = at;
        while (end < n && text[end] >= u'0' && text[end] <= u'9') ++end;
        return end;
    };
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    const qsizetype intEnd = digitsFrom(i);
    qsizetype end = intEnd;
    bool anyDigit = intEnd > i;
    if (end < n && text[end] == u'.') {
        const qsizetype fracEnd = digitsFrom(end + 1);
        anyDigit = anyDigit || fracEnd > end + 1;
        end = fracEnd;
    }
    if (!anyDigit) return 0;
    if (end < n && (text[end] == u'e' || text[end] == u'E')) {
        qsizetype at = end + 1;
        if (at < n && (text[at] == u'+' || text[at] == u'-')) ++at;
        const qsizetype expEnd = digitsFrom(at);
        if (expEnd > at) end = expEnd;
    }
    bool ok = false;
    const double value = QStringView(text).mid(start, end - start).toDouble(&ok);
    // An overflow comes back infinite, an underflow as 0, both with ok false.
    if (!ok && !std::isinf(value)) return 0;
    return value;
}

qint32 ReadInt(const QString& section, const QString& key, qint32 defaultValue,
               const QString& file) {
    return PrivateProfile::GetInt(section, key, defaultValue, file);
}

bool ReadBool(const QString& section, const QString& key, bool defaultValue, const QString& file) {
    return ReadInt(section, key, defaultValue ? 1 : 0, file) != 0;
}

double ReadReal(const QString& section, const QString& key, const QString& defaultText,
                const QString& file) {
    return LeadingDecimal(PrivateProfile::GetString(section, key, defaultText, file));
}

QString BoolText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

QString SingleText(float value) { return QString::number(static_cast<double>(value), 'g', 7); }

// The file holds the table as digits only: a blank at its start would be trimmed away when
// the file is read and shift every later hour; a non-digit means 0 either way.
QString LogWarningDaysText(const QString& table) {
    QString text = table;
    for (QChar& ch : text)
        if (ch < u'0' || ch > u'9') ch = u'0';
    return text;
}

// Day 0 (30 December 1899) was a Saturday.
qint16 WeekDayOfDayNumber(qint32 day) {
    return static_cast<qint16>(((static_cast<qint64>(day) + 5) % 7 + 7) % 7 + 1);
}

}  // namespace

cSettings::cSettings() : logWarningDays_(kWeekHours, QLatin1Char(' ')) {
    const NetworkControlFactory factory = FactoryHook();
    if (factory) {
        Guarded(QStringLiteral("creating the network settings"), [&] {
            networkControl_ = factory();
            return true;
        });
    }
}

cSettings::~cSettings() = default;

INetworkControl* cSettings::NetworkControl() const { return networkControl_.get(); }

void cSettings::SetDialog(Dialog dialog) { DialogHook() = std::move(dialog); }

void cSettings::SetNetworkControlFactory(NetworkControlFactory factory) {
    FactoryHook() = std::move(factory);
}

QString cSettings::DefaultLogWarningDays() {
    const QString weekday = QString(15, u'0') + QString(9, u'1');
    return weekday + weekday + weekday + weekday + QString(15, u'0') + QString(9, u'3') +
           QString(24, u'2') + QString(24, u'1');
}

bool cSettings::ReadSettings(const QString& profileName) {
    if (profileName.isEmpty()) return false;
    if (ProfileDataFolder.isEmpty()) {
        hvGeneral::DebugLog(QStringLiteral("ReadSettings : no profile folder"));
        return false;
    }
    IniFileGeneral = ProfileDataFolder + QStringLiteral("/Settings.ini");
    FileSystemUtilities::CreateFolder(ProfileDataFolder);
    if (!FileSystemUtilities::FileExists(IniFileGeneral)) CopyEarlierVersionSettings(profileName);
    const QString& file = IniFileGeneral;

    GUID = PrivateProfile::GetString(kGeneral, QStringLiteral("GUID"), QString(), file);
    if (GUID.isEmpty()) {
        GUID = GeneralUtilities::NewGuidText();
        if (!PrivateProfile::WriteString(kGeneral, QStringLiteral("GUID"), GUID, file))
            hvGeneral::DebugLog(QStringLiteral("ReadSettings : could not store the new GUID"));
    }

    numberSplits_ = static_cast<qint16>(GeneralUtilities::ClampLong(
        ReadInt(kGeneral, QStringLiteral("NumberSplits"), 1, file), 1, kMaxSplits));
    TimeStretchAdjustMS = ReadInt(kGeneral, QStringLiteral("TimeStretchAdjustMS"), 0, file);
    TimeStretchMaxPercentage =
        ToInt16(ReadInt(kGeneral, QStringLiteral("TimeStretchMaxPercentage"), 10, file));

    if (LogFeatureEnabled) {
        LogFilesCheckMode = ReadInt(kLogFiles, QStringLiteral("CheckMode"), 1, file);
        LogFilesCheckInterval =
            ToSingle(ReadReal(kLogFiles, QStringLiteral("CheckInterval"), "20", file));
        LogResyncMode = ReadInt(kLogFiles, QStringLiteral("ResyncMode"), 0, file);
        LogReSyncInterval =
            ToSingle(ReadReal(kLogFiles, QStringLiteral("ResyncInterval"), "300", file));
        LogFilesRecInDestDirectory =
            ToInt16(ReadInt(kLogFiles, QStringLiteral("RecInDestDirectory"), 0, file));
        LogFilesRecAudioStartRef =
            PrivateProfile::GetString(kLogFiles, QStringLiteral("RecAudioStartRef"), {}, file);
        LogFilesRecAudioEndRef =
            PrivateProfile::GetString(kLogFiles, QStringLiteral("RecAudioEndRef"), {}, file);

        TimeStretchLogItems =
            ReadBool(kGeneral, QStringLiteral("TimeStretchLogItems"), false, file);
        DropLateLogItems = ToInt16(ReadInt(kGeneral, QStringLiteral("DropLateLogItems"), 0, file));
        AutoPlayLogItems = ReadBool(kGeneral, QStringLiteral("AutoPlayLogItems"), false, file);
        CueLogItemsImmediately =
            ReadBool(kGeneral, QStringLiteral("CueLogItemsImmediately"), false, file);
        LogWhenController = ReadBool(kGeneral, QStringLiteral("LogWhenController"), false, file);
        // With LogWhenController the now-playing link switches logging with on-air control.
        if (!LogWhenController) GenerateLogFiles = true;
        DisplayLogUseLargeFont = ReadBool(kDisplay, QStringLiteral("LogUseLargeFont"), false, file);
        StoreLogWarningDays(PrivateProfile::GetString(kGeneral, QStringLiteral("LogWarningDays"),
                                                      DefaultLogWarningDays(), file));
    }

    if (CartGroupFeatureEnabled) {
        TimeStretchCartGroups =
            ReadBool(kGeneral, QStringLiteral("TimeStretchCartGroups"), false, file);
        DisplayCartGroupsAtStartup =
            ReadBool(kGeneral, QStringLiteral("ShowCartGroups"), true, file);
    }
    LogCartGroupPlays = LogFeatureEnabled && CartGroupFeatureEnabled &&
                        ReadBool(kGeneral, QStringLiteral("LogCartGroupPlays"), false, file);

    BreakLengthMismatchThreshold =
        ToSingle(ReadReal(kAudio, QStringLiteral("BreakLengthMismatchThreshold"), "0.5", file));
    AudioLengthMismatchThreshold =
        ToSingle(ReadReal(kAudio, QStringLiteral("AudioLengthMismatchThreshold"), "0.5", file));
    AudioDisplayErrors = ReadReal(kAudio, QStringLiteral("DisplayErrors"), "1", file) != 0;

    SourceLine = ToInt16(ReadInt(kGeneral, QStringLiteral("SourceLine"), 0, file));
    if (LogFeatureEnabled)
        SourceMuteDuringLogPlay =
            ReadBool(kGeneral, QStringLiteral("SourceMuteDuringLogPlay"), true, file);

    if (!networkControl_) return true;
    return Guarded(QStringLiteral("reading the network settings"),
                   [&] { return networkControl_->ReadSettings(profileName); });
}

bool cSettings::WriteSettings() {
    if (ProfileDataFolder.isEmpty()) {
        hvGeneral::DebugLog(QStringLiteral("WriteSettings : no profile folder"));
        return false;
    }
    IniFileGeneral = ProfileDataFolder + QStringLiteral("/Settings.ini");
    if (!FileSystemUtilities::CreateFolder(ProfileDataFolder)) return false;

    PrivateProfile::Batch batch(IniFileGeneral);
    batch.WriteString(kGeneral, QStringLiteral("NumberSplits"), QString::number(numberSplits_));
    hvGeneral::WriteINIString(batch, kGeneral, QStringLiteral("TimeStretchAdjustMS"),
                   QString::number(TimeStretchAdjustMS), QStringLiteral("0"));
    hvGeneral::WriteINIString(batch, kGeneral, QStringLiteral("TimeStretchMaxPercentage"),
                   QString::number(TimeStretchMaxPercentage), QStringLiteral("10"));

    if (LogFeatureEnabled) {
        hvGeneral::WriteINIString(batch, kLogFiles, QStringLiteral("CheckMode"),
                       QString::number(LogFilesCheckMode), QStringLiteral("1"));
        hvGeneral::WriteINIString(batch, kLogFiles, QStringLiteral("CheckInterval"),
                       SingleText(LogFilesCheckInterval), QStringLiteral("20"));
        hvGeneral::WriteINIString(batch, kLogFiles, QStringLiteral("ResyncMode"),
                       QString::number(LogResyncMode), QStringLiteral("0"));
        hvGeneral::WriteINIString(batch, kLogFiles, QStringLiteral("ResyncInterval"),
                       SingleText(LogReSyncInterval), QStringLiteral("300"));
        batch.WriteString(kLogFiles, QStringLiteral("RecInDestDirectory"),
                          QString::number(LogFilesRecInDestDirectory));
        hvGeneral::WriteINIString(batch, kLogFiles, QStringLiteral("RecAudioStartRef"),
                       LogFilesRecAudioStartRef.trimmed(), QStringLiteral("0"));
        hvGeneral::WriteINIString(batch, kLogFiles, QStringLiteral("RecAudioEndRef"),
                       LogFilesRecAudioEndRef.trimmed(), QStringLiteral("0"));

        batch.WriteString(kGeneral, QStringLiteral("DropLateLogItems"),
                          QString::number(DropLateLogItems));
        batch.WriteString(kGeneral, QStringLiteral("AutoPlayLogItems"), BoolText(AutoPlayLogItems));
        batch.WriteString(kGeneral, QStringLiteral("CueLogItemsImmediately"),
                          BoolText(CueLogItemsImmediately));
        batch.WriteString(kGeneral, QStringLiteral("LogWhenController"),
                          BoolText(LogWhenController));
        hvGeneral::WriteINIString(batch, kGeneral, QStringLiteral("TimeStretchLogItems"),
                       BoolText(TimeStretchLogItems), QStringLiteral("0"));
        hvGeneral::WriteINIString(batch, kDisplay, QStringLiteral("LogUseLargeFont"),
                       BoolText(DisplayLogUseLargeFont), QStringLiteral("0"));
        batch.WriteString(kGeneral, QStringLiteral("LogWarningDays"),
                          LogWarningDaysText(logWarningDays_));
    }

    if (CartGroupFeatureEnabled) {
        batch.WriteString(kGeneral, QStringLiteral("ShowCartGroups"),
                          BoolText(DisplayCartGroupsAtStartup));
        hvGeneral::WriteINIString(batch, kGeneral, QStringLiteral("TimeStretchCartGroups"),
                       BoolText(TimeStretchCartGroups), QStringLiteral("0"));
    }
    if (LogFeatureEnabled && CartGroupFeatureEnabled)
        batch.WriteString(kGeneral, QStringLiteral("LogCartGroupPlays"),
                          BoolText(LogCartGroupPlays));

    hvGeneral::WriteINIString(batch, kAudio, QStringLiteral("BreakLengthMismatchThreshold"),
                   SingleText(BreakLengthMismatchThreshold), QStringLiteral("0.5"));
    hvGeneral::WriteINIString(batch, kAudio, QStringLiteral("AudioLengthMismatchThreshold"),
                   SingleText(AudioLengthMismatchThreshold), QStringLiteral("0.5"));
    hvGeneral::WriteINIString(batch, kAudio, QStringLiteral("DisplayErrors"), BoolText(AudioDisplayErrors),
                   QStringLiteral("1"));

    batch.WriteString(kGeneral, QStringLiteral("SourceLine"), QString::number(SourceLine));
    if (LogFeatureEnabled)
        batch.WriteString(kGeneral, QStringLiteral("SourceMuteDuringLogPlay"),
                          BoolText(SourceMuteDuringLogPlay));

    if (!batch.Commit()) {
        hvGeneral::DebugLog(QStringLiteral("WriteSettings : could not write ") + IniFileGeneral);
        return false;
    }
    if (!networkControl_) return true;
    // A copy: the network settings hand a name back, which must not change the running profile.
    QString profileName = ProfileName;
    return Guarded(QStringLiteral("writing the network settings"),
                   [&] { return networkControl_->WriteSettings(profileName); });
}

bool cSettings::DisplaySettings() {
    hvGeneral::DebugLog(QStringLiteral("Loading Settings Window"), hvGeneral::dbmAll);
    // A copy, so that a dialog may replace the hook while it is shown.
    const Dialog dialog = DialogHook();
    if (!dialog) {
        hvGeneral::DebugLog(QStringLiteral("No settings window: taken as cancelled"));
        return false;
    }
    if (!Guarded(QStringLiteral("showing the settings window"), [&] { return dialog(*this); }))
        return false;
    const bool written = WriteSettings();
    if (networkControl_) {
        const QString folder = FileSystemUtilities::FolderPart(IniFileGeneral);
        Guarded(QStringLiteral("reading the serial profile"),
                [&] { return networkControl_->ReloadSerialProfile(folder); });
    }
    return written;
}

qint16 cSettings::NumberSplits() const { return numberSplits_; }

void cSettings::SetNumberSplits(qint16 value) {
    numberSplits_ = static_cast<qint16>(GeneralUtilities::ClampLong(value, 1, kMaxSplits));
}

qint16 cSettings::GetLogWarningDaysForDate(qint32 logDate, qint16 logHour) const {
    return GetLogWarningDays(WeekDayOfDayNumber(logDate), logHour);
}

qint16 cSettings::GetLogWarningDays(qint16 weekDay, qint16 hourOfDay) const {
    if (weekDay < 1 || weekDay > 7 || hourOfDay < 0 || hourOfDay > 23) return 0;
    const QChar ch = logWarningDays_[(weekDay - 1) * 24 + hourOfDay];
    return (ch >= u'0' && ch <= u'9') ? static_cast<qint16>(ch.unicode() - u'0') : 0;
}

bool cSettings::SetLogWarningDays(qint16 weekDay, qint16 hourOfDay, qint16 newValue) {
    if (weekDay < 1 || weekDay > 7 || hourOfDay < 0 || hourOfDay > 23) return false;
    const int digit = GeneralUtilities::ClampLong(newValue, 0, 9);
    logWarningDays_[(weekDay - 1) * 24 + hourOfDay] = QChar(u'0' + digit);
    return true;
}

void cSettings::StoreLogWarningDays(const QString& table) {
    logWarningDays_ = table.left(kWeekHours).leftJustified(kWeekHours, QLatin1Char(' '));
}

// Settings of the previous version are taken over once, when this version has none yet.
// Files the profile folder already holds are kept: they belong to this version.
void cSettings::CopyEarlierVersionSettings(const QString& profileName) const {
    const QString common = FileSystemUtilities::SpecialFolder(35);
    if (common.isEmpty()) return;
    QString folder;
    if (!FileSystemUtilities::JoinInFolder(
            common + QStringLiteral("/Halvane/Orvane Network v3/Profiles"), profileName, folder))
        return;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (files.isEmpty()) return;
    hvGeneral::DebugLog(QStringLiteral("Copying v3 settings"));
    for (const QString& name : files) {
        const QString target = ProfileDataFolder + QLatin1Char('/') + name;
        if (FileSystemUtilities::FileExists(target)) continue;
        if (FileSystemUtilities::CopyFile(folder + QLatin1Char('/') + name, target) !=
            FileSystemUtilities::CopyOk)
            hvGeneral::DebugLog(QStringLiteral("Could not copy v3 settings file ") + name);
    }
}
