/*
 * Runs five-second takes on a split's recorder and checks what closing it leaves behind: cart 900
 * with its title and colours, and the records in the day's history file. SetUp stores the cart,
 * sets the directory and starts audio, and only then fetches the recorder from the players. Record
 * makes one take and History reads its records back.
 */
#include <QDate>

#include "platform/directory/HVDirectory.h"
#include "platform/utility/TextFile.h"
#include "testsupport/cSplitFixture.h"

namespace {

class RecorderSplit : public TestSplit {
public:
    // Calls cSplit's own start-up by name, past TestSplit, because SetUp needs players with a
    // recorder.
    bool InitialiseAudio() override { return cSplit::InitialiseAudio(); }
};

class SplitRecorderTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        HDItem take;
        take.SetTitle("Recording ");
        ASSERT_TRUE(store_->SaveItem("900", take, HDItem::PartAll));
        directory_ = std::make_shared<HVDirectory>(Root() + "/Directory");
        ASSERT_EQ(directory_->OpenDirectory(true), HVDirectory::drOk);
        split_.SetDirectory(directory_);
        ASSERT_TRUE(split_.WriteSettings("Profile1", 1));
        ASSERT_TRUE(split_.InitialiseAudio());
        recorder_ = split_.Players()->Recorder();
        ASSERT_NE(recorder_, nullptr);
    }
    void TearDown() override {
        split_.TerminateAudio();
        SplitFixture::TearDown();
    }

    // Records 5 s into the cart, its own title first changed to `title`, and ends with `mode`.
    void Record(const QString& title, int mode, const QString& reference = "900") {
        HDItemPtr item = store_->ReadItem("900", HDItem::PartAll);
        item->SetHDReference(reference);
        ASSERT_TRUE(recorder_->StartRecording(item, "Studio take"));
        // Changed after the start, on the very item the recorder was given, so the close meets a
        // title that differs from the stored one.
        item->SetTitle(title);
        Clock::Advance(5000);
        split_.Players()->Tick();
        recorder_->CloseRecorder(mode);
    }
    // "subType|action|details|result" of every history record.
    QStringList History() const {
        QStringList lines;
        TextFile::ReadLines(directory_->History()->FileForDate(QDate(2026, 1, 15)), lines);
        QStringList records;
        for (const QString& line : lines) {
            const QStringList f = line.split('\t');
            // The last field used has index 10, so a line with fewer than 11 fields is skipped.
            if (f.size() >= 11) records << QStringList{f[7], f[8], f[9], f[10]}.join('|');
        }
        return records;
    }

    RecorderSplit split_;
    std::shared_ptr<HVDirectory> directory_;
    Recorder* recorder_ = nullptr;
};

TEST_F(SplitRecorderTest, AKeptRecordingIsRetitledRecolouredAndAudited) {
    const struct {
        const char* name;
        const char* ownTitle;
        const char* savedTitle;
    } cases[] = {
        {"still titled as a recording", "Recording", "New Audio Recorded"},
        {"titled by the operator", "Morning Promo", "Morning Promo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HDItem take;
        take.SetTitle("Recording ");
        ASSERT_TRUE(store_->SaveItem("900", take, HDItem::PartAll));
        // Without this the second case would find the first one's three records too.
        QFile::remove(directory_->History()->FileForDate(QDate(2026, 1, 15)));
        Record(c.ownTitle, Recorder::CloseKeep);
        const HDItemPtr saved = store_->ReadItem("900", HDItem::PartAll);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->Title(), c.savedTitle);
        // The constants have the top bit set, so as signed 32-bit values they are negative:
        // 0x8000000F is -2147483633.
        EXPECT_EQ(saved->BackColour(), static_cast<qint32>(0x8000000Fu));
        EXPECT_EQ(saved->ForeColour(), static_cast<qint32>(0x80000012u));
        EXPECT_EQ(History(), QStringList({"2|Recorded Cart (Start)|Studio take|1",
                                          "2|Recorded Cart (End)|900 - Length: 00:00:05.00|1",
                                          "1|New Cart Recorded|900 - Length: 00:00:05.00|1"}));
    }
}

// Abandoning removes the cart from the store; the closing record keeps the length but carries
// result 0 where a kept take has 1.
TEST_F(SplitRecorderTest, AnAbandonedRecordingIsDeleted) {
    Record("Recording", Recorder::CloseAbandon);
    EXPECT_FALSE(store_->ReadItem("900", HDItem::PartAll));
    ASSERT_EQ(History().size(), 2);
    EXPECT_EQ(History()[1], "2|Recorded Cart (Abandoned)|900 - Length: 00:00:05.00|0");
}

// Two ways for a kept take to leave the cart untouched: the item has an empty reference, or the
// store holds another title by the time of the close.
TEST_F(SplitRecorderTest, ACartRetitledMeanwhileOrWithoutReferenceIsLeftAlone) {
    HDItem real;
    real.SetTitle("Jingle");
    Record("Recording", Recorder::CloseKeep, "");
    EXPECT_EQ(store_->ReadItem("900", HDItem::PartAll)->Title(), "Recording ");

    // Started by hand, as Record has no place to save over the cart between start and close.
    HDItemPtr item = store_->ReadItem("900", HDItem::PartAll);
    ASSERT_TRUE(recorder_->StartRecording(item, "Studio take"));
    ASSERT_TRUE(store_->SaveItem("900", real, HDItem::PartAll));
    recorder_->CloseRecorder(Recorder::CloseKeep);
    EXPECT_EQ(store_->ReadItem("900", HDItem::PartAll)->Title(), "Jingle");
    EXPECT_EQ(History().size(), 2);  // the two starts only
}

}  // namespace
