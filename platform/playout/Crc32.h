#pragma once
#include <QByteArrayView>

// CRC-32 of zip files and of the store's records and journal (polynomial 0xEDB88320).
namespace Crc32 {
quint32 Update(quint32 crc, QByteArrayView bytes);
inline quint32 Of(QByteArrayView bytes) { return Update(0, bytes); }
}  // namespace Crc32
