// The cart browser brings audio files in as new carts, through the store's importer, into
// empty carts the logged-on user may edit.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include "common/cartdecoder/CartAudioDecoder.h"
#include "platform/directory/HVDirectory.h"
#include "common/MessageService.h"
#include "testsupport/StoreFixture.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/uAudioBrowser.h"

namespace {

// Gives each test a store with one occupied cart, 1001, and a contact who may edit 1000 to 1002
// and 2000 to 2999. Message boxes are collected in told_ instead of being shown. The tests make
// their audio with ffmpeg, which must be on the path with its libopus and aac encoders.
class BrowserImportTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        EnsureWidgetApplication();
        InstallCartDecoder(store_);
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            told_ << message.text;
            return MessageService::OK;
        });
        HVDirectory directory;
        ASSERT_EQ(directory.OpenDirectory(), HVDirectory::drOk);
        HVDirectory::ContactDetails details;
        details.LoginName = "producer";
        // The short first range, with 1001 taken, leaves just two free carts, so a third import
        // has to move on to the second range.
        details.EditableCarts = {{1000, 1002}, {2000, 2999}};
        contact_ = directory.AddContact(details, "a long secret");
        ASSERT_TRUE(contact_);
        ASSERT_TRUE(SaveCart("1001"));
    }
    void TearDown() override {
        // The presenter set in SetUp holds a pointer to this fixture, so it must be gone before
        // the fixture is.
        MessageService::SetPresenter({});
        StoreFixture::TearDown();
    }
    bool SaveCart(const QString& cart) {
        const QString wave = root_.filePath("existing.wav");
        if (!Make(wave, {})) return false;
        HDItem item;
        item.SetTitle("Existing");
        item.SetFileType(2);
        item.SetAudioFile(wave);
        return store_->SaveItem(cart, item, HDItem::PartAll, 1);
    }
    // Two seconds of a 440 Hz tone. With an empty encoder list ffmpeg chooses the codec from the
    // file's extension. A missing ffmpeg gives false too, as the exit code is then not 0.
    bool Make(const QString& path, const QStringList& encoder) {
        return QProcess::execute("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                                       "aevalsrc=0.3*sin(2*PI*440*t):s=44100:d=2"} +
                                               encoder + QStringList{path}) == 0;
    }
    QString Title(const QString& cart) const {
        // Empty both for a cart without an item and for one without a title, which lets the drop
        // test wait for the title to appear.
        const HDItemPtr item = store_->ReadItem(cart, 3);
        return item ? item->Title() : QString();
    }

    ContactPtr contact_;
    QStringList told_;
};

TEST_F(BrowserImportTest, FilesBecomeTheNextEmptyCartsTheUserMayEdit) {
    const QString flac = root_.filePath("Morning Jingle.flac");
    const QString opus = root_.filePath("Traffic.opus");
    const QString m4a = root_.filePath("Weather.m4a");
    ASSERT_TRUE(Make(flac, {}));
    ASSERT_TRUE(Make(opus, {"-c:a", "libopus"}));
    ASSERT_TRUE(Make(m4a, {"-c:a", "aac"}));
    const QString text = root_.filePath("notes.txt");
    ASSERT_TRUE(WriteFile(text, "no audio here"));
    uAudioBrowser browser;
    browser.SetCartStore(store_);
    browser.SetContact(contact_);
    browser.Initialise();
    ASSERT_TRUE(browser.CanImport());

    QStringList problems;
    const QStringList made =
        browser.ImportFiles({flac, text, opus, m4a}, "1000", &problems);

    // 1000 is empty, 1001 holds a cart, 1002 is the last of the first range, 2000 comes next.
    EXPECT_EQ(made, (QStringList{"1000", "1002", "2000"}));
    EXPECT_EQ(Title("1000"), "Morning Jingle");
    EXPECT_EQ(Title("1001"), "Existing");
    EXPECT_EQ(Title("1002"), "Traffic");
    EXPECT_EQ(Title("2000"), "Weather");
    EXPECT_EQ(problems, QStringList{"notes.txt: it is no audio this program can read"});
    // The list shows the new carts, the first of them selected; the operator is told.
    EXPECT_EQ(browser.CartCount(), 4);
    EXPECT_EQ(browser.HDReference(), "1000");
    // One message sums up the whole import, rather than one for each file.
    ASSERT_EQ(told_.size(), 1);
    EXPECT_EQ(told_[0], "Imported Morning Jingle.flac into cart 1000, Traffic.opus into cart 1002, "
                        "Weather.m4a into cart 2000.\n\nNot imported:\n"
                        "notes.txt: it is no audio this program can read");
}

// Sends the drag events by hand, enter before drop as Qt would. They go to the list's viewport,
// because that is the widget a scroll area receives drags on.
TEST_F(BrowserImportTest, FilesDroppedOnTheListBecomeCartsFromTheCartTheyWereDroppedOn) {
    const QString wave = root_.filePath("Advert.wav");
    ASSERT_TRUE(Make(wave, {}));
    uAudioBrowser browser;
    browser.SetCartStore(store_);
    browser.SetContact(contact_);
    browser.Initialise();
    browser.resize(600, 400);
    // Shown at a fixed size so that the list is laid out and the rectangle of its first row is a
    // real place to drop on.
    browser.show();
    auto* list = browser.findChild<QTreeView*>("lstCarts");
    ASSERT_TRUE(list);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(wave)});
    // Dropped on cart 1001, which holds a cart: the next empty one the user may edit.
    const QPoint onto = list->visualRect(list->model()->index(0, 0)).center();
    QDragEnterEvent enter(onto, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(onto), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The import may finish after the drop event has returned, so the event loop is kept running
    // until the title appears, for at most 200 times 25 ms, or 5 seconds.
    for (int i = 0; i < 200 && Title("1002").isEmpty(); ++i) QTest::qWait(25);
    EXPECT_EQ(Title("1002"), "Advert");
    EXPECT_EQ(browser.HDReference(), "1002");
}

// The browser gets the store but no contact. Both ways in are tried, the direct call and the drag,
// which must be refused on entering, before any drop.
TEST_F(BrowserImportTest, WithoutALoggedOnUserNothingIsImportedNorTakenByADrop) {
    const QString wave = root_.filePath("Advert.wav");
    ASSERT_TRUE(Make(wave, {}));
    uAudioBrowser browser;
    browser.SetCartStore(store_);
    browser.Initialise();
    EXPECT_FALSE(browser.CanImport());
    EXPECT_TRUE(browser.ImportFiles({wave}).isEmpty());
    auto* list = browser.findChild<QTreeView*>("lstCarts");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(wave)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The search from cart 1 still ends at cart 1, so nothing was written there.
    EXPECT_EQ(store_->FirstEmptyFrom("1"), "1");
}

}  // namespace
