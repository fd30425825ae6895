/*
 * Stores a cart's serialised text in a sound file and takes it back. WriteInfoToFile and
 * ReadInfoFromFile let KindOf judge the first four bytes and pass the open file to the code for
 * that container. RIFF files are changed in place, while MPEG and Ogg files are built anew in a
 * QSaveFile that takes over the path only on commit. The writer and reader of a container share
 * its parser (InfoChunks, ReadId3, or ReadOggHeaders with ParseComments), so both recognise the
 * same records. Readers pick the last record, and Deserialise then decides whether its text is a
 * cart.
 */
#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <array>

#include "HDItem.h"

// A cart's information inside an exported audio file, by the file's kind:
// - RIFF (WAVE): a chunk "ORVI" holding Serialise() in UTF-8 at the end of the file.
// - MPEG audio (MP3, MP2): an ID3v2 tag at the start, a TXXX frame "ORVI" holding Serialise()
//   beside the cart's title (TIT2) and artist (TPE1), so that players show them.
// - Ogg Vorbis: the comments "ORVI", "TITLE" and "ARTIST" of the stream's comment header.
// The file's other tags and comments and its audio stay as they were.
namespace {

// Must stay four letters long: the RIFF code uses it as a chunk id, and IsInfoFrame compares five
// bytes, the letters and the terminating zero. Records under another name would no longer be
// found.
constexpr char kInfoId[] = "ORVI";
// Headers (ID3v2 tags, Ogg header pages) larger than this are not taken on.
constexpr qint64 kMaxHeaderBytes = 16 * 1024 * 1024;

// --- RIFF ----------------------------------------------------------------------------------

// The offsets of the file's "ORVI" chunks (their headers) and the end of its last chunk;
// false when the file is not RIFF.
bool InfoChunks(QFile& file, QList<qint64>& chunks, qint64& end) {
    if (!file.seek(0)) return false;
    const QByteArray header = file.read(12);
    if (header.size() != 12 || !header.startsWith("RIFF")) return false;
    const qint64 size = file.size();
    // The first chunk header follows the 12 bytes of "RIFF", the size and the form type.
    qint64 pos = 12;
    while (pos + 8 <= size) {
        if (!file.seek(pos)) return false;
        const QByteArray chunk = file.read(8);
        if (chunk.size() != 8) return false;
        const qint64 length = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith(kInfoId)) chunks.append(pos);
        // Chunk data is padded to an even length that the length field does not count: a chunk at
        // 12 with length 5 is followed by one at 12 + 8 + 5 + 1 = 26.
        const qint64 next = pos + 8 + length + (length & 1);
        if (next > size) break;
        pos = next;
    }
    end = pos;
    return true;
}

bool WriteRiff(QFile& file, const QByteArray& info) {
    QList<qint64> chunks;
    qint64 end = 0;
    if (!InfoChunks(file, chunks, end)) return false;
    // Earlier records are renamed rather than cut out, which would move the chunks behind them.
    // Their length fields stay, so the chain of chunks can still be walked.
    for (const qint64 at : chunks)
        if (!file.seek(at) || file.write("JUNK", 4) != 4) return false;
    QByteArray chunk(kInfoId, 4);
    char length[4];
    qToLittleEndian(static_cast<quint32>(info.size()), length);
    chunk.append(length, 4).append(info);
    // The pad byte is not part of the length stored above.
    if (info.size() & 1) chunk.append('\0');
    // The RIFF size leaves out its own 8-byte header. With end at 1000 and 101 bytes of info, the
    // chunk takes 8 + 101 + 1 = 110 bytes and the size is 1102.
    const qint64 riffSize = end + chunk.size() - 8;
    if (riffSize > 0xFFFFFFFFLL) return false;
    char riff[4];
    qToLittleEndian(static_cast<quint32>(riffSize), riff);
    // The chunk has to start exactly at end, where a reader expects the next header. The size at
    // offset 4 is written only once the chunk is in place.
    return file.resize(end) && file.seek(end) && file.write(chunk) == chunk.size() &&
           file.seek(4) && file.write(riff, 4) == 4 && file.flush();
}

bool ReadRiff(QFile& file, QByteArray& info) {
    QList<qint64> chunks;
    qint64 end = 0;
    // The last chunk wins; adding 4 steps over its id to the length field.
    if (!InfoChunks(file, chunks, end) || chunks.isEmpty() || !file.seek(chunks.last() + 4))
        return false;
    const QByteArray length = file.read(4);
    if (length.size() != 4) return false;
    const qint64 size = qFromLittleEndian<quint32>(length.constData());
    // Checked before the read, so a damaged length cannot ask for gigabytes.
    if (size > HDItem::MaxInfoBytes) return false;
    info = file.read(size);
    return info.size() == size;
}

// --- ID3v2 ---------------------------------------------------------------------------------

quint32 SyncSafe(const char* p) {
    // Each byte gives its low seven bits: 00 00 02 01 is 2 * 128 + 1 = 257.
    return (quint32(quint8(p[0]) & 0x7F) << 21) | (quint32(quint8(p[1]) & 0x7F) << 14) |
           (quint32(quint8(p[2]) & 0x7F) << 7) | quint32(quint8(p[3]) & 0x7F);
}
// The reverse of SyncSafe. Only 28 bits fit, which is why WriteId3 limits the size of the body.
QByteArray SyncSafeBytes(quint32 v) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char((v >> (7 * (3 - i))) & 0x7F);
    return out;
}

// A frame without its 10-byte header; the size and flags are not kept, because WriteId3 writes new
// ones.
struct Id3Frame {
    QByteArray id;
    QByteArray data;
};

// The ID3v2 tags at the start of the file: their frames (2.3 and 2.4 tags without
// unsynchronisation; frames compressed or encrypted are passed over) and where the audio
// begins. False when the file does not start with a tag or MPEG audio, or a tag is damaged.
bool ReadId3(QFile& file, QList<Id3Frame>& frames, qint64& audioStart) {
    audioStart = 0;
    // Tags may stand one after another; each round handles one, and the first bytes that are not a
    // tag decide the result.
    for (;;) {
        if (!file.seek(audioStart)) return false;
        const QByteArray header = file.read(10);
        if (!header.startsWith("ID3")) {
            // No (further) tag: MPEG audio must follow.
            return header.size() >= 2 && quint8(header[0]) == 0xFF && (quint8(header[1]) & 0xE0) == 0xE0;
        }
        if (header.size() != 10) return false;
        const int version = quint8(header[3]);
        const int flags = quint8(header[5]);
        const qint64 size = SyncSafe(header.constData() + 6);
        if (audioStart + 10 + size > kMaxHeaderBytes || audioStart + 10 + size > file.size()) return false;
        const QByteArray body = file.read(size);
        if (body.size() != size) return false;
        // Moved on before the version is looked at, so that a tag not taken apart is still stepped
        // over. The stored size leaves out the 10-byte header and, in 2.4, the optional 10-byte
        // footer.
        audioStart += 10 + size + ((flags & 0x10) && version == 4 ? 10 : 0);
        if ((version != 3 && version != 4) || (flags & 0x80)) continue;  // not taken apart
        qint64 pos = 0;
        if (flags & 0x40) {  // extended header
            if (body.size() < 4) continue;
            // The 2.4 size counts its own four bytes, the 2.3 size does not.
            pos = version == 4 ? SyncSafe(body.constData()) : 4 + qFromBigEndian<quint32>(body.constData());
        }
        // A zero byte where a frame id should start means that the padding has begun.
        while (pos + 10 <= body.size() && body[pos] != '\0') {
            const char* h = body.constData() + pos;
            // The same four bytes differ by version: 00 00 02 01 is 257 in 2.4 and 513 in 2.3.
            const qint64 length = version == 4 ? SyncSafe(h + 4) : qFromBigEndian<quint32>(h + 4);
            if (length > body.size() - pos - 10) break;
            const int format = quint8(h[9]);
            // The masks pick the format bits that change the data or put extra bytes before it.
            // Only frames with none of them set can be written again with zero flags.
            if ((version == 4 ? format & 0x4F : format & 0xE0) == 0)
                frames.append({QByteArray(h, 4), body.mid(pos + 10, length)});
            pos += 10 + length;
        }
    }
}

// The leading 3 marks the text as UTF-8, an encoding that came with ID3v2.4, so WriteId3 has to
// write a 2.4 tag.
QByteArray TextFrame(const QString& text) { return QByteArray(1, '\3') + text.toUtf8(); }
// Encoding byte, description, zero, then the value, which therefore starts at offset 1 + 4 + 1 =
// 6, where ReadId3Info cuts.
QByteArray InfoFrame(const QByteArray& info) { return QByteArray(1, '\3') + kInfoId + QByteArray(1, '\0') + info; }
bool IsInfoFrame(const Id3Frame& f) {
    return f.id == "TXXX" && f.data.size() >= 6 && f.data[0] == '\3' && f.data.mid(1, 5) == QByteArray(kInfoId, 5);
}

// Builds only the new tag in `out` and leaves the file at the start of the audio, from where the
// caller copies the rest.
bool WriteId3(QFile& file, const HDItem& item, const QByteArray& info, QByteArray& out) {
    QList<Id3Frame> frames;
    qint64 audioStart = 0;
    if (!ReadId3(file, frames, audioStart)) return false;
    QList<Id3Frame> kept;
    for (const Id3Frame& f : frames)
        if (f.id != "TIT2" && f.id != "TPE1" && !IsInfoFrame(f)) kept.append(f);
    // Each prepend goes to the front, so the order in the tag is title, artist, info and then the
    // kept frames. An empty artist leaves the tag without a TPE1 frame, as the old one was dropped
    // above.
    kept.prepend({"TXXX", InfoFrame(info)});
    if (!item.Artist(1).isEmpty()) kept.prepend({"TPE1", TextFrame(item.Artist(1))});
    kept.prepend({"TIT2", TextFrame(item.Title())});
    QByteArray body;
    for (const Id3Frame& f : kept) body += f.id + SyncSafeBytes(quint32(f.data.size())) + QByteArray(2, '\0') + f.data;
    // A size of 2^28 or more does not fit into four bytes of seven bits.
    if (body.size() >= (1 << 28)) return false;
    out = QByteArray("ID3\4\0\0", 6) + SyncSafeBytes(quint32(body.size())) + body;
    return file.seek(audioStart);
}

bool ReadId3Info(QFile& file, QByteArray& info) {
    QList<Id3Frame> frames;
    qint64 audioStart = 0;
    if (!ReadId3(file, frames, audioStart)) return false;
    // Walks backwards so that the last record in the file is the one taken.
    for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
        if (!IsInfoFrame(*it)) continue;
        // Text frames may end in zero bytes, which are not part of the serialised text.
        info = it->data.mid(6);
        while (info.endsWith('\0')) info.chop(1);
        return info.size() <= HDItem::MaxInfoBytes;
    }
    return false;
}

// --- Ogg Vorbis ----------------------------------------------------------------------------

quint32 OggCrc(const QByteArray& page) {
    // Built once, on the first call: entry i is the remainder of byte i shifted through the
    // polynomial eight times.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    // Ogg starts from 0, works from the highest bit down and does not invert the result, so a
    // zlib-style CRC-32 would not match.
    quint32 crc = 0;
    for (const char c : page) crc = (crc << 8) ^ table[((crc >> 24) ^ quint8(c)) & 0xFF];
    return crc;
}

struct OggPage {
    QByteArray bytes;  // the whole page
    quint32 serial = 0;
    quint32 sequence = 0;
    // Segment lengths from 0 to 255; a value below 255 ends a packet, and 255 means that it goes
    // on.
    QList<int> lacing;
    qint64 bodyStart = 0;  // within bytes
};

// The page at `pos`; false at the end or for a damaged page.
bool ReadOggPage(QFile& file, qint64 pos, OggPage& page) {
    if (!file.seek(pos)) return false;
    const QByteArray header = file.read(27);
    if (header.size() != 27 || !header.startsWith("OggS") || header[4] != '\0') return false;
    const int segments = quint8(header[26]);
    const QByteArray table = file.read(segments);
    if (table.size() != segments) return false;
    qint64 body = 0;
    page.lacing.clear();
    // The body length is the sum of the table, at most 255 * 255 = 65025 bytes.
    for (const char c : table) {
        page.lacing.append(quint8(c));
        body += quint8(c);
    }
    const QByteArray data = file.read(body);
    if (data.size() != body) return false;
    page.bytes = header + table + data;
    page.serial = qFromLittleEndian<quint32>(header.constData() + 14);
    page.sequence = qFromLittleEndian<quint32>(header.constData() + 18);
    page.bodyStart = 27 + segments;
    return true;
}

// The checksum is taken with its own field set to 0, so this must be the last change made to a
// page.
void SealOggPage(QByteArray& page) {
    qToLittleEndian<quint32>(0, page.data() + 22);
    qToLittleEndian<quint32>(OggCrc(page), page.data() + 22);
}

// The Vorbis stream's three header packets and the offset where its audio pages begin.
struct OggHeaders {
    QByteArray firstPage;
    QList<QByteArray> packets;  // identification, comment, setup
    quint32 serial = 0;
    // Pages taken up by the headers, which WriteOgg compares with its own count to renumber the
    // audio.
    int pages = 0;
    qint64 audioStart = 0;
};

bool ReadOggHeaders(QFile& file, OggHeaders& headers) {
    qint64 pos = 0;
    // Lives outside the page loop because a packet can run on into the next page.
    QByteArray packet;
    OggPage page;
    while (headers.packets.size() < 3) {
        if (pos > kMaxHeaderBytes || !ReadOggPage(file, pos, page)) return false;
        pos += page.bytes.size();
        if (headers.pages == 0) {
            headers.serial = page.serial;
            headers.firstPage = page.bytes;
        } else if (page.serial != headers.serial) {
            return false;  // interleaved streams are not rewritten
        }
        ++headers.pages;
        qint64 at = page.bodyStart;
        for (const int lace : page.lacing) {
            packet += page.bytes.mid(at, lace);
            at += lace;
            // A packet of 600 bytes has the laces 255, 255, 90; one of 510 bytes needs 255, 255,
            // 0, as only a short lace closes it.
            if (lace < 255) {
                headers.packets.append(packet);
                packet.clear();
            }
        }
        // The audio is copied from a page boundary, so no part of a further packet may share the
        // last header page.
        if (headers.packets.size() >= 3 && !packet.isEmpty()) return false;
    }
    headers.audioStart = pos;
    return headers.packets.size() == 3 && headers.packets[1].startsWith("\3vorbis") &&
           headers.packets[0].startsWith("\1vorbis");
}

// The comment packet's vendor and comments; false when damaged.
bool ParseComments(const QByteArray& packet, QByteArray& vendor, QList<QByteArray>& comments) {
    // Skips the packet type byte and the six letters "vorbis".
    qint64 pos = 7;
    // Reads one length-prefixed field and moves pos past it; the length is compared with what is
    // left before anything is copied.
    const auto take = [&](QByteArray& out) {
        if (pos + 4 > packet.size()) return false;
        const qint64 length = qFromLittleEndian<quint32>(packet.constData() + pos);
        pos += 4;
        if (length > packet.size() - pos) return false;
        out = packet.mid(pos, length);
        pos += length;
        return true;
    };
    if (!take(vendor) || pos + 4 > packet.size()) return false;
    const qint64 count = qFromLittleEndian<quint32>(packet.constData() + pos);
    pos += 4;
    // Each comment takes at least its 4-byte length, so a count above the packet size must be
    // false.
    if (count > packet.size()) return false;
    for (qint64 i = 0; i < count; ++i) {
        QByteArray comment;
        if (!take(comment)) return false;
        comments.append(comment);
    }
    return true;
}

// Vorbis field names ignore case, so "title=" matches TITLE; an entry without '=' has no key.
bool HasKey(const QByteArray& comment, const char* key) {
    const qsizetype eq = comment.indexOf('=');
    return eq >= 0 && comment.left(eq).compare(key, Qt::CaseInsensitive) == 0;
}

QByteArray Le32(quint32 v) {
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

bool WriteOgg(QFile& file, const HDItem& item, const QByteArray& info, QIODevice& target) {
    OggHeaders headers;
    QByteArray vendor;
    QList<QByteArray> comments;
    if (!ReadOggHeaders(file, headers) || !ParseComments(headers.packets[1], vendor, comments))
        return false;
    QList<QByteArray> kept;
    kept.append(QByteArray("TITLE=") + item.Title().toUtf8());
    if (!item.Artist(1).isEmpty()) kept.append(QByteArray("ARTIST=") + item.Artist(1).toUtf8());
    kept.append(QByteArray(kInfoId) + '=' + info);
    // The three names written above are left out here, so writing again replaces them instead of
    // piling them up.
    for (const QByteArray& c : comments)
        if (!HasKey(c, "TITLE") && !HasKey(c, "ARTIST") && !HasKey(c, kInfoId)) kept.append(c);
    QByteArray packet = QByteArray("\3vorbis") + Le32(quint32(vendor.size())) + vendor + Le32(quint32(kept.size()));
    for (const QByteArray& c : kept) packet += Le32(quint32(c.size())) + c;
    // The framing bit that closes a Vorbis comment header.
    packet += '\1';

    // The comment and setup packets on pages of their own after the first page.
    QByteArray out = headers.firstPage;
    // The first page, copied unchanged, counts as number 0.
    quint32 sequence = 1;
    QList<int> lacing;
    QByteArray body;
    // `continued` belongs to the page being filled, `nextContinued` to the one after it;
    // packetEnds tells whether a packet finishes on the current page.
    bool continued = false, nextContinued = false, packetEnds = false;
    const auto flush = [&] {
        QByteArray page("OggS\0", 5);
        page += char(continued ? 1 : 0);
        // Header pages have position 0, and -1 marks a page on which no packet ends.
        const qint64 granule = packetEnds ? 0 : -1;
        QByteArray g(8, '\0');
        qToLittleEndian<qint64>(granule, g.data());
        // The checksum goes in as 0 and is set by SealOggPage once the table and body have been
        // added.
        page += g + Le32(headers.serial) + Le32(sequence++) + Le32(0) + char(lacing.size());
        for (const int l : lacing) page += char(l);
        page += body;
        SealOggPage(page);
        out += page;
        lacing.clear();
        body.clear();
        packetEnds = false;
    };
    for (const QByteArray& p : {packet, headers.packets[2]}) {
        qint64 at = 0;
        for (;;) {
            if (lacing.isEmpty()) continued = nextContinued;
            // When the packet is a multiple of 255 long, the last round gives a lace of 0, which
            // still has to be added to end it.
            const int lace = int(std::min<qint64>(255, p.size() - at));
            lacing.append(lace);
            body += p.mid(at, lace);
            at += lace;
            const bool ends = lace < 255;
            packetEnds = packetEnds || ends;
            // The segment count is a single byte, so a page is full at 255 laces. If the packet
            // has not ended, the next page must be marked as its continuation.
            if (lacing.size() == 255) {
                flush();
                nextContinued = !ends;
            }
            if (ends) break;
        }
        nextContinued = false;
    }
    // Closes the last header page, so that the audio starts on a page of its own.
    if (!lacing.isEmpty()) flush();
    if (target.write(out) != out.size()) return false;

    // The audio pages follow, renumbered where the header took more or fewer pages.
    const qint64 shift = qint64(sequence) - headers.pages;
    qint64 pos = headers.audioStart;
    OggPage page;
    while (pos < file.size()) {
        if (!ReadOggPage(file, pos, page)) return false;
        pos += page.bytes.size();
        // Only pages of this stream are renumbered; a changed number also needs a new checksum.
        if (shift != 0 && page.serial == headers.serial) {
            qToLittleEndian<quint32>(quint32(page.sequence + shift), page.bytes.data() + 18);
            SealOggPage(page.bytes);
        }
        if (target.write(page.bytes) != page.bytes.size()) return false;
    }
    return true;
}

bool ReadOggInfo(QFile& file, QByteArray& info) {
    OggHeaders headers;
    QByteArray vendor;
    QList<QByteArray> comments;
    if (!ReadOggHeaders(file, headers) || !ParseComments(headers.packets[1], vendor, comments))
        return false;
    for (auto it = comments.crbegin(); it != comments.crend(); ++it)
        if (HasKey(*it, kInfoId)) {
            // Cuts off "ORVI=", five bytes.
            info = it->mid(int(qstrlen(kInfoId)) + 1);
            return info.size() <= HDItem::MaxInfoBytes;
        }
    return false;
}

enum class Kind { None, Riff, Mpeg, Ogg };

// Leaves the file position after the bytes it read, so the container code seeks for itself. The
// MPEG test is an ID3 tag or the 11 set bits of a frame sync.
Kind KindOf(QFile& file) {
    if (!file.seek(0)) return Kind::None;
    const QByteArray start = file.read(4);
    if (start.startsWith("RIFF")) return Kind::Riff;
    if (start.startsWith("OggS")) return Kind::Ogg;
    if (start.startsWith("ID3") || (start.size() >= 2 && quint8(start[0]) == 0xFF && (quint8(start[1]) & 0xE0) == 0xE0))
        return Kind::Mpeg;
    return Kind::None;
}

}  // namespace

bool HDItem::WriteInfoToFile(const QString& path, int /*flags*/, bool /*silent*/) const {
    const QByteArray info = Serialise().toUtf8();
    // The readers apply the same limit, so a larger record could be written but not read back.
    if (info.size() > MaxInfoBytes) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    const Kind kind = KindOf(file);
    if (kind == Kind::Riff) return WriteRiff(file, info);
    if (kind == Kind::None) return false;
    // The others are rewritten whole into a copy that replaces the file.
    QSaveFile copy(path);
    if (!copy.open(QIODevice::WriteOnly)) return false;
    if (kind == Kind::Ogg) return WriteOgg(file, *this, info, copy) ? copy.commit() : (copy.cancelWriting(), false);
    QByteArray head;
    if (!WriteId3(file, *this, info, head) || copy.write(head) != head.size())
        return copy.cancelWriting(), false;
    {
        QByteArray buffer;
        // WriteId3 left the file at the first audio byte; the rest is copied in pieces of 64 KiB.
        while (!(buffer = file.read(1 << 16)).isEmpty())
            if (copy.write(buffer) != buffer.size()) return copy.cancelWriting(), false;
        // read() gives an empty array at the end and on an error alike; without this check a copy
        // cut short would replace the file.
        if (file.error() != QFileDevice::NoError) return copy.cancelWriting(), false;
    }
    return copy.commit();
}

bool HDItem::ReadInfoFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray info;
    bool found = false;
    switch (KindOf(file)) {
        case Kind::Riff:
            found = ReadRiff(file, info);
            break;
        case Kind::Mpeg:
            found = ReadId3Info(file, info);
            break;
        case Kind::Ogg:
            found = ReadOggInfo(file, info);
            break;
        case Kind::None:
            break;
    }
    // Deserialise runs only when a record was found, and it leaves the cart unchanged if the text
    // is refused.
    return found && Deserialise(QString::fromUtf8(info));
}
