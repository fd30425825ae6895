#include <QFile>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <array>

#include "platform/audioengine/HDItem.h"
#include "platform/registry/ScratchSpace.h"

// A cart's information inside an exported audio file, by the file's kind:
// - RIFF (WAVE): a chunk "ORVI" holding Serialise() in UTF-8 at the end of the file, the only
//   one: a write replaces the chunk a file had.
// - MPEG audio (MP3, MP2): an ID3v2 tag at the start, a TXXX frame "ORVI" holding Serialise()
//   beside the cart's title (TIT2) and artist (TPE1), so that players show them.
// - Ogg Vorbis: the comments "ORVI", "TITLE" and "ARTIST" of the stream's comment header.
// The file's other tags and comments and its audio stay as they were.
namespace {

constexpr char kInfoId[] = "ORVI";
// Headers (ID3v2 tags, Ogg header pages) larger than this are not taken on.
constexpr qint64 kMaxHeaderBytes = 16 * 1024 * 1024;

// --- RIFF ----------------------------------------------------------------------------------

// A RIFF file taken apart: its chunks in order, each by where its header stands and how many
// bytes of content it has as far as the file holds them. Damaged data chunks are read as
// writers leave them: sized 0xFFFFFFFF (streamed) or past the end of the file, the audio runs
// to the end of the file; sized 0 with bytes after it that are no chunks, likewise; odd-sized
// at the end without its pad byte, the chunk ends with the file.
struct RiffChunk {
    qint64 at = 0;
    QByteArray id;
    qint64 length = 0;
};

// The chunks from `pos` that end exactly at `size` (the last one's pad byte may be missing).
bool WalkChunks(QFile& file, qint64 pos, qint64 size, QList<RiffChunk>& chunks) {
    while (pos < size) {
        if (pos + 8 > size || !file.seek(pos)) return false;
        const QByteArray header = file.read(8);
        if (header.size() != 8) return false;
        const qint64 length = qFromLittleEndian<quint32>(header.constData() + 4);
        const QByteArray id = header.left(4);
        const bool data = id == "data";
        if (data && (length == 0xFFFFFFFFLL || pos + 8 + length > size ||
                     (length == 0 && pos + 8 < size))) {
            QList<RiffChunk> after;
            if (!(length == 0 && WalkChunks(file, pos + 8, size, after))) {
                chunks.append({pos, id, size - pos - 8});
                return true;
            }
        }
        const qint64 next = pos + 8 + length + (length & 1);
        if (next > size && !((length & 1) && next == size + 1)) return false;
        chunks.append({pos, id, length});
        pos = next;
    }
    return true;
}

bool RiffChunks(QFile& file, QList<RiffChunk>& chunks) {
    if (!file.seek(0)) return false;
    const QByteArray header = file.read(12);
    return header.size() == 12 && header.startsWith("RIFF") &&
           WalkChunks(file, 12, file.size(), chunks);
}

bool CopyBytes(QFile& from, qint64 at, qint64 length, QIODevice& to) {
    if (!from.seek(at)) return false;
    QByteArray buffer;
    while (length > 0) {
        buffer = from.read(std::min<qint64>(length, 1 << 16));
        if (buffer.isEmpty() || to.write(buffer) != buffer.size()) return false;
        length -= buffer.size();
    }
    return true;
}

QByteArray ChunkHeader(const QByteArray& id, qint64 length) {
    QByteArray header = id;
    header.resize(8);
    qToLittleEndian(static_cast<quint32>(length), header.data() + 4);
    return header;
}

// The file anew: every chunk as it was but the information chunks, sizes mended where the
// file's own were wrong, and one information chunk at the end. A file whose chunks cannot be
// told apart is refused.
bool WriteRiff(QFile& file, const QString& path, const QByteArray& info) {
    QList<RiffChunk> chunks;
    if (!RiffChunks(file, chunks)) return false;
    qint64 total = 12 + 8 + info.size() + (info.size() & 1);
    for (const RiffChunk& c : chunks)
        if (c.id != kInfoId) total += 8 + c.length + (c.length & 1);
    if (total - 8 > 0xFFFFFFFFLL) return false;
    return ScratchSpace::ReplaceFile(path, [&](QIODevice& out) {
        QByteArray head("RIFF", 4);
        head.resize(8);
        qToLittleEndian(static_cast<quint32>(total - 8), head.data() + 4);
        if (out.write(head) != 8 || !CopyBytes(file, 8, 4, out)) return false;
        for (const RiffChunk& c : chunks) {
            if (c.id == kInfoId) continue;
            if (out.write(ChunkHeader(c.id, c.length)) != 8 ||
                !CopyBytes(file, c.at + 8, c.length, out) ||
                ((c.length & 1) && out.write("\0", 1) != 1))
                return false;
        }
        QByteArray chunk = ChunkHeader(kInfoId, info.size()) + info;
        if (info.size() & 1) chunk.append('\0');
        return out.write(chunk) == chunk.size();
    });
}

bool ReadRiff(QFile& file, QByteArray& info) {
    QList<RiffChunk> chunks;
    if (!RiffChunks(file, chunks)) return false;
    for (auto it = chunks.crbegin(); it != chunks.crend(); ++it) {
        if (it->id != kInfoId) continue;
        if (it->length > HDItem::MaxInfoBytes || !file.seek(it->at + 8)) return false;
        info = file.read(it->length);
        return info.size() == it->length;
    }
    return false;
}

// --- ID3v2 ---------------------------------------------------------------------------------

quint32 SyncSafe(const char* p) {
    return (quint32(quint8(p[0]) & 0x7F) << 21) | (quint32(quint8(p[1]) & 0x7F) << 14) |
           (quint32(quint8(p[2]) & 0x7F) << 7) | quint32(quint8(p[3]) & 0x7F);
}
QByteArray SyncSafeBytes(quint32 v) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char((v >> (7 * (3 - i))) & 0x7F);
    return out;
}

struct Id3Frame {
    QByteArray id;
    QByteArray data;
};

// The ID3v2 tags at the start of the file: their frames (2.3 and 2.4 tags without
// unsynchronisation; frames compressed or encrypted are passed over) and where the audio
// begins. False when the file does not start with a tag or MPEG audio, or a tag is damaged.
bool ReadId3(QFile& file, QList<Id3Frame>& frames, qint64& audioStart) {
    audioStart = 0;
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
        audioStart += 10 + size + ((flags & 0x10) && version == 4 ? 10 : 0);
        if ((version != 3 && version != 4) || (flags & 0x80)) continue;  // not taken apart
        qint64 pos = 0;
        if (flags & 0x40) {  // extended header
            if (body.size() < 4) continue;
            pos = version == 4 ? SyncSafe(body.constData()) : 4 + qFromBigEndian<quint32>(body.constData());
        }
        while (pos + 10 <= body.size() && body[pos] != '\0') {
            const char* h = body.constData() + pos;
            const qint64 length = version == 4 ? SyncSafe(h + 4) : qFromBigEndian<quint32>(h + 4);
            if (length > body.size() - pos - 10) break;
            const int format = quint8(h[9]);
            if ((version == 4 ? format & 0x4F : format & 0xE0) == 0)
                frames.append({QByteArray(h, 4), body.mid(pos + 10, length)});
            pos += 10 + length;
        }
    }
}

QByteArray TextFrame(const QString& text) { return QByteArray(1, '\3') + text.toUtf8(); }
QByteArray InfoFrame(const QByteArray& info) { return QByteArray(1, '\3') + kInfoId + QByteArray(1, '\0') + info; }
bool IsInfoFrame(const Id3Frame& f) {
    return f.id == "TXXX" && f.data.size() >= 6 && f.data[0] == '\3' && f.data.mid(1, 5) == QByteArray(kInfoId, 5);
}

bool WriteId3(QFile& file, const HDItem& item, const QByteArray& info, QByteArray& out) {
    QList<Id3Frame> frames;
    qint64 audioStart = 0;
    if (!ReadId3(file, frames, audioStart)) return false;
    // The frames this writes replace those of the file; the others stay.
    QList<Id3Frame> own;
    own.append({"TIT2", TextFrame(item.Title())});
    if (!item.Artist(1).isEmpty()) own.append({"TPE1", TextFrame(item.Artist(1))});
    if (!item.Copyright().isEmpty()) own.append({"TCOP", TextFrame(item.Copyright())});
    if (!item.Category().isEmpty()) own.append({"TCON", TextFrame(item.Category())});
    if (item.Year() > 0) own.append({"TDRC", TextFrame(QString::number(item.Year()))});
    if (!item.Notes(1).isEmpty())
        own.append({"COMM", QByteArray("\3eng", 4) + QByteArray(1, '\0') + item.Notes(1).toUtf8()});
    if (!item.WebAddress().isEmpty())
        own.append({"WXXX", QByteArray(1, '\3') + QByteArray(1, '\0') + QUrl(item.WebAddress()).toEncoded()});
    own.append({"TXXX", InfoFrame(info)});
    QList<Id3Frame> kept = own;
    for (const Id3Frame& f : frames) {
        const bool replaced = IsInfoFrame(f) || std::any_of(own.begin(), own.end(), [&f](const Id3Frame& o) {
                                  return o.id == f.id && o.id != "TXXX";
                              });
        if (!replaced && f.id != "TIT2" && f.id != "TPE1") kept.append(f);
    }
    QByteArray body;
    for (const Id3Frame& f : kept) body += f.id + SyncSafeBytes(quint32(f.data.size())) + QByteArray(2, '\0') + f.data;
    if (body.size() >= (1 << 28)) return false;
    out = QByteArray("ID3\4\0\0", 6) + SyncSafeBytes(quint32(body.size())) + body;
    return file.seek(audioStart);
}

bool ReadId3Info(QFile& file, QByteArray& info) {
    QList<Id3Frame> frames;
    qint64 audioStart = 0;
    if (!ReadId3(file, frames, audioStart)) return false;
    for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
        if (!IsInfoFrame(*it)) continue;
        info = it->data.mid(6);
        while (info.endsWith('\0')) info.chop(1);
        return info.size() <= HDItem::MaxInfoBytes;
    }
    return false;
}

// --- Ogg Vorbis ----------------------------------------------------------------------------

quint32 OggCrc(const QByteArray& page) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    quint32 crc = 0;
    for (const char c : page) crc = (crc << 8) ^ table[((crc >> 24) ^ quint8(c)) & 0xFF];
    return crc;
}

struct OggPage {
    QByteArray bytes;  // the whole page
    quint32 serial = 0;
    quint32 sequence = 0;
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

void SealOggPage(QByteArray& page) {
    qToLittleEndian<quint32>(0, page.data() + 22);
    qToLittleEndian<quint32>(OggCrc(page), page.data() + 22);
}

// The Vorbis stream's three header packets and the offset where its audio pages begin.
struct OggHeaders {
    QByteArray firstPage;
    QList<QByteArray> packets;  // identification, comment, setup
    quint32 serial = 0;
    int pages = 0;
    qint64 audioStart = 0;
};

bool ReadOggHeaders(QFile& file, OggHeaders& headers) {
    qint64 pos = 0;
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
            if (lace < 255) {
                headers.packets.append(packet);
                packet.clear();
            }
        }
        if (headers.packets.size() >= 3 && !packet.isEmpty()) return false;
    }
    headers.audioStart = pos;
    return headers.packets.size() == 3 && headers.packets[1].startsWith("\3vorbis") &&
           headers.packets[0].startsWith("\1vorbis");
}

// The comment packet's vendor and comments; false when damaged.
bool ParseComments(const QByteArray& packet, QByteArray& vendor, QList<QByteArray>& comments) {
    qint64 pos = 7;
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
    if (count > packet.size()) return false;
    for (qint64 i = 0; i < count; ++i) {
        QByteArray comment;
        if (!take(comment)) return false;
        comments.append(comment);
    }
    return true;
}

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
    const std::pair<const char*, QString> fields[] = {
        {"ARTIST", item.Artist(1)},        {"COPYRIGHT", item.Copyright()},
        {"GENRE", item.Category()},        {"DATE", item.Year() > 0 ? QString::number(item.Year()) : QString()},
        {"DESCRIPTION", item.Notes(1)},    {"CONTACT", item.WebAddress()}};
    for (const auto& [key, value] : fields)
        if (!value.isEmpty()) kept.append(QByteArray(key) + '=' + value.toUtf8());
    kept.append(QByteArray(kInfoId) + '=' + info);
    const auto ownKey = [&fields](const QByteArray& c) {
        if (HasKey(c, "TITLE") || HasKey(c, kInfoId)) return true;
        for (const auto& [key, value] : fields)
            if (!value.isEmpty() && HasKey(c, key)) return true;
        return false;
    };
    for (const QByteArray& c : comments)
        if (!ownKey(c) && !HasKey(c, "ARTIST")) kept.append(c);
    QByteArray packet = QByteArray("\3vorbis") + Le32(quint32(vendor.size())) + vendor + Le32(quint32(kept.size()));
    for (const QByteArray& c : kept) packet += Le32(quint32(c.size())) + c;
    packet += '\1';

    // The comment and setup packets on pages of their own after the first page.
    QByteArray out = headers.firstPage;
    quint32 sequence = 1;
    QList<int> lacing;
    QByteArray body;
    bool continued = false, nextContinued = false, packetEnds = false;
    const auto flush = [&] {
        QByteArray page("OggS\0", 5);
        page += char(continued ? 1 : 0);
        const qint64 granule = packetEnds ? 0 : -1;
        QByteArray g(8, '\0');
        qToLittleEndian<qint64>(granule, g.data());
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
            const int lace = int(std::min<qint64>(255, p.size() - at));
            lacing.append(lace);
            body += p.mid(at, lace);
            at += lace;
            const bool ends = lace < 255;
            packetEnds = packetEnds || ends;
            if (lacing.size() == 255) {
                flush();
                nextContinued = !ends;
            }
            if (ends) break;
        }
        nextContinued = false;
    }
    if (!lacing.isEmpty()) flush();
    if (target.write(out) != out.size()) return false;

    // The audio pages follow, renumbered where the header took more or fewer pages.
    const qint64 shift = qint64(sequence) - headers.pages;
    qint64 pos = headers.audioStart;
    OggPage page;
    while (pos < file.size()) {
        if (!ReadOggPage(file, pos, page)) return false;
        pos += page.bytes.size();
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
            info = it->mid(int(qstrlen(kInfoId)) + 1);
            return info.size() <= HDItem::MaxInfoBytes;
        }
    return false;
}

enum class Kind { None, Riff, Mpeg, Ogg };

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
    if (info.size() > MaxInfoBytes) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Every kind is rewritten whole into a copy that replaces the file: a kill leaves the old
    // file or the new one.
    switch (KindOf(file)) {
        case Kind::Riff:
            return WriteRiff(file, path, info);
        case Kind::Ogg:
            return ScratchSpace::ReplaceFile(
                path, [&](QIODevice& out) { return WriteOgg(file, *this, info, out); });
        case Kind::Mpeg: {
            QByteArray head;
            if (!WriteId3(file, *this, info, head)) return false;
            return ScratchSpace::ReplaceFile(path, [&](QIODevice& out) {
                if (out.write(head) != head.size()) return false;
                QByteArray buffer;
                while (!(buffer = file.read(1 << 16)).isEmpty())
                    if (out.write(buffer) != buffer.size()) return false;
                return file.error() == QFileDevice::NoError;
            });
        }
        case Kind::None:
            break;
    }
    return false;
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
    return found && Deserialise(QString::fromUtf8(info));
}
