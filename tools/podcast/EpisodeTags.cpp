/*
 * Puts an episode's tags into an audio file without encoding the sound again, choosing the way by
 * the file's first bytes. For WAVE and MPEG audio the tag bytes are built here, the old tags are
 * found and left out, and the rest is copied in blocks into a replacement of the file. Ogg and ASF
 * go packet by packet through FFmpeg into a hidden neighbour file, which is then renamed over the
 * original. The RIFF sizes are worked out before anything is written, so the counting and the
 * writing must follow the same rules.
 */
#include "tools/podcast/EpisodeTags.h"

#include <fcntl.h>

#include <cstdio>
#include <mutex>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QtEndian>

#include "platform/registry/ScratchSpace.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace podcast {

namespace {

// Upper bound of one read in Copy, so that memory use does not grow with the length of the audio.
constexpr qint64 kBlock = 1 << 16;

// Seven bits to a byte, highest first, so no byte has its top bit set: 300 is 2 * 128 + 44 and
// becomes 00 00 02 2C. There is room for 28 bits; higher ones are dropped.
QByteArray SyncSafe(quint32 v) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char((v >> (7 * (3 - i))) & 0x7F);
    return out;
}

// The inverse of SyncSafe: 00 00 02 2C gives 300. Top bits that should be clear are masked off.
quint32 ReadSyncSafe(const char* p) {
    return (quint32(quint8(p[0]) & 0x7F) << 21) | (quint32(quint8(p[1]) & 0x7F) << 14) |
           (quint32(quint8(p[2]) & 0x7F) << 7) | quint32(quint8(p[3]) & 0x7F);
}

// Fails if the source ends before length bytes have been read, by which time part of them may
// already be in the output. Moves the read position of the source, so callers must not count on it
// afterwards.
bool Copy(QFile& from, qint64 at, qint64 length, QIODevice& to) {
    if (!from.seek(at)) return false;
    while (length > 0) {
        const QByteArray buffer = from.read(std::min(length, kBlock));
        if (buffer.isEmpty() || to.write(buffer) != buffer.size()) return false;
        length -= buffer.size();
    }
    return true;
}

// RIFF byte order, lowest byte first: 300 becomes 2C 01 00 00.
QByteArray LittleEndian32(quint32 v) {
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

// --- WAVE ----------------------------------------------------------------------------------

struct Chunk {
    // Four characters, or eight for a LIST chunk, whose type is appended.
    QByteArray id;
    qint64 at = 0;  // of its header
    // Of the data alone, without the 8 byte header and the pad byte.
    qint64 length = 0;
};

// The chunks of a RIFF WAVE file; the audio chunk of a file cut short runs to its end.
bool WaveChunks(QFile& file, QList<Chunk>& chunks) {
    if (!file.seek(0)) return false;
    const QByteArray head = file.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return false;
    qint64 pos = 12;
    const qint64 size = file.size();
    while (pos + 8 <= size) {
        if (!file.seek(pos)) return false;
        const QByteArray header = file.read(8);
        if (header.size() != 8) return false;
        Chunk chunk{header.left(4), pos, qFromLittleEndian<quint32>(header.constData() + 4)};
        // The length is corrected here, so a rewrite also gives the shortened audio a header that
        // matches it. Any other chunk reaching past the end fails the whole file at the next test.
        if (chunk.id == "data" && pos + 8 + chunk.length > size) chunk.length = size - pos - 8;
        if (pos + 8 + chunk.length > size) return false;
        // The type stays part of the chunk's data as well; it is read here so that a LIST of tags
        // can be told from other lists, which are kept.
        if (chunk.id == "LIST" && chunk.length >= 4) {
            if (!file.seek(pos + 8)) return false;
            chunk.id += file.read(4);
        }
        chunks.append(chunk);
        // Chunks start at even offsets, and the pad byte is not in the length: a chunk at 12 with
        // 5 bytes of data is followed by one at 12 + 8 + 5 + 1 = 26.
        pos += 8 + chunk.length + (chunk.length & 1);
    }
    return !chunks.isEmpty();
}

// The chunks a rewrite leaves out. The ids are those WaveChunks makes, hence the eight characters
// of the first.
bool IsTagChunk(const QByteArray& id) {
    return id == "LISTINFO" || id == "ORVI" || id == "id3 " || id == "ID3 " || id == "bext";
}

bool RewriteWave(const QString& path, const QByteArray& info, QString& why) {
    QFile file(path);
    QList<Chunk> chunks;
    if (!file.open(QIODevice::ReadOnly) || !WaveChunks(file, chunks)) {
        why = QStringLiteral("its chunks cannot be told apart");
        return false;
    }
    // The RIFF size counts everything after its own field: "WAVE", the new LIST chunk and each
    // chunk kept, with pad bytes. With 18 bytes of info and 1001 of audio that is 4 + 8 + 18 = 30,
    // then 8 + 1001 + 1 more, so 1040.
    qint64 total = 4 + 8 + info.size() + (info.size() & 1);
    bool audio = false;
    for (const Chunk& c : std::as_const(chunks)) {
        if (IsTagChunk(c.id)) continue;
        total += 8 + c.length + (c.length & 1);
        audio = audio || c.id == "data";
    }
    if (!audio || total > 0xFFFFFFFFLL) {
        why = audio ? QStringLiteral("it is too large for a WAVE file") : QStringLiteral("it holds no audio");
        return false;
    }
    const bool written = ScratchSpace::ReplaceFile(path, [&](QIODevice& out) {
        if (out.write(QByteArray("RIFF") + LittleEndian32(quint32(total)) + QByteArray("WAVE")) != 12) return false;
        // Must skip and pad just as the counting loop did, or the size already written in the
        // header would be wrong.
        for (const Chunk& c : std::as_const(chunks)) {
            if (IsTagChunk(c.id)) continue;
            // Before the audio, so that a player that streams the file shows them at once.
            if (c.id == "data") {
                QByteArray list = QByteArray("LIST") + LittleEndian32(quint32(info.size())) + info;
                if (info.size() & 1) list += '\0';
                if (out.write(list) != list.size()) return false;
            }
            // Cuts off the type added to a LIST id; its bytes come along with the copied data.
            const QByteArray header = c.id.left(4) + LittleEndian32(quint32(c.length));
            if (out.write(header) != 8 || !Copy(file, c.at + 8, c.length, out)) return false;
            // Written rather than copied, since a source that ends with an odd chunk may lack the
            // pad byte.
            if ((c.length & 1) && out.write("\0", 1) != 1) return false;
        }
        return true;
    });
    if (!written) why = QStringLiteral("it could not be rewritten");
    return written;
}

// --- MPEG audio ----------------------------------------------------------------------------

bool RewriteMpeg(const QString& path, const QByteArray& tag, QString& why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("it cannot be read");
        return false;
    }
    // The tags the file starts with and the ID3v1 tag it may end with go; the frames stay.
    qint64 start = 0;
    // Several tags may stand one after another, so the search goes on until something else
    // follows.
    for (;;) {
        if (!file.seek(start)) return false;
        const QByteArray header = file.read(10);
        if (header.size() < 10 || !header.startsWith("ID3")) break;
        // The stored size leaves out the 10 byte header and the footer, which flag 0x10 announces.
        // Size bytes 00 00 02 01 mean 257, so the next tag or frame is 267 bytes further on.
        start += 10 + ReadSyncSafe(header.constData() + 6) + ((quint8(header[5]) & 0x10) ? 10 : 0);
    }
    qint64 end = file.size();
    if (end - start >= 128 && file.seek(end - 128) && file.read(3) == "TAG") end -= 128;
    // Also catches a tag whose stated size reaches past the end of the file.
    if (start >= end || !file.seek(start)) {
        why = QStringLiteral("it holds no audio");
        return false;
    }
    // An MPEG frame begins with eleven set bits. Copy seeks back to start, so these two bytes are
    // not lost.
    const QByteArray sync = file.read(2);
    if (sync.size() != 2 || quint8(sync[0]) != 0xFF || (quint8(sync[1]) & 0xE0) != 0xE0) {
        why = QStringLiteral("it does not start with MPEG audio");
        return false;
    }
    const bool written = ScratchSpace::ReplaceFile(path, [&](QIODevice& out) {
        return out.write(tag) == tag.size() && Copy(file, start, end - start, out);
    });
    if (!written) why = QStringLiteral("it could not be rewritten");
    return written;
}

// --- Ogg and ASF, through FFmpeg -----------------------------------------------------------

struct Dictionary {
    AVDictionary* entries = nullptr;
    ~Dictionary() { av_dict_free(&entries); }
    void Set(const char* key, const QString& value) {
        // An empty value sets no key at all. FFmpeg copies the string, so the temporary may go.
        if (!value.isEmpty()) av_dict_set(&entries, key, value.toUtf8().constData(), 0);
    }
};

bool Remux(const QString& path, const char* format, const EpisodeTags& tags, QString& why) {
    static std::once_flag quiet;
    // The log level holds for the whole process, not just for this call.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    Dictionary metadata;
    metadata.Set("title", tags.title);
    metadata.Set("artist", tags.artist);
    metadata.Set("copyright", tags.copyright);
    metadata.Set("genre", tags.genre);
    metadata.Set("date", tags.year > 0 ? QString::number(tags.year) : QString());
    metadata.Set("comment", tags.comment);
    metadata.Set("url", tags.url);

    const QFileInfo info(path);
    const QByteArray source = QFile::encodeName(path);
    // In the same folder, so that the rename stays within one file system. The ending says nothing
    // to FFmpeg, which is why the format is passed by name.
    const QByteArray target = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                                QStringLiteral(".tagged"));
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVPacket* packet = av_packet_alloc();
    bool ok = packet && avformat_open_input(&in, source.constData(), nullptr, nullptr) == 0 &&
              avformat_find_stream_info(in, nullptr) >= 0 &&
              avformat_alloc_output_context2(&out, nullptr, format, target.constData()) >= 0 && out;
    // Output index for each input stream, -1 for those dropped, such as cover pictures.
    QList<int> map;
    if (ok) {
        // No "encoder" or vendor text of FFmpeg's own: the episode's tags and nothing else.
        out->flags |= AVFMT_FLAG_BITEXACT;
        av_dict_copy(&out->metadata, metadata.entries, 0);
        for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
            const AVStream* from = in->streams[i];
            if (from->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
                map.append(-1);
                continue;
            }
            AVStream* to = avformat_new_stream(out, nullptr);
            ok = to && avcodec_parameters_copy(to->codecpar, from->codecpar) >= 0;
            if (!ok) break;
            // The tag belongs to the source container; zero lets the muxer pick its own.
            to->codecpar->codec_tag = 0;
            to->time_base = from->time_base;
            // Ogg keeps its comments with the stream.
            av_dict_copy(&to->metadata, metadata.entries, 0);
            map.append(to->index);
        }
        ok = ok && out->nb_streams > 0 && avio_open(&out->pb, target.constData(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(out, nullptr) >= 0;
    }
    // A trailer may follow only a header that was written, so this is remembered apart from ok,
    // which the loop can clear.
    bool opened = ok;
    while (ok) {
        const int read = av_read_frame(in, packet);
        if (read == AVERROR_EOF) break;
        if (read < 0) {
            ok = false;
            break;
        }
        // A stream that turns up after the header was written has no entry in the map, and its
        // packets are dropped.
        const int index = packet->stream_index < map.size() ? map[packet->stream_index] : -1;
        if (index >= 0) {
            // Writing the header may have changed the output's time base, so the times are
            // converted even though it was set to the input's.
            av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base, out->streams[index]->time_base);
            packet->stream_index = index;
            packet->pos = -1;
            ok = av_interleaved_write_frame(out, packet) >= 0;
        }
        av_packet_unref(packet);
    }
    if (opened) ok = av_write_trailer(out) >= 0 && ok;
    // Closing flushes what is still buffered, so a full disk may show up only here. It has to come
    // before the context that holds pb is freed.
    if (out && out->pb) ok = avio_closep(&out->pb) >= 0 && ok;
    avformat_free_context(out);
    avformat_close_input(&in);
    av_packet_free(&packet);
    if (ok) {
        // On disk before it takes the file's name: a kill leaves the old file or the new one.
        const int fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        ok = ok && std::rename(target.constData(), source.constData()) == 0;
    }
    if (!ok) {
        // Until the rename the original has not been touched, so removing the partial copy is all
        // the clean-up needed.
        std::remove(target.constData());
        why = QStringLiteral("FFmpeg could not write its ") + QLatin1String(format) + QStringLiteral(" stream anew");
    }
    return ok;
}

enum class Kind { None, Wave, Mpeg, Ogg, Asf };

// Goes by content, so a wrong file extension does no harm. A file too short for a signature
// matches none.
Kind KindOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Kind::None;
    const QByteArray head = file.read(16);
    static const QByteArray asf = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") return Kind::Wave;
    if (head.startsWith("OggS")) return Kind::Ogg;
    if (head == asf) return Kind::Asf;
    if (head.startsWith("ID3") || (head.size() >= 2 && quint8(head[0]) == 0xFF && (quint8(head[1]) & 0xE0) == 0xE0))
        return Kind::Mpeg;
    return Kind::None;
}

// An ID3v2.4 frame: id, size without this 10 byte header, two empty flag bytes, data. The title
// "News" has 5 bytes of data with its encoding byte, so 15 in all.
QByteArray Frame(const char* id, const QByteArray& data) {
    return QByteArray(id, 4) + SyncSafe(quint32(data.size())) + QByteArray(2, '\0') + data;
}

// The size counts the closing zero but not the pad byte: "News" is 5 bytes of text, and the chunk
// takes 8 + 5 + 1 = 14.
QByteArray InfoChunk(const char* id, const QString& value) {
    if (value.isEmpty()) return QByteArray();
    const QByteArray text = value.toUtf8() + '\0';
    QByteArray chunk = QByteArray(id, 4) + LittleEndian32(quint32(text.size())) + text;
    if (text.size() & 1) chunk += '\0';
    return chunk;
}

}  // namespace

QByteArray EpisodeTags::Id3v2() const {
    // The leading 3 declares the text as UTF-8.
    const auto text = [](const QString& value) { return QByteArray(1, '\3') + value.toUtf8(); };
    QByteArray frames;
    if (!title.isEmpty()) frames += Frame("TIT2", text(title));
    if (!artist.isEmpty()) frames += Frame("TPE1", text(artist));
    if (!copyright.isEmpty()) frames += Frame("TCOP", text(copyright));
    if (!genre.isEmpty()) frames += Frame("TCON", text(genre));
    if (year > 0) frames += Frame("TDRC", text(QString::number(year)));
    // After the encoding come the language and an empty description, ended by its zero; the
    // comment itself follows.
    if (!comment.isEmpty()) frames += Frame("COMM", QByteArray("\3eng", 4) + QByteArray(1, '\0') + comment.toUtf8());
    // A URL frame's address is ISO-8859-1 whatever the encoding byte says of its description.
    if (!url.isEmpty()) frames += Frame("WXXX", QByteArray(1, '\3') + QByteArray(1, '\0') + url.toLatin1());
    // The size leaves out these 10 bytes. With no fields set the result is a bare header of size
    // 0.
    return QByteArray("ID3\4\0\0", 6) + SyncSafe(quint32(frames.size())) + frames;
}

// The body of a LIST chunk; RewriteWave adds the header. Empty fields add nothing, and the url has
// no place here, so a WAVE file does not carry it.
QByteArray EpisodeTags::RiffInfo() const {
    return QByteArray("INFO") + InfoChunk("INAM", title) + InfoChunk("IART", artist) +
           InfoChunk("ICOP", copyright) + InfoChunk("IGNR", genre) +
           InfoChunk("ICRD", year > 0 ? QString::number(year) : QString()) + InfoChunk("ICMT", comment);
}

bool EpisodeTags::WriteTo(const QString& path, QString& why) const {
    why.clear();
    switch (KindOf(path)) {
        case Kind::Wave: return RewriteWave(path, RiffInfo(), why);
        case Kind::Mpeg: return RewriteMpeg(path, Id3v2(), why);
        case Kind::Ogg: return Remux(path, "ogg", *this, why);
        case Kind::Asf: return Remux(path, "asf", *this, why);
        case Kind::None: break;
    }
    why = QStringLiteral("it is no audio file whose tags can be written");
    return false;
}

}  // namespace podcast
