// Arbitrary bytes as a cart store journal or list file record: decoding must survive them,
// and whatever decodes must encode to something that decodes the same. The first byte picks
// the decoder and whether the check sum is made right, so that the fuzzer gets past it.
#include <QtEndian>
#include <cstdint>
#include <cstdlib>

#include "CartRecord.h"
#include "CartStoreIO.h"
#include "Crc32.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Same(const CartStoreIO::Transaction& a, const CartStoreIO::Transaction& b) {
    if (a.listFile != b.listFile || a.recordIndex != b.recordIndex || a.record != b.record ||
        a.ops.size() != b.ops.size())
        return false;
    for (qsizetype i = 0; i < a.ops.size(); ++i)
        if (a.ops[i].kind != b.ops[i].kind || a.ops[i].name != b.ops[i].name ||
            a.ops[i].target != b.ops[i].target)
            return false;
    if (a.moreRecords.size() != b.moreRecords.size()) return false;
    for (qsizetype i = 0; i < a.moreRecords.size(); ++i)
        if (a.moreRecords[i].listFile != b.moreRecords[i].listFile ||
            a.moreRecords[i].recordIndex != b.moreRecords[i].recordIndex ||
            a.moreRecords[i].record != b.moreRecords[i].record)
            return false;
    return true;
}

void AppendCrc(QByteArray& bytes, qsizetype over) {
    char crc[4];
    qToLittleEndian(Crc32::Of(QByteArrayView(bytes).first(over)), crc);
    bytes.append(crc, 4);
}

void Journal(QByteArray bytes, bool fixCrc) {
    if (fixCrc) AppendCrc(bytes, bytes.size());
    CartStoreIO::Transaction t;
    if (!CartStoreIO::DecodeJournal(bytes, t)) return;
    Check(t.ops.size() <= 256);
    for (const CartStoreIO::FileOp& op : t.ops) {
        Check(CartStoreIO::IsPlainFileName(op.name));
        Check(op.kind != CartStoreIO::FileOp::Rename || CartStoreIO::IsPlainFileName(op.target));
    }
    const QByteArray again = CartStoreIO::EncodeJournal(t);
    CartStoreIO::Transaction back;
    Check(CartStoreIO::DecodeJournal(again, back) && Same(t, back));
}

void Record(QByteArray bytes, bool fixCrc) {
    bytes = bytes.left(CartRecord::Size);
    if (bytes.size() < CartRecord::Size) bytes.append(CartRecord::Size - bytes.size(), '\0');
    if (fixCrc) {
        bytes.truncate(CartRecord::Size - 4);
        AppendCrc(bytes, bytes.size());
    }
    HDItem item;
    if (CartRecord::Decode(bytes, item) != CartRecord::Slot::Cart) return;
    const QByteArray once = CartRecord::Encode(item);
    // Texts that were not UTF-8 grow when read; those may no longer fit.
    if (once.isEmpty()) return;
    Check(once.size() == CartRecord::Size);
    HDItem back;
    Check(CartRecord::Decode(once, back) == CartRecord::Slot::Cart);
    Check(CartRecord::Encode(back) == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    switch (data[0] % 4) {
        case 0:
            Journal(bytes, false);
            break;
        case 1:
            Journal(bytes, true);
            break;
        case 2:
            Record(bytes, false);
            break;
        default:
            Record(bytes, true);
            break;
    }
    return 0;
}
