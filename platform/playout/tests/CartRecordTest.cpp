/*
 * Checks the 300-byte cart record from both sides: whole items are encoded and decoded again, and
 * single fields are read straight from the bytes at fixed offsets. The damage cases start from one
 * good encoding, change it, and seal it again where something other than the check sum has to
 * reject it. The last test copies groups of fields between items without encoding them.
 */
#include <gtest/gtest.h>

#include <QtEndian>
#include <cstring>

#include "platform/playout/CartRecord.h"
#include "platform/playout/Crc32.h"
#include "testsupport/SampleCarts.h"

namespace {

// Reads the bits as a little-endian integer first, so the result depends neither on the host's
// byte order nor on the alignment of the offset.
float FloatAt(const QByteArray& r, int at) {
    const quint32 bits = qFromLittleEndian<quint32>(r.constData() + at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The check sum covers the first 296 bytes and fills the last four. After resealing, a changed
// record passes that test, so Decode has to refuse it for its content.
void Reseal(QByteArray& r) {
    qToLittleEndian(Crc32::Of(QByteArrayView(r.constData(), 296)), r.data() + 296);
}

TEST(CartRecord, EveryStoredFieldReadsBack) {
    const HDItem cart = SampleCarts::StoredFields();
    const QByteArray record = CartRecord::Encode(cart);
    ASSERT_EQ(record.size(), CartRecord::Size);
    HDItem read;
    ASSERT_EQ(CartRecord::Decode(record, read), CartRecord::Slot::Cart);
    EXPECT_TRUE(read == cart);
}

// The layout is a file format shared by every program: these offsets may only change with
// a new version.
TEST(CartRecord, FieldsLieWhereTheLayoutSays) {
    const HDItem cart = SampleCarts::StoredFields();
    const QByteArray r = CartRecord::Encode(cart);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(FloatAt(r, 4), cart.Length());
    EXPECT_EQ(FloatAt(r, 20), cart.Extro(1));
    // Extros count from 1 and lie four bytes apart, so the third is at 20 + 2 * 4 = 28.
    EXPECT_EQ(FloatAt(r, 28), cart.Extro(3));
    EXPECT_EQ(FloatAt(r, 76), cart.HookEnd(3));
    EXPECT_EQ(qFromLittleEndian<qint32>(r.constData() + 92), cart.KillDate());
    EXPECT_EQ(qFromLittleEndian<quint32>(r.constData() + 104), 48000u);
    EXPECT_EQ(static_cast<int>(r[114]), cart.FileType());
    EXPECT_EQ(qFromLittleEndian<qint16>(r.constData() + 118 + 15), 296);  // extro action line
    const QByteArray title = cart.Title().toUtf8();
    // The length byte counts UTF-8 bytes, not characters, and is read unsigned because a length
    // above 127 would otherwise come out negative.
    EXPECT_EQ(static_cast<uchar>(r[136]), title.size());
    EXPECT_EQ(r.mid(137, title.size()), title);
    EXPECT_EQ(qFromLittleEndian<quint32>(r.constData() + 296),
              Crc32::Of(QByteArrayView(r.constData(), 296)));
}

TEST(CartRecord, ZerosAreAFreeSlotAndDamageIsNeverRead) {
    HDItem cart;
    EXPECT_EQ(CartRecord::Decode(QByteArray(CartRecord::Size, '\0'), cart), CartRecord::Slot::Free);

    const QByteArray good = CartRecord::Encode(SampleCarts::StoredFields());
    QByteArray flipped = good;
    // Not resealed, so the stored check sum no longer matches the bytes.
    flipped[60] = static_cast<char>(flipped[60] ^ 0x10);
    QByteArray newer = good;
    newer[0] = 2;
    Reseal(newer);
    QByteArray overlong = good;
    // The text starts at 137, so a length of 200 would end at 337, beyond the 296 bytes in front
    // of the check sum.
    overlong[136] = static_cast<char>(200);  // a text running past the used area
    Reseal(overlong);
    const struct {
        const char* name;
        QByteArray record;
    } damaged[] = {{"a bit flipped", flipped},
                   {"a later version", newer},
                   {"a text past its area", overlong},
                   {"too short", good.left(299)}};
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        // Filled beforehand, so that the comparison below shows a refused decode leaves the
        // caller's item as it was.
        HDItem read = SampleCarts::AllFields();
        EXPECT_EQ(CartRecord::Decode(d.record, read), CartRecord::Slot::Unreadable);
        EXPECT_TRUE(read == SampleCarts::AllFields());
    }
}

TEST(CartRecord, TextsAreRefusedNotCutWhenTheyPassTheirRoom) {
    HDItem cart;
    cart.SetTitle(QString(CartRecord::MaxTextBytes, QLatin1Char('x')));
    EXPECT_EQ(CartRecord::Encode(cart).size(), CartRecord::Size);
    // The title alone has used up the room, and texts share it: one more byte in another field
    // makes the whole encoding come back empty.
    cart.SetArtist(1, QStringLiteral("y"));
    EXPECT_TRUE(CartRecord::Encode(cart).isEmpty());
    // Characters count in their UTF-8 bytes.
    cart = HDItem();
    // This character takes two bytes in UTF-8, so half as many characters fill the same room.
    cart.SetTitle(QString(CartRecord::MaxTextBytes / 2, QChar(0x00E9)));
    EXPECT_EQ(CartRecord::Encode(cart).size(), CartRecord::Size);
    cart.SetNotes(1, QStringLiteral("1"));
    EXPECT_TRUE(CartRecord::Encode(cart).isEmpty());
}

TEST(CartRecord, CopyPartsTakesOnlyTheFieldsOfItsParts) {
    const HDItem full = SampleCarts::StoredFields();
    // Parts are bits: 3 brings in what the texts and audio rows bring in together, and 131 = 128 +
    // 3 adds the kill date.
    const struct {
        int parts;
        bool title, length, action, colour, killDate;
    } cases[] = {
        {HDItem::PartTexts, true, false, false, true, false},
        {HDItem::PartAudio, false, true, true, false, false},
        {HDItem::PartKillDate, false, false, false, false, true},
        {3, true, true, true, true, false},
        {131, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parts);
        // Starts with default values, so the sample must hold something else in the compared
        // fields for an uncopied one to show as different.
        HDItem to;
        CartRecord::CopyParts(full, to, c.parts);
        EXPECT_EQ(to.Title() == full.Title(), c.title);
        EXPECT_EQ(to.Length() == full.Length(), c.length);
        EXPECT_EQ(to.ExtroAction() == full.ExtroAction(), c.action);
        EXPECT_EQ(to.BackColour() == full.BackColour(), c.colour);
        EXPECT_EQ(to.KillDate() == full.KillDate(), c.killDate);
    }
    HDItem all;
    CartRecord::CopyParts(full, all, HDItem::PartAll);
    EXPECT_TRUE(all == full);
}

}  // namespace
