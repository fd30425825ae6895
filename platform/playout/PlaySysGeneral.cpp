/*
 * Keeps one profile's settings in memory and moves them between the machine registry, the store's
 * marker file and the cart store. Open fills the members from the registry, with defaults built on
 * the data folder; callers may then alter them, SaveSettings writes them out and LoadSettings
 * hands the folder table to the audio object. That table is shared state: saving, listing and
 * block locking read it as it stands at the call. LoadSettings refuses to work until an Open has
 * succeeded.
 */
#include "platform/playout/PlaySysGeneral.h"

#include <QDir>
#include <QFileInfo>

#include "platform/audioengine/AudioSettings.h"
#include "platform/playout/BlockLock.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/OrvaneRoot.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/registry/Registry.h"
#include "platform/utility/Service.h"
#include "platform/utility/SystemInformation.h"

namespace {

using Registry::Hive;

using FileLocationsHook = Hook<struct FileLocationsHookTag, PlaySysGeneral::FileLocationsDialog>;

const QString kMarkerSection = QStringLiteral("Cartrix");
const QString kMarkerKey = QStringLiteral("StoreCXExtendedMode");

QString CartrixKey(const QString& profile) {
    return PlaySysGeneral::ProfileKey(profile) + QStringLiteral("\\Cartrix");
}

// A stored folder, when it is an absolute path; the default otherwise.
QString ReadFolder(const QString& key, const QString& value, const QString& fallback) {
    QString folder;
    if (!Registry::ReadString(Hive::LocalMachine, key, value, folder)) return fallback;
    // An empty or relative value fails the absolute-path test below, so a blank registry entry
    // acts like a missing one.
    folder = QDir::cleanPath(FileSystemUtilities::ForwardSlashes(folder.trimmed()));
    return QDir::isAbsolutePath(folder) ? folder : fallback;
}

QString MarkerPath(const StoreFolders& folders) {
    return folders.Folder(1) + QStringLiteral("/Cartrix.ini");
}

}  // namespace

PlaySysGeneral::PlaySysGeneral() : audio_(std::make_shared<::PlaySysAudio>()) {}

PlaySysGeneral::~PlaySysGeneral() { ReleaseLocks(); }

QString PlaySysGeneral::ProfileKey(const QString& profile) {
    return QStringLiteral("SOFTWARE\\Halvane\\PlaySys\\Profiles\\") + profile;
}

bool PlaySysGeneral::Open(const QString& profile, int /*groups*/, int /*option1*/,
                          int /*option2*/) {
    // Checked before the name becomes part of a registry key; a refused name leaves the settings
    // already held as they were.
    if (!AudioSettings::IsValidProfileName(profile)) return false;
    const QString key = ProfileKey(profile);
    const QString cartrixKey = CartrixKey(profile);
    profile_ = profile;
    // Read first because the log, support, store and play log folders below are built on it.
    dataFolder_ = ReadFolder(key, QStringLiteral("DataFolder"),
                             OrvaneRoot::CommonAppData() + QStringLiteral("/Orvane"));
    logFolder_ =
        ReadFolder(key, QStringLiteral("LogFolder"), dataFolder_ + QStringLiteral("/Logs"));
    supportFolder_ =
        ReadFolder(key, QStringLiteral("SupportFolder"), dataFolder_ + QStringLiteral("/Support"));
    stationId_ =
        RegistryAccess::ReadRegistryLong(Hive::LocalMachine, key, QStringLiteral("StationID"), 0);

    const QString storeRoot = dataFolder_ + QStringLiteral("/Cartrix");
    // The marker lies in the folder of block 1, so that folder must be known before the layout is.
    // Its default is the same in both layouts, so passing false here decides nothing.
    const QString folder1 = ReadFolder(cartrixKey, QStringLiteral("Folder1"),
                                       StoreFolders::Defaults(storeRoot, false).Folder(1));
    // The registry value wins; the marker is asked only when that cannot be read, and a marker
    // without the key counts as 0, the single location.
    qint32 extended = 0;
    if (!Registry::ReadLong(Hive::LocalMachine, cartrixKey, QStringLiteral("ExtendedMode"),
                            extended))
        extended = PrivateProfile::GetInt(kMarkerSection, kMarkerKey, 0,
                                          folder1 + QStringLiteral("/Cartrix.ini"));
    ::StoreFolders table = StoreFolders::Defaults(storeRoot, extended != 0);
    // Each stored folder replaces its own default, so a profile that stores just Folder3 keeps the
    // defaults of the other 99 blocks.
    for (int j = 1; j <= CartReference::Blocks; ++j)
        table.SetFolder(j,
                        ReadFolder(cartrixKey, QStringLiteral("Folder%1").arg(j), table.Folder(j)));
    folders_ = table;
    playLog_.SetFolder(dataFolder_ + QStringLiteral("/PlayLogs"));
    opened_ = true;
    return true;
}

bool PlaySysGeneral::LoadSettings(int groups) {
    if (!opened_) return false;
    if (groups & GroupCartStore) {
        // The other blocks are not tested here; StoreFolders::Locate refuses a cart whose folder
        // is not absolute.
        for (const int block : {1, CartReference::FirstUpperBlock})
            if (!QDir::isAbsolutePath(folders_.Folder(block))) return false;
        audio_->Open(folders_, dataFolder_);
    }
    return true;
}

bool PlaySysGeneral::SaveSettings(const QString& profile, int groups) {
    if (!AudioSettings::IsValidProfileName(profile)) return false;
    // One write: a reader, or a kill, never finds half a folder table.
    Registry::Batch batch(Hive::LocalMachine);
    // Any bit besides 256 selects the profile's own values: GroupAll leaves 0xFEFF here and stores
    // both parts, while 256 alone leaves 0 and skips this one.
    if (groups & ~GroupCartStore) {
        const QString key = ProfileKey(profile);
        batch.WriteString(key, QStringLiteral("DataFolder"), dataFolder_);
        batch.WriteString(key, QStringLiteral("LogFolder"), logFolder_);
        batch.WriteString(key, QStringLiteral("SupportFolder"), supportFolder_);
        batch.WriteLong(key, QStringLiteral("StationID"), stationId_);
    }
    if (groups & GroupCartStore) {
        const QString key = CartrixKey(profile);
        for (int j = 1; j <= CartReference::Blocks; ++j)
            batch.WriteString(key, QStringLiteral("Folder%1").arg(j), folders_.Folder(j));
        batch.WriteLong(key, QStringLiteral("ExtendedMode"), folders_.ExtendedMode() ? 1 : 0);
    }
    // The marker is touched only after the registry holds the new table, so a failed commit leaves
    // it unchanged. A false from the steps below means that the registry was already updated.
    if (!batch.Commit()) return false;
    if (!(groups & GroupCartStore)) return true;
    // The marker tells programs that read no profile which layout the store has.
    const QString marker = MarkerPath(folders_);
    if (folders_.ExtendedMode())
        return FileSystemUtilities::CreateFolder(folders_.Folder(1)) &&
               PrivateProfile::WriteString(kMarkerSection, kMarkerKey, QStringLiteral("1"), marker);
    // A missing key reads as 0 in Open, so the single location only removes the key from an
    // existing marker and creates no file.
    if (QFileInfo::exists(marker))
        return PrivateProfile::DeleteKey(kMarkerSection, kMarkerKey, marker);
    return true;
}

void PlaySysGeneral::SetFileLocationsDialog(FileLocationsDialog dialog) {
    FileLocationsHook::Set(std::move(dialog));
}

bool PlaySysGeneral::EditFileLocations(int groups, bool option, bool coloured) {
    const FileLocationsDialog& dialog = FileLocationsHook::Get();
    if (!dialog) return false;
    try {
        return dialog(*this, groups, option, coloured);
    } catch (...) {
        return false;
    }
}

bool PlaySysGeneral::CloseStore() {
    // Block locks stay: a caller closes the store to rename its list files, which is exactly
    // when no other computer may write them.
    audio_->Close();
    return true;
}

QString PlaySysGeneral::Folder(int kind) const {
    switch (kind) {
        case 1:
            return supportFolder_;
        case 4:
            return logFolder_;
        default:
            return QString();
    }
}

bool PlaySysGeneral::SetFolder(int kind, const QString& folder) {
    switch (kind) {
        case 1:
            supportFolder_ = folder;
            return true;
        case 4:
            logFolder_ = folder;
            return true;
        default:
            return false;
    }
}

QStringList PlaySysGeneral::ListFiles(int kind) const {
    // Kind 1 means the play log here, whereas Folder and SetFolder use 1 for the support folder.
    if (kind == 1) return playLog_.AllFiles();
    if (kind == GroupCartStore) {
        const QString ini = MarkerPath(folders_);
        if (QFileInfo(ini).isFile()) return {ini};
    }
    return {};
}

bool PlaySysGeneral::LockBlock(int block) {
    if (block < 1 || block > CartReference::Blocks) return false;
    // The lock belongs to a list file: blocks with the same list block give the same path, which
    // locks_ holds once. The path is recorded only after Take succeeds, so ReleaseLocks touches no
    // lock this object failed to get.
    const int listBlock = BlockLock::ListBlockOf(folders_, block);
    const QString path = BlockLock::PathOf(folders_, listBlock);
    if (path.isEmpty() || !FileSystemUtilities::CreateFolder(folders_.Folder(listBlock)) ||
        !BlockLock::Take(path))
        return false;
    locks_.insert(path);
    return true;
}

bool PlaySysGeneral::UnlockBlock(int block) {
    if (block < 1 || block > CartReference::Blocks) return false;
    // Worked out again from the current table, so it names the lock taken earlier only while the
    // block's folder and the layout are as they were at LockBlock.
    const QString path = BlockLock::PathOf(folders_, BlockLock::ListBlockOf(folders_, block));
    locks_.remove(path);
    return BlockLock::Release(path);
}

void PlaySysGeneral::ReleaseLocks() {
    // Uses the recorded paths, not the table, so folders changed since LockBlock do not matter
    // here.
    for (const QString& path : std::as_const(locks_)) BlockLock::Release(path);
    locks_.clear();
}

QString PlaySysGeneral::CommandFolder() const {
    // Without the empty case, an object that was never opened would look in "/Commands" at the
    // root.
    return dataFolder_.isEmpty() ? QString() : dataFolder_ + QStringLiteral("/Commands");
}

bool PlaySysGeneral::GetCommand(const QString& reference, CommandRecord& record) const {
    // Cleared first, so a failed lookup does not leave the fields of an earlier command in the
    // caller's record.
    record = CommandRecord();
    const QString folder = CommandFolder();
    return !folder.isEmpty() && CommandLibrary::Read(folder, reference, record);
}

QStringList PlaySysGeneral::ListCommands() const {
    const QString folder = CommandFolder();
    return folder.isEmpty() ? QStringList() : CommandLibrary::List(folder);
}

QStringList PlaySysGeneral::GetComputerInfo(qint32 station) const {
    if (station != stationId_) return {};
    return {SystemInformation::ComputerName()};
}
