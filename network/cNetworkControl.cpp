/*
 * Holds the master, link, serial and ZPR settings in memory, loads and saves them through
 * Settings.ini in the profile folder, and switches the master in use. One table, SettingsRows,
 * drives both reading and writing, so a key is declared once for both directions. The serial
 * profile is a second file in the same folder; its name comes from the settings, so it is read
 * after them. A master picked by hardware lines or by name passes through ApplyMasterEntry and
 * then SaveAndAnnounce, which saves and emits ConfigurationChanged. Without a profile folder both
 * reading and writing fail.
 */
#include "network/cNetworkControl.h"

#include "platform/comm/PeerAllowList.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "platform/utility/Conversions.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "hardware/HWActionTable.h"
#include "hardware/Hardware3_FN.h"
#include "platform/registry/IniDocument.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/registry/SettingsTable.h"
#include "common/Tools4_Common.h"
#include "common/cWinINET.h"
#include "common/hvGeneral.h"

namespace {

// Section names in Settings.ini; with a changed name, values already stored under the old one
// would no longer be found.
const QString kNetwork = QStringLiteral("Network");
const QString kZPR = QStringLiteral("ZPR");
const QString kSerial = QStringLiteral("Serial");

// Master-selection lines are read as a binary number of at most this many bits (1..255).
constexpr int kMaxSelectionBits = 8;

}  // namespace

// The ZPR source is created with the object because SettingsRows and ReadSerialProfile use it
// without a null check.
cNetworkControl::cNetworkControl(QObject* parent)
    : QObject(parent), ZPRFileSource(std::make_unique<cZPRFileSource>()) {}

cNetworkControl::~cNetworkControl() = default;

// The factory keeps its own copy of the callback, since it runs long after this call returns. Each
// new control passes through the callback, if there is one, before it is handed out as a plain
// INetworkControl.
void cNetworkControl::InstallAsDefault(std::function<void(cNetworkControl&)> made) {
    cSettings::SetNetworkControlFactory([made = std::move(made)] {
        auto control = std::make_unique<cNetworkControl>();
        if (made) made(*control);
        return std::unique_ptr<INetworkControl>(std::move(control));
    });
}

// The profile name only has to be non-empty and is remembered; the path is built from the profile
// folder alone.
bool cNetworkControl::ReadSettings(const QString& profileName) {
    if (profileName.isEmpty()) return false;
    if (profileFolder_.isEmpty()) {
        hvGeneral::DebugLog(QStringLiteral("Network ReadSettings : no profile folder"));
        return false;
    }
    // Kept so that a later WriteSettings with an empty name can fall back on it.
    LastProfileName = profileName;
    IniFile = profileFolder_ + QStringLiteral("/Settings.ini");
    FileSystemUtilities::CreateFolder(profileFolder_);
    const QString& file = IniFile;

    SettingsTable::Read(SettingsRows(), file);
    // Copying comes before the reload, so a newer profile installed with the program takes effect
    // in this same read. A serial profile that cannot be loaded is logged but does not make the
    // settings read fail.
    CopyNewerSerialProfiles(profileFolder_);
    if (!SerialProfileName.isEmpty()) ReloadSerialProfile(profileFolder_);
    return true;
}

bool cNetworkControl::WriteSettings(QString& profileName) {
    // The batch only collects values until Commit, so an early return from WriteSettingsTo leaves
    // the file on disk as it was.
    PrivateProfile::Batch batch(profileFolder_ + QStringLiteral("/Settings.ini"));
    if (!WriteSettingsTo(profileName, batch)) return false;
    // One rewrite, all or nothing: a value the file cannot hold (a line break) keeps the old file.
    if (!batch.Commit()) {
        hvGeneral::DebugLog(QStringLiteral("Network WriteSettings : could not write ") + IniFile);
        return false;
    }
    return true;
}

// Puts the rows into the caller's batch and leaves the commit to the caller. An empty profileName
// is filled in with the last one read, so the caller sees which was used; if nothing was read yet,
// the write fails.
bool cNetworkControl::WriteSettingsTo(QString& profileName, PrivateProfile::Batch& batch) {
    if (profileName.isEmpty()) profileName = LastProfileName;
    if (profileName.isEmpty()) return false;
    if (profileFolder_.isEmpty()) {
        hvGeneral::DebugLog(QStringLiteral("Network WriteSettings : no profile folder"));
        return false;
    }
    IniFile = profileFolder_ + QStringLiteral("/Settings.ini");
    if (!FileSystemUtilities::CreateFolder(profileFolder_)) return false;
    SettingsTable::Write(SettingsRows(), batch);
    return true;
}

// In the order the keys are written. Free master entries leave no keys; every other key is
// written even at its default.
SettingsTable::Table cNetworkControl::SettingsRows() {
    using namespace SettingsTable;
    const auto text = [](const QString& section, const QString& key, QString& field,
                         const QString& defaultValue) {
        return Text(section, key, field, defaultValue).Forms(nullptr, Quoted);
    };
    Table rows;
    for (int n = 1; n <= MaxMasters; ++n) {
        // Rows refer to the fields themselves, so a read fills this object directly and the table
        // must not outlive it. Keys count from 1 and the array from 0: MasterHWBCDAddress1 belongs
        // to Masters[0].
        MasterEntry& entry = Masters[n - 1];
        const QString index = QString::number(n);
        // clang-format off
        rows.push_back(text(kNetwork, QStringLiteral("MasterHWBCDAddress") + index, entry.Address,
                            QString()).OmitDefault());
        rows.push_back(Integer(kNetwork, QStringLiteral("MasterHWBCDMode") + index, entry.Mode, 0)
                           .OmitDefault());
        rows.push_back(text(kNetwork, QStringLiteral("MasterHWBCDZPRSource") + index, entry.Source,
                            QString()).OmitDefault());
        // clang-format on
    }
    // clang-format off
    const Table named = {
        text(kNetwork, QStringLiteral("MasterAddress"), MasterAddress, QString()),
        Integer(kNetwork, QStringLiteral("MasterOrvaneControlPort"), MasterOrvaneControlPort, 6969),
        Integer(kNetwork, QStringLiteral("MasterMode"), MasterMode, 0),
        Flag(kNetwork, QStringLiteral("AllowSlaveConnections"), AllowSlaveConnections, false),
        Integer(kNetwork, QStringLiteral("SlaveConnectionPort"), SlaveConnectionPort, 6931),
        // The link safety keys are written only away from their defaults.
        text(kNetwork, QStringLiteral("ListenAddress"), ListenAddress, QString()).OmitDefault(),
        text(kNetwork, QStringLiteral("AllowedPeers"), AllowedPeers, PeerAllowList::DefaultText())
            .OmitDefault(),
        Flag(kNetwork, QStringLiteral("AllowTCPControl"), AllowTCPControl, false),
        Flag(kNetwork, QStringLiteral("RespondSlavePlayCommands"), RespondSlavePlayCommands, true),
        Flag(kNetwork, QStringLiteral("RespondSlaveOtherCommands"), RespondSlaveOtherCommands,
             true),
        Flag(kNetwork, QStringLiteral("RespondMasterPlayCommands"), RespondMasterPlayCommands,
             true),
        Flag(kNetwork, QStringLiteral("RespondMasterOtherCommands"), RespondMasterOtherCommands,
             true),
        Flag(kNetwork, QStringLiteral("RespondSplitConnPlayCommands"),
             RespondSplitConnPlayCommands, true),
        Flag(kNetwork, QStringLiteral("RespondSplitConnOtherCommands"),
             RespondSplitConnOtherCommands, true),
        Flag(kNetwork, QStringLiteral("SendPlayFromHardware"), SendPlayFromHardware, false),
        Flag(kNetwork, QStringLiteral("AllowRemoteMacros"), AllowRemoteMacros, false),
        Flag(kZPR, QStringLiteral("OnAirShowAdvertsNow"), ZPROnAirShowAdvertsNow, true),
        Flag(kZPR, QStringLiteral("OnAirShowGroupsNow"), ZPROnAirShowGroupsNow, false),
        Flag(kSerial, QStringLiteral("Enabled"), SerialEnabled, false),
        Integer(kSerial, QStringLiteral("Mode"), SerialMode, 0),
        text(kSerial, QStringLiteral("RemoteAddress"), SerialRemoteAddress, QString()),
        text(kSerial, QStringLiteral("ZPRSource"), ZPRFileSource->SourceLocation, QString()),
        Integer(kSerial, QStringLiteral("PortNumber"), SerialPortNumber, 0),
        Integer(kSerial, QStringLiteral("CommHandshaking"), SerialCommHandshaking, 0),
        text(kSerial, QStringLiteral("CommSettings"), SerialCommSettings,
             QStringLiteral("9600,n,8,1")),
        text(kSerial, QStringLiteral("ProfileName"), SerialProfileName, QString()),
        text(kSerial, QStringLiteral("DeviceMap"), SerialDeviceMap, QString()).OmitDefault(),
    };
    // clang-format on
    rows.insert(rows.end(), named.begin(), named.end());
    return rows;
}

// The name comes from a settings file, so JoinInFolder must accept it as staying inside the folder
// before anything is opened. Returns false for an empty name, a refused one or an unreadable
// profile.
bool cNetworkControl::ReloadSerialProfile(const QString& folder) {
    if (SerialProfileName.isEmpty()) return false;
    QString path;
    if (!FileSystemUtilities::JoinInFolder(folder, SerialProfileName, path)) {
        hvGeneral::DebugLog(QStringLiteral("Serial profile name refused : ") + SerialProfileName);
        return false;
    }
    return ReadSerialProfile(path);
}

namespace {

// [IncomingSerialCodes] lines: the packet as it arrives, URL-encoded, "=" and its action;
// compiled into "packet=code " entries in file order. Only the section's first 30000
// characters count, each line with the NUL that ends it in the platform's section text.
QString CompileSerialCodes(const PrivateProfile::Snapshot& file) {
    constexpr qsizetype kSectionChars = 30000;
    QString table;
    qsizetype used = 0;
    for (const QString& line : file.GetSection(QStringLiteral("IncomingSerialCodes"))) {
        // Counted before the line is checked, so lines skipped below use up the limit too. The
        // line that crosses it is dropped whole, together with everything after it.
        used += line.size() + 1;
        if (used > kSectionChars) break;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips a line without "=" as well as one that starts with it, as neither names a packet.
        if (equals < 1) continue;
        const QString value = line.mid(equals + 1);
        // Four letters in upper case decide the action, so case does not matter: "group12" becomes
        // "GR12" and "Cart7" becomes "CA7". A value with none of the known words is kept unchanged
        // as its own code.
        const QString word = value.left(4).toUpper();
        QString code;
        if (word == QLatin1String("GROU"))
            code = QStringLiteral("GR") + QString::number(IniDocument::LeadingInt(value.mid(5)));
        else if (word == QLatin1String("CART"))
            code = QStringLiteral("CA") + QString::number(IniDocument::LeadingInt(value.mid(4)));
        else if (word == QLatin1String("BREA"))
            code = QStringLiteral("BR");
        else if (word == QLatin1String("KILL"))
            code = QStringLiteral("KI");
        else if (word == QLatin1String("TEST"))
            code = QStringLiteral("TE");
        else
            code = value;
        // Only the packet is decoded, and after the split, so an encoded "=" inside it cannot be
        // mistaken for the separator. "%41=CART7" is stored as "A=CA7" and a closing space.
        table +=
            cWinINET::URLDecode2(line.left(equals)) + QLatin1Char('=') + code + QLatin1Char(' ');
    }
    return table;
}

}  // namespace

bool cNetworkControl::ReadSerialProfile(const QString& ProfileFileName) {
    const QFileInfo info(ProfileFileName);
    // Checked before any field changes, so a missing or empty file leaves the previously loaded
    // profile in force.
    if (ProfileFileName.isEmpty() || !info.isFile() || info.size() <= 0) {
        hvGeneral::DebugLog(QStringLiteral("Serial profile not found : ") + ProfileFileName);
        return false;
    }
    const PrivateProfile::Snapshot file(ProfileFileName);
    const QString general = QStringLiteral("General");
    SerialProfileMode = file.GetInt(general, QStringLiteral("ProfileMode"), 1);
    SerialMonitorPort = file.GetInt(general, QStringLiteral("MonitorPort"), 0);

    const QString logging = QStringLiteral("Logging");
    // A negative count becomes 0 and a large one stops at MaxIgnoreSections, which bounds the loop
    // below whatever the file says.
    const qint32 count =
        qBound(0, file.GetInt(logging, QStringLiteral("IgnoreSectionCount"), 0), MaxIgnoreSections);
    // Emptied first so that a reload replaces the sections instead of adding to them.
    IgnoreSections.clear();
    for (qint32 n = 1; n <= count; ++n) {
        auto field = std::make_unique<cTextField>();
        field->ReadFromConfigFile(file, logging,
                                  QStringLiteral("IgnoreSection") + QString::number(n));
        IgnoreSections.push_back(std::move(field));
    }
    ZPRFileSource->ReadFromConfigFile(ProfileFileName);

    const QString codes = QStringLiteral("CommandCodes");
    SerialStartCode =
        cWinINET::URLDecode2(file.GetString(codes, QStringLiteral("StartCode"), QString()));
    SerialEndCode =
        cWinINET::URLDecode2(file.GetString(codes, QStringLiteral("EndCode"), QString()));
    // Clamped before it is narrowed to 16 bits: 40000 becomes 32767, where a bare cast would wrap
    // it to -25536.
    SerialPacketLength = static_cast<qint16>(
        qBound<qint32>(-32768, file.GetInt(codes, QStringLiteral("PacketLength"), 0), 32767));
    SerialControlString = CompileSerialCodes(file);
    return true;
}

// Cuts the profile's ignored parts out of a message. Each section works on the text the earlier
// ones left, so their order in the profile can change the result.
QString cNetworkControl::SerialProcessString(const QString& Message) {
    QString text = Message;
    for (const auto& section : IgnoreSections) {
        if (!section->HasSettings()) continue;
        const QString field = section->GetField(text, QString());
        if (field.isEmpty()) continue;
        // Removes every occurrence, with its delimiters: for the field "12:00" between "[" and
        // "]", each "[12:00]" goes. The empty-field check above keeps a bare prefix and suffix
        // from being removed.
        text.remove(section->Prefix() + field + section->Suffix(), Qt::CaseSensitive);
    }
    return text;
}

// Profiles installed with the program replace the profile folder's copy when they are newer.
void cNetworkControl::CopyNewerSerialProfiles(const QString& profileFolder) const {
    const QString programFolder = GeneralUtilities::App().Path;
    // Canonical paths resolve links and different spellings, so one folder reached in two ways is
    // not copied onto itself.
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
        // A profile not yet in the folder is copied even if the source time is unknown. An
        // existing one is replaced only by a strictly newer source; equal times keep it.
        if (targetTime && (!sourceTime || *sourceTime <= *targetTime)) continue;
        // A failed copy is logged and the loop goes on, so one locked file does not hold back the
        // other profiles.
        if (FileSystemUtilities::CopyFile(source, target) != FileSystemUtilities::CopyOk)
            hvGeneral::DebugLog(QStringLiteral("Could not copy serial profile ") + name);
    }
}

// Indexes run from 1 to MaxMasters and others are ignored without a message. Like the two setters
// below, it changes memory only; a later write stores the entry.
void cNetworkControl::SetMasterHWBCDAddress(qint16 BCDIndex, const QString& strNewValue) {
    if (BCDIndex >= 1 && BCDIndex <= MaxMasters) Masters[BCDIndex - 1].Address = strNewValue;
}

void cNetworkControl::SetMasterHWBCDMode(qint16 BCDIndex, qint32 eNewValue) {
    if (BCDIndex >= 1 && BCDIndex <= MaxMasters) Masters[BCDIndex - 1].Mode = eNewValue;
}

void cNetworkControl::SetMasterHWBCDZPRSource(qint16 BCDIndex, const QString& strNewValue) {
    if (BCDIndex >= 1 && BCDIndex <= MaxMasters) Masters[BCDIndex - 1].Source = strNewValue;
}

// Reads the master number from the card 1 input lines that carry the selection action, the first
// such line being the lowest bit. With three of them and the first and third on, the number is 1 +
// 4 = 5, which picks Masters[4]. Returns true only if an entry was applied.
bool cNetworkControl::CheckHardwareNMBCD() {
    const qint32 totalLines = qMin<qint32>(Hardware3_FN::HWCards[1].TotalLines, HWMaxLines);
    int bit = 0;
    qint32 index = 0;
    bool tooLarge = false;
    for (qint32 line = 1; line <= totalLines; ++line) {
        const HWLineInfo info = Hardware3_FN::GetHardwareLine(Hardware3_FN::HardwareNoOf(1, line));
        if (info.Type != HWLineInput || info.Action != HWActionNetSelMasterBCD) continue;
        // Counted before the state is looked at, because a line that is off still holds its place;
        // otherwise the lines after it would change value.
        ++bit;
        if (!info.State) continue;
        // A line beyond the eighth matters only when it is on, and then the whole selection is
        // rejected rather than cut to eight bits.
        if (bit > kMaxSelectionBits)
            tooLarge = true;
        else
            index += 1 << (bit - 1);
    }
    // With no line on, the number is 0 and names no entry, so the current master stays.
    if (bit == 0 || index == 0 || tooLarge) return false;
    // A free entry is applied too: it clears the master, and that is saved and announced like any
    // other choice.
    ApplyMasterEntry(Masters[index - 1]);
    SaveAndAnnounce();
    return true;
}

// Compares addresses without regard to case and takes the first match in table order. Free
// entries, with mode 0 or below, are passed over; if nothing matches, nothing is changed or saved.
bool cNetworkControl::SetMasterByName(const QString& MasterName) {
    const QString wanted = MasterName.toLower();
    for (const MasterEntry& entry : Masters) {
        if (entry.Mode <= 0 || entry.Address.toLower() != wanted) continue;
        ApplyMasterEntry(entry);
        SaveAndAnnounce();
        return true;
    }
    return false;
}

// References from 3 up follow the slave switches, and -1, 1 and 2 the master ones. Any other, such
// as 0, is answered with false.
bool cNetworkControl::RespondToCommandType(qint32 SourceReference, bool IsPlayCommand) const {
    if (SourceReference >= 3)
        return IsPlayCommand ? RespondSlavePlayCommands : RespondSlaveOtherCommands;
    if (SourceReference == -1 || SourceReference == 1 || SourceReference == 2)
        return IsPlayCommand ? RespondMasterPlayCommands : RespondMasterOtherCommands;
    return false;
}

// Changes memory only; callers follow it with SaveAndAnnounce. Mode 2 takes the entry's address as
// the master address, while mode 3 fills the serial fields and the ZPR source and leaves
// MasterAddress as it was.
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
        // A colon marks a remote address, kept whole with SerialMode 0. Otherwise the text is read
        // as a number: "3" gives SerialMode 2 with port 3, "5000" gives SerialMode 1 with port
        // 5000.
        if (entry.Address.contains(QLatin1Char(':'))) {
            SerialMode = 0;
            SerialRemoteAddress = entry.Address;
        } else {
            const double port = Conversions::LeadingNumberAfterTabs(entry.Address);
            // A number below 16 names a COM port, anything above a TCP port to listen on.
            SerialMode = port >= 16 ? 1 : 2;
            SerialPortNumber = Conversions::RoundHalfEven32(port);
        }
        ZPRFileSource->SourceLocation = entry.Source;
    }
}

void cNetworkControl::SaveAndAnnounce() {
    // Left empty on purpose: WriteSettingsTo then uses the name of the last profile read.
    QString profileName;
    if (!WriteSettings(profileName))
        hvGeneral::DebugLog(QStringLiteral("The new master could not be saved"));
    // Emitted even when saving failed, because the new master already applies in memory and
    // listeners must follow it.
    emit ConfigurationChanged();
}

// Returns by value, so the caller gets a copy of this part of the object that later changes do not
// reach.
INetworkControl::MasterSelection cNetworkControl::Master() const { return *this; }

INetworkControl::LinkSettings cNetworkControl::Links() const { return *this; }

namespace {

// What a settings record does not carry in: the fields of the serial profile, read from its own
// file, and the run-time ignore switch.
struct NotStored {
    explicit NotStored(const INetworkControl::LinkSettings& now) : kept(now) {}
    // A field of LinkSettings that is loaded from the serial profile must be listed here, or
    // SetLinks and SetStored will overwrite it with the incoming record's value.
    void PutBack(INetworkControl::LinkSettings& into) const {
        into.SerialProfileMode = kept.SerialProfileMode;
        into.SerialMonitorPort = kept.SerialMonitorPort;
        into.SerialStartCode = kept.SerialStartCode;
        into.SerialEndCode = kept.SerialEndCode;
        into.SerialPacketLength = kept.SerialPacketLength;
        into.SerialControlString = kept.SerialControlString;
        into.SerialIgnoreCommands = kept.SerialIgnoreCommands;
    }
    // A full copy, not a reference: the object it was taken from is overwritten before PutBack
    // runs.
    const INetworkControl::LinkSettings kept;
};

}  // namespace

void cNetworkControl::SetLinks(const INetworkControl::LinkSettings& links) {
    // Has to come before the assignment, which replaces the serial profile fields along with the
    // rest.
    const NotStored notStored(*this);
    static_cast<INetworkControl::LinkSettings&>(*this) = links;
    notStored.PutBack(*this);
}

INetworkControl::StoredSettings cNetworkControl::Stored() const {
    INetworkControl::StoredSettings stored = *this;
    // The location in use lives in ZPRFileSource, where reading the settings and ApplyMasterEntry
    // put it, so the copied record's own field is replaced by it.
    stored.ZPRSourceLocation = ZPRFileSource ? ZPRFileSource->SourceLocation : QString();
    return stored;
}

// Changes memory only; nothing is written to the file and no signal is emitted until the caller
// asks for it.
void cNetworkControl::SetStored(const INetworkControl::StoredSettings& stored) {
    const NotStored notStored(*this);
    static_cast<INetworkControl::StoredSettings&>(*this) = stored;
    notStored.PutBack(*this);
    if (ZPRFileSource) ZPRFileSource->SourceLocation = stored.ZPRSourceLocation;
}

// Writes all settings at once under the last read profile, without emitting ConfigurationChanged.
void cNetworkControl::SetSerialRemoteAddress(const QString& address) {
    SerialRemoteAddress = address;
    QString lastRead;
    WriteSettings(lastRead);
}

QMetaObject::Connection cNetworkControl::OnConfigurationChanged(QObject* receiver,
                                                                std::function<void()> slot) {
    return hvGeneral::ConnectGuarded(this, &cNetworkControl::ConfigurationChanged, receiver,
                                     std::move(slot));
}

// Sets mode and address as given, without looking in Masters, and leaves the serial fields and ZPR
// source alone. Saves but, unlike SetMasterByName, emits no ConfigurationChanged.
void cNetworkControl::SelectMaster(qint32 mode, const QString& address) {
    MasterMode = mode;
    MasterAddress = address;
    QString lastRead;
    WriteSettings(lastRead);
}

// Returns null unless the master mode is 3, a source location is set and CheckSource reports true,
// so callers must expect null as the ordinary answer.
LogItemsPtr cNetworkControl::CheckZPRSource() {
    if (!ZPRFileSource || MasterMode != 3 || ZPRFileSource->SourceLocation.isEmpty())
        return nullptr;
    return ZPRFileSource->CheckSource(false) ? ZPRFileSource->LogItems() : nullptr;
}

void cNetworkControl::ForceZPRSourceRead() {
    // Only forgets the remembered modification time by setting a null QDateTime; the reading
    // itself is left to a later check.
    if (ZPRFileSource) ZPRFileSource->SourceLastModified = QDateTime();
}
