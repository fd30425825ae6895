/*
 * Takes the editor from its command line to the closed dialog, settling first the profile, then
 * the folder. A /Path option supplies both, with the profile derived from the folder; otherwise
 * the tool's initialisation settles the profile and a folder browser asks for the folder. Only a
 * folder holding both settings files is remembered and loaded into the splits that the dialog
 * edits. Once the tool is initialised, every exit goes through one closing step.
 */
#include "cgeditor/OrvaneCGEditor4_FN.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "platform/utility/FileSystemUtilities.h"
#include "common/MessageService.h"
#include "platform/profiles/ProfileLibrary.h"
#include "platform/registry/Registry.h"
#include "common/Tools4_Common.h"
#include "cgeditor/EditorSplits.h"
#include "common/cartgroups/cCartGroups.h"
#include "common/widgets/frmCartGroups.h"
#include "common/widgets/frmSplash.h"
#include "common/hvGeneral.h"

namespace OrvaneCGEditor4_FN {

namespace {

constexpr int kCommonAppData = 35;

// The folder must hold the file; otherwise the warning names it and the folder.
bool FolderHolds(const QString& folder, const QString& name, const QString& shownName) {
    if (FileSystemUtilities::FileExists(cCartGroups::FileInFolder(folder, name))) return true;
    MessageService::Show(QStringLiteral("There is no '%1' file in the folder:\n\n").arg(shownName) +
                             folder,
                         MessageService::Icon::Warning);
    return false;
}

}  // namespace

QString LastPathKey(const QString& profile) {
    return QStringLiteral("Software\\Halvane\\Orvane Network v4\\Cart Group Editor\\Profile\\") +
           profile;
}

QString DefaultFolder(const QString& profile) {
    return FileSystemUtilities::SpecialFolder(kCommonAppData) +
           QStringLiteral("/Halvane/Orvane Network v4/Orvane Network/Profiles/") + profile;
}

QString PathOption(const QString& commandLine) {
    return hvGeneral::GetParameterEx(commandLine, QStringLiteral("/Path"), QStringLiteral("="),
                                     true, QStringLiteral(" "), true);
}

QString ProfileOfFolder(const QString& folder) {
    // Cleaning drops a trailing slash, which would leave fileName() empty: ".../Profiles/Night/"
    // yields "Night".
    const QFileInfo info(QDir::cleanPath(FileSystemUtilities::ForwardSlashes(folder)));
    const QString name = info.fileName();
    // Both the parent's name and the folder's own must fit: "D:/Profiles/Night" gives "Night",
    // while "D:/Backup/Night" falls through to the profile used last.
    if (info.dir().dirName().compare(QLatin1String("Profiles"), Qt::CaseInsensitive) == 0 &&
        ProfileLibrary::IsValidProfileName(name))
        return name;
    const QString last = RegistryAccess::ReadRegistryString(
        Registry::Hive::CurrentUser, Tools4_Common::kToolsKey, Tools4_Common::kLastProfileValue);
    return ProfileLibrary::IsValidProfileName(last) ? last : kFallbackProfile;
}

int Main() {
    hvGeneral::InitDebugLevel();
    auto splash = std::make_unique<frmSplash>();
    Tools4_Common::SetSplash(splash.get());
    splash->Show();
    splash->SetCurrentAction(QStringLiteral("Loading Computer Settings"));
    // A folder named on the command line is the operator's choice already: the profile is
    // the folder's own, not asked for.
    const QString pathOption = PathOption(Tools4_Common::ProgramCommandLine());
    const QString folderProfile = pathOption.isEmpty() ? QString() : ProfileOfFolder(pathOption);
    // A failed initialisation returns 1 without TerminateTool; the later exits return 0 through
    // end.
    if (!Tools4_Common::InitialiseTool(kToolKey, 4, true, folderProfile, 0xFFFF,
                                       Tools4_Common::NetworkCopy)) {
        Tools4_Common::SetSplash(nullptr);
        return 1;
    }
    // The splash is registered as a bare pointer, so it is cleared here before the unique_ptr
    // destroys the window on return.
    auto end = [&](int code) {
        Tools4_Common::TerminateTool();
        Tools4_Common::SetSplash(nullptr);
        return code;
    };

    QString folder = pathOption;
    if (folder.isEmpty()) {
        // LastPath is kept per profile, so this must follow InitialiseTool; a profile without one
        // starts at its default folder.
        const QString start = RegistryAccess::ReadRegistryString(
            Registry::Hive::CurrentUser, LastPathKey(ProfileName), QStringLiteral("LastPath"),
            DefaultFolder(ProfileName));
        splash->Close();
        folder = hvGeneral::BrowseForFolder(
            nullptr, QStringLiteral("Select Orvane Network Settings Folder"), start,
            hvGeneral::bifNewDialogStyle | hvGeneral::bifEditBox);
        if (folder.isEmpty()) return end(0);
    }
    // Trailing slashes go, so "D:/Station//" is stored as "D:/Station"; the length test keeps a
    // lone "/".
    folder = FileSystemUtilities::ForwardSlashes(folder);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    // The first missing file ends the check, so one warning at most is shown.
    if (!FolderHolds(folder, QStringLiteral("Settings.INI"), QStringLiteral("Settings.ini")) ||
        !FolderHolds(folder, QStringLiteral("CartGroups.INI"), QStringLiteral("CartGroups.ini")))
        return end(0);
    // Written only after both files were found, so a folder without them never becomes the next
    // starting point.
    RegistryAccess::WriteRegistryString(Registry::Hive::CurrentUser, LastPathKey(ProfileName),
                                        QStringLiteral("LastPath"), folder);
    ProfileDataFolder = folder;

    hvGeneral::DebugLog(QStringLiteral("Creating Splits Classes"), -1);
    // Declared ahead of the dialog, which works on it by reference, and given its folder before
    // LoadProfile, which reads from there.
    CGEditor::cSplits splits;
    splits.SetCartStore(CartStore);
    splits.SetProfileFolder(ProfileDataFolder);
    splash->SetCurrentAction(QStringLiteral("Getting Orvane Network Settings..."));
    if (splits.LoadProfile(ProfileName)) {
        hvGeneral::DebugLog(QStringLiteral("Pre-Display main window"), -1);
        splash->Close();
        frmCartGroups dialog(splits);
        dialog.exec();
    }
    return end(0);
}

}  // namespace OrvaneCGEditor4_FN
