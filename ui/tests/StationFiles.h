#pragma once
// What a station run as a process leaves in its files (the splits' reconcile lines, the lines
// of its application log), and its files changed between runs.
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <functional>

#include "ui/DemoProfile.h"

namespace StationFiles {

// The reconcile lines of a split of the demo profile, each cut into its fields (time played,
// chain code, cart, title, seconds played, ...), the days in file order.
inline QList<QStringList> ReconcileLines(const QString& profileFolder, int split) {
    QList<QStringList> lines;
    QStringList files;
    QDirIterator found(DemoProfile::SourceFolder(profileFolder, split), {QStringLiteral("*.rec")}, QDir::Files);
    while (found.hasNext()) files << found.next();
    files.sort();
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            QStringList fields = line.split(QLatin1Char('|'));
            for (QString& field : fields) field = field.trimmed();
            lines << fields;
        }
    }
    return lines;
}

// The carts of those lines, in order.
inline QStringList ReconciledCarts(const QString& profileFolder, int split) {
    QStringList carts;
    for (const QStringList& fields : ReconcileLines(profileFolder, split)) carts << fields.value(2);
    return carts;
}

// The lines of the application logs below the station's root that hold `text`.
inline QStringList AppLogLines(const QString& root, const QString& text) {
    QStringList lines;
    QDirIterator found(root, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext()) {
        QFile file(found.next());
        if (!found.filePath().contains(QStringLiteral("Orvane Network v4")) || !file.open(QIODevice::ReadOnly))
            continue;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n")))
            if (line.contains(text)) lines << line;
    }
    return lines;
}

inline bool Write(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A file of the station changed in place, as an operator edits it between runs.
inline bool Rewrite(const QString& path, const std::function<void(QByteArray&)>& change) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray text = file.readAll();
    file.close();
    change(text);
    return Write(path, text);
}

}  // namespace StationFiles
