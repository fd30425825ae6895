/*
 * Keeps Windows-style file attributes on Linux. The attribute number is stored as decimal text in
 * an extended attribute of the file, except for the read-only bit, which is read from and written
 * to the permission bits. The temporary-file functions read the number, change one bit and write
 * it back, logging each step.
 */
#include "tools/copyaudio/AudioToolFunctions.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "platform/utility/FileSystemUtilities.h"
#include "common/hvGeneral.h"

namespace {

constexpr const char* kAttributeName = "user.orvane.attributes";

// Succeeds without writing when the bit already has the wanted state. Every return after the
// indenting log line logs with hvOutdent, or later log lines would stay indented.
int ChangeTemporary(const QString& path, bool set) {
    using hvGeneral::DebugLog;
    const QString name = set ? QStringLiteral("SetTemporaryFileAttribute")
                             : QStringLiteral("ClearTemporaryFileAttribute");
    DebugLog(QStringLiteral("Start ") + name + QStringLiteral(": ") + path, hvGeneral::dbmNormal,
             hvGeneral::hvIndent);
    if (path.isEmpty()) {
        DebugLog(QStringLiteral("Finish ") + name + QStringLiteral(" -  empty filename"),
                 hvGeneral::dbmNormal, hvGeneral::hvOutdent);
        return false;
    }
    if (!FileSystemUtilities::FileExists(path)) {
        DebugLog(QStringLiteral("Finish ") + name + QStringLiteral(" -  file does not exist"),
                 hvGeneral::dbmNormal, hvGeneral::hvOutdent);
        return false;
    }
    const int attributes = GetFileAttributesOf(path);
    // The test for >= 0 matters because -1, the failure value, has all bits set and would look
    // like a temporary file.
    const bool has = attributes >= 0 && (attributes & FileAttributeTemporary);
    bool result = true;
    if (has == set) {
        DebugLog(set ? QStringLiteral("Nothing to do - T attribute already set")
                     : QStringLiteral("Nothing to do - T attribute is not set"));
    } else {
        const int changed = set ? attributes | FileAttributeTemporary : attributes & ~FileAttributeTemporary;
        result = SetFileAttributesOf(path, changed);
        DebugLog(result ? QStringLiteral("Succeeded")
                        : QStringLiteral("Failed - WinAPI error: ") + QString::number(errno));
    }
    DebugLog(QStringLiteral("Finish ") + name, hvGeneral::dbmNormal, hvGeneral::hvOutdent);
    return result;
}

}  // namespace

int GetFileAttributesOf(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat info {};
    if (::stat(local.constData(), &info) != 0) return -1;
    int attributes = 0;
    char text[32] = {};
    // One byte less than the zeroed buffer keeps the text terminated for atoi. A missing attribute
    // gives a negative length and leaves the number at 0.
    const ssize_t length = ::getxattr(local.constData(), kAttributeName, text, sizeof text - 1);
    if (length > 0) attributes = std::atoi(text) & ~FileAttributeReadOnly;
    // Read-only means that nobody may write: 0444 counts, 0464 does not.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FileAttributeReadOnly;
    return attributes;
}

bool SetFileAttributesOf(const QString& path, int attributes) {
    const QByteArray local = QFile::encodeName(path);
    struct stat info {};
    if (::stat(local.constData(), &info) != 0) return false;
    const std::string text = std::to_string(attributes & ~FileAttributeReadOnly);
    // Written before the chmod, because an ordinary user cannot set a user attribute on a file
    // without write permission.
    if (::setxattr(local.constData(), kAttributeName, text.data(), text.size(), 0) != 0) return false;
    mode_t mode = info.st_mode & 07777;
    // Read-only turns 0644 into 0444. Without it, 0444 becomes 0644, and a mode that has any write
    // bit stays as it is.
    if (attributes & FileAttributeReadOnly)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        mode |= S_IWUSR;
    return ::chmod(local.constData(), mode) == 0;
}

bool ClearTemporaryFileAttribute(const QString& path) { return ChangeTemporary(path, false); }

bool SetTemporaryFileAttribute(const QString& path) { return ChangeTemporary(path, true); }
