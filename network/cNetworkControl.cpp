#include "cNetworkControl.h"

#include <QDir>
#include <cmath>

#include "FileSystemUtilities.h"
#include "GeneralUtilities.h"
#include "HWActionTable.h"
#include "Hardware3_FN.h"
#include "IniDocument.h"
#include "PrivateProfile.h"
#include "Tools4_Common.h"
#include "hvGeneral.h"

namespace {

const QString kNetwork = QStringLiteral("Network");
const QString kZPR = QStringLiteral("ZPR");
const QString kSerial = QStringLiteral("Serial");
const QString kAddressKey = QStringLiteral("MasterHWBCDAddress");
const QString kModeKey = QStringLiteral("MasterHWBCDMode");
const QString kSourceKey = QStringLiteral("MasterHWBCDZPRSource");
const QString kDefaultCommSettings = QStringLiteral("9600,n,8,1");

// Master-selection lines are read as a binary number of at most this many bits (1..255).
constexpr int kMaxSelectionBits = 8;

QString BoolText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

QString SettingsFile() { return ProfileDataFolder + QStringLiteral("/Settings.ini"); }

// A read trims blanks and drops quotes around a value; a value that would lose either is
// written inside quotes so that it reads back as it was.
QString StoredText(const QString& value) {
    const QString read = IniDocument::Unquote(IniDocument::TrimBlanks(value).toString());
    return read == value ? value : QLatin1Char('"') + value + QLatin1Char('"');
}

// The decimal number at the start of the text (blanks, sign, digits, "." and digits); 0 when
// there is none.
double LeadingNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+')) ++end;
    while (end < trimmed.size() && trimmed[end].isDigit() && trimmed[end].unicode() < 128) ++end;
    if (end < trimmed.size() && trimmed[end] == u'.') {
        ++end;
        while (end < trimmed.size() && trimmed[end].isDigit() && trimmed[end].unicode() < 128)
            ++end;
    }
    bool ok = false;
    const double value = trimmed.left(end).toDouble(&ok);
    return ok ? value : 0;
}

// Rounded halves to even and held to 32 bits.
qint32 WholeNumber(double value) {
    return static_cast<qint32>(
        GeneralUtilities::ClampDouble(std::nearbyint(value), -2147483648.0, 2147483647.0));
}

}  // namespace

cNetworkControl::cNetworkControl(QObject* parent)
    : QObject(parent), ZPRFileSource(std::make_unique<cZPRFileSource>()) {}

cNetworkControl::~cNetworkControl() = default;

void cNetworkControl::InstallAsDefault() {
    cSettings::SetNetworkControlFactory(
        [] { return std::unique_ptr<INetworkControl>(new cNetworkControl); });
}

bool cNetworkControl::ReadSettings(const QString& profileName) {
    if (profileName.isEmpty()) return false;
    if (ProfileDataFolder.isEmpty()) {
        hvGeneral::DebugLog(QStringLiteral("Network ReadSettings : no profile folder"));
        return false;
    }
    LastProfileName = profileName;
    IniFile = SettingsFile();
    FileSystemUtilities::CreateFolder(ProfileDataFolder);
    const QString& file = IniFile;

    const auto text = [&](const QString& section, const QString& key, const QString& def) {
        return PrivateProfile::GetString(section, key, def, file);
    };
    const auto number = [&](const QString& section, const QString& key, qint32 def) {
        return PrivateProfile::GetInt(section, key, def, file);
    };
    const auto flag = [&](const QString& section, const QString& key, bool def) {
        return number(section, key, def ? 1 : 0) != 0;
    };

    AllowSlaveConnections = flag(kNetwork, QStringLiteral("AllowSlaveConnections"), false);
    SlaveConnectionPort = number(kNetwork, QStringLiteral("SlaveConnectionPort"), 6931);
    AllowTCPControl = flag(kNetwork, QStringLiteral("AllowTCPControl"), false);
    RespondSlavePlayCommands = flag(kNetwork, QStringLiteral("RespondSlavePlayCommands"), true);
    RespondSlaveOtherCommands = flag(kNetwork, QStringLiteral("RespondSlaveOtherCommands"), true);
    RespondMasterPlayCommands = flag(kNetwork, QStringLiteral("RespondMasterPlayCommands"), true);
    RespondMasterOtherCommands = flag(kNetwork, QStringLiteral("RespondMasterOtherCommands"), true);
    RespondSplitConnPlayCommands =
        flag(kNetwork, QStringLiteral("RespondSplitConnPlayCommands"), true);
    RespondSplitConnOtherCommands =
        flag(kNetwork, QStringLiteral("RespondSplitConnOtherCommands"), true);
    SendPlayFromHardware = flag(kNetwork, QStringLiteral("SendPlayFromHardware"), false);
    for (int n = 1; n <= MaxMasters; ++n) {
        MasterEntry& entry = masters_[n - 1];
        const QString index = QString::number(n);
        entry.Address = text(kNetwork, kAddressKey + index, QString());
        entry.Mode = number(kNetwork, kModeKey + index, 0);
        entry.Source = text(kNetwork, kSourceKey + index, QString());
    }
    MasterAddress = text(kNetwork, QStringLiteral("MasterAddress"), QString());
    MasterOrvaneControlPort = number(kNetwork, QStringLiteral("MasterOrvaneControlPort"), 6969);
    MasterMode = number(kNetwork, QStringLiteral("MasterMode"), 0);

    ZPROnAirShowAdvertsNow = flag(kZPR, QStringLiteral("OnAirShowAdvertsNow"), true);
    ZPROnAirShowGroupsNow = flag(kZPR, QStringLiteral("OnAirShowGroupsNow"), false);

    SerialEnabled = flag(kSerial, QStringLiteral("Enabled"), false);
    SerialMode = number(kSerial, QStringLiteral("Mode"), 0);
    SerialRemoteAddress = text(kSerial, QStringLiteral("RemoteAddress"), QString());
    ZPRFileSource->SourceLocation = text(kSerial, QStringLiteral("ZPRSource"), QString());
    SerialPortNumber = number(kSerial, QStringLiteral("PortNumber"), 0);
    SerialCommHandshaking = static_cast<qint16>(GeneralUtilities::ClampLong(
        number(kSerial, QStringLiteral("CommHandshaking"), 0), -32768, 32767));
    SerialCommSettings = text(kSerial, QStringLiteral("CommSettings"), kDefaultCommSettings);

    CopyNewerSerialProfiles(ProfileDataFolder);

    SerialProfileName = text(kSerial, QStringLiteral("ProfileName"), QString());
    if (!SerialProfileName.isEmpty()) ReloadSerialProfile(ProfileDataFolder);
    return true;
}

bool cNetworkControl::WriteSettings(QString& profileName) {
    if (profileName.isEmpty()) profileName = LastProfileName;
    if (profileName.isEmpty()) return false;
    if (ProfileDataFolder.isEmpty()) {
        hvGeneral::DebugLog(QStringLiteral("Network WriteSettings : no profile folder"));
        return false;
    }
    IniFile = SettingsFile();
    if (!FileSystemUtilities::CreateFolder(ProfileDataFolder)) return false;

    PrivateProfile::Batch batch(IniFile);
    for (int n = 1; n <= MaxMasters; ++n) {
        const MasterEntry& entry = masters_[n - 1];
        const QString index = QString::number(n);
        hvGeneral::WriteINIString(batch, kNetwork, kAddressKey + index, StoredText(entry.Address),
                                  QString());
        hvGeneral::WriteINIString(batch, kNetwork, kModeKey + index, QString::number(entry.Mode),
                                  QStringLiteral("0"));
        hvGeneral::WriteINIString(batch, kNetwork, kSourceKey + index, StoredText(entry.Source),
                                  QString());
    }
    const auto text = [&](const QString& section, const QString& key, const QString& value) {
        batch.WriteString(section, key, StoredText(value));
    };
    const auto number = [&](const QString& section, const QString& key, qint32 value) {
        batch.WriteString(section, key, QString::number(value));
    };
    const auto flag = [&](const QString& section, const QString& key, bool value) {
        batch.WriteString(section, key, BoolText(value));
    };
    text(kNetwork, QStringLiteral("MasterAddress"), MasterAddress);
    number(kNetwork, QStringLiteral("MasterOrvaneControlPort"), MasterOrvaneControlPort);
    number(kNetwork, QStringLiteral("MasterMode"), MasterMode);
    flag(kNetwork, QStringLiteral("AllowSlaveConnections"), AllowSlaveConnections);
    number(kNetwork, QStringLiteral("SlaveConnectionPort"), SlaveConnectionPort);
    flag(kNetwork, QStringLiteral("AllowTCPControl"), AllowTCPControl);
    flag(kNetwork, QStringLiteral("RespondSlavePlayCommands"), RespondSlavePlayCommands);
    flag(kNetwork, QStringLiteral("RespondSlaveOtherCommands"), RespondSlaveOtherCommands);
    flag(kNetwork, QStringLiteral("RespondMasterPlayCommands"), RespondMasterPlayCommands);
    flag(kNetwork, QStringLiteral("RespondMasterOtherCommands"), RespondMasterOtherCommands);
    flag(kNetwork, QStringLiteral("RespondSplitConnPlayCommands"), RespondSplitConnPlayCommands);
    flag(kNetwork, QStringLiteral("RespondSplitConnOtherCommands"), RespondSplitConnOtherCommands);
    flag(kNetwork, QStringLiteral("SendPlayFromHardware"), SendPlayFromHardware);
    flag(kZPR, QStringLiteral("OnAirShowAdvertsNow"), ZPROnAirShowAdvertsNow);
    flag(kZPR, QStringLiteral("OnAirShowGroupsNow"), ZPROnAirShowGroupsNow);
    flag(kSerial, QStringLiteral("Enabled"), SerialEnabled);
    number(kSerial, QStringLiteral("Mode"), SerialMode);
    text(kSerial, QStringLiteral("RemoteAddress"), SerialRemoteAddress);
    text(kSerial, QStringLiteral("ZPRSource"), ZPRFileSource->SourceLocation);
    number(kSerial, QStringLiteral("PortNumber"), SerialPortNumber);
    number(kSerial, QStringLiteral("CommHandshaking"), SerialCommHandshaking);
    text(kSerial, QStringLiteral("CommSettings"), SerialCommSettings);
    text(kSerial, QStringLiteral("ProfileName"), SerialProfileName);

    // One rewrite, all or nothing: a value the file cannot hold (a line break) keeps the old file.
    if (!batch.Commit()) {
        hvGeneral::DebugLog(QStringLiteral("Network WriteSettings : could not write ") + IniFile);
        return false;
    }
    return true;
}

bool cNetworkControl::ReloadSerialProfile(const QString& folder) {
    if (SerialProfileName.isEmpty()) return false;
    QString path;
    if (!FileSystemUtilities::JoinInFolder(folder, SerialProfileName, path)) {
        hvGeneral::DebugLog(QStringLiteral("Serial profile name refused : ") + SerialProfileName);
        return false;
    }
    return ReadSerialProfile(path);
}

bool cNetworkControl::ReadSerialProfile(const QString& profileFileName) {
    // Serial profiles are not parsed yet: the profile fields keep their values.
    hvGeneral::DebugLog(QStringLiteral("Serial profile not read : ") + profileFileName);
    return false;
}

// Profiles installed with the program replace the profile folder's copy when they are newer.
void cNetworkControl::CopyNewerSerialProfiles(const QString& profileFolder) const {
    const QString programFolder = GeneralUtilities::App().Path;
    if (programFolder.isEmpty() ||
        QDir(programFolder).canonicalPath() == QDir(profileFolder).canonicalPath())
        return;
    const QStringList names =
        QDir(programFolder).entryList({QStringLiteral("*.ns4")}, QDir::Files, QDir::Name);
    if (names.isEmpty()) return;
    hvGeneral::DebugLog(QStringLiteral("Copying Serial Profiles"));
    for (const QString& name : names) {
        const QString source = programFolder + QLatin1Char('/') + name;
        const QString target = profileFolder + QLatin1Char('/') + name;
        const auto targetTime = FileSystemUtilities::FileTime(target);
        const auto sourceTime = FileSystemUtilities::FileTime(source);
        if (targetTime && (!sourceTime || *sourceTime <= *targetTime)) continue;
        if (FileSystemUtilities::CopyFile(source, target) != FileSystemUtilities::CopyOk)
            hvGeneral::DebugLog(QStringLiteral("Could not copy serial profile ") + name);
    }
}

QString cNetworkControl::MasterHWBCDAddress(qint16 BCDIndex) const {
    return BCDIndex >= 1 && BCDIndex <= MaxMasters ? masters_[BCDIndex - 1].Address : QString();
}

void cNetworkControl::SetMasterHWBCDAddress(qint16 BCDIndex, const QString& strNewValue) {
    if (BCDIndex >= 1 && BCDIndex <= MaxMasters) masters_[BCDIndex - 1].Address = strNewValue;
}

qint32 cNetworkControl::MasterHWBCDMode(qint16 BCDIndex) const {
    return BCDIndex >= 1 && BCDIndex <= MaxMasters ? masters_[BCDIndex - 1].Mode : 0;
}

void cNetworkControl::SetMasterHWBCDMode(qint16 BCDIndex, qint32 eNewValue) {
    if (BCDIndex >= 1 && BCDIndex <= MaxMasters) masters_[BCDIndex - 1].Mode = eNewValue;
}

QString cNetworkControl::MasterHWBCDZPRSource(qint16 BCDIndex) const {
    return BCDIndex >= 1 && BCDIndex <= MaxMasters ? masters_[BCDIndex - 1].Source : QString();
}

void cNetworkControl::SetMasterHWBCDZPRSource(qint16 BCDIndex, const QString& strNewValue) {
    if (BCDIndex >= 1 && BCDIndex <= MaxMasters) masters_[BCDIndex - 1].Source = strNewValue;
}

bool cNetworkControl::CheckHardwareNMBCD() {
    const qint32 totalLines = qMin<qint32>(Hardware3_FN::HWCards[1].TotalLines, HWMaxLines);
    int bit = 0;
    qint32 index = 0;
    bool tooLarge = false;
    for (qint32 line = 1; line <= totalLines; ++line) {
        const HWLineInfo info = Hardware3_FN::GetHardwareLine(Hardware3_FN::HardwareNoOf(1, line));
        if (info.Type != HWLineInput || info.Action != HWActionNetSelMasterBCD) continue;
        ++bit;
        if (!info.State) continue;
        if (bit > kMaxSelectionBits)
            tooLarge = true;
        else
            index += 1 << (bit - 1);
    }
    if (bit == 0 || index == 0 || tooLarge) return false;
    ApplyMasterEntry(masters_[index - 1]);
    SaveAndAnnounce();
    return true;
}

bool cNetworkControl::SetMasterByName(const QString& MasterName) {
    const QString wanted = MasterName.toLower();
    for (const MasterEntry& entry : masters_) {
        if (entry.Mode <= 0 || entry.Address.toLower() != wanted) continue;
        ApplyMasterEntry(entry);
        SaveAndAnnounce();
        return true;
    }
    return false;
}

bool cNetworkControl::RespondToCommandType(qint32 SourceReference, bool IsPlayCommand) const {
    if (SourceReference >= 3)
        return IsPlayCommand ? RespondSlavePlayCommands : RespondSlaveOtherCommands;
    if (SourceReference == -1 || SourceReference == 1 || SourceReference == 2)
        return IsPlayCommand ? RespondMasterPlayCommands : RespondMasterOtherCommands;
    return false;
}

void cNetworkControl::ApplyMasterEntry(const MasterEntry& entry) {
    if (entry.Mode < 1) {
        MasterAddress.clear();
        MasterMode = 0;
        return;
    }
    MasterMode = entry.Mode;
    if (MasterMode == 2) {
        MasterAddress = entry.Address;
    } else if (MasterMode == 3) {
        if (entry.Address.contains(QLatin1Char(':'))) {
            SerialMode = 0;
            SerialRemoteAddress = entry.Address;
        } else {
            const double port = LeadingNumber(entry.Address);
            // A number below 16 names a COM port, anything above a TCP port to listen on.
            SerialMode = port >= 16 ? 1 : 2;
            SerialPortNumber = WholeNumber(port);
        }
        ZPRFileSource->SourceLocation = entry.Source;
    }
}

void cNetworkControl::SaveAndAnnounce() {
    QString profileName;
    if (!WriteSettings(profileName))
        hvGeneral::DebugLog(QStringLiteral("The new master could not be saved"));
    emit ConfigurationChanged();
}
