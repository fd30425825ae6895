#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;

// Writes a zip archive of stored (uncompressed) entries with UTF-8 names, as any unzip
// program reads it. Entries and the archive stay below 4 GiB; an entry that would pass that
// is refused.
class ZipWriter {
public:
    explicit ZipWriter(QIODevice& out) : out_(out) {}
    bool AddFile(const QString& entryName, const QString& path);
    bool AddBytes(const QString& entryName, const QByteArray& data, const QDateTime& modified);
    // Writes the central directory; the archive is complete once it returns true.
    bool Finish();

private:
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        quint32 size = 0;
        quint32 offset = 0;
        quint16 time = 0;
        quint16 date = 0;
    };
    bool Begin(Entry& entry, const QString& name, qint64 size, const QDateTime& modified);
    static void PutCommon(QByteArray& bytes, const Entry& entry);

    QIODevice& out_;
    QList<Entry> entries_;
    bool failed_ = false;
};
