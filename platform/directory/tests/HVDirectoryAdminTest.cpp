// The directory kept by its administrator, and its first user made at the first log-on.
#include <QDir>

#include "testsupport/DirectoryFixture.h"

namespace {

// Adds a reader of the history's action column to the fixture, so a test can compare the whole
// sequence of records at once, including that nothing extra was written.
class DirectoryAdminTest : public DirectoryFixture {
protected:
    QStringList HistoryActions() const {
        QStringList actions;
        for (const QString& line : HistoryLines()) actions.append(line.section('\t', 8, 8));
        return actions;
    }
};

// Offers the first user's answers in turn, then cancels; an Ask (the ordinary log-on) is
// answered with `logOn`.
class FirstUserPrompt : public ILogOnPrompt {
public:
    struct Answer {
        QString loginName, name, password;
    };
    // Without `logOn` the login name is empty, which makes Ask cancel.
    explicit FirstUserPrompt(QList<Answer> answers, QPair<QString, QString> logOn = {})
        : answers_(std::move(answers)), logOn_(std::move(logOn)) {}
    bool Ask(QWidget*, const QString&, const QString&, QString& loginName,
             QString& password) override {
        // Counted before the cancel check, so a cancelled Ask counts as well.
        ++asked;
        if (logOn_.first.isEmpty()) return false;
        loginName = logOn_.first;
        password = logOn_.second;
        return true;
    }
    bool AskFirstContact(QWidget*, const QString& product, const QString& message,
                         QString& loginName, QString& name, QString& password) override {
        // Noted before the answers run out, so the lists show each request, even one that is then
        // cancelled.
        messages.append(message);
        products.append(product);
        if (answers_.isEmpty()) return false;
        const Answer answer = answers_.takeFirst();
        loginName = answer.loginName;
        name = answer.name;
        password = answer.password;
        return true;
    }
    QStringList messages, products;
    int asked = 0;

private:
    QList<Answer> answers_;
    QPair<QString, QString> logOn_;
};

TEST_F(DirectoryAdminTest, AChangeOfNameAndRightsShowsInTheContactsGivenOutAfterwards) {
    // Logged in first, because UpdateContact must also refresh the contact that CurrentContact
    // gives out.
    ASSERT_EQ(directory_.LogOnWithPassword("anna", kAnnaPassword), HVDirectory::drOk);
    HVDirectory::ContactDetails details;
    details.LoginName = "anna.berg";
    details.Name = "Anna Berg-Lund";
    details.EditableCarts = {{1, 9999}};
    details.CanEditSettings = true;

    ASSERT_EQ(directory_.UpdateContact(anna_->Guid(), details), HVDirectory::drOk);

    // Fetched again by GUID, which stays the same while the login name changes.
    const ContactPtr changed = directory_.ContactByGuid(anna_->Guid());
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->LoginName(), "anna.berg");
    EXPECT_EQ(changed->Name(), "Anna Berg-Lund");
    EXPECT_TRUE(changed->CartRights().CanEditCart(9999));
    EXPECT_FALSE(changed->CartRights().CanEditCart(10000));
    EXPECT_TRUE(changed->SettingsRights().CanEditSettings());
    // The details named no folder. UpdateContact does not read that field, so the contact keeps
    // the one it had.
    EXPECT_EQ(changed->ContactFolder(), anna_->ContactFolder());
    // The logged-in contact is the changed one; the password stays.
    EXPECT_TRUE(directory_.CurrentContact()->SettingsRights().CanEditSettings());
    directory_.LogOut();
    EXPECT_EQ(directory_.LogOnWithPassword("anna.berg", kAnnaPassword), HVDirectory::drOk);
    // The old name is now unknown, and an unknown name gets the same answer as a wrong password.
    EXPECT_EQ(directory_.LogOnWithPassword("anna", kAnnaPassword), HVDirectory::drWrongPassword);
}

TEST_F(DirectoryAdminTest, AChangeRefusesALoginNameAnotherUserHas) {
    HVDirectory::ContactDetails details;
    // Login names are compared without regard to case, so this clashes with the fixture's ben.
    details.LoginName = "BEN";
    EXPECT_EQ(directory_.UpdateContact(anna_->Guid(), details), HVDirectory::drDuplicateLogin);
    details.LoginName = "";
    EXPECT_EQ(directory_.UpdateContact(anna_->Guid(), details), HVDirectory::drInvalidDetails);
    details.LoginName = "carl";
    EXPECT_EQ(directory_.UpdateContact("{00000000-0000-0000-0000-000000000001}", details),
              HVDirectory::drNoSuchContact);
    // The refused changes must leave the stored contact as it was.
    EXPECT_EQ(directory_.ContactByGuid(anna_->Guid())->LoginName(), "anna");
    // Its own login name in another case is no clash.
    details.LoginName = "ANNA";
    EXPECT_EQ(directory_.UpdateContact(anna_->Guid(), details), HVDirectory::drOk);
}

TEST_F(DirectoryAdminTest, ARemovedUserCanNoLongerLogOnButItsFolderStays) {
    const QString folder = anna_->ContactFolder();
    ASSERT_TRUE(QDir(folder).exists());
    // Logged in on purpose: removing the current contact has to log it out first, which the
    // history below shows as Logged Out before Contact Removed.
    ASSERT_EQ(directory_.LogOnWithPassword("anna", kAnnaPassword), HVDirectory::drOk);

    ASSERT_EQ(directory_.RemoveContact(anna_->Guid()), HVDirectory::drOk);

    EXPECT_FALSE(directory_.CurrentContact());
    EXPECT_FALSE(directory_.ContactByGuid(anna_->Guid()));
    EXPECT_FALSE(directory_.ContactByLoginName("anna"));
    // Only ben is left of the fixture's two users.
    EXPECT_EQ(directory_.Contacts().size(), 1);
    EXPECT_EQ(directory_.LogOnWithPassword("anna", kAnnaPassword), HVDirectory::drWrongPassword);
    EXPECT_FALSE(Read(directory_.PasswordsFile()).contains(anna_->Guid().toLatin1()));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(directory_.RemoveContact(anna_->Guid()), HVDirectory::drNoSuchContact);
    // Four records for five operations: the removal writes two, and the second removal, refused
    // with drNoSuchContact, writes none.
    EXPECT_EQ(HistoryActions(),
              (QStringList{"Logged In", "Logged Out", "Contact Removed", "Log On Failed"}));
}

// The word is read in any case tried here but written in capitals, and it can stand in a list
// beside ordinary ranges. The range behind it includes cart 0 as well as 100000.
TEST_F(DirectoryAdminTest, EveryCartIsWrittenAsAllAndReadBack) {
    QList<CartRange> ranges;
    ASSERT_TRUE(CartRights::Parse("all", ranges));
    EXPECT_EQ(ranges, QList<CartRange>{kEveryCart});
    EXPECT_EQ(CartRights::Format({kEveryCart}), "ALL");
    EXPECT_EQ(CartRights::Format({{1, 10}, kEveryCart}), "1-10,ALL");
    EXPECT_TRUE(CartRights(ranges).CanEditCart(0));
    EXPECT_TRUE(CartRights(ranges).CanEditCart(100000));
}

TEST_F(DirectoryAdminTest, AnEmptyDirectoryAsksForItsFirstUserWhoGetsEveryRight) {
    HVDirectory fresh(root_.path() + "/Fresh");
    fresh.SetAppKind(2);
    ASSERT_EQ(fresh.OpenDirectory(true), HVDirectory::drOk);
    // The first answer has an empty login name, which the directory refuses, so LogOn must ask a
    // second time. The second answer is valid and ends the log-on within the permitted attempts.
    auto prompt = std::make_shared<FirstUserPrompt>(QList<FirstUserPrompt::Answer>{
        {"", "Nobody", "secret"}, {"engineer", "Station Engineer", "a long secret"}});
    fresh.SetLogOnPrompt(prompt);

    ASSERT_EQ(fresh.LogOn(nullptr, "CXProcessor4"), HVDirectory::drOk);

    const ContactPtr user = fresh.CurrentContact();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->LoginName(), "engineer");
    EXPECT_EQ(user->Name(), "Station Engineer");
    EXPECT_TRUE(user->SettingsRights().CanEditSettings());
    EXPECT_TRUE(user->CartRights().CanEditCart(1));
    EXPECT_TRUE(user->CartRights().CanEditCart(99999));
    EXPECT_EQ(prompt->messages.size(), 2);
    EXPECT_EQ(prompt->messages[0], "");
    // The first request carries no message; the second gives the reason the first answer was
    // refused.
    EXPECT_EQ(prompt->messages[1], HVDirectory::ResultText(HVDirectory::drInvalidDetails));
    EXPECT_EQ(prompt->products, (QStringList{"CXProcessor4", "CXProcessor4"}));
    // The new user is logged in straight from the first-user answers, without being asked for the
    // password again through Ask.
    EXPECT_EQ(prompt->asked, 0);
    // From now on it is an ordinary log-on with the password given.
    fresh.LogOut();
    EXPECT_EQ(fresh.LogOnWithPassword("engineer", "a long secret"), HVDirectory::drOk);
}

TEST_F(DirectoryAdminTest, AnEmptyDirectoryWithNobodyToAskSaysSo) {
    HVDirectory fresh(root_.path() + "/Fresh");
    ASSERT_EQ(fresh.OpenDirectory(true), HVDirectory::drOk);
    // No widget application: no prompt.
    EXPECT_EQ(fresh.LogOn(nullptr, "CXProcessor4"), HVDirectory::drNoContacts);
    auto prompt = std::make_shared<FirstUserPrompt>(QList<FirstUserPrompt::Answer>{});
    fresh.SetLogOnPrompt(prompt);
    // With `shown` false even a prompt that is set must not be used, which the empty message list
    // confirms.
    EXPECT_EQ(fresh.LogOn(nullptr, "CXProcessor4", false), HVDirectory::drNoContacts);
    EXPECT_TRUE(prompt->messages.isEmpty());
    // The prompt has no answers, so it cancels at once. That gives drCancelled rather than
    // drNoContacts, because somebody could be asked, and no contact is added.
    EXPECT_EQ(fresh.LogOn(nullptr, "CXProcessor4"), HVDirectory::drCancelled);
    EXPECT_TRUE(fresh.Contacts().isEmpty());
    // With a user in it, nobody is asked for a first one.
    EXPECT_EQ(directory_.LogOn(nullptr, "CXProcessor4"), HVDirectory::drUnattended);
}

// Plays a race between two programs on one folder. LogOn finds nobody and asks for a first user,
// but by the time the answer comes back the login name is taken. It must then turn to the ordinary
// log-on instead of failing or adding a second contact.
TEST_F(DirectoryAdminTest, AFirstUserAddedMeanwhileByAnotherProgramMakesItALogOn) {
    HVDirectory fresh(root_.path() + "/Fresh");
    ASSERT_EQ(fresh.OpenDirectory(true), HVDirectory::drOk);
    // The prompt is open while another program adds the same login name.
    class RacingPrompt : public FirstUserPrompt {
    public:
        // The first-user answer has the password "mine", the later Ask gives "theirs". Only the
        // latter matches the stored contact, so success proves that the ordinary log-on was used.
        RacingPrompt(HVDirectory& other) : FirstUserPrompt({{"engineer", "", "mine"}}, {"engineer", "theirs"}), other_(other) {}
        bool AskFirstContact(QWidget* w, const QString& p, const QString& m, QString& l, QString& n,
                             QString& pw) override {
            // The rival contact must be stored before this answer is returned, otherwise the
            // directory would still be empty when LogOn adds its user.
            other_.AddContact(HVDirectory::FirstContactDetails("engineer", ""), "theirs");
            return FirstUserPrompt::AskFirstContact(w, p, m, l, n, pw);
        }
        // Held by reference, so the other directory must be alive and open while LogOn runs.
        HVDirectory& other_;
    };
    // A second object on the same folder stands in for the other program; the two share nothing
    // but the files.
    HVDirectory other(fresh.Folder());
    ASSERT_EQ(other.OpenDirectory(true), HVDirectory::drOk);
    auto prompt = std::make_shared<RacingPrompt>(other);
    fresh.SetLogOnPrompt(prompt);

    EXPECT_EQ(fresh.LogOn(nullptr, "CXProcessor4"), HVDirectory::drOk);
    EXPECT_EQ(prompt->asked, 1);
    // One contact shows that the answer with "mine" was dropped, not stored beside the rival's.
    EXPECT_EQ(fresh.Contacts().size(), 1);
}

TEST_F(DirectoryAdminTest, AdditionsChangesAndPasswordsAreRecordedWithoutTheirSecrets) {
    HVDirectory::ContactDetails carl;
    carl.LoginName = "carl";
    ASSERT_TRUE(directory_.AddContact(carl, "carl's secret"));
    const ContactPtr added = directory_.ContactByLoginName("carl");
    carl.Name = "Carl";
    ASSERT_EQ(directory_.UpdateContact(added->Guid(), carl), HVDirectory::drOk);
    ASSERT_EQ(directory_.SetPassword(added->Guid(), "carl's next secret"), HVDirectory::drOk);
    // Nobody logs on in this test, so the list holds just the three administrative records.
    EXPECT_EQ(HistoryActions(),
              (QStringList{"Contact Added", "Contact Changed", "Password Changed"}));
    const QByteArray history = Read(HistoryFile());
    // Both passwords contain this word, so one search covers the first and its replacement.
    EXPECT_FALSE(history.contains("secret"));
    // Skips the opening brace and takes the first eight digits of the GUID, so the search finds it
    // written with or without braces. Programs use the GUID as a credential for LogInContact, so
    // it must stay out of the log too.
    EXPECT_FALSE(history.contains(added->Guid().mid(1, 8).toLatin1()));
}

}  // namespace
