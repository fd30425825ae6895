/*
 * Exercises a contact directory that lives in files on disk: logging on by password, by GUID and
 * through a prompt, what is stored and how it reads back, and which requests are refused. The
 * tests work on the fixture's directory_ with its two contacts, anna and ben. Where persistence or
 * opening matters, a second HVDirectory is made on the same folder, so what it sees comes from the
 * files. The current contact is state that each log-on changes, so a test logs out before it
 * checks for the lack of one. ScriptedPrompt takes the place of the log-on dialog and records what
 * it was asked.
 */
#include <QDir>
#include <QFileInfo>

#include "testsupport/DirectoryFixture.h"

namespace {

// googletest takes the suite name from this class, so results are reported under DirectoryTest and
// not under the fixture's name.
class DirectoryTest : public DirectoryFixture {};

// Mask of the group and other bits without the owner's. A file belongs to its owner alone when its
// permissions ANDed with this give zero.
const QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::WriteOther | QFileDevice::ExeOther;

// Answers each Ask with the next pair, or cancels when they run out.
class ScriptedPrompt : public ILogOnPrompt {
public:
    explicit ScriptedPrompt(QList<QPair<QString, QString>> answers)
        : answers_(std::move(answers)) {}
    // Records the message before looking for an answer, so a cancelled Ask is counted too. On
    // cancel, loginName and password stay as the caller passed them.
    bool Ask(QWidget*, const QString&, const QString& message, QString& loginName,
             QString& password) override {
        messages.append(message);
        if (answers_.isEmpty()) return false;
        const auto answer = answers_.takeFirst();
        loginName = answer.first;
        password = answer.second;
        return true;
    }
    QStringList messages;

private:
    QList<QPair<QString, QString>> answers_;
};

// An unknown login name gives the same code as a wrong password, so the result does not tell a
// caller which login names exist.
TEST_F(DirectoryTest, TheRightPasswordLogsTheContactOnAndAWrongOneDoesNot) {
    EXPECT_EQ(directory_.LogOnWithPassword("anna", "correct horse batter"),
              HVDirectory::drWrongPassword);
    EXPECT_EQ(directory_.LogOnWithPassword("anna", kAnnaPassword.toUpper()),
              HVDirectory::drWrongPassword);
    EXPECT_EQ(directory_.LogOnWithPassword("nobody", kAnnaPassword), HVDirectory::drWrongPassword);
    EXPECT_EQ(directory_.LogOnWithPassword("anna", ""), HVDirectory::drWrongPassword);
    // The text before the NUL is Anna's real password. Code that handed the string on as a C
    // string would stop there and accept it, so this must be refused as a whole.
    EXPECT_EQ(directory_.LogOnWithPassword("anna", kAnnaPassword + QChar(0) + "x"),
              HVDirectory::drWrongPassword);
    EXPECT_FALSE(directory_.CurrentContact());

    // Login names compare without case, passwords with.
    ASSERT_EQ(directory_.LogOnWithPassword("ANNA", kAnnaPassword), HVDirectory::drOk);
    // An ASSERT ends the test here if nobody is logged on; the next line would otherwise
    // dereference a null contact.
    ASSERT_TRUE(directory_.CurrentContact());
    EXPECT_EQ(directory_.CurrentContact()->Guid(), anna_->Guid());
    directory_.LogOut();
    EXPECT_FALSE(directory_.CurrentContact());
}

TEST_F(DirectoryTest, NoFileHoldsAPasswordAndEveryFileIsTheOwnersAlone) {
    const QByteArray passwords = Read(directory_.PasswordsFile());
    const QByteArray contacts = Read(directory_.ContactsFile());
    // Both files are searched for the passwords of both contacts, as plain UTF-8 bytes.
    for (const QByteArray& secret : {kAnnaPassword.toUtf8(), QByteArray("ben's other secret")}) {
        EXPECT_FALSE(passwords.contains(secret));
        EXPECT_FALSE(contacts.contains(secret));
    }
    // Salted: one hash per contact, each a yescrypt hash.
    EXPECT_EQ(passwords.count("=$y$"), 2);

    // A full log-on and log-out comes before the permission checks, so they see the files as a
    // session leaves them, the history file included.
    ASSERT_EQ(directory_.LogOnWithPassword("anna", kAnnaPassword), HVDirectory::drOk);
    directory_.LogOut();
    for (const QString& file :
         {directory_.PasswordsFile(), directory_.ContactsFile(), HistoryFile()}) {
        SCOPED_TRACE(file.toStdString());
        const QFileDevice::Permissions permissions = QFileInfo(file).permissions();
        // testFlags asks for both owner bits at once. Together with the mask check below it, this
        // pins the file to owner access only, yet still readable and writable.
        EXPECT_TRUE(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        EXPECT_FALSE(permissions & kOthers);
    }
}

TEST_F(DirectoryTest, OpeningMakesAnExistingFileTheOwnersAlone) {
    // Loosens the file first, with group and other read. Without this step the check at the end
    // could pass without opening having changed anything.
    ASSERT_TRUE(QFile::setPermissions(directory_.PasswordsFile(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadOther | QFileDevice::ReadGroup));
    // A second object on the same folder is used because the tightening under test happens in
    // OpenDirectory, and directory_ is already open.
    HVDirectory again(directory_.Folder());
    ASSERT_EQ(again.OpenDirectory(), HVDirectory::drOk);
    EXPECT_FALSE(QFileInfo(directory_.PasswordsFile()).permissions() & kOthers);
}

TEST_F(DirectoryTest, AGuidFindsItsContactWhateverItsCaseAndBraces) {
    const QString guid = anna_->Guid();
    ASSERT_TRUE(guid.startsWith('{'));
    // A braced GUID has 38 characters: a brace at index 0, 36 digits and hyphens, and a brace at
    // index 37. So mid(1, 36) is the bare form. Lower case and surrounding blanks must find the
    // same contact.
    for (const QString& asked : {guid, guid.toLower(), guid.mid(1, 36), " " + guid + " "}) {
        SCOPED_TRACE(asked.toStdString());
        const ContactPtr found = directory_.ContactByGuid(asked);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->LoginName(), "anna");
    }
    // A well-formed GUID that nobody has and a text that is no GUID both give a null contact, so
    // callers have one case to test for.
    EXPECT_FALSE(directory_.ContactByGuid("{00000000-1111-2222-3333-444444444444}"));
    EXPECT_FALSE(directory_.ContactByGuid("not a guid"));
    EXPECT_FALSE(directory_.ContactByGuid(""));

    // LogInContact takes a contact and no password; finding the contact by GUID is enough to make
    // it the current one.
    ASSERT_EQ(directory_.LogInContact(directory_.ContactByGuid(guid), 2, "CXMigration4"),
              HVDirectory::drOk);
    EXPECT_EQ(directory_.CurrentContact()->Name(), "Anna Berg");
}

TEST_F(DirectoryTest, OnlyAContactOfThisDirectoryIsLoggedIn) {
    EXPECT_EQ(directory_.LogInContact(nullptr, 2, "x"), HVDirectory::drNoSuchContact);

    // The stranger is a valid contact, but of another directory. A non-null pointer is therefore
    // not enough for LogInContact; the contact must belong to the directory it is called on.
    HVDirectory other(root_.path() + "/other");
    ASSERT_EQ(other.OpenDirectory(), HVDirectory::drOk);
    HVDirectory::ContactDetails stranger;
    stranger.LoginName = "stranger";
    const ContactPtr foreign = other.AddContact(stranger, "pw");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(directory_.LogInContact(foreign, 2, "x"), HVDirectory::drNoSuchContact);
    EXPECT_FALSE(directory_.CurrentContact());

    // This object names the right folder but is never opened. anna_ exists there and her password
    // is right, so drNotOpen shows that the open check decides first. ContactByGuid has no result
    // code and answers null.
    HVDirectory closed(directory_.Folder());
    EXPECT_EQ(closed.LogInContact(anna_, 2, "x"), HVDirectory::drNotOpen);
    EXPECT_EQ(closed.LogOnWithPassword("anna", kAnnaPassword), HVDirectory::drNotOpen);
    EXPECT_FALSE(closed.ContactByGuid(anna_->Guid()));
}

TEST_F(DirectoryTest, TheStoredDetailsAndRightsReadBack) {
    const ContactPtr anna = directory_.ContactByLoginName("Anna");
    ASSERT_TRUE(anna);
    EXPECT_EQ(anna->Name(), "Anna Berg");
    // The folder is named by the GUID without its braces, below Contacts in the directory's
    // folder.
    EXPECT_EQ(anna->ContactFolder(), directory_.Folder() + "/Contacts/" + anna->Guid().mid(1, 36));
    EXPECT_TRUE(QDir(anna->ContactFolder()).exists());
    // The rights hold a list of ranges in order. A single cart is stored as a range with equal
    // ends, here 5000 to 5000.
    EXPECT_EQ(anna->CartRights().EditableRanges(), (QList<CartRange>{{100, 199}, {5000, 5000}}));
    EXPECT_FALSE(anna->SettingsRights().CanEditSettings());
    EXPECT_TRUE(directory_.ContactByLoginName("ben")->SettingsRights().CanEditSettings());
    EXPECT_EQ(directory_.Contacts().size(), 2);

    // Blanks and quotes inside a name survive the settings file.
    HVDirectory::ContactDetails quoted;
    quoted.LoginName = "q";
    quoted.Name = "\"Dee\"  O'Neil";
    ASSERT_TRUE(directory_.AddContact(quoted, "pw"));
    EXPECT_EQ(directory_.ContactByLoginName("q")->Name(), "\"Dee\"  O'Neil");
}

// Each row breaks one rule and keeps its other fields acceptable, so the code that comes back
// belongs to that rule. Several rows can share the login name c because none of them is ever
// added.
TEST_F(DirectoryTest, AddContactRefusesWhatTheDirectoryCannotHold) {
    struct Case {
        const char* what;
        QString login;
        QString name;
        QString password;
        int result;
    };
    const QList<Case> cases{
        {"empty login name", "  ", "x", "pw", HVDirectory::drInvalidDetails},
        {"login name too long", QString(65, 'a'), "x", "pw", HVDirectory::drInvalidDetails},
        {"line break in login name", "a\nb", "x", "pw", HVDirectory::drInvalidDetails},
        {"line break in name", "c", "x\r\ny", "pw", HVDirectory::drInvalidDetails},
        {"empty password", "c", "x", "", HVDirectory::drInvalidDetails},
        {"password with NUL", "c", "x", QString("a") + QChar(0), HVDirectory::drInvalidDetails},
        {"login name taken, other case", "ANNA", "x", "pw", HVDirectory::drDuplicateLogin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HVDirectory::ContactDetails details;
        details.LoginName = c.login;
        details.Name = c.name;
        // Starting each row at -1 keeps a code from an earlier row from passing as this one's.
        int result = -1;
        EXPECT_FALSE(directory_.AddContact(details, c.password, &result));
        EXPECT_EQ(result, c.result);
    }
    // Refusals must leave nothing behind. An add that wrote its hash before checking the details
    // would raise the hash count above two, even if the contact list stayed right.
    EXPECT_EQ(directory_.Contacts().size(), 2);
    EXPECT_EQ(Read(directory_.PasswordsFile()).count("=$y$"), 2);
}

TEST_F(DirectoryTest, ANewPasswordReplacesTheOld) {
    ASSERT_EQ(directory_.SetPassword(anna_->Guid(), "new one"), HVDirectory::drOk);
    // The old password is tried first: it must stop working, not merely be joined by the new one.
    EXPECT_EQ(directory_.LogOnWithPassword("anna", kAnnaPassword), HVDirectory::drWrongPassword);
    EXPECT_EQ(directory_.LogOnWithPassword("anna", "new one"), HVDirectory::drOk);
    EXPECT_EQ(directory_.SetPassword("{00000000-1111-2222-3333-444444444444}", "x"),
              HVDirectory::drNoSuchContact);
}

TEST_F(DirectoryTest, TheCurrentCartIsKeptForTheNextRun) {
    // The log-on gives CurrentContact() something to return below; SetCurrentCart itself is told
    // the contact by GUID.
    ASSERT_EQ(directory_.LogOnWithPassword("anna", kAnnaPassword), HVDirectory::drOk);
    ASSERT_EQ(directory_.SetCurrentCart(anna_->Guid(), "1234"), HVDirectory::drOk);
    EXPECT_EQ(directory_.CurrentContact()->ContactPreferences().CurrentCart(), "1234");

    // The cart was just seen on the running contact. This second object shares only the folder
    // with directory_, so finding 1234 again proves that it was written to disk.
    HVDirectory nextRun(directory_.Folder());
    ASSERT_EQ(nextRun.OpenDirectory(), HVDirectory::drOk);
    EXPECT_EQ(nextRun.ContactByGuid(anna_->Guid())->ContactPreferences().CurrentCart(), "1234");
    EXPECT_EQ(nextRun.ContactByGuid(ben_->Guid())->ContactPreferences().CurrentCart(), "");
}

TEST_F(DirectoryTest, LogOnAsksUntilTheAnswerIsRightAndGivesUpAfterThreeTries) {
    // One wrong answer and then the right one: LogOn must ask twice and succeed on the second.
    auto prompt = std::make_shared<ScriptedPrompt>(
        QList<QPair<QString, QString>>{{"anna", "guess"}, {"anna", kAnnaPassword}});
    directory_.SetLogOnPrompt(prompt);
    ASSERT_EQ(directory_.LogOn(nullptr, "CXProcessor4", true, 0), HVDirectory::drOk);
    EXPECT_EQ(directory_.CurrentContact()->LoginName(), "anna");
    // Stops the test before the two index accesses if fewer messages came.
    ASSERT_EQ(prompt->messages.size(), 2);
    EXPECT_EQ(prompt->messages[0], "");
    EXPECT_EQ(prompt->messages[1], "The login name or password is not correct.");
    // Anna must be logged out here, or the check for no current contact after the failed round
    // would find her.
    directory_.LogOut();

    // The fourth answer is right but must never be used. After a, b and c the attempts are spent,
    // so the result is drWrongPassword and three messages are recorded.
    auto wrong = std::make_shared<ScriptedPrompt>(QList<QPair<QString, QString>>{
        {"anna", "a"}, {"anna", "b"}, {"anna", "c"}, {"anna", kAnnaPassword}});
    directory_.SetLogOnPrompt(wrong);
    EXPECT_EQ(directory_.LogOn(nullptr, "CXProcessor4"), HVDirectory::drWrongPassword);
    EXPECT_EQ(wrong->messages.size(), HVDirectory::kLogOnAttempts);
    EXPECT_FALSE(directory_.CurrentContact());

    // With no answers the first Ask returns false. Cancelling has its own code, so a caller can
    // tell it from failed attempts.
    directory_.SetLogOnPrompt(std::make_shared<ScriptedPrompt>(QList<QPair<QString, QString>>{}));
    EXPECT_EQ(directory_.LogOn(nullptr, "CXProcessor4"), HVDirectory::drCancelled);
}

TEST_F(DirectoryTest, UnattendedTheLogOnFailsWithoutAsking) {
    // The test runs without a widget application: the default prompt is none.
    EXPECT_EQ(directory_.LogOn(nullptr, "CXProcessor4", true, 0), HVDirectory::drUnattended);
    // A prompt explicitly set to null behaves like the absent default one.
    directory_.SetLogOnPrompt(nullptr);
    EXPECT_EQ(directory_.LogOn(nullptr, "CXProcessor4", true, 0), HVDirectory::drUnattended);
    auto prompt =
        std::make_shared<ScriptedPrompt>(QList<QPair<QString, QString>>{{"anna", kAnnaPassword}});
    directory_.SetLogOnPrompt(prompt);
    // Here a prompt is set and holds the right answer, but the third argument is false. That alone
    // must keep LogOn from asking, which the empty message list confirms.
    EXPECT_EQ(directory_.LogOn(nullptr, "CXProcessor4", false, 0), HVDirectory::drUnattended);
    EXPECT_TRUE(prompt->messages.isEmpty());
    EXPECT_FALSE(directory_.CurrentContact());
}

}  // namespace
