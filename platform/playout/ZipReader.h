#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// Reads the stored (uncompressed) entries of a zip archive, as ZipWriter writes them. Every
// size and offset is checked against the archive before it is used; an entry that is
// compressed, damaged (its check sum differs) or larger than asked is not read.
class ZipReader {
public:
    static constexpr int MaxEntries = 256;

    // False for a file that is no zip archive this reader can list.
    bool Open(const QString& path);
    QStringList EntryNames() const;
    // The entry's bytes; false when it is missing, compressed, damaged or over `maxBytes`.
    bool Read(const QString& entryName, QByteArray& data, qint64 maxBytes) const;

private:
    struct Entry {
        QString name;
        quint16 method = 0;
        quint32 crc = 0;
        quint32 size = 0;
        quint32 offset = 0;
    };
    QString path_;
    QList<Entry> entries_;
};
