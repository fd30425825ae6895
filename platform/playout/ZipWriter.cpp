/*
 * Writes a zip archive of stored entries straight to its output. Begin checks the limits and
 * writes an entry's local header, AddBytes or AddFile then writes the data and remembers the
 * entry, and Finish writes the central directory from the remembered entries. The first failure
 * while adding sets failed_, after which further entries and Finish are refused. Finish comes
 * last, since readers find the entries through the directory.
 */
#include "platform/playout/ZipWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include "platform/playout/Crc32.h"

namespace {

// Sizes and offsets are stored in 32-bit fields, so nothing may lie beyond this value.
constexpr qint64 kLimit = 0xFFFFFFFFLL;
constexpr quint16 kVersion = 10;
constexpr quint16 kUtf8Names = 0x0800;

void Put16(QByteArray& b, quint16 v) {
    char x[2];
    qToLittleEndian(v, x);
    b.append(x, 2);
}

void Put32(QByteArray& b, quint32 v) {
    char x[4];
    qToLittleEndian(v, x);
    b.append(x, 4);
}

// MS-DOS date and time, which cannot hold a year before 1980.
void DosTime(const QDateTime& when, quint16& time, quint16& date) {
    const QDateTime t = when.isValid() && when.date().year() >= 1980
                            ? when.toLocalTime()
                            : QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    // Hours, minutes and half seconds share 16 bits: 13:45:31 becomes 26624 + 1440 + 15 = 28079
    // and reads back as 13:45:30.
    time = static_cast<quint16>((t.time().hour() << 11) | (t.time().minute() << 5) |
                                (t.time().second() / 2));
    // Years count from 1980: 5 March 2024 becomes 22528 + 96 + 5 = 22629.
    date = static_cast<quint16>(((t.date().year() - 1980) << 9) | (t.date().month() << 5) |
                                t.date().day());
}

}  // namespace

// The fields that the local header and the central directory share, from the version
// needed to the length of the extra field (none).
void ZipWriter::PutCommon(QByteArray& b, const Entry& e) {
    Put16(b, kVersion);
    Put16(b, kUtf8Names);
    Put16(b, 0);  // stored
    Put16(b, e.time);
    Put16(b, e.date);
    Put32(b, e.crc);
    // Written twice, as compressed and as plain size, which are equal for stored data.
    Put32(b, e.size);
    Put32(b, e.size);
    Put16(b, static_cast<quint16>(e.name.size()));
    Put16(b, 0);
}

// The caller sets entry.crc beforehand, as the header written here contains it, and appends the
// entry only after its data is written.
bool ZipWriter::Begin(Entry& entry, const QString& name, qint64 size, const QDateTime& modified) {
    entry.name = name.toUtf8();
    const qint64 offset = out_.pos();
    // All limits are tested before the casts below, which would otherwise cut large values
    // silently. The 30 is the fixed part of the local header.
    if (failed_ || entry.name.isEmpty() || entry.name.size() > 0xFFFF || size < 0 ||
        size > kLimit || offset + size + 30 + entry.name.size() > kLimit ||
        entries_.size() >= 0xFFFF)
        return failed_ = true, false;
    entry.size = static_cast<quint32>(size);
    entry.offset = static_cast<quint32>(offset);
    DosTime(modified, entry.time, entry.date);
    QByteArray header;
    Put32(header, 0x04034b50);
    PutCommon(header, entry);
    header.append(entry.name);
    if (out_.write(header) != header.size()) return failed_ = true, false;
    return true;
}

bool ZipWriter::AddBytes(const QString& entryName, const QByteArray& data,
                         const QDateTime& modified) {
    Entry entry;
    entry.crc = Crc32::Of(data);
    if (!Begin(entry, entryName, data.size(), modified)) return false;
    // The header is already out at this point, so failed_ must keep Finish from completing an
    // archive with a broken entry.
    if (out_.write(data) != data.size()) return failed_ = true, false;
    entries_.append(entry);
    return true;
}

bool ZipWriter::AddFile(const QString& entryName, const QString& path) {
    QFile file(path);
    if (failed_ || !file.open(QIODevice::ReadOnly)) return failed_ = true, false;
    const qint64 size = file.size();
    // The check sum goes before the data, so the file is read twice.
    quint32 crc = 0;
    QByteArray block;
    qint64 total = 0;
    while (!(block = file.read(1 << 16)).isEmpty()) {
        crc = Crc32::Update(crc, block);
        total += block.size();
    }
    // The bytes read must match the size that goes into the header; a file that grew or shrank
    // meanwhile is refused before anything is written.
    if (total != size || !file.seek(0)) return failed_ = true, false;
    Entry entry;
    entry.crc = crc;
    if (!Begin(entry, entryName, size, QFileInfo(file).lastModified())) return false;
    total = 0;
    while (!(block = file.read(1 << 16)).isEmpty()) {
        if (out_.write(block) != block.size()) return failed_ = true, false;
        total += block.size();
    }
    // The second pass must give the same length too, or the data would not fit the header already
    // written.
    if (total != size) return failed_ = true, false;
    entries_.append(entry);
    return true;
}

bool ZipWriter::Finish() {
    if (failed_) return false;
    const qint64 start = out_.pos();
    QByteArray dir;
    for (const Entry& e : entries_) {
        Put32(dir, 0x02014b50);
        Put16(dir, 0x0300 | 30);  // made on Unix, zip 3.0
        PutCommon(dir, e);
        Put16(dir, 0);
        Put16(dir, 0);
        Put16(dir, 0);
        // The upper half holds the Unix mode: a regular file, rw-r--r--.
        Put32(dir, 0100644u << 16);
        Put32(dir, e.offset);
        dir.append(e.name);
    }
    // Tested before the casts of directory size and start below; 22 is the size of the end record.
    // With no entries, that record is all that is written.
    if (start + dir.size() + 22 > kLimit) return false;
    QByteArray end;
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, static_cast<quint16>(entries_.size()));
    Put16(end, static_cast<quint16>(entries_.size()));
    Put32(end, static_cast<quint32>(dir.size()));
    Put32(end, static_cast<quint32>(start));
    Put16(end, 0);
    dir.append(end);
    return out_.write(dir) == dir.size();
}
