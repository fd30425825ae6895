/*
 * Turns an HDItem into one fixed-size binary record and back. Numbers sit little-endian at fixed
 * offsets, texts are packed one after another in their own area, and a CRC closes the record.
 * Encode and Decode mirror each other, so an offset, width or text order changed in one must
 * change in the other. CopyParts uses no record: it carries selected groups of fields from one
 * item to another.
 */
#include "platform/playout/CartRecord.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/playout/Crc32.h"

namespace CartRecord {

namespace {

constexpr int kActionCount = static_cast<int>(HDItem::Action::Count);
// Each action takes three bytes, two for the hardware number and one for its value, so action 1
// starts at 121. The last one must end before TextAreaOffset, or the texts overwrite it.
constexpr int kActionOffset = 118;
constexpr int kCrcOffset = Size - 4;

HDItem::Action ActionAt(int i) { return static_cast<HDItem::Action>(i); }

template <typename T>
T Clamp(qint64 value) {
    // Values too large for their field saturate instead of wrapping: 70000 in a 16-bit field is
    // stored as 65535, not 4464.
    return static_cast<T>(
        std::clamp<qint64>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Writes at byte offsets without checking bounds, so the caller must keep offset plus width within
// the record.
class Out {
public:
    explicit Out(char* data) : data_(data) {}
    void F32(int at, float v) {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        qToLittleEndian(bits, data_ + at);
    }
    template <typename T>
    void Int(int at, qint64 v) {
        qToLittleEndian(Clamp<T>(v), data_ + at);
    }

private:
    char* data_;
};

// Reads fields at any byte offset, aligned or not, and checks no bounds; Decode verifies the
// record's size before using it.
class In {
public:
    explicit In(const char* data) : data_(data) {}
    float F32(int at) const {
        const quint32 bits = qFromLittleEndian<quint32>(data_ + at);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    template <typename T>
    T Int(int at) const {
        return qFromLittleEndian<T>(data_ + at);
    }

private:
    const char* data_;
};

// The order is part of the record format: title, three artists, note and reconcile text at 0 to 5,
// then the action commands from 6. Decode picks them by these indexes, and TextCount has to match
// the length of this list.
QStringList Texts(const HDItem& item) {
    QStringList texts = {item.Title(),   item.Artist(1), item.Artist(2),
                         item.Artist(3), item.Notes(1),  item.OwnReconcileText()};
    for (int a = 0; a < kActionCount; ++a) texts.append(item.GetAction(ActionAt(a)).CommandText());
    return texts;
}

}  // namespace


QByteArray Encode(const HDItem& item) {
    const QStringList texts = Texts(item);
    QByteArray area;
    for (const QString& t : texts) {
        const QByteArray utf8 = t.toUtf8();
        // The length prefix is a single byte and counts UTF-8 bytes, not characters: 128 two-byte
        // letters make 256 and are refused. Nothing is cut short; the caller gets an empty array.
        if (utf8.size() > 255) return {};
        area.append(static_cast<char>(utf8.size()));
        area.append(utf8);
    }
    if (area.size() > TextAreaSize) return {};

    // Bytes that no field fills stay zero, so equal items give equal records and equal checksums.
    QByteArray record(Size, '\0');
    char* d = record.data();
    Out o(d);
    d[0] = static_cast<char>(Version);
    o.Int<quint16>(2, area.size());
    o.F32(4, item.Length());
    o.F32(8, item.AudioLength(1));
    o.F32(12, item.AudioStart(1));
    o.F32(16, item.AudioEnd(1));
    // The five marker arrays lie 12 bytes apart, room for three floats each; a fourth set would
    // run into the next array. Item markers count from 1, the offsets from 0.
    for (int i = 0; i < HDItem::MarkerSets; ++i) {
        o.F32(20 + 4 * i, item.Extro(i + 1));
        o.F32(32 + 4 * i, item.IntroStart(i + 1));
        o.F32(44 + 4 * i, item.IntroEnd(i + 1));
        o.F32(56 + 4 * i, item.HookStart(i + 1));
        o.F32(68 + 4 * i, item.HookEnd(i + 1));
    }
    o.F32(80, item.SegueStart());
    o.F32(84, item.SegueEnd());
    o.F32(88, item.PlayLogValue(1));
    o.Int<qint32>(92, item.KillDate());
    o.Int<qint32>(96, item.BackColour());
    o.Int<qint32>(100, item.ForeColour());
    const AudioFormat& f = item.AudioFormat();
    o.Int<quint32>(104, f.SampleRate());
    o.Int<quint16>(108, f.Bitrate());
    o.Int<quint16>(110, f.FormatTag());
    o.Int<quint8>(112, f.Channels());
    o.Int<quint8>(113, f.BitsPerSample());
    o.Int<quint8>(114, item.FileType());
    o.Int<quint8>(115, f.TypeCode());
    o.Int<qint16>(116, item.EndType());
    for (int a = 0; a < kActionCount; ++a) {
        const ItemAction action = item.GetAction(ActionAt(a));
        o.Int<qint16>(kActionOffset + 3 * a, action.HardwareNumber());
        o.Int<qint8>(kActionOffset + 3 * a + 2, action.HardwareValue());
    }
    std::memcpy(d + TextAreaOffset, area.constData(), static_cast<size_t>(area.size()));
    // Must come last, since the checksum covers each byte before it.
    qToLittleEndian(Crc32::Of(QByteArrayView(d, kCrcOffset)), d + kCrcOffset);
    return record;
}

// Leaves the item untouched unless the result is Slot::Cart.
Slot Decode(QByteArrayView record, HDItem& item) {
    if (record.size() != Size) return Slot::Unreadable;
    const char* d = record.data();
    // Tested before version and checksum, so that a blank slot counts as free and not as damaged.
    if (std::all_of(d, d + Size, [](char c) { return c == 0; })) return Slot::Free;
    In in(d);
    if (d[0] != Version || in.Int<quint32>(kCrcOffset) != Crc32::Of(QByteArrayView(d, kCrcOffset)))
        return Slot::Unreadable;
    const int used = in.Int<quint16>(2);
    if (used > TextAreaSize) return Slot::Unreadable;

    QStringList texts;
    int pos = 0;
    const char* area = d + TextAreaOffset;
    for (int i = 0; i < TextCount; ++i) {
        if (pos >= used) return Slot::Unreadable;
        // Without the unsigned cast a length above 127 would turn negative where char is signed.
        const int length = static_cast<uchar>(area[pos++]);
        // Checked before the bytes are read: with 10 bytes used and the position at 8, a length of
        // 3 would end at 11 and is refused.
        if (pos + length > used) return Slot::Unreadable;
        texts.append(QString::fromUtf8(area + pos, length));
        pos += length;
    }

    // Working on a copy keeps the fields the record does not hold, and the item is replaced only
    // once everything has been read.
    HDItem c = item;
    c.SetTitle(texts[0]);
    for (int i = 1; i <= HDItem::ArtistCount; ++i) c.SetArtist(i, texts[i]);
    c.SetNotes(1, texts[4]);
    c.SetReconcileText(texts[5]);
    c.SetLength(in.F32(4));
    c.SetAudioLength(1, in.F32(8));
    c.SetAudioStart(1, in.F32(12));
    c.SetAudioEnd(1, in.F32(16));
    for (int i = 0; i < HDItem::MarkerSets; ++i) {
        c.SetExtro(i + 1, in.F32(20 + 4 * i));
        c.SetIntroStart(i + 1, in.F32(32 + 4 * i));
        c.SetIntroEnd(i + 1, in.F32(44 + 4 * i));
        c.SetHookStart(i + 1, in.F32(56 + 4 * i));
        c.SetHookEnd(i + 1, in.F32(68 + 4 * i));
    }
    c.SetSegueStart(in.F32(80));
    c.SetSegueEnd(in.F32(84));
    c.SetPlayLogValue(1, in.F32(88));
    c.SetKillDate(in.Int<qint32>(92));
    c.SetBackColour(in.Int<qint32>(96));
    c.SetForeColour(in.Int<qint32>(100));
    AudioFormat f;
    f.SetSampleRate(static_cast<int>(in.Int<quint32>(104)));
    f.SetBitrate(in.Int<quint16>(108));
    f.SetFormatTag(in.Int<quint16>(110));
    f.SetChannels(in.Int<quint8>(112));
    f.SetBitsPerSample(in.Int<quint8>(113));
    c.SetFileType(in.Int<quint8>(114));
    f.SetTypeCode(in.Int<quint8>(115));
    c.SetAudioFormat(f);
    c.SetEndType(in.Int<qint16>(116));
    for (int a = 0; a < kActionCount; ++a) {
        ItemAction action;
        action.SetHardwareNumber(in.Int<qint16>(kActionOffset + 3 * a));
        action.SetHardwareValue(in.Int<qint8>(kActionOffset + 3 * a + 2));
        action.SetCommandText(texts[6 + a]);
        c.SetAction(ActionAt(a), 1, action);
    }
    item = c;
    return Slot::Cart;
}

// The parts are bits that can be combined, and fields outside the chosen groups keep their value
// in the target.
void CopyParts(const HDItem& from, HDItem& to, int parts) {
    if (parts & HDItem::PartTexts) {
        to.SetTitle(from.Title());
        for (int i = 1; i <= HDItem::ArtistCount; ++i) to.SetArtist(i, from.Artist(i));
        to.SetNotes(1, from.Notes(1));
        to.SetReconcileText(from.OwnReconcileText());
        to.SetBackColour(from.BackColour());
        to.SetForeColour(from.ForeColour());
    }
    if (parts & HDItem::PartAudio) {
        to.SetLength(from.Length());
        to.SetAudioLength(1, from.AudioLength(1));
        to.SetAudioStart(1, from.AudioStart(1));
        to.SetAudioEnd(1, from.AudioEnd(1));
        for (int i = 1; i <= HDItem::MarkerSets; ++i) {
            to.SetExtro(i, from.Extro(i));
            to.SetIntroStart(i, from.IntroStart(i));
            to.SetIntroEnd(i, from.IntroEnd(i));
            to.SetHookStart(i, from.HookStart(i));
            to.SetHookEnd(i, from.HookEnd(i));
        }
        to.SetSegueStart(from.SegueStart());
        to.SetSegueEnd(from.SegueEnd());
        to.SetFileType(from.FileType());
        to.SetAudioFormat(from.AudioFormat());
        to.SetEndType(from.EndType());
        to.SetPlayLogValue(1, from.PlayLogValue(1));
        // The actions travel with the audio part, command texts included, so copying the texts
        // alone leaves the target's commands as they are.
        for (int a = 0; a < kActionCount; ++a)
            to.SetAction(ActionAt(a), 1, from.GetAction(ActionAt(a)));
    }
    if (parts & HDItem::PartKillDate) to.SetKillDate(from.KillDate());
}

}  // namespace CartRecord
