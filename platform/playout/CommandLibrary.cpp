/*
 * Keeps each command as a small text file in a folder and finds it by listing that folder, so
 * nothing is held between calls and each answer reflects the folder as it is at that moment.
 * Reading, rewriting, renaming and deleting share one search that ignores letter case. Read and
 * Write share one layout, header lines first and free text after a marker line, so a change to one
 * side has to be made to the other as well.
 */
#include "platform/playout/CommandLibrary.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/TextFile.h"

namespace CommandLibrary {

namespace {

const QString kTextMarker = QStringLiteral("[Text]");

// The file of the reference in the folder, found without case; empty when there is none.
QString FileOf(const QString& folder, const QString& reference) {
    if (!FileSystemUtilities::IsPlainFileName(reference)) return QString();
    // The folder is listed and compared instead of opening the path directly, because the file
    // system may tell letter case apart. "news" finds "NEWS.cmd", and the path returned carries
    // the name as it is stored.
    const QString wanted = reference + QLatin1Char('.') + QLatin1String(Extension);
    const QStringList names = QDir(folder).entryList(QDir::Files);
    for (const QString& name : names)
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + name;
    return QString();
}

}  // namespace

bool Read(const QString& folder, const QString& reference, CommandRecord& record) {
    // The caller's record is reset first, so a failed read leaves type 0 and not the values of an
    // earlier call.
    record = CommandRecord();
    const QString path = FileOf(folder, reference);
    QByteArray bytes;
    if (path.isEmpty() || !TextFile::ReadBytes(path, bytes, MaxFileBytes)) return false;
    const QString text = QString::fromUtf8(bytes);
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0) end = text.size();
        QString line = text.mid(pos, end - pos);
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        pos = end + 1;
        // The marker has to be the whole line. Parsing stops here, so a line of the command's text
        // such as "Type=2" is not taken for a header.
        if (line == kTextMarker) {
            // When the marker is the last line and has no newline, pos is one past the end;
            // clamped, it gives an empty text.
            record.CommandText = text.mid(std::min(pos, text.size()));
            break;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        // Only the first "=" divides the line: "Parameters=WindowStyle=1 WaitToEnd=1" keeps
        // "WindowStyle=1 WaitToEnd=1" as its value.
        const QString value = line.mid(eq + 1);
        if (key.compare(QLatin1String("Type"), Qt::CaseInsensitive) == 0)
            record.CommandType = value.trimmed().toInt();
        else if (key.compare(QLatin1String("Description"), Qt::CaseInsensitive) == 0)
            record.Description = value;
        else if (key.compare(QLatin1String("Flags"), Qt::CaseInsensitive) == 0)
            record.Flags = value.trimmed().toInt();
        else if (key.compare(QLatin1String("Parameters"), Qt::CaseInsensitive) == 0)
            record.Parameters = value;
    }
    record.CommandFile = path;
    return true;
}

QStringList List(const QString& folder) {
    QStringList references;
    const QStringList names = QDir(folder).entryList(
        {QStringLiteral("*.") + QLatin1String(Extension)}, QDir::Files);
    // Only the last extension is cut, so "a.b.cmd" is listed as "a.b", the reference that Read
    // expects.
    for (const QString& name : names) references.append(QFileInfo(name).completeBaseName());
    std::sort(references.begin(), references.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return references;
}

bool Write(const QString& folder, const QString& reference, const CommandRecord& record) {
    if (!FileSystemUtilities::IsPlainFileName(reference) || !FileSystemUtilities::CreateFolder(folder))
        return false;
    // An existing file keeps its stored spelling: writing "news" over "NEWS.cmd" leaves one file,
    // not two that differ by case.
    QString path = FileOf(folder, reference);
    if (path.isEmpty())
        path = folder + QLatin1Char('/') + reference + QLatin1Char('.') + QLatin1String(Extension);
    // A line break inside a header value would begin a new header, or even the marker, when read
    // back. Each CR and LF becomes a space.
    const auto oneLine = [](QString value) {
        return value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    };
    QString text = QStringLiteral("Type=%1\n").arg(record.CommandType);
    text += QStringLiteral("Description=") + oneLine(record.Description) + QLatin1Char('\n');
    text += QStringLiteral("Flags=%1\n").arg(record.Flags);
    text += QStringLiteral("Parameters=") + oneLine(record.Parameters) + QLatin1Char('\n');
    text += kTextMarker + QLatin1Char('\n') + record.CommandText;
    const QByteArray bytes = text.toUtf8();
    // The size is tested before the file is touched, so a command that is too long leaves the old
    // one in place.
    return bytes.size() <= MaxFileBytes && TextFile::WriteFileAtomically(path, bytes);
}

bool Rename(const QString& folder, const QString& from, const QString& to) {
    const QString source = FileOf(folder, from);
    if (source.isEmpty() || !FileSystemUtilities::IsPlainFileName(to)) return false;
    const QString existing = FileOf(folder, to);
    // The search ignores case, so renaming "news" to "News" finds the source itself; only a
    // different file stands in the way.
    if (!existing.isEmpty() && existing != source) return false;
    const QString target = folder + QLatin1Char('/') + to + QLatin1Char('.') + QLatin1String(Extension);
    if (target == source) return true;
    // rename(2) replaces nothing here (the target is free or the source itself) and moves the
    // file whole: a reader sees the command under one name or the other.
    return ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

bool Remove(const QString& folder, const QString& reference) {
    const QString path = FileOf(folder, reference);
    return !path.isEmpty() && QFile::remove(path);
}

}  // namespace CommandLibrary
