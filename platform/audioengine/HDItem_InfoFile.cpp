#include <QFile>
#include <QtEndian>

#include "HDItem.h"

namespace {

constexpr char kInfoId[] = "ORVI";

// The offsets of the file's "ORVI" chunks (their headers) and the end of its last chunk;
// false when the file is not RIFF.
bool InfoChunks(QFile& file, QList<qint64>& chunks, qint64& end) {
    const QByteArray header = file.read(12);
    if (header.size() != 12 || !header.startsWith("RIFF")) return false;
    const qint64 size = file.size();
    qint64 pos = 12;
    while (pos + 8 <= size) {
        if (!file.seek(pos)) return false;
        const QByteArray chunk = file.read(8);
        if (chunk.size() != 8) return false;
        const qint64 length = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith(kInfoId)) chunks.append(pos);
        const qint64 next = pos + 8 + length + (length & 1);
        if (next > size) break;
        pos = next;
    }
    end = pos;
    return true;
}

}  // namespace

bool HDItem::WriteInfoToFile(const QString& path, int /*flags*/, bool /*silent*/) const {
    const QByteArray info = Serialise().toUtf8();
    if (info.size() > MaxInfoBytes) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QList<qint64> chunks;
    qint64 end = 0;
    if (!InfoChunks(file, chunks, end)) return false;
    for (const qint64 at : chunks)
        if (!file.seek(at) || file.write("JUNK", 4) != 4) return false;
    QByteArray chunk(kInfoId, 4);
    char length[4];
    qToLittleEndian(static_cast<quint32>(info.size()), length);
    chunk.append(length, 4).append(info);
    if (info.size() & 1) chunk.append('\0');
    const qint64 riffSize = end + chunk.size() - 8;
    if (riffSize > 0xFFFFFFFFLL) return false;
    char riff[4];
    qToLittleEndian(static_cast<quint32>(riffSize), riff);
    return file.resize(end) && file.seek(end) && file.write(chunk) == chunk.size() &&
           file.seek(4) && file.write(riff, 4) == 4 && file.flush();
}

bool HDItem::ReadInfoFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QList<qint64> chunks;
    qint64 end = 0;
    if (!InfoChunks(file, chunks, end) || chunks.isEmpty() || !file.seek(chunks.last() + 4))
        return false;
    const QByteArray length = file.read(4);
    if (length.size() != 4) return false;
    const qint64 size = qFromLittleEndian<quint32>(length.constData());
    if (size > MaxInfoBytes) return false;
    const QByteArray info = file.read(size);
    return info.size() == size && Deserialise(QString::fromUtf8(info));
}
