#pragma once
#include <QString>
#include <QStringList>

// One stored command of the playout system's command library, as GetCommand gives it.
struct CommandRecord {
    // 0 none (also for an unknown reference), 1 macro, 2 serial, 3 TCP, 4 program.
    qint32 CommandType = 0;
    QString Description;
    // The file that holds the command.
    QString CommandFile;
    qint32 Flags = 0;
    // The options of a program command ("WindowStyle=1 WaitToEnd=1").
    QString Parameters;
    // The macro text, the program's path or the text of a serial or TCP command.
    QString CommandText;
};

// The command library: a folder with one file per command, "<reference>.cmd", references
// compared without case. A file holds "Key=Value" lines (Type, Description, Flags,
// Parameters) up to a line "[Text]"; everything after that line is the command's text as it
// stands. Files are UTF-8, at most MaxFileBytes, and are rewritten atomically.
namespace CommandLibrary {

inline constexpr qint64 MaxFileBytes = 256 * 1024;
inline constexpr char Extension[] = "cmd";

// The command `reference` of `folder`; a record of type 0 (and false) when the reference
// names no file of the folder or the file cannot be read. A reference is a plain file name:
// one with a separator or ".." names nothing.
bool Read(const QString& folder, const QString& reference, CommandRecord& record);
// Every reference of the folder, sorted without case.
QStringList List(const QString& folder);
// Stores `record` as `reference` in `folder` (created when missing); false for a reference
// that is not a plain file name or a failed write.
bool Write(const QString& folder, const QString& reference, const CommandRecord& record);
// Gives the command `from` the reference `to`, its file moved whole in one step; false when
// either is not a plain file name, `from` is not there or another command is already `to`.
// A change of letter case alone is a rename too.
bool Rename(const QString& folder, const QString& from, const QString& to);
// Deletes the command; false when it is not there or cannot be deleted.
bool Remove(const QString& folder, const QString& reference);

}  // namespace CommandLibrary
