/*
 * Tests the helpers that decide whether a user may edit a cart, add history records, turn a list
 * cart into its carts and put a contact's details into text. SetUp prepares a cart store and a
 * directory in which anna, who may edit carts 10 to 20, is logged in. Some helpers find the
 * directory through the global UserDirectory, which stays unset until a test calls UseGlobals;
 * others are handed the store, the directory or the contact. Message boxes end up in messages_, so
 * a test can tell a silent refusal from one with a warning.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "platform/utility/Clock.h"
#include "common/ContactTokens.h"
#include "common/MessageService.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"
#include "common/Tools4_Common.h"
#include "common/Tools4_Common.Directory.h"

namespace {

// A cart store and a directory with a logged-in user below a fresh root, both in the
// start-up's globals, and every message box recorded instead of shown.
class DirectoryHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        Clock::SetTestTime(QDateTime(QDate(2024, 3, 7), QTime(9, 0), Qt::LocalTime));
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            messages_.append(message);
            return MessageService::OK;
        });

        playout_ = std::make_unique<PlaySysGeneral>();
        ASSERT_TRUE(playout_->Open("Test", PlaySysGeneral::GroupAll));
        ASSERT_TRUE(playout_->LoadSettings(PlaySysGeneral::GroupCartStore));

        directory_ = std::make_shared<HVDirectory>();
        ASSERT_EQ(directory_->OpenDirectory(true), HVDirectory::drOk);
        HVDirectory::ContactDetails details;
        details.LoginName = "anna";
        details.Name = "Anna Berg";
        // One range with both ends included: 10 and 20 are allowed, 9 and 21 are not.
        details.EditableCarts = {{10, 20}};
        contact_ = directory_->AddContact(details, "pw");
        ASSERT_TRUE(contact_);
        ASSERT_EQ(directory_->LogInContact(contact_, 2, "CXProcessor4"), HVDirectory::drOk);
    }
    // Until this is called the helpers behave as if there were no directory. The global shares the
    // same object, so logging out or closing through directory_ is seen by them at once.
    void UseGlobals() { UserDirectory = directory_; }
    // The pointer is borrowed from playout_ and must not be used after that is gone.
    PlaySysAudio* Store() const { return playout_->PlaySysAudio().get(); }
    bool SaveCart(const QString& cart, const QString& title) {
        HDItem item;
        item.SetTitle(title);
        item.SetLength(10);
        return playout_->PlaySysAudio()->SaveItem(cart, item, HDItem::PartAll);
    }
    // A list cart has cart numbers, separated by commas, in its first notes and a length of 0.
    // With any greater length GetCartsFromList does not take it for a list.
    static HDItem ListCart(const QString& notes, float length = 0) {
        HDItem item;
        item.SetNotes(1, notes);
        item.SetLength(length);
        return item;
    }
    // A number without a cart keeps its place as an empty entry, which must not be dereferenced;
    // the placeholder makes it visible in a comparison. Items count from 1.
    static QStringList Titles(const HDItemListPtr& list) {
        QStringList titles;
        for (int i = 1; i <= list->Count(); ++i) {
            titles.append(list->Item(i) ? list->Item(i)->Title() : QStringLiteral("<none>"));
        }
        return titles;
    }

    // Members are destroyed from the last to the first, so the folder outlives the store and the
    // directory that were opened after it.
    TempRoot root_;
    std::unique_ptr<PlaySysGeneral> playout_;
    HVDirectoryPtr directory_;
    ContactPtr contact_;
    QList<MessageService::Message> messages_;
    // Last, so that the globals let go of the objects above before they go.
    ProcessStateGuard state_;
};

TEST_F(DirectoryHelpersTest, WithoutADirectoryNothingMayBeEditedOrRecorded) {
    // UseGlobals has not been called. The second argument asks for a warning, yet a missing
    // directory refuses without one.
    EXPECT_FALSE(Tools4_Common::CanEditCart("12", true));
    EXPECT_FALSE(Tools4_Common::AddHistoryRecord(2, 15, "Audio Settings Changed",
                                                 "Global Cartrix Settings", 1));
    EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(DirectoryHelpersTest, TheCartIsTheLeadingNumberOfTheTextRoundedHalfToEven) {
    // The halves show the rounding: 9.5 goes to 10 and 20.5 to 20, both within the range, while
    // 21.5 goes to 22. A leading blank and letters after the number are ignored. The last number
    // is too large for 32 bits and has to be refused, not wrapped round to some other cart.
    const struct {
        const char* cart;
        bool allowed;
    } cases[] = {
        {"12", true},    {"12a", true},   {" 20", true},  {"9", false},
        {"21", false},   {"abc", false},  {"9.5", true},  {"20.5", true},
        {"10.5x", true}, {"21.5", false}, {"-12", false}, {"99999999999", false},
    };
    UseGlobals();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cart);
        EXPECT_EQ(Tools4_Common::CanEditCart(c.cart, false), c.allowed);
    }
    EXPECT_TRUE(messages_.isEmpty());

    // "abc" asks about cart 0.
    const Contact* contact = contact_.get();
    HVDirectory::ContactDetails zero;
    zero.LoginName = "zero";
    // Text without a number is not turned down as such. A contact with the range 0 to 0 may edit
    // "abc", and anna may not, because 0 lies outside 10 to 20.
    zero.EditableCarts = {{0, 0}};
    const ContactPtr zeroContact = directory_->AddContact(zero, "pw");
    ASSERT_TRUE(zeroContact);
    EXPECT_TRUE(Tools4_Common::CanContactEditCart(zeroContact.get(), "abc", false));
    EXPECT_FALSE(Tools4_Common::CanContactEditCart(contact, "abc", false));
}

TEST_F(DirectoryHelpersTest, ARefusalShowsItsWarningOnlyWhenAsked) {
    UseGlobals();
    EXPECT_FALSE(Tools4_Common::CanEditCart("500x", true));
    ASSERT_EQ(messages_.size(), 1);
    // The warning repeats the text as it was given, with the x, and not the number read from it.
    EXPECT_EQ(messages_[0].text, "You are not allowed to edit cart 500x");
    EXPECT_EQ(messages_[0].icon, MessageService::Icon::Warning);
    EXPECT_EQ(messages_[0].buttons, MessageService::Buttons::OK);

    // Neither call adds a message: 15 is allowed, and an empty cart is refused silently even
    // though a warning is asked for.
    EXPECT_TRUE(Tools4_Common::CanEditCart("15", true));
    EXPECT_FALSE(Tools4_Common::CanEditCart("", true));
    EXPECT_EQ(messages_.size(), 1);
}

TEST_F(DirectoryHelpersTest, NobodyLoggedInOrNoContactMayEditNothing) {
    UseGlobals();
    // Cart 15 is within anna's range, so the refusals come from the missing login or contact
    // alone, and they stay silent as well.
    directory_->LogOut();
    EXPECT_FALSE(Tools4_Common::CanEditCart("15", true));
    EXPECT_FALSE(Tools4_Common::CanDirectoryUserEditCart(nullptr, "15", true));
    EXPECT_FALSE(Tools4_Common::CanContactEditCart(nullptr, "15", true));
    EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(DirectoryHelpersTest, AHistoryRecordGoesToTheOpenDirectory) {
    UseGlobals();
    EXPECT_TRUE(Tools4_Common::AddHistoryRecord(4, 21, "Command Executed", "CARTRIX DELETE 12", 0));
    // History is kept in a file for each day; this is the day that SetUp gave the clock.
    QFile file(directory_->History()->FileForDate(QDate(2024, 3, 7)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file ends with a line end, so without SkipEmptyParts the last part would be empty
    // instead of the record.
    const QString last = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts).last();
    // Just the end of the record is compared, which leaves open what stands before the given
    // fields.
    EXPECT_TRUE(last.endsWith("\t4\t21\tCommand Executed\tCARTRIX DELETE 12\t0"));

    // The global still points to the directory, but a closed one takes no more records.
    directory_->CloseDirectory();
    EXPECT_FALSE(Tools4_Common::AddHistoryRecord(4, 21, "Command Executed", "x", 1));
}

TEST_F(DirectoryHelpersTest, AListCartGivesItsCartsInTheOrderOfItsText) {
    ASSERT_TRUE(SaveCart("100", "Jingle"));
    ASSERT_TRUE(SaveCart("101", "Promo"));
    // The carts were saved as 100, 101 and are listed the other way round, so Promo before Jingle
    // can come from the text's order alone.
    const HDItem list = ListCart("101,100,");
    const HDItemListPtr carts = Tools4_Common::GetCartsFromList(Store(), &list);
    ASSERT_TRUE(carts);
    // The empty part after the last comma is kept, as an entry without a cart.
    EXPECT_EQ(Titles(carts), (QStringList{"Promo", "Jingle", "<none>"}));

    // The parts go to the store untrimmed; it reads " 101" as cart 101.
    const HDItem unknown = ListCart("100, 101,999");
    EXPECT_EQ(Titles(Tools4_Common::GetCartsFromList(Store(), &unknown)),
              (QStringList{"Jingle", "Promo", "<none>"}));
}

TEST_F(DirectoryHelpersTest, OnlyAListCartWithAStoreGivesAList) {
    const HDItem list = ListCart("100");
    EXPECT_FALSE(Tools4_Common::GetCartsFromList(nullptr, &list));  // no cart store
    // A length turns it into a cart with audio in spite of its notes. This, empty notes and a
    // missing item give a null pointer and not an empty list, so callers must check before
    // counting.
    const HDItem withAudio = ListCart("100", 12.5f);
    const HDItem empty = ListCart("");
    EXPECT_FALSE(Tools4_Common::GetCartsFromList(Store(), &withAudio));
    EXPECT_FALSE(Tools4_Common::GetCartsFromList(Store(), &empty));
    EXPECT_FALSE(Tools4_Common::GetCartsFromList(Store(), nullptr));
    // Cart 100 is not saved in this test, yet a list comes back: a missing cart becomes an empty
    // entry and does not fail the call.
    EXPECT_TRUE(Tools4_Common::GetCartsFromList(Store(), &list));
    EXPECT_EQ(Tools4_Common::GetCartSpeechText(&list, 0), "");
}

TEST_F(DirectoryHelpersTest, AContactsTokensNameItButNeverGiveItsGuid) {
    const ContactTokens tokens(contact_);
    // Prefix and property name match in either case. The last argument is the text put in for a
    // token that cannot be resolved.
    EXPECT_EQ(hvGeneral::ExpandObjectTokens(
                  &tokens, "User <PEP_CURRENTUSER_LoginName> (<pep_currentuser_name>)",
                  "<PEP_CURRENTUSER_", "?"),
              "User anna (Anna Berg)");
    // The Guid gets the same answer as an unknown name, so the text does not even show that there
    // is one.
    EXPECT_EQ(
        hvGeneral::ExpandObjectTokens(&tokens, "<PEP_CURRENTUSER_Guid>", "<PEP_CURRENTUSER_", "?"),
        "?");
    // A null contact is allowed; its tokens all fall back to the replacement text.
    const ContactTokens nobody(nullptr);
    EXPECT_EQ(hvGeneral::ExpandObjectTokens(&nobody, "<PEP_CURRENTUSER_LoginName>",
                                            "<PEP_CURRENTUSER_", "?"),
              "?");
}

}  // namespace
