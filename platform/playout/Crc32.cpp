/*
 * Computes CRC-32 a byte at a time through a table of 256 entries built at compile time.
 */
#include "platform/playout/Crc32.h"

#include <array>

namespace Crc32 {

namespace {

constexpr std::array<quint32, 256> MakeTable() {
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kTable = MakeTable();

}  // namespace

quint32 Update(quint32 crc, QByteArrayView bytes) {
    // Undoing the last inversion lets a run continue: Update(Update(0, a), b) equals the value of
    // a and b together.
    crc = ~crc;
    for (const char b : bytes) crc = kTable[(crc ^ static_cast<uchar>(b)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace Crc32
