// The audio browser and the cart pad, offscreen, on a cart store of their own: the list and its
// filter, Esc, the close box and OK, the mode limits, the preview through the audio engine,
// the keys offered to the program first, the carts sent to the pad, the pad's round trip
// through the browser, and the drag of a cart onto a break.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <memory>
#include <vector>

#include "common/CartDragText.h"
#include "platform/audioengine/Players.h"
#include "platform/registry/Registry.h"
#include "testsupport/StoreFixture.h"
#include "common/widgets/WidgetDesign.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/frmAudioBrowser.h"
#include "common/widgets/uAudioBrowser.h"
#include "platform/controls/uHWndGrab.h"
#include "platform/controls/uHoverButton.h"
#include "common/widgets/uPad.h"

namespace {

using WidgetDesign::Px;

// The program's side: what the windows asked of it, and keys it takes or turns into others.
class RecordingHost : public IAudioBrowserHost {
public:
    // Records the key with the cart, then answers from the map: a key without an entry comes back
    // unchanged, 0 means the program took it, and another code replaces it.
    int ProcessShortcutKey(int key, Qt::KeyboardModifiers, const QString& cart) override {
        keys.push_back({key, cart});
        const auto mapped = map.find(key);
        return mapped == map.end() ? key : mapped->second;
    }
    void AudioBrowserItemSelected(const QString& cart) override { actions.append(cart); }
    // Only the number of calls is kept, so the tests check when a cart is spoken but not the
    // words.
    void Speak(const QString&) override { ++spoken; }
    void StopSpeaking() override { ++stops; }

    std::vector<std::pair<int, QString>> keys;
    // Empty at the start, so keys pass through unchanged until a test adds an entry.
    std::map<int, int> map;
    QStringList actions;
    int spoken = 0;
    // Hiding the browser with Esc and with the close box must each raise this by one.
    int stops = 0;
};

// Each test starts with four saved carts and a browser that is loaded but not yet shown. Tests
// that depend on the active window call ShowActive, and some replace browser_ to start again with
// other settings.
class AudioBrowserTest : public StoreFixture {
protected:
    void SetUp() override {
        // The base class comes first because the carts below are saved into its store_.
        StoreFixture::SetUp();
        EnsureWidgetApplication();
        // As text, 10001 would sort before 101. Since the tests expect it last, they would notice
        // a list sorted by text.
        const struct {
            const char* cart;
            const char* title;
            float length;
        } carts[] = {{"101", "Morning Jingle", 12.5f},
                     {"102", "Traffic Bed", 30},
                     {"103", "News Intro", 8},
                     {"10001", "Weather Sponsor", 20}};
        for (const auto& c : carts) {
            HDItem cart;
            cart.SetTitle(QString::fromUtf8(c.title));
            cart.SetArtist(1, QStringLiteral("Voice of ") + c.cart);
            cart.SetLength(c.length);
            cart.SetAudioLength(1, c.length);
            cart.SetAudioEnd(1, c.length);
            // The extro lies one second before the end, so the 30-second cart has it at 29.
            cart.SetExtro(1, c.length - 1);
            cart.SetFileType(2);
            ASSERT_TRUE(store_->SaveItem(QString::fromLatin1(c.cart), cart, 3));
        }
        // The browser keeps calling this host, so host_ has to outlive it.
        browser_ = std::make_unique<frmAudioBrowser>(&host_);
        // Nothing assigns directory_, so the browser starts without a directory; tests that need
        // one load their own.
        browser_->Load(store_, directory_);
    }
    void TearDown() override {
        // The browser works on the store, so it is destroyed before the base class takes the store
        // down.
        browser_.reset();
        StoreFixture::TearDown();
    }

    // The offscreen platform activates a window shown again only after another window was
    // active in between, as a desktop would have one.
    void ShowActive() {
        // The helper window is created once and kept, as later calls need it again to take the
        // activation away from the browser.
        if (!other_) other_ = std::make_unique<QWidget>();
        other_->show();
        other_->activateWindow();
        // Activation arrives through the event loop, so each step is waited for. A failed ASSERT
        // leaves this helper but does not stop the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return other_->isActiveWindow(); }, 2000));
        browser_->show();
        browser_->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return browser_->isActiveWindow(); }, 2000));
    }
    // Goes through browser_ on each call, so it follows a browser replaced in mid-test. A
    // reference kept from before the replacement would dangle.
    uAudioBrowser& Browser() { return *browser_->Browser(); }
    QTreeView* List() { return Browser().findChild<QTreeView*>("lstCarts"); }
    // The parent is passed in because both the browser and the pad have buttons to be clicked.
    uHoverButton* Button(QWidget* in, const char* name) {
        return in->findChild<uHoverButton*>(QString::fromLatin1(name));
    }
    // Reads the carts in row order, so comparing the result checks the order as well as the
    // choice.
    QStringList Shown() {
        QStringList carts;
        for (int row = 0; row < Browser().ShownCount(); ++row)
            carts.append(Browser().ShownCart(row));
        return carts;
    }

    RecordingHost host_;
    std::unique_ptr<QWidget> other_;
    HVDirectoryPtr directory_;
    // Declared last and so destroyed first, while the host and the directory it was given still
    // exist.
    std::unique_ptr<frmAudioBrowser> browser_;
};

TEST_F(AudioBrowserTest, ListsTheStoresCartsAndTheFilterNarrowsThemAsTyped) {
    EXPECT_EQ(browser_->windowTitle(), QStringLiteral("Audio Browser"));
    EXPECT_EQ(Browser().Mode(), 2);
    EXPECT_TRUE(Browser().StartOption1() && Browser().StartOption2());
    EXPECT_EQ(Shown(), QStringList({"101", "102", "103", "10001"}));
    const QAbstractItemModel* model = List()->model();
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("Morning Jingle"));
    // The cart is 12.5 seconds long: the fraction is dropped, not rounded up to 0:13.
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("0:12"));
    EXPECT_EQ(model->index(1, 2).data().toString(), QStringLiteral("0:30"));

    // In "bed jingle" each word fits some cart but no cart has both, so nothing is shown. "e  o"
    // leaves out Traffic Bed, which has an e but no o; its double space must not count as a word.
    const struct {
        const char* typed;
        QStringList shown;
    } cases[] = {
        {"news", {"103"}},
        {"NEWS intro", {"103"}},
        {"10", {"101", "102", "103", "10001"}},
        {"1000", {"10001"}},
        {"e  o", {"101", "103", "10001"}},  // every word, anywhere in the number or title
        {"bed jingle", {}},
        {"", {"101", "102", "103", "10001"}},
    };
    QLineEdit* filter = Browser().findChild<QLineEdit*>("txtFilter");
    for (const auto& c : cases) {
        // Without this the keys would be added to the previous case's text, giving "newsNEWS
        // intro" in the second round.
        filter->clear();
        QTest::keyClicks(filter, QString::fromUtf8(c.typed));
        EXPECT_EQ(Shown(), c.shown) << c.typed;
    }
    ShowActive();
    filter->clear();
    QTest::keyClicks(filter, QStringLiteral("e"));
    EXPECT_TRUE(SaveWindowShot(*browser_, QStringLiteral("frmAudioBrowser")));
}

// Cancelled is what tells a caller whether to use the cart. The test takes each way out in turn,
// and shows the window again in between because activation resets the flag.
TEST_F(AudioBrowserTest, EscAndTheCloseBoxHideAsCancelledOkAndActivationDoNot) {
    ShowActive();
    EXPECT_FALSE(browser_->Cancelled);
    QTest::keyClick(List(), Qt::Key_Escape);
    EXPECT_FALSE(browser_->isVisible());
    EXPECT_TRUE(browser_->Cancelled);
    EXPECT_EQ(host_.stops, 1);

    ShowActive();
    EXPECT_FALSE(browser_->Cancelled);  // activation clears it
    // The window is hidden and not destroyed, which is why it can be asked for its state and shown
    // again below.
    browser_->close();
    EXPECT_FALSE(browser_->isVisible());
    EXPECT_TRUE(browser_->Cancelled);
    EXPECT_EQ(host_.stops, 2);

    ShowActive();
    // The reference is set before OK so that the checks below can show it survives the hiding.
    browser_->SetHDReference("102");
    QTest::mouseClick(Button(&Browser(), "cmdClose"), Qt::LeftButton);
    EXPECT_FALSE(browser_->isVisible());
    EXPECT_FALSE(browser_->Cancelled);
    EXPECT_EQ(browser_->HDReference(), QStringLiteral("102"));

    // The final unload saves the settings and lets go of the store.
    ShowActive();
    QTest::keyClick(List(), Qt::Key_Escape);
    browser_->Unload();
    // The Esc just before left the flag set, so it is the unload that clears it.
    EXPECT_FALSE(browser_->Cancelled);
    EXPECT_EQ(Browser().CartStore(), nullptr);
    EXPECT_EQ(Browser().CartCount(), 0);
}

TEST_F(AudioBrowserTest, EachModeSetsTheWindowLimitsAndAnUnknownOneOnlyClamps) {
    // The rows follow the button's steps from the starting mode 2 and cannot be reordered, since
    // each round clicks just once. Mode 1 has equal minimum and maximum both ways, so its size is
    // fixed; mode 2 fixes only the height.
    const struct {
        int mode;
        int minWidth, maxWidth, minHeight, maxHeight;
    } cases[] = {
        {3, 5610, 90000, 2000, 90000},
        {1, 10950, 10950, 9000, 9000},
        {2, 5610, 90000, 7060, 7060},
    };
    // The Mode button steps 2, 3, 1, 2.
    for (const auto& c : cases) {
        QTest::mouseClick(Button(&Browser(), "cmdMode"), Qt::LeftButton);
        EXPECT_EQ(Browser().Mode(), c.mode);
        uHWndGrab* limits = browser_->Limiter();
        EXPECT_EQ(limits->MinWidth(), Px(c.minWidth)) << c.mode;
        EXPECT_EQ(limits->MaxWidth(), Px(c.maxWidth)) << c.mode;
        EXPECT_EQ(limits->MinHeight(), Px(c.minHeight)) << c.mode;
        EXPECT_EQ(limits->MaxHeight(), Px(c.maxHeight)) << c.mode;
        // New limits must also be applied to the window as it stands: going from mode 3 to mode 1,
        // for example, has to bring it to exactly 10950 by 9000.
        EXPECT_GE(browser_->width(), Px(c.minWidth));
        EXPECT_LE(browser_->width(), Px(c.maxWidth));
        EXPECT_GE(browser_->height(), Px(c.minHeight));
        EXPECT_LE(browser_->height(), Px(c.maxHeight));
    }
    // Mode 1 shows the texts of the carts as well.
    QTest::mouseClick(Button(&Browser(), "cmdMode"), Qt::LeftButton);
    // The loop ended in mode 2, so this second click passes through mode 3 and reaches mode 1.
    QTest::mouseClick(Button(&Browser(), "cmdMode"), Qt::LeftButton);
    EXPECT_FALSE(List()->isColumnHidden(3));
    browser_->resize(Px(20000), Px(20000));
    // 20000 is over the limit in both directions, so the size is cut back to the fixed one of mode
    // 1.
    EXPECT_EQ(browser_->size(), QSize(Px(10950), Px(9000)));
    // Another mode keeps mode 1's limits.
    emit Browser().ModeChanged(7);
    EXPECT_EQ(browser_->Limiter()->MinWidth(), Px(10950));
    // The number 7 has no limits of its own, so the window is held to those already in force.
    EXPECT_EQ(browser_->size(), QSize(Px(10950), Px(9000)));
}

TEST_F(AudioBrowserTest, SettingTheCartSelectsItClearingAFilterThatHidesIt) {
    Browser().SetFilter(QStringLiteral("news"));
    browser_->SetHDReference("102");
    // The filter "news" shows 103 alone, so 102 could not be selected without clearing it.
    EXPECT_EQ(Browser().Filter(), QString());
    EXPECT_EQ(List()->currentIndex().data().toString(), QStringLiteral("102"));
    EXPECT_EQ(browser_->HDReference(), QStringLiteral("102"));
    // A cart the list does not hold is still the value read back, with nothing selected.
    browser_->SetHDReference("555");
    EXPECT_EQ(browser_->HDReference(), QStringLiteral("555"));
    EXPECT_TRUE(List()->selectionModel()->selectedRows().isEmpty());
    // Typing a filter that hides the selected cart moves the selection to the first shown.
    browser_->SetHDReference("101");
    Browser().SetFilter(QStringLiteral("weather"));
    // "weather" hides 101 and leaves 10001 as the only row, so the selection moves there and the
    // value read back follows it.
    EXPECT_EQ(browser_->HDReference(), QStringLiteral("10001"));
}

TEST_F(AudioBrowserTest, ACartIsSpokenOnlyWhileTheBrowserIsTheActiveWindow) {
    List()->setCurrentIndex(List()->model()->index(1, 0));  // not shown: not active
    EXPECT_EQ(host_.spoken, 0);
    ShowActive();
    // Keeps the count after activation as a base, so the next check measures the row change alone.
    const int onActivation = host_.spoken;
    EXPECT_EQ(onActivation, 1);  // the selected cart, on activation
    List()->setCurrentIndex(List()->model()->index(2, 0));
    EXPECT_EQ(host_.spoken, onActivation + 1);
    // The operator's action on a cart goes to the program when the store holds it.
    QTest::keyClick(List(), Qt::Key_Return);
    // Row 2 is cart 103, selected just above.
    EXPECT_EQ(host_.actions, QStringList({"103"}));
    emit Browser().ItemAction(QStringLiteral("999"));
    // The store has no cart 999, so the list of actions must not grow.
    EXPECT_EQ(host_.actions, QStringList({"103"}));
}

TEST_F(AudioBrowserTest, EveryKeyGoesToTheProgramFirstWhichMayTakeItOrMakeItEsc) {
    ShowActive();
    browser_->SetHDReference("102");
    host_.map[Qt::Key_F5] = 0;               // taken by the program
    host_.map[Qt::Key_F9] = Qt::Key_Escape;  // turned into Esc
    QTest::keyClick(List(), Qt::Key_F5);
    // Calling back() on an empty vector is undefined, so the test has to stop here if no key
    // reached the host.
    ASSERT_FALSE(host_.keys.empty());
    EXPECT_EQ(host_.keys.back(), std::make_pair(int(Qt::Key_F5), QStringLiteral("102")));
    // F5 was answered with 0, so it must have no further effect in the browser.
    EXPECT_TRUE(browser_->isVisible());
    QTest::keyClick(List(), Qt::Key_F9);
    EXPECT_FALSE(browser_->isVisible());
    // A key turned into Esc must do all that a real Esc does, which includes marking the window as
    // cancelled.
    EXPECT_TRUE(browser_->Cancelled);
}

TEST_F(AudioBrowserTest, APreviewPlaysTheSelectedCartThroughTheAudioEngine) {
    ShowActive();
    browser_->SetHDReference("102");
    QTest::mouseClick(Button(&Browser(), "cmdPreview"), Qt::LeftButton);
    // The same pointer is read again after the stop, so stopping must close the player without
    // destroying it.
    Players* players = Browser().PreviewPlayers();
    ASSERT_NE(players, nullptr);
    EXPECT_EQ(players->Item(1)->Status(), Player::StatusPlaying);
    EXPECT_EQ(players->Item(1)->CurrentReference(), QStringLiteral("102"));
    EXPECT_EQ(Button(&Browser(), "cmdPreview")->Caption(), QStringLiteral("Stop"));
    // A playing preview counts as pending work, which the close box relies on further down.
    EXPECT_TRUE(Browser().HasPendingWork());
    // The same button stops what it started, and its caption tells which of the two the next click
    // will do.
    QTest::mouseClick(Button(&Browser(), "cmdPreview"), Qt::LeftButton);
    EXPECT_EQ(players->Item(1)->Status(), Player::StatusClosed);
    EXPECT_EQ(Button(&Browser(), "cmdPreview")->Caption(), QStringLiteral("Play"));

    // The close box finishes the pending work first: the preview stops.
    QTest::mouseClick(Button(&Browser(), "cmdPreview"), Qt::LeftButton);
    ASSERT_TRUE(Browser().HasPendingWork());
    // The preview was started again above, so the close has something to finish; it must stop the
    // sound as well as hide the window.
    browser_->close();
    EXPECT_FALSE(Browser().HasPendingWork());
    // Nothing to play: no cart selected.
    browser_->SetHDReference(QString());
    EXPECT_FALSE(Browser().Preview());
}

TEST_F(AudioBrowserTest, CartsSentToThePadCreateAndShowItOnceAndArriveInListOrder) {
    ShowActive();
    // The pad does not exist until carts are first sent to it.
    EXPECT_EQ(browser_->Pad(), nullptr);
    QTreeView* list = List();
    // Row 2 is selected before row 0 on purpose: 101 must still arrive ahead of 103, as the order
    // comes from the list and not from the clicks.
    list->selectionModel()->select(list->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(Button(&Browser(), "cmdPad"), Qt::LeftButton);
    ASSERT_NE(browser_->Pad(), nullptr);
    frmPad* pad = browser_->Pad();
    EXPECT_TRUE(pad->isVisible());
    EXPECT_EQ(pad->windowTitle(), QStringLiteral("Pad"));
    // This replaces the two-row selection, so the second press sends 102 alone.
    browser_->SetHDReference("102");
    QTest::mouseClick(Button(&Browser(), "cmdPad"), Qt::LeftButton);
    // The same pointer means the second press used the existing pad, which therefore keeps its
    // first two entries.
    EXPECT_EQ(browser_->Pad(), pad);
    QStringList carts;
    // The pad counts its entries from 1, so the loop runs up to and including Count().
    for (int i = 1; i <= pad->Pad()->Count(); ++i) carts.append(pad->Pad()->Item(i)->HDReference());
    EXPECT_EQ(carts, QStringList({"101", "103", "102"}));
    EXPECT_EQ(pad->Pad()->Item(2)->Title(), QStringLiteral("News Intro"));
    EXPECT_GE(pad->width(), Px(3480));
    EXPECT_LE(pad->width(), Px(4575));
    EXPECT_TRUE(SaveWindowShot(*pad, QStringLiteral("frmPad")));
    // Beside its browser, not at the edge of the screen.
    const QRect beside = browser_->frameGeometry();
    EXPECT_EQ(pad->y(), beside.top());
    EXPECT_TRUE(pad->x() == beside.right() + 1 || pad->x() + pad->width() == beside.left())
        << pad->x() << " beside " << beside.left() << ".." << beside.right();
}

// The pad asks the browser for a cart and waits, disabled, until the browser is hidden.
TEST_F(AudioBrowserTest, ThePadTakesTheCartPickedInTheBrowserOnlyWhenConfirmedAndAllowed) {
    enum class Way { Ok, Esc, CloseBox };
    // Each case starts with 101 on the pad and picks 103 in the browser, so padCart is 103 where
    // the change must go through and 101 where it must not.
    const struct {
        const char* name;
        Way way;
        bool directory;            // a directory open, with a contact logged in
        bool mayEdit;              // that contact may edit the cart picked
        const char* padCart;       // the pad's entry afterwards
        bool openAlready = false;  // the browser was open from the menu before
    } cases[] = {
        {"OK without a directory", Way::Ok, false, false, "103"},
        {"browser open already, OK", Way::Ok, false, false, "103", true},
        {"browser open already, Esc", Way::Esc, false, false, "101", true},
        {"Esc", Way::Esc, false, false, "101"},
        {"close box", Way::CloseBox, false, false, "101"},
        {"OK, contact may edit", Way::Ok, true, true, "103"},
        {"OK, contact may not edit", Way::Ok, true, false, "101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto directory = std::make_shared<HVDirectory>();
        if (c.directory) {
            ASSERT_EQ(directory->OpenDirectory(), HVDirectory::drOk);
            HVDirectory::ContactDetails details;
            // The number at the end gives the two cases different login names, "editor1" and
            // "editor0".
            details.LoginName = QStringLiteral("editor%1").arg(int(c.mayEdit));
            // The range 100 to 199 takes in the picked cart 103. Without it the contact has no
            // cart to edit, and the pad must keep 101 even after OK.
            if (c.mayEdit) details.EditableCarts = {{100, 199}};
            ASSERT_TRUE(directory->AddContact(details, QStringLiteral("pw")));
            ASSERT_EQ(directory->LogOnWithPassword(details.LoginName, QStringLiteral("pw")),
                      HVDirectory::drOk);
        }
        // A new browser per case starts without a pad, so entries from the case before cannot
        // affect the count at the end.
        browser_ = std::make_unique<frmAudioBrowser>(&host_);
        browser_->Load(store_, c.directory ? directory : nullptr);
        // Sending the list through the signal creates the pad with its one entry, 101, without the
        // browser having to be shown.
        auto list = std::make_shared<HDItemList>();
        list->Add(store_->ReadItem("101", 3), 1, 0, QString(), 0);
        emit Browser().ItemsSelected(list);
        frmPad* pad = browser_->Pad();
        ASSERT_NE(pad, nullptr);
        pad->Pad()->SetSelectedIndex(1);
        if (c.openAlready) {
            ShowActive();
            // The open browser stands on 102, so reading 101 later proves that the pad put its own
            // cart in place of the operator's.
            browser_->SetHDReference("102");
        }

        bool waitedDisabled = false;
        QString offered;
        // The click on Change does not return until the browser is hidden, so the operator's part
        // is queued beforehand and runs inside that wait. It is set up after ShowActive, whose own
        // event processing would fire it too early. The locals captured by reference stay alive,
        // because the click is still under way when it runs.
        QTimer::singleShot(0, browser_.get(), [&] {
            waitedDisabled = !pad->isEnabled();
            // Read before 103 is chosen, so it holds what the pad offered.
            offered = browser_->HDReference();
            EXPECT_TRUE(browser_->isVisible());
            // The cart is picked in each case, also those that then cancel, so a pad still at 101
            // shows that the pick was dropped.
            browser_->SetHDReference("103");
            switch (c.way) {
                case Way::Ok:
                    QTest::mouseClick(Button(&Browser(), "cmdClose"), Qt::LeftButton);
                    break;
                case Way::Esc:
                    QTest::keyClick(List(), Qt::Key_Escape);
                    break;
                case Way::CloseBox:
                    browser_->close();
                    break;
            }
        });
        QTest::mouseClick(Button(pad->Pad(), "cmdChange"), Qt::LeftButton);
        EXPECT_TRUE(waitedDisabled);
        EXPECT_EQ(offered, QStringLiteral("101"));
        EXPECT_TRUE(pad->isEnabled());
        EXPECT_EQ(pad->Pad()->Item(1)->HDReference(), QString::fromLatin1(c.padCart));
        // The picked cart takes the place of the selected entry and is not added as another.
        EXPECT_EQ(pad->Pad()->Count(), 1);
    }
}

// The break editor's use: shown modally with a cart set, read once hidden.
TEST_F(AudioBrowserTest, AsAModalPickerItReturnsTheCartChosenUnlessCancelled) {
    // Both rounds use the same browser, so the second also shows that an earlier confirmed pick
    // does not linger as the answer.
    for (const bool confirm : {true, false}) {
        browser_->SetDescription(QStringLiteral("Choose a cart for the break"));
        EXPECT_EQ(browser_->windowTitle(), QStringLiteral("Choose a cart for the break"));
        browser_->SetHDReference("101");
        // exec blocks until the window is hidden, so the choice has to be queued before the call.
        QTimer::singleShot(0, browser_.get(), [&] {
            EXPECT_TRUE(browser_->isModal() || browser_->isVisible());
            browser_->SetHDReference("103");
            if (confirm)
                QTest::mouseClick(Button(&Browser(), "cmdClose"), Qt::LeftButton);
            else
                QTest::keyClick(List(), Qt::Key_Escape);
        });
        browser_->exec();
        EXPECT_FALSE(browser_->isVisible());
        EXPECT_EQ(browser_->Cancelled, !confirm);
        // The picked cart is read back even after Esc. A caller must therefore check Cancelled
        // first and not judge by the reference.
        EXPECT_EQ(browser_->HDReference(), QStringLiteral("103"));
    }
    // An empty description brings the standard title back.
    browser_->SetDescription(QString());
    EXPECT_EQ(browser_->windowTitle(), QStringLiteral("Audio Browser"));
    EXPECT_EQ(browser_->Description(), QString());
}

TEST_F(AudioBrowserTest, SettingsAreTheContactsWithADirectoryAndSavedWithoutOne) {
    // Without a directory nothing is loaded, but the final unload still saves.
    Browser().SetFilter(QStringLiteral("news"));
    browser_->Unload();
    // Read straight from the registry, because a browser without a directory does not load its
    // settings and could not show that they were saved.
    EXPECT_EQ(
        RegistryAccess::ReadRegistryString(Registry::Hive::CurrentUser,
                                           "Software\\Halvane\\Cartrix3\\AudioBrowser", "Filter"),
        QStringLiteral("news"));
    browser_ = std::make_unique<frmAudioBrowser>(&host_);
    browser_->Load(store_, nullptr);
    // "news" is still stored at this point, so the empty filter proves that nothing was loaded.
    EXPECT_EQ(Browser().Filter(), QString());

    auto directory = std::make_shared<HVDirectory>();
    ASSERT_EQ(directory->OpenDirectory(), HVDirectory::drOk);
    HVDirectory::ContactDetails details;
    details.LoginName = QStringLiteral("dana");
    ASSERT_TRUE(directory->AddContact(details, QStringLiteral("pw")));
    // The settings belong to the contact logged on, so the logon has to come before the Load
    // below.
    ASSERT_EQ(directory->LogOnWithPassword("dana", "pw"), HVDirectory::drOk);
    browser_ = std::make_unique<frmAudioBrowser>(&host_);
    browser_->Load(store_, directory);
    EXPECT_EQ(Browser().Contact(), directory->CurrentContact());
    Browser().SetFilter(QStringLiteral("traffic"));
    QTest::mouseClick(Button(&Browser(), "cmdMode"), Qt::LeftButton);  // mode 3
    browser_->Unload();
    // A new browser has no memory of the old one, so the filter and mode it shows can only come
    // from what was saved.
    browser_ = std::make_unique<frmAudioBrowser>(&host_);
    browser_->Load(store_, directory);
    EXPECT_EQ(Browser().Filter(), QStringLiteral("traffic"));
    EXPECT_EQ(Browser().Mode(), 3);
    // The restored mode must also reach the window's limits: mode 3 allows a height of 90000,
    // where the starting mode 2 stops at 7060.
    EXPECT_EQ(browser_->Limiter()->MaxHeight(), Px(90000));
    // The restored filter is applied to the list as well as stored: "traffic" leaves only Traffic
    // Bed.
    EXPECT_EQ(Shown(), QStringList({"102"}));
}

// Where a break takes a dropped cart: the drop reads the text as a split display's break does
// and reads the cart from the store (the split display's own drop is not built yet).
class BreakDropTarget : public QWidget {
public:
    explicit BreakDropTarget(PlaySysAudioPtr store) : store_(std::move(store)) {
        // Qt delivers drag events only to widgets that accept drops, also when the events are sent
        // by hand as here.
        setAcceptDrops(true);
        resize(300, 200);
    }
    QString dropped;
    QString title;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { Over(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { Over(event); }
    // QDragEnterEvent derives from QDragMoveEvent, so one check serves both. A drag whose text
    // does not name a cart is not accepted.
    static void Over(QDragMoveEvent* event) {
        if (event->mimeData()->hasText() && CartDragText::NamesCart(event->mimeData()->text()))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        dropped = event->mimeData()->text();
        // A cart the store does not return leaves the title empty, while dropped still holds the
        // text that arrived.
        if (const HDItemPtr cart = store_->ReadItem(CartDragText::Reference(dropped), 3))
            title = cart->Title();
        event->acceptProposedAction();
    }

private:
    PlaySysAudioPtr store_;
};

TEST_F(AudioBrowserTest, ADraggedCartReachesABreakAsTheTextItsDropTakes) {
    ShowActive();
    browser_->SetHDReference("10001");
    QTreeView* list = List();
    EXPECT_TRUE(list->dragEnabled());
    // A selected row can give one index for each of its cells, yet the text made from them must
    // name the cart once.
    const QModelIndexList rows = list->selectionModel()->selectedIndexes();
    ASSERT_FALSE(rows.isEmpty());
    // The model hands over a new object that the caller owns. The drag events below only point to
    // it, so it must live until the last of them is sent.
    std::unique_ptr<QMimeData> data(list->model()->mimeData(rows));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), QStringLiteral("!HVHardDiskItem Reference=10001"));
    EXPECT_TRUE(list->model()->supportedDragActions() & Qt::CopyAction);

    BreakDropTarget target(store_);
    target.show();
    const QPoint at(20, 20);
    // The enter event goes first, as in a real drag, where a drop follows only once the target has
    // accepted the drag.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(target.dropped, QStringLiteral("!HVHardDiskItem Reference=10001"));
    // The title is not part of the dragged text, so it shows that the reference was read out
    // correctly and the cart found in the store.
    EXPECT_EQ(target.title, QStringLiteral("Weather Sponsor"));

    // The pad takes the same drop.
    browser_->Browser()->SetHDReference("103");
    emit Browser().ItemsSelected(std::make_shared<HDItemList>());
    // The empty list sent just above creates the pad without an entry, so the count of 1 at the
    // end is due to the drop alone.
    uPad* pad = browser_->Pad()->Pad();
    QDragEnterEvent overPad(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pad, &overPad);
    EXPECT_TRUE(overPad.isAccepted());
    QDropEvent onPad(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pad, &onPad);
    ASSERT_EQ(pad->Count(), 1);
    EXPECT_EQ(pad->Item(1)->HDReference(), QStringLiteral("10001"));
}

}  // namespace
