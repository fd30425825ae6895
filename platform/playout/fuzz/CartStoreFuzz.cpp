// Arbitrary bytes as a cart store journal or list file record: decoding must survive them,
// and whatever decodes must encode to something that decodes the same. The first byte picks
// the decoder and whether the check sum is made right, so that the fuzzer gets past it.
#include <QtEndian>
#include <cstdint>
#include <cstdlib>

#include "platform/playout/CartRecord.h"
#include "platform/playout/CartStoreIO.h"
#include "platform/playout/Crc32.h"
#include "platform/utility/FileSystemUtilities.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameOps(const QList<CartStoreIO::FileOp>& a, const QList<CartStoreIO::FileOp>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].name != b[i].name || a[i].target != b[i].target)
            return false;
    return true;
}

bool SameRecords(const QList<CartStoreIO::RecordWrite>& a,
                 const QList<CartStoreIO::RecordWrite>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].listFile != b[i].listFile || a[i].recordIndex != b[i].recordIndex ||
            a[i].record != b[i].record)
            return false;
    return true;
}

bool Same(const CartStoreIO::Transaction& a, const CartStoreIO::Transaction& b) {
    return a.listFile == b.listFile && a.recordIndex == b.recordIndex && a.record == b.record &&
           SameOps(a.ops, b.ops) && SameRecords(a.moreRecords, b.moreRecords) &&
           a.block == b.block && a.peerBlock == b.peerBlock && SameOps(a.peerOps, b.peerOps) &&
           SameRecords(a.peerRecords, b.peerRecords);
}

void AppendCrc(QByteArray& bytes, qsizetype over) {
    char crc[4];
    qToLittleEndian(Crc32::Of(QByteArrayView(bytes).first(over)), crc);
    bytes.append(crc, 4);
}

void Journal(QByteArray bytes, bool fixCrc) {
    if (fixCrc) AppendCrc(bytes, bytes.size());
    // A journal on disk may be followed by an older one's tail: what it reads as is the
    // journal alone.
    const qsizetype length = CartStoreIO::JournalLength(bytes);
    Check(length >= 0 && length <= bytes.size());
    CartStoreIO::Transaction t;
    if (length > 0) Check(CartStoreIO::DecodeJournal(bytes.left(length), t));
    if (!CartStoreIO::DecodeJournal(bytes, t)) return;
    Check(length == bytes.size());
    Check(t.ops.size() <= 256);
    Check(t.peerOps.size() <= 256);
    for (const auto* ops : {&t.ops, &t.peerOps}) {
        for (const CartStoreIO::FileOp& op : *ops) {
            Check(FileSystemUtilities::IsPlainFileName(op.name));
            Check(op.kind != CartStoreIO::FileOp::Rename ||
                  FileSystemUtilities::IsPlainFileName(op.target));
        }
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
