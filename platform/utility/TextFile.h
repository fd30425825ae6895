#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

class QIODevice;

// Text files as every program reads and writes them. A line is decoded as UTF-8 when it is
// valid UTF-8, otherwise as Windows-1252, the code page of the Windows programs whose files
// we still read. The five codes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control of the same number, as Windows' own conversion does, so no
// byte is lost. A line feed ends a line and carriage returns are dropped wherever they stand.
// Files are written as UTF-8.
namespace TextFile {

// Files larger than this are refused by ReadLines unless the caller asks for more.
inline constexpr qint64 DefaultMaxFileBytes = 16 * 1024 * 1024;

QChar FromWindows1252(uchar byte);
// One line's bytes (no line end) as text.
QString DecodeLine(QByteArrayView bytes);
// Every line of `bytes`; a last line without a line feed counts, an empty input has none.
QStringList SplitLines(QByteArrayView bytes);
// The lines as UTF-8, each followed by CR LF.
QByteArray EncodeLines(const QStringList& lines);

// False (and the output emptied) when the file is missing, unreadable or over `maxBytes`.
bool ReadBytes(const QString& path, QByteArray& bytes, qint64 maxBytes = DefaultMaxFileBytes);
bool ReadLines(const QString& path, QStringList& lines, qint64 maxBytes = DefaultMaxFileBytes);

enum class LineRead { Line, TooLong, End };
// Reads the next line of `device` for input from outside. A line of more than `maxBytes`
// bytes (carriage returns not counted) is skipped up to its line feed and reported as TooLong
// with `line` empty. End means nothing was left to read; a last line without a line feed is a
// Line.
LineRead ReadLine(QIODevice& device, qsizetype maxBytes, QString& line);

// Replaces the file at `path` with `bytes` so that a reader sees the old or the new content,
// never a mix: a temporary file in the same folder (created exclusively, with the old file's
// permissions or 0600 for a new file) is written, flushed to disk and renamed over the old
// one. On failure the old file stays and the temporary file is removed.
bool WriteFileAtomically(const QString& path, QByteArrayView bytes);

}  // namespace TextFile
