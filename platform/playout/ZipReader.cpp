/*
 * Lists a zip archive from its central directory and reads single stored entries. Open finds the
 * end record at the tail of the file, follows it to the directory and keeps name, size, check sum
 * and offset of each entry. Read opens the file anew by the kept path, so Open must come first and
 * the archive must stay in place between the calls.
 */
#include "platform/playout/ZipReader.h"

#include <QFile>
#include <QtEndian>

#include "platform/playout/Crc32.h"

namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr qint64 kEndSize = 22;

template <typename T>
T At(const QByteArray& bytes, qint64 offset) {
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

}  // namespace

bool ZipReader::Open(const QString& path) {
    path_ = path;
    entries_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const qint64 size = file.size();
    if (size < kEndSize) return false;
    // The end record is within the last 64 KiB (its comment) of the file.
    const qint64 tailStart = std::max<qint64>(0, size - kEndSize - 0xFFFF);
    if (!file.seek(tailStart)) return false;
    const QByteArray tail = file.read(size - tailStart);
    qint64 end = -1;
    // Searched from the back, so an archive without a comment matches at the first try, 22 bytes
    // before its end.
    for (qint64 i = tail.size() - kEndSize; i >= 0; --i)
        if (At<quint32>(tail, i) == kEndSignature) {
            end = i;
            break;
        }
    if (end < 0) return false;
    const quint16 count = At<quint16>(tail, end + 10);
    const qint64 directorySize = At<quint32>(tail, end + 12);
    const qint64 directoryOffset = At<quint32>(tail, end + 16);
    // Both values were widened to 64 bits, so their sum cannot wrap round and slip past the size
    // check.
    if (count > MaxEntries || directoryOffset + directorySize > size || !file.seek(directoryOffset))
        return false;
    const QByteArray directory = file.read(directorySize);
    if (directory.size() != directorySize) return false;
    qint64 pos = 0;
    for (int i = 0; i < count; ++i) {
        // 46 bytes is the fixed part of a directory record; it must be there in full before its
        // fields are read.
        if (pos + 46 > directory.size() || At<quint32>(directory, pos) != kCentralSignature)
            return false;
        Entry entry;
        entry.method = At<quint16>(directory, pos + 10);
        entry.crc = At<quint32>(directory, pos + 16);
        entry.size = At<quint32>(directory, pos + 24);
        const qint64 nameLength = At<quint16>(directory, pos + 28);
        // Name, extra field and comment follow the fixed part. With an 8-byte name and neither of
        // the others, the next record starts 54 bytes on.
        const qint64 skip = nameLength + At<quint16>(directory, pos + 30) + At<quint16>(directory, pos + 32);
        entry.offset = At<quint32>(directory, pos + 42);
        if (pos + 46 + skip > directory.size()) return false;
        entry.name = QString::fromUtf8(directory.constData() + pos + 46, nameLength);
        entries_.append(entry);
        pos += 46 + skip;
    }
    return true;
}

QStringList ZipReader::EntryNames() const {
    QStringList names;
    for (const Entry& entry : entries_) names.append(entry.name);
    return names;
}

bool ZipReader::Read(const QString& entryName, QByteArray& data, qint64 maxBytes) const {
    data.clear();
    for (const Entry& entry : entries_) {
        if (entry.name != entryName) continue;
        // The size limit is tested before any data is read. The first entry of that name decides;
        // a later duplicate is not tried.
        if (entry.method != 0 || entry.size > maxBytes) return false;
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(entry.offset)) return false;
        const QByteArray local = file.read(30);
        if (local.size() != 30 || At<quint32>(local, 0) != kLocalSignature) return false;
        // The lengths come from the local header, because its extra field may differ from the
        // directory's. An entry at offset 0 with an 8-byte name and no extra field has its data at
        // 38.
        const qint64 start =
            qint64(entry.offset) + 30 + At<quint16>(local, 26) + At<quint16>(local, 28);
        if (start + entry.size > file.size() || !file.seek(start)) return false;
        data = file.read(entry.size);
        if (data.size() != qint64(entry.size) || Crc32::Of(data) != entry.crc) {
            data.clear();
            return false;
        }
        return true;
    }
    return false;
}
