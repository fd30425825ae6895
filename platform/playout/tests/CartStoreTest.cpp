/*
 * Runs the cart store against real files below the fixture's root and checks the outcome twice,
 * through the store's own reads and by looking at the disk. PlaySysGeneral holds the settings,
 * folder table and block locks, and hands out the PlaySysAudio object that saves, reads, copies
 * and deletes carts by number. The fixture's general_ and store_ are such a pair; tests that
 * compare the two layouts open another with OpenStore. A cart is a 300-byte record in a list file
 * plus files named after its number in the block's folder, and many tests check that the two
 * change together.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QScopeGuard>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtEndian>

#include "platform/playout/CartRecord.h"
#include "platform/registry/PrivateProfile.h"
#include "testsupport/SampleCarts.h"
#include "testsupport/StoreFixture.h"
#include "platform/utility/SystemInformation.h"
#include "platform/playout/ZipWriter.h"

namespace {

using CartStoreTest = StoreFixture;

// Takes over what a read fills in by itself, such as the reference, the audio path and the time of
// reading, so that comparing with the result tests the stored fields alone. The expected item is
// passed by value, which leaves the caller's cart unchanged.
HDItem WithRuntimeFieldsOf(HDItem expected, const HDItem& read) {
    expected.SetHDReference(read.HDReference());
    expected.SetAudioFile(read.AudioFile());
    expected.SetExists(read.Exists());
    expected.SetReadDay(read.ReadDay());
    expected.SetReadSeconds(read.ReadSeconds());
    expected.SetReadParts(read.ReadParts());
    return expected;
}

TEST_F(CartStoreTest, SavedCartsReadBackWithEveryFieldInBothLayouts) {
    // Up to cart 10,000 both layouts use one list file per thousand: 10000 gives file (10000 - 1)
    // / 1000 + 1 = 10 and index 9999 % 1000 = 999. Above that the single location keeps one file
    // with index cart - 10001, so 25000 lies at 14999, while separate folders go on by thousands,
    // giving file 25 and index 999.
    const struct {
        int cart;
        const char* singleList;  // list file and record index in the single location
        qint64 singleIndex;
        const char* separateList;  // and in separate folders
        qint64 separateIndex;
    } places[] = {
        {1, "1-1000/Carts1.lst", 0, "1-1000/Carts1.lst", 0},
        {1000, "1-1000/Carts1.lst", 999, "1-1000/Carts1.lst", 999},
        {10000, "9001-10000/Carts10.lst", 999, "9001-10000/Carts10.lst", 999},
        {10001, "10001-100000/Carts11.lst", 0, "10001-100000/10001-20000/Carts11.lst", 0},
        {11001, "10001-100000/Carts11.lst", 1000, "10001-100000/10001-20000/Carts12.lst", 0},
        {25000, "10001-100000/Carts11.lst", 14999, "10001-100000/20001-30000/Carts25.lst", 999},
        {100000, "10001-100000/Carts11.lst", 89999, "10001-100000/90001-100000/Carts100.lst", 999},
    };
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "separate folders" : "single location");
        // Carts up to 10,000 use the same list files in both layouts, so records left from the
        // first pass could hide a failed save in the second.
        QDir(StoreRoot()).removeRecursively();
        const auto general = OpenStore(extended);
        const PlaySysAudioPtr store = general->PlaySysAudio();
        for (const auto& p : places) {
            SCOPED_TRACE(p.cart);
            const HDItem cart = SampleCarts::StoredFields(static_cast<float>(p.cart));
            int error = -1;
            ASSERT_TRUE(
                store->SaveItem(QString::number(p.cart), cart, HDItem::PartAll, 0, 0, &error));
            EXPECT_EQ(error, PlaySysAudio::SaveOk);
            bool ok = false;
            const HDItemPtr read = store->ReadItem(QString::number(p.cart), HDItem::PartAll, &ok);
            ASSERT_TRUE(ok && read);
            EXPECT_EQ(read->HDReference(), QString::number(p.cart));
            EXPECT_TRUE(*read == WithRuntimeFieldsOf(cart, *read));

            const QString list = StoreRoot() + QLatin1Char('/') +
                                 QString::fromLatin1(extended ? p.separateList : p.singleList);
            const qint64 index = extended ? p.separateIndex : p.singleIndex;
            // Cuts the record out by position without asking the store: cart 25000 in the single
            // location starts at byte 14999 * 300 = 4,499,700. A save and a read that agreed on a
            // wrong place would pass the checks above but fail here.
            const QByteArray bytes = ReadFile(list).mid(index * CartRecord::Size, CartRecord::Size);
            HDItem onDisk;
            ASSERT_EQ(CartRecord::Decode(bytes, onDisk), CartRecord::Slot::Cart);
            EXPECT_EQ(onDisk.Length(), cart.Length());
        }
        // The migration's size check: the single location's list file holds every cart above
        // 10,000 up to the highest.
        if (!extended) {
            // Cart 100000 has index 89999, so its record ends at 90,000 * 300 = 27,000,000 bytes.
            EXPECT_GE(QFileInfo(StoreRoot() + "/10001-100000/Carts11.lst").size(), 90000LL * 300);
        }
    }
}

TEST_F(CartStoreTest, ACartNeverSavedOrNotACartReadsAsNone) {
    // Creates the list file, so that 5 below is an unused slot in front of a saved cart and 8 lies
    // after it. The remaining texts are not numbers from 1 to 100000.
    ASSERT_TRUE(store_->SaveItem("7", SampleCarts::StoredFields(), HDItem::PartAll));
    for (const char* cart : {"5", "8", "abc", "", "0", "100001"}) {
        // Starts as true, so the check below also proves that a failed read sets the flag itself.
        bool ok = true;
        EXPECT_EQ(store_->ReadItem(QString::fromLatin1(cart), 3, &ok), nullptr) << cart;
        EXPECT_FALSE(ok);
    }
}

TEST_F(CartStoreTest, TheWholeStoreReadsInNumberOrderWithTheFieldsOfOneRead) {
    // The numbers sit on both sides of the borders between list files, where a wrong index or a
    // file read twice would show. They must stay in ascending order, as the results are compared
    // by position.
    const int carts[] = {1, 999, 1000, 1001, 10000, 10001, 11000, 11001, 55555, 100000};
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "separate folders" : "single location");
        QDir(StoreRoot()).removeRecursively();
        const auto general = OpenStore(extended);
        const PlaySysAudioPtr store = general->PlaySysAudio();
        // A store without a saved cart gives an empty list.
        EXPECT_TRUE(store->ReadAllItems(3).isEmpty());
        // Saved out of order; a deleted cart leaves a free slot between two carts.
        for (int i = int(std::size(carts)) - 1; i >= 0; --i)
            ASSERT_TRUE(store->SaveItem(QString::number(carts[i]),
                                        SampleCarts::StoredFields(float(carts[i])), HDItem::PartAll));
        ASSERT_TRUE(store->SaveItem("5000", HDItem(), 3));
        ASSERT_TRUE(store->DeleteItem("5000", 0));
        const QList<HDItemPtr> all = store->ReadAllItems(3);
        // The loop uses one index for both lists, so a difference in length has to end the test
        // here.
        ASSERT_EQ(all.size(), qsizetype(std::size(carts)));
        for (qsizetype i = 0; i < all.size(); ++i) {
            const QString cart = QString::number(carts[i]);
            // The single read asks for the same parts, so both ways of reading must agree on the
            // fields.
            const HDItemPtr one = store->ReadItem(cart, 3);
            EXPECT_EQ(all[i]->HDReference(), cart);
            EXPECT_EQ(all[i]->Title(), one->Title()) << carts[i];
            EXPECT_EQ(all[i]->Length(), one->Length()) << carts[i];
            EXPECT_EQ(all[i]->Extro(1), one->Extro(1)) << carts[i];
            EXPECT_EQ(all[i]->KillDate(), 0) << carts[i];  // not among parts 3
        }
    }
}

TEST_F(CartStoreTest, ADamagedRecordIsLeftOutOfTheWholeStore) {
    for (const char* cart : {"1", "2", "3"})
        ASSERT_TRUE(store_->SaveItem(cart, SampleCarts::StoredFields(), HDItem::PartAll));
    const QString list = StoreRoot() + QStringLiteral("/1-1000/Carts1.lst");
    QByteArray bytes = ReadFile(list);
    // Record index 1 is cart 2, so this changes byte 340 of the file. XOR with a value other than
    // zero is certain to alter the byte, and the check sum is left as it was.
    bytes[CartRecord::Size + 40] = char(bytes[CartRecord::Size + 40] ^ 0x5A);
    ASSERT_TRUE(WriteFile(list, bytes));
    ASSERT_TRUE(store_->RecordDamaged("2"));
    QStringList read;
    for (const HDItemPtr& item : store_->ReadAllItems(3)) read.append(item->HDReference());
    // The damaged record costs its own cart alone; reading goes on with the one behind it.
    EXPECT_EQ(read, QStringList({"1", "3"}));
}

TEST_F(CartStoreTest, PartsSaveAndReadOnlyTheirFields) {
    HDItem cart = SampleCarts::StoredFields();
    ASSERT_TRUE(store_->SaveItem("42", cart, HDItem::PartAll));

    // One changed item serves both saves. Saving parts 3 takes the new title but leaves the stored
    // kill date, and saving parts 131 then clears that as well.
    HDItem change = cart;
    change.SetKillDate(0);
    change.SetTitle(QStringLiteral("New title"));
    ASSERT_TRUE(store_->SaveItem("42", change, 3));
    EXPECT_EQ(store_->ReadItem("42", 131)->KillDate(), cart.KillDate());
    EXPECT_EQ(store_->ReadItem("42", 3)->Title(), QStringLiteral("New title"));
    EXPECT_EQ(store_->ReadItem("42", 3)->KillDate(), 0);  // not read with parts 3

    ASSERT_TRUE(store_->SaveItem("42", change, 131));
    EXPECT_EQ(store_->ReadItem("42", 131)->KillDate(), 0);

    const HDItemPtr texts = store_->ReadItem("42", HDItem::PartTexts);
    EXPECT_EQ(texts->Title(), QStringLiteral("New title"));
    // A field outside the parts asked for keeps its default, so this 0 means not read; the record
    // still holds the length.
    EXPECT_EQ(texts->Length(), 0.0f);
    EXPECT_EQ(texts->ReadParts(), HDItem::PartTexts);
}

TEST_F(CartStoreTest, ReferencesFollowTheirTables) {
    // Spaces around the number and leading zeros are accepted, while signs, inner spaces,
    // fractions, exponents and hexadecimal are not. The long number would not fit in 32 bits and
    // must be refused, not wrapped into the range.
    const struct {
        const char* text;
        bool valid;
    } references[] = {{"1", true},    {"100000", true},        {" 12 ", true},  {"00012", true},
                      {"0", false},   {"100001", false},       {"", false},     {"12a", false},
                      {"-1", false},  {"+1", false},           {"1e3", false},  {"0x10", false},
                      {"1.0", false}, {"../1", false},         {"1/..", false}, {"TSTRETCH", false},
                      {"1 2", false}, {"9999999999999", false}};
    for (const auto& r : references)
        EXPECT_EQ(store_->IsValidReference(QString::fromLatin1(r.text)), r.valid) << r.text;

    // Both ends belong to the range. A range whose first number is above its last holds nothing,
    // and a text that is no number makes the answer false.
    const struct {
        const char *cart, *first, *last;
        bool in;
    } ranges[] = {{"1500", "1000", "1999", true}, {"1000", "1000", "1999", true},
                  {"1999", "1000", "1999", true}, {"2500", "1000", "1999", false},
                  {"999", "1000", "1999", false}, {"1500", "1999", "1000", false},
                  {"x", "1000", "1999", false},   {"1500", "", "1999", false}};
    for (const auto& r : ranges)
        EXPECT_EQ(store_->InRange(r.cart, r.first, r.last), r.in)
            << r.cart << " in " << r.first << "-" << r.last;

    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        QDir(StoreRoot()).removeRecursively();
        const auto general = OpenStore(extended);
        const PlaySysAudioPtr store = general->PlaySysAudio();
        // An empty store answers "0", which is not itself a valid reference.
        EXPECT_EQ(store->LastReference(0), QStringLiteral("0"));
        for (const char* cart : {"5", "12000", "10001"})
            ASSERT_TRUE(store->SaveItem(cart, HDItem(), HDItem::PartAll));
        EXPECT_EQ(store->LastReference(0), QStringLiteral("12000"));
        // The answer must fall back to the highest cart still present: first 10001 in the same
        // list file, then 5, which lies in another one.
        ASSERT_TRUE(store->DeleteItem("12000", 1));
        EXPECT_EQ(store->LastReference(0), QStringLiteral("10001"));
        ASSERT_TRUE(store->DeleteItem("10001", 1));
        EXPECT_EQ(store->LastReference(0), QStringLiteral("5"));
    }
}

TEST_F(CartStoreTest, AudioPathFollowsTheTypeCode) {
    const QString folder = StoreRoot() + "/10001-100000/";
    // Each code stands for one extension, and 3 or 0 gives an empty path. With -1 the type comes
    // from the cart's record; 10001 has none yet, so the path ends in .wav.
    const struct {
        int type;
        QString path;
    } types[] = {{2, folder + "10001.wav"},
                 {4, folder + "10001.mp3"},
                 {8, folder + "10001.ogg"},
                 {16, folder + "10001.wma"},
                 {32, folder + "10001.mp2"},
                 {-1, folder + "10001.wav"},
                 {3, QString()},
                 {0, QString()}};
    for (const auto& t : types) EXPECT_EQ(store_->AudioPath("10001", t.type), t.path) << t.type;
    HDItem cart;
    cart.SetFileType(32);
    ASSERT_TRUE(store_->SaveItem("10001", cart, HDItem::PartAll));
    // Now the record exists and holds type 32, so the same -1 leads to .mp2.
    EXPECT_EQ(store_->AudioPath("10001", -1), folder + "10001.mp2");
    EXPECT_EQ(store_->AudioPath("../10001", 2), QString());
}

TEST_F(CartStoreTest, AudioBroughtInArrivesWithItsRecord) {
    const QString source = root_.filePath("incoming.wav");
    ASSERT_TRUE(WriteFile(source, "RIFF-audio"));
    HDItem cart = SampleCarts::StoredFields();
    cart.SetFileType(2);
    // A path outside the store tells the save to bring that file in under the cart's own name.
    cart.SetAudioFile(source);
    int error = -1;
    ASSERT_TRUE(store_->SaveItem("10001", cart, 3, -1, -1, &error));
    const HDItemPtr read = store_->ReadItem("10001", 3);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->Exists());
    // The read gives the path inside the store, not the one the cart was saved with.
    EXPECT_EQ(read->AudioFile(), store_->AudioPath("10001", 2));
    EXPECT_EQ(ReadFile(read->AudioFile()), QByteArray("RIFF-audio"));
    // The source is copied, not moved.
    EXPECT_EQ(ReadFile(source), QByteArray("RIFF-audio"));

    // The tools give the cart's own path, or none for a cart without audio: nothing to bring
    // in.
    cart.SetAudioFile(read->AudioFile());
    EXPECT_TRUE(store_->SaveItem("10001", cart, 3, -1, -1, &error));
    const HDItem silent;
    EXPECT_TRUE(store_->SaveItem("10003", silent, 131, -1, -1, &error));
    EXPECT_FALSE(store_->ReadItem("10003", 3)->Exists());

    // The audio cannot be fetched, so the save must fail as a whole: no record for 10002 and no
    // half-finished file may remain.
    cart.SetAudioFile(root_.filePath("missing.wav"));
    EXPECT_FALSE(store_->SaveItem("10002", cart, 3, -1, -1, &error));
    EXPECT_EQ(error, PlaySysAudio::SaveNoAudioFile);
    EXPECT_EQ(store_->ReadItem("10002", 3), nullptr);
    // The names looked for begin with a dot, so without QDir::Hidden the listing would leave them
    // out on Unix and the check would prove nothing.
    const QStringList left =
        QDir(StoreRoot() + "/10001-100000").entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left) EXPECT_FALSE(name.startsWith(".stage-")) << name.toStdString();
}

TEST_F(CartStoreTest, DeleteRemovesTheRecordAndEveryFileOfTheCart) {
    const QString folder = StoreRoot() + "/10001-100000/";
    ASSERT_TRUE(store_->SaveItem("10001", SampleCarts::StoredFields(), HDItem::PartAll));
    QDir().mkpath(folder);
    // The cart owns the files whose name before the dot is exactly its number, with whatever
    // extension or none. The last two merely begin with the same digits and belong to others.
    for (const char* name :
         {"10001.wav", "10001.mp3", "10001.txt", "10001", "100010.wav", "10001x.wav"})
        ASSERT_TRUE(WriteFile(folder + name, "x"));
    EXPECT_TRUE(store_->DeleteItem("10001", 1));
    EXPECT_EQ(store_->ReadItem("10001", 3), nullptr);
    for (const char* name : {"10001.wav", "10001.mp3", "10001.txt", "10001"})
        EXPECT_FALSE(QFileInfo::exists(folder + name)) << name;
    for (const char* name : {"100010.wav", "10001x.wav"})
        EXPECT_TRUE(QFileInfo::exists(folder + name)) << name;
    // Nothing is left under this number, so a second delete reports failure.
    EXPECT_FALSE(store_->DeleteItem("10001", 1));
    EXPECT_FALSE(store_->DeleteItem("../10001", 1));
}

TEST_F(CartStoreTest, AnAbandonedRecordingIsRemovedOnlyWhileItIsOne) {
    HDItem recording;
    // The two carts differ in their title alone, so that is what makes this one count as an
    // abandoned recording.
    recording.SetTitle(QStringLiteral("Recording "));
    HDItem real;
    real.SetTitle(QStringLiteral("Morning jingle"));
    ASSERT_TRUE(store_->SaveItem("300", recording, 3));
    ASSERT_TRUE(store_->SaveItem("301", real, 3));
    EXPECT_TRUE(store_->DeleteItem("300", PlaySysAudio::DeleteAbandonedRecording));
    EXPECT_FALSE(store_->DeleteItem("301", PlaySysAudio::DeleteAbandonedRecording));
    EXPECT_NE(store_->ReadItem("301", 3), nullptr);
    // The refused cart is still whole, and a delete in another mode removes it whatever its title.
    EXPECT_TRUE(store_->DeleteItem("301", -32767));
}

TEST_F(CartStoreTest, ABlockLockedByAnotherComputerRefusesItsChanges) {
    // The computer name is shared by the whole process, so the test plays two computers by setting
    // it before the calls that depend on it.
    SystemInformation::SetTestComputerName(QStringLiteral("STUDIO1"));
    ASSERT_TRUE(general_->LockBlock(11));
    ASSERT_TRUE(general_->LockBlock(11));  // a computer may take its own lock again
    EXPECT_TRUE(store_->SaveItem("10001", HDItem(), 3));

    SystemInformation::SetTestComputerName(QStringLiteral("STUDIO2"));
    PlaySysGeneral other;
    ASSERT_TRUE(other.Open(QStringLiteral("Test"), PlaySysGeneral::GroupAll));
    // Both objects must work on the same folders, or their locks would not meet.
    other.StoreFolders() = general_->StoreFolders();
    ASSERT_TRUE(other.LoadSettings(PlaySysGeneral::GroupCartStore));
    EXPECT_FALSE(other.LockBlock(11));
    // In the single location the carts above 10,000 share Carts11.lst, so the lock on block 11
    // holds for block 57 too, and for cart 55000 below.
    EXPECT_FALSE(other.LockBlock(57));  // same list file in the single location
    int error = -1;
    EXPECT_FALSE(other.PlaySysAudio()->SaveItem("55000", HDItem(), 3, 0, 0, &error));
    EXPECT_EQ(error, PlaySysAudio::SaveBlockLocked);
    EXPECT_FALSE(other.PlaySysAudio()->DeleteItem("10001", 1));
    // Cart 5 is in Carts1.lst, which nobody has locked.
    EXPECT_TRUE(other.PlaySysAudio()->SaveItem("5", HDItem(), 3));
    // A lock holds back changes, not reads; the refused delete has also left the record in place.
    EXPECT_NE(other.PlaySysAudio()->ReadItem("10001", 3), nullptr);

    SystemInformation::SetTestComputerName(QStringLiteral("STUDIO1"));
    // Closing the store does not give up its locks. They go when the object itself is destroyed,
    // which is done under the name that took them.
    ASSERT_TRUE(general_->CloseStore());
    SystemInformation::SetTestComputerName(QStringLiteral("STUDIO2"));
    EXPECT_FALSE(other.LockBlock(11));
    SystemInformation::SetTestComputerName(QStringLiteral("STUDIO1"));
    general_.reset();
    SystemInformation::SetTestComputerName(QStringLiteral("STUDIO2"));
    EXPECT_TRUE(other.LockBlock(11));
    EXPECT_TRUE(other.UnlockBlock(11));
    // The name set here would outlast the fixture, so it is cleared for the tests that follow.
    SystemInformation::SetTestComputerName(QString());
}

TEST_F(CartStoreTest, TwoObjectsOnOneProfileWorkThroughTheirOwnTables) {
    ASSERT_TRUE(store_->SaveItem("11001", SampleCarts::StoredFields(), HDItem::PartAll));
    const auto separate = OpenStore(true);
    // The record was saved to Carts11.lst, but the separate layout looks for 11001 in Carts12.lst
    // and so finds none.
    EXPECT_EQ(separate->PlaySysAudio()->ReadItem("11001", 3), nullptr);
    ASSERT_TRUE(separate->PlaySysAudio()->SaveItem("11001", *store_->ReadItem("11001", 131), 131));
    EXPECT_TRUE(QFileInfo::exists(StoreRoot() + "/10001-100000/10001-20000/Carts12.lst"));
    // 11001 is the first cart of its list file there, with index 0, so the file holds exactly one
    // record.
    EXPECT_EQ(QFileInfo(StoreRoot() + "/10001-100000/10001-20000/Carts12.lst").size(), 300);
    // Opening and using the second object leaves the first one's folder table alone.
    EXPECT_FALSE(general_->StoreFolders().ExtendedMode());
    EXPECT_EQ(separate->PlaySysAudio()->ReadItem("11001", 131)->KillDate(),
              SampleCarts::StoredFields().KillDate());
}

TEST_F(CartStoreTest, SettingsAreKeptPerProfileBesideTheLayoutMarker) {
    // The marker lies in the first block's folder, so a program that knows the store but has no
    // folder table can find it.
    const QString marker = StoreRoot() + "/1-1000/Cartrix.ini";
    general_->StoreFolders() = StoreFolders::Defaults(StoreRoot(), true);
    general_->SetStationId(7);
    ASSERT_TRUE(general_->SaveSettings(QStringLiteral("Test"), PlaySysGeneral::GroupAll));
    EXPECT_EQ(PrivateProfile::GetString("Cartrix", "StoreCXExtendedMode", "", marker), "1");

    // A second object sees what was saved to disk, not what the first one holds in memory.
    PlaySysGeneral reopened;
    ASSERT_TRUE(reopened.Open(QStringLiteral("Test"), PlaySysGeneral::GroupAll));
    EXPECT_TRUE(reopened.StoreFolders() == general_->StoreFolders());
    EXPECT_EQ(reopened.StationId(), 7);

    general_->StoreFolders() = StoreFolders::Defaults(StoreRoot(), false);
    ASSERT_TRUE(general_->SaveSettings(QStringLiteral("Test"), PlaySysGeneral::GroupCartStore));
    // The default comes back, so returning to the single location removes the key and does not
    // write a 0.
    EXPECT_EQ(PrivateProfile::GetString("Cartrix", "StoreCXExtendedMode", "absent", marker),
              "absent");

    // A profile that never stored a table takes the layout the marker names.
    ASSERT_TRUE(PrivateProfile::WriteString("Cartrix", "StoreCXExtendedMode", "1", marker));
    PlaySysGeneral fresh;
    ASSERT_TRUE(fresh.Open(QStringLiteral("Other"), PlaySysGeneral::GroupAll));
    EXPECT_TRUE(fresh.StoreFolders() == StoreFolders::Defaults(StoreRoot(), true));
    // A profile name that contains a path is refused.
    EXPECT_FALSE(fresh.Open(QStringLiteral("../Test"), PlaySysGeneral::GroupAll));
}

TEST_F(CartStoreTest, AClosedStoreTouchesNothingUntilOpenedAgain) {
    ASSERT_TRUE(store_->SaveItem("9", HDItem(), 3));
    ASSERT_TRUE(general_->CloseStore());
    int error = -1;
    // The pointer outlives the closing: its calls fail cleanly while the store is closed and work
    // again once general_ has been opened and its settings loaded.
    EXPECT_EQ(store_->ReadItem("9", 3), nullptr);
    EXPECT_FALSE(store_->SaveItem("9", HDItem(), 3, 0, 0, &error));
    EXPECT_EQ(error, PlaySysAudio::SaveStoreClosed);
    EXPECT_EQ(store_->Settings(), nullptr);
    ASSERT_TRUE(general_->Open(QStringLiteral("Test"), PlaySysGeneral::GroupAll));
    ASSERT_TRUE(general_->LoadSettings(PlaySysGeneral::GroupCartStore));
    EXPECT_NE(store_->ReadItem("9", 3), nullptr);
}

TEST_F(CartStoreTest, BackupCopiesEveryFolderOfTheStore) {
    ASSERT_TRUE(store_->SaveItem("5", HDItem(), 3));
    ASSERT_TRUE(store_->SaveItem("10001", HDItem(), 3));
    ASSERT_TRUE(WriteFile(StoreRoot() + "/10001-100000/10001.wav", "audio"));
    QString folder;
    int files = 0;
    ASSERT_TRUE(store_->Backup(-1, folder, files));
    // Two list files and one audio file; Backup.txt, which the backup writes itself, is not
    // counted.
    EXPECT_EQ(files, 3);
    EXPECT_EQ(ReadFile(folder + "/Block11/10001.wav"), QByteArray("audio"));
    EXPECT_EQ(ReadFile(folder + "/Block1/Carts1.lst"),
              ReadFile(StoreRoot() + "/1-1000/Carts1.lst"));
    // Backup.txt notes which folder of the store each block was copied from.
    EXPECT_TRUE(ReadFile(folder + "/Backup.txt")
                    .contains("Block11=" + StoreRoot().toUtf8() + "/10001-100000"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/Block11/.cartstore.journal"));
}

TEST_F(CartStoreTest, ExportArchiveHoldsTheCartAndItsFiles) {
    ASSERT_TRUE(store_->SaveItem("10001", SampleCarts::StoredFields(), HDItem::PartAll));
    ASSERT_TRUE(WriteFile(StoreRoot() + "/10001-100000/10001.mp3", "mp3-audio"));
    const QString archive = root_.filePath("10001.zip");
    ASSERT_TRUE(store_->ExportArchive(nullptr, "10001", archive, nullptr, 0, QString(), true));
    const QByteArray zip = ReadFile(archive);
    ASSERT_TRUE(zip.startsWith("PK\x03\x04"));
    // The record that ends a zip archive starts with this signature, and its total number of
    // entries is at offset 10. Searching from the back finds it behind the entries' own data.
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    ASSERT_GT(end, 0);
    EXPECT_EQ(qFromLittleEndian<quint16>(zip.constData() + end + 10), 2);  // entries
    EXPECT_TRUE(zip.contains("10001.mp3"));
    // The entry is stored uncompressed, so its audio can be found in the archive as plain bytes.
    EXPECT_TRUE(zip.contains("mp3-audio"));
    // The cart's text is cut out by hand, from its first key to the next zip signature. That works
    // because the text is stored uncompressed and has no "PK" in it.
    const qsizetype info = zip.indexOf("HDItem=1");
    ASSERT_GT(info, 0);
    HDItem exported;
    ASSERT_TRUE(
        exported.Deserialise(QString::fromUtf8(zip.mid(info, zip.indexOf("PK", info) - info))));
    EXPECT_EQ(exported.Title(), SampleCarts::StoredFields().Title());

    EXPECT_FALSE(store_->ExportArchive(nullptr, "10002", root_.filePath("none.zip"), nullptr, 0,
                                       QString(), true));
    // A refused export leaves no file behind.
    EXPECT_FALSE(QFileInfo::exists(root_.filePath("none.zip")));
}

// A cart is empty when it has neither record nor file; the search runs on across blocks.
TEST_F(CartStoreTest, TheFirstEmptyCartIsFoundAcrossBlocks) {
    HDItem item;
    item.SetTitle("Taken");
    for (const char* cart : {"5", "6", "1000", "1001", "100000"})
        ASSERT_TRUE(store_->SaveItem(cart, item, HDItem::PartTexts));
    ASSERT_TRUE(WriteFile(StoreRoot() + "/1-1000/7.mp3", "stray"));
    // From 5 the search passes the records of 5 and 6 and the stray file of 7, and stops at 8.
    // From 1000 it passes 1001 in the next block and gives 1002. From 100000 there is nothing
    // further to try, so the result is empty, as it is for a start that is no reference.
    const struct {
        const char* start;
        const char* empty;
    } cases[] = {{"1", "1"}, {"5", "8"}, {"1000", "1002"}, {"100000", ""}, {"0", ""}, {"x", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(store_->FirstEmptyFrom(c.start, 0), c.empty);
    }
    EXPECT_EQ(store_->FirstReference(), "1");
    // This steps through the numbers without regard to what is stored: 1000 is returned although
    // that cart is taken.
    EXPECT_EQ(store_->NextReference("999"), "1000");
    EXPECT_EQ(store_->NextReference("100000"), "");
}

// A copy is the source's record and files under the new number, over what the target held.
TEST_F(CartStoreTest, ACopyReplacesTheTargetWholeAndAMoveEmptiesTheSource) {
    const QString block = StoreRoot() + "/1-1000/";
    ASSERT_TRUE(WriteFile(root_.filePath("a.wav"), "source audio"));
    HDItem item;
    item.SetTitle("Source");
    item.SetFileType(2);
    item.SetAudioFile(root_.filePath("a.wav"));
    ASSERT_TRUE(store_->SaveItem("10", item, HDItem::PartAll, 1));
    // The old audio has another extension than the copy, so writing 20.wav would not overwrite it;
    // the copy has to remove it.
    ASSERT_TRUE(WriteFile(block + "20.mp3", "old target audio"));
    ASSERT_TRUE(store_->CopyItem("10", "20"));
    EXPECT_EQ(QDir(block).entryList({"20*"}, QDir::Files), QStringList({"20.wav"}));
    EXPECT_EQ(ReadFile(block + "20.wav"), "source audio");
    EXPECT_EQ(store_->ReadItem("20", 3)->Title(), "Source");
    // Cart 11 was never saved, so there is nothing to copy. A cart cannot be copied onto itself
    // either.
    EXPECT_FALSE(store_->CopyItem("11", "30"));
    EXPECT_FALSE(store_->CopyItem("10", "10"));
    // The new number lies in another block, so both the record and the audio change folders.
    ASSERT_TRUE(store_->MoveItem("20", "2500"));
    EXPECT_FALSE(store_->ReadItem("20", 3));
    EXPECT_EQ(QDir(block).entryList({"20*"}, QDir::Files), QStringList());
    EXPECT_EQ(ReadFile(StoreRoot() + "/2001-3000/2500.wav"), "source audio");
}

// An archive is outside input: its reference names the audio entry, never a place on disk.
TEST_F(CartStoreTest, AnArchiveWhoseReferenceLeavesItsFolderIsRefusedAndWritesNothing) {
    // Scratch space two folders down, so that an escape by "../../" stays inside the test root.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    ASSERT_TRUE(QDir().mkpath(root_.filePath("tmp/deep")));
    // Where "../../escaped" leads from scratch space in either place: there to be written into.
    ASSERT_TRUE(QDir().mkpath(root_.filePath("tmp/escaped")));
    ASSERT_TRUE(QDir().mkpath(root_.filePath("escaped")));
    // Qt takes its temporary folder from TMPDIR on Unix, so scratch files made from here on lie
    // below the test root.
    qputenv("TMPDIR", QFile::encodeName(root_.filePath("tmp/deep")));
    // A failed ASSERT returns from the function at once, and the guard restores the variable even
    // then.
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTemp); });
    // These cover climbing out with "..", the bare parent folder, both kinds of separator and an
    // absolute path.
    const QString references[] = {"../../escaped/owned", "..", "a/b", "a\\b", "/abs/owned"};
    for (const QString& reference : references) {
        SCOPED_TRACE(reference.toStdString());
        HDItem cart = SampleCarts::StoredFields();
        cart.SetFileType(2);
        cart.SetHDReference(reference);
        const QString archive = root_.filePath("crafted.zip");
        {
            // The inner scope destroys the QFile before the import, which flushes and closes it;
            // otherwise the import might read an incomplete archive.
            QFile out(archive);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ZipWriter zip(out);
            ASSERT_TRUE(zip.AddBytes("Cart.txt", cart.Serialise().toUtf8(), QDateTime()));
            // The audio entry carries the same name as the reference, so the import cannot fail
            // merely because the entry is absent.
            ASSERT_TRUE(zip.AddBytes(reference + ".wav", "archive bytes", QDateTime()));
            ASSERT_TRUE(zip.Finish());
        }
        EXPECT_FALSE(store_->ImportArchive(nullptr, "10001", archive, -1, true));
        EXPECT_EQ(store_->ReadItem("10001", 3), nullptr);
        // Searches the whole root with hidden files included. This test puts no .wav on disk
        // itself, so finding one means that audio left the archive.
        QDirIterator walk(root_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            EXPECT_FALSE(path.endsWith("owned.wav") || path.endsWith(".wav")) << path.toStdString();
        }
    }
}

// A cart brought in again in another format keeps one audio file, and a copy takes only that.
TEST_F(CartStoreTest, AudioBroughtInInAnotherFormatReplacesTheOldFormatsFile) {
    const QString block = StoreRoot() + "/1-1000/";
    ASSERT_TRUE(WriteFile(root_.filePath("a.wav"), "wave audio"));
    ASSERT_TRUE(WriteFile(root_.filePath("a.mp3"), "mpeg audio"));
    HDItem item;
    item.SetTitle("Twice");
    item.SetFileType(2);
    item.SetAudioFile(root_.filePath("a.wav"));
    ASSERT_TRUE(store_->SaveItem("10", item, HDItem::PartAll, 1));
    ASSERT_TRUE(WriteFile(block + "10.txt", "notes"));  // not audio: stays with the cart
    // The second format has another file name, so 10.wav would survive beside 10.mp3 if the save
    // did not remove it.
    item.SetFileType(4);
    item.SetAudioFile(root_.filePath("a.mp3"));
    ASSERT_TRUE(store_->SaveItem("10", item, HDItem::PartAll, 1));
    EXPECT_EQ(QDir(block).entryList({"10.*"}, QDir::Files), QStringList({"10.mp3", "10.txt"}));
    EXPECT_EQ(ReadFile(block + "10.mp3"), "mpeg audio");
    ASSERT_TRUE(store_->CopyItem("10", "20"));
    // The copy takes the current audio and the notes; a leftover 10.wav would have appeared here
    // as 20.wav.
    EXPECT_EQ(QDir(block).entryList({"20.*"}, QDir::Files), QStringList({"20.mp3", "20.txt"}));
}

}  // namespace
