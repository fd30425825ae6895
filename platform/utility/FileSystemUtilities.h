#pragma once
#include <QString>
#include <functional>
#include <optional>

// Files and folders for every program. Paths may hold "\" or "/" (stored paths come from the
// Windows programs); both are accepted and every path given back uses "/". Names are compared
// as the file system compares them (with case).
//
// Names that come from outside (network lines, macros, settings, file lists) must reach the
// file system through JoinInFolder, never by gluing strings: it refuses a name that would leave
// the folder it is meant for.
namespace FileSystemUtilities {

// "\" replaced by "/".
QString ForwardSlashes(const QString& path);

// `folder` + "/" + `name` when the name stays inside the folder: false (and `result` emptied)
// for an empty name, an absolute name ("/x", "\x", "C:\x", "C:x"), a name with a ".." part or
// a NUL character, a name that names the folder itself (".", "./") and a result longer than
// WindowsConstants::MaxPathLength. "." parts and repeated separators are dropped. The test is on
// the text: a symbolic link inside the folder is followed as the system follows it.
bool JoinInFolder(const QString& folder, const QString& name, QString& result);

// A name that may only ever stand for one entry of a folder: not empty, not "." or "..", no
// "/" or "\\", no NUL, at most 255 bytes in UTF-8. Every name taken from outside (an archive,
// a peer, a journal) that becomes a file name in a folder passes this first.
bool IsPlainFileName(const QString& name);

// A file (not a folder) exists at the path.
bool FileExists(const QString& path);
bool FolderExists(const QString& path);

// The file's length in bytes; -1 when there is no such file. "?" (one character) and "*"
// (any run) in the file-name part give the length of the first matching file in name order,
// so "2014-03-07-STUDIO1-???.log" finds the numbered logs of that day.
double FileLength(const QString& path);

// Last-write time in milliseconds since 1970-01-01 UTC (see DateTimeUtilities::
// FileTimeToDate); none when the file is missing.
std::optional<qint64> FileTime(const QString& path);

// Creates the folder and any missing parents; true when the folder exists afterwards.
// `flags` has no meaning here.
bool CreateFolder(const QString& folder, int flags = 0);

// 35: the common application data folder, 36: the "Windows folder", both below the root folder
// (OrvaneRoot) and created when missing. Any other number: empty.
QString SpecialFolder(int folderId);
// The user's temporary folder.
QString TempFolder();

// "a/b/c.txt": extension "txt" (no dot; empty when the name has no dot), file name part
// "c.txt", folder part "a/b" (no trailing separator; "/" for a file in the root; empty when
// the path has no folder), path without extension "a/b/c", file title "c" (for a path that ends
// in a separator or names a folder: the folder's last name, whole). The parent folder of
// "a/b/c" or "a/b/c/" is "a/b".
QString FileExtension(const QString& path);
QString FileNamePart(const QString& path);
QString FolderPart(const QString& path, int flags = 0);
QString PathWithoutExtension(const QString& path);
QString FileTitle(const QString& path);
QString ParentFolder(const QString& folder);

// Results of CopyFile and CopyFilesWithProgress.
enum CopyResult { CopyOk = 0, CopyNoSource = 1, CopyFailed = 2, CopyCancelled = 3 };

// Told the caption, the file being copied and the overall progress (0-100) before each file
// and after each block; setting `cancel` stops the copy.
using CopyProgress =
    std::function<void(const QString& caption, const QString& file, int percent, bool& cancel)>;

// Copies (or, with `move`, moves) the source to the destination. The source is one file, or a
// pattern with "?" and "*" in its file-name part (folders matching it are skipped). When the
// source is a pattern or the destination is an existing folder, each file goes into that
// folder under its own name (the folder is created when missing); otherwise the destination is
// the new file's path (its folder is created when missing). An existing file is replaced
// atomically, so it is left whole when the copy fails or is cancelled; a copy keeps the
// source's last-write time. Nothing matched: CopyNoSource. The owner window and the second
// flag of the Windows calls have no meaning here.
int CopyFilesWithProgress(const QString& source, const QString& destination, const QString& caption,
                          bool move, const CopyProgress& progress = {});
// One file to a destination path or folder, without progress.
int CopyFile(const QString& source, const QString& destination);

}  // namespace FileSystemUtilities
