// The automatic logon window, offscreen, on a directory of its own: the offer, the logon with
// a password and the refusal that does not say what was wrong, what is stored and forgotten,
// the reminder, and the start-up's logon with what the window stored.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "testsupport/DirectoryFixture.h"
#include "common/MessageService.h"
#include "platform/registry/Registry.h"
#include "testsupport/TestFiles.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/frmAutoLogon.h"
#include "platform/controls/uHoverButton.h"

namespace {

using Registry::Hive;

// The window's messages are caught in messages_ instead of being shown, so a test can demand an
// exact list of texts. On top of the contacts that DirectoryFixture brings, the fixture adds
// carl_, whose password starts and ends with blanks; a logon that trimmed passwords would fail for
// him.
class AutoLogonTest : public DirectoryFixture {
protected:
    // The widget application has to exist before a test builds its first window, and the base
    // set-up runs before directory_ is used.
    void SetUp() override {
        DirectoryFixture::SetUp();
        EnsureWidgetApplication();
        // The presenter keeps a pointer to this fixture and answers OK at once, so a message never
        // blocks a test.
        MessageService::SetPresenter([this](const MessageService::Message& m) {
            messages_.append(m.text);
            return MessageService::OK;
        });
        HVDirectory::ContactDetails spaced;
        spaced.LoginName = QStringLiteral("carl");
        carl_ = directory_.AddContact(spaced, kCarlPassword);
        // A fatal failure here makes gtest skip the test body, so the tests can use carl_ without
        // checking it.
        ASSERT_TRUE(carl_);
    }
    // The presenter holds the fixture's address and has to be gone before the fixture is
    // destroyed.
    void TearDown() override { MessageService::SetPresenter({}); }

    std::unique_ptr<frmAutoLogon> Open() {
        // The deleter does nothing because directory_ belongs to the fixture. The window borrows
        // it and must not outlive the test.
        auto window =
            std::make_unique<frmAutoLogon>(HVDirectoryPtr(&directory_, [](HVDirectory*) {}));
        window->show();
        return window;
    }
    // findChild gives null when no child has this type and object name, and the callers
    // dereference the result unchecked. Renaming a widget in the window therefore crashes these
    // tests rather than failing an expectation.
    static QLineEdit* Box(frmAutoLogon& w, const char* name) {
        return w.findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    static QCheckBox* Check(frmAutoLogon& w, const char* name) {
        return w.findChild<QCheckBox*>(QString::fromLatin1(name));
    }
    // Fills the boxes as typed and presses OK.
    static void Submit(frmAutoLogon& w, bool automatic, const QString& name,
                       const QString& password, const QString& domain = QString()) {
        // The boxes take typing only while the box is ticked; cleared, they keep what they hold.
        Check(w, "chkAutomaticLogon")->setChecked(true);
        // The boxes may open filled from what was stored earlier, and key clicks add to the text
        // that is there, so each box is emptied before it is typed into.
        for (const auto& [box, text] :
             {std::pair{"txtUsername", name}, {"txtPassword", password}, {"txtDomain", domain}}) {
            Box(w, box)->clear();
            QTest::keyClicks(Box(w, box), text);
        }
        // The wanted state is set last: with automatic false the boxes are disabled from here on,
        // yet OK still finds the typed name and domain in them.
        Check(w, "chkAutomaticLogon")->setChecked(automatic);
        QTest::mouseClick(w.findChild<uHoverButton*>("cmdOk"), Qt::LeftButton);
    }
    // The marker is put into the result beforehand and survives when there is no such value. That
    // way a test can tell a value that was never written from one that was written empty.
    static QString Winlogon(const QString& value) {
        QString out = QStringLiteral("(none)");
        Registry::ReadString(Hive::LocalMachine, frmAutoLogon::WinlogonKey, value, out);
        return out;
    }
    // Holds the Guid of the contact to log on, as the tests below compare it with Guid().
    static QString Stored() { return QString::fromUtf8(ReadTestFile(frmAutoLogon::SecretFile())); }

    static inline const QString kCarlPassword = QStringLiteral("  blanks count  ");
    QStringList messages_;
    ContactPtr carl_;
};

TEST_F(AutoLogonTest, OfferedOnlyWhileAutomaticLogonIsOffAndNotSilenced) {
    // A missing AutoAdminLogon counts like "0" and a missing NoReminder like 0, so both leave the
    // offer on. The last case shows that "1" is not the sole value meaning on: "2" hides the offer
    // too, although the reminder is not silenced.
    const struct {
        const char* autoAdminLogon;  // nullptr: no value
        int noReminder;              // -1: no value
        bool shown;
    } cases[] = {
        {nullptr, -1, true}, {"0", 0, true}, {"1", -1, false}, {nullptr, 1, false}, {"2", 0, false},
    };
    // Both values are deleted before each case; otherwise a case that stands for "no value" would
    // see what the case before it wrote.
    for (const auto& c : cases) {
        Registry::DeleteValue(Hive::LocalMachine, frmAutoLogon::WinlogonKey, "AutoAdminLogon");
        Registry::DeleteValue(Hive::LocalMachine, frmAutoLogon::ReminderKey, "NoReminder");
        if (c.autoAdminLogon)
            Registry::WriteString(Hive::LocalMachine, frmAutoLogon::WinlogonKey, "AutoAdminLogon",
                                  QString::fromLatin1(c.autoAdminLogon));
        // Zero is written as a real value, and -1 alone leaves the value out.
        if (c.noReminder >= 0)
            Registry::WriteLong(Hive::LocalMachine, frmAutoLogon::ReminderKey, "NoReminder",
                                c.noReminder);
        EXPECT_EQ(frmAutoLogon::ShouldDisplay(), c.shown)
            << (c.autoAdminLogon ? c.autoAdminLogon : "none") << " " << c.noReminder;
    }
}

TEST_F(AutoLogonTest, AWrongNameOrPasswordIsRefusedWithOneMessageAndNothingStored) {
    // The cases differ in what is wrong, but the loop expects the same single text for them, so
    // the answer never tells whether the name exists. The fourth uses a password that is valid for
    // carl and must not open anna; the last is carl's own without its outer blanks.
    const struct {
        const char* name;
        QString login;
        QString password;
    } wrong[] = {
        {"wrong password", "anna", "correct horse"},
        {"unknown name", "anne", kAnnaPassword},
        {"both wrong", "nobody", "nothing"},
        {"password of another contact", "anna", kCarlPassword},
        {"password trimmed", "carl", kCarlPassword.trimmed()},
    };
    // One window serves the whole table, which also shows that it can be used again after a
    // refusal.
    const auto window = Open();
    for (const auto& c : wrong) {
        // Emptied so that the comparison below demands exactly one message per attempt, not one in
        // total.
        messages_.clear();
        Submit(*window, true, c.login, c.password);
        EXPECT_TRUE(window->isVisible()) << c.name;
        EXPECT_EQ(messages_, QStringList({frmAutoLogon::kRefused})) << c.name;
        EXPECT_EQ(directory_.CurrentContact(), nullptr) << c.name;
        EXPECT_TRUE(Box(*window, "txtPassword")->text().isEmpty()) << c.name;
        // Neither the registry switch nor the secret file may appear before the password has been
        // accepted, or a refused attempt would leave half a setting behind.
        EXPECT_EQ(Winlogon("AutoAdminLogon"), QStringLiteral("(none)")) << c.name;
        EXPECT_FALSE(QFile::exists(frmAutoLogon::SecretFile())) << c.name;
    }
    // Without a directory nobody can be checked.
    frmAutoLogon alone(nullptr);
    alone.show();
    messages_.clear();
    Submit(alone, true, "anna", kAnnaPassword);
    EXPECT_TRUE(alone.isVisible());
    EXPECT_EQ(messages_, QStringList({frmAutoLogon::kRefused}));
}

TEST_F(AutoLogonTest, TheRightPasswordLogsTheContactOnAndStoresItNeverThePassword) {
    const auto window = Open();
    // The name and domain lose their outer blanks; the password keeps them.
    Submit(*window, true, "  Carl ", kCarlPassword, " STUDIO ");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_TRUE(messages_.isEmpty());
    ASSERT_TRUE(directory_.CurrentContact());
    // The contact was added as "carl" and typed as "Carl", so the lookup ignores case. The
    // registry value below nevertheless keeps the spelling that was typed.
    EXPECT_EQ(directory_.CurrentContact()->Guid(), carl_->Guid());
    EXPECT_EQ(Winlogon("AutoAdminLogon"), QStringLiteral("1"));
    EXPECT_EQ(Winlogon("DefaultUserName"), QStringLiteral("Carl"));
    EXPECT_EQ(Winlogon("DefaultDomainName"), QStringLiteral("STUDIO"));
    EXPECT_EQ(Stored(), carl_->Guid());
    // Every right of the group and of others; the owner's rights are not looked at. The masked
    // result must be 0, so a single extra bit fails the test.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(frmAutoLogon::SecretFile()) & others, 0);
    // The password is nowhere below the root but in the directory's hash.
    QByteArray all;
    // These are the two places the window writes to: the secret file and the registry's machine
    // hive.
    for (const QString& file : {frmAutoLogon::SecretFile(), root_.path() + "/registry/machine.reg"})
        all += Read(file);
    // The search uses the trimmed password because it is contained in the untrimmed one, so either
    // form would be found.
    EXPECT_FALSE(all.contains(kCarlPassword.trimmed().toUtf8()));
    EXPECT_TRUE(SaveWindowShot(*Open(), QStringLiteral("frmAutoLogon")));
}

TEST_F(AutoLogonTest, ReopenedThePasswordIsEmptyAndOkWithoutOneKeepsTheContactForItsName) {
    // The window is a temporary and is gone at the end of the statement. What the next one shows
    // must come from storage.
    Submit(*Open(), true, "anna", kAnnaPassword);
    ASSERT_EQ(Stored(), anna_->Guid());
    directory_.LogOut();

    auto window = Open();
    EXPECT_TRUE(Check(*window, "chkAutomaticLogon")->isChecked());
    EXPECT_EQ(Box(*window, "txtUsername")->text(), QStringLiteral("anna"));
    EXPECT_TRUE(Box(*window, "txtPassword")->text().isEmpty());
    // With the password left empty and the name unchanged, the contact stored before stands in for
    // the check, so OK succeeds and the Guid stays.
    Submit(*window, true, "anna", "");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Stored(), anna_->Guid());

    // Another name without its password is refused: the stored contact is not that one.
    window = Open();
    Submit(*window, true, "Ben", "");
    EXPECT_TRUE(window->isVisible());
    // The list was not cleared before, so this also proves that the two earlier submits raised no
    // message.
    EXPECT_EQ(messages_, QStringList({frmAutoLogon::kRefused}));
    EXPECT_EQ(Stored(), anna_->Guid());
    EXPECT_EQ(Winlogon("DefaultUserName"), QStringLiteral("anna"));
}

TEST_F(AutoLogonTest, ClearingAutomaticLogonWritesZeroKeepsTheNameAndForgetsTheContact) {
    Submit(*Open(), true, "anna", kAnnaPassword, "NET");
    ASSERT_TRUE(QFile::exists(frmAutoLogon::SecretFile()));
    const auto window = Open();
    Check(*window, "chkAutomaticLogon")->setChecked(false);
    for (const char* box : {"txtUsername", "txtPassword", "txtDomain"})
        EXPECT_FALSE(Box(*window, box)->isEnabled()) << box;
    Check(*window, "chkAutomaticLogon")->setChecked(true);
    EXPECT_TRUE(Box(*window, "txtPassword")->isEnabled());
    // With automatic logon off no password is asked for, so another name passes without one. Name
    // and domain are still trimmed and stored.
    Submit(*window, false, " ben ", "", " OTHER ");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Winlogon("AutoAdminLogon"), QStringLiteral("0"));
    EXPECT_EQ(Winlogon("DefaultUserName"), QStringLiteral("ben"));
    EXPECT_EQ(Winlogon("DefaultDomainName"), QStringLiteral("OTHER"));
    // Removing the file matters because otherwise switching the logon on again in the registry
    // could bring back the old contact.
    EXPECT_FALSE(QFile::exists(frmAutoLogon::SecretFile()));
}

TEST_F(AutoLogonTest, TheReminderIsWrittenOnEachClickAndTheCloseBoxWritesNothingElse) {
    const auto window = Open();
    QCheckBox* reminder = Check(*window, "chkShowAgain");
    // The default of -1 differs from both values the box writes, so 1 and 0 below were really
    // stored.
    const auto noReminder = [] {
        return RegistryAccess::ReadRegistryLong(Hive::LocalMachine, frmAutoLogon::ReminderKey,
                                                "NoReminder", -1);
    };
    // The value is written by the click itself; OK is not pressed anywhere in this test.
    QTest::mouseClick(reminder, Qt::LeftButton);
    EXPECT_EQ(noReminder(), 1);
    EXPECT_FALSE(frmAutoLogon::ShouldDisplay());
    QTest::mouseClick(reminder, Qt::LeftButton);
    EXPECT_EQ(noReminder(), 0);
    Check(*window, "chkAutomaticLogon")->setChecked(true);
    QTest::keyClicks(Box(*window, "txtUsername"), "anna");
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Winlogon("AutoAdminLogon"), QStringLiteral("(none)"));
    EXPECT_EQ(Winlogon("DefaultUserName"), QStringLiteral("(none)"));
    // Esc as well.
    const auto again = Open();
    QTest::keyClicks(Box(*again, "txtUsername"), "anna");
    QTest::keyClick(Box(*again, "txtUsername"), Qt::Key_Escape);
    EXPECT_FALSE(again->isVisible());
    EXPECT_EQ(Winlogon("DefaultUserName"), QStringLiteral("(none)"));
}

TEST_F(AutoLogonTest, TheStartUpLogsOnTheStoredContactOnlyWhileItsNameStands) {
    // Nothing has been stored yet, so there is no contact to log on.
    EXPECT_EQ(frmAutoLogon::LogOnAutomatically(directory_, 2, "CXProcessor4"),
              HVDirectory::drNoSuchContact);
    Submit(*Open(), true, "anna", kAnnaPassword);
    // Submitting has already logged anna on. She is logged out so that the contact found below can
    // only come from the automatic logon.
    directory_.LogOut();
    EXPECT_EQ(frmAutoLogon::LogOnAutomatically(directory_, 2, "CXProcessor4"), HVDirectory::drOk);
    ASSERT_TRUE(directory_.CurrentContact());
    EXPECT_EQ(directory_.CurrentContact()->Guid(), anna_->Guid());
    directory_.LogOut();
    // The name stored beside it changed: somebody else is meant now.
    Registry::WriteString(Hive::LocalMachine, frmAutoLogon::WinlogonKey, "DefaultUserName", "Ben");
    EXPECT_EQ(frmAutoLogon::LogOnAutomatically(directory_, 2, "CXProcessor4"),
              HVDirectory::drNoSuchContact);
    // The name is anna's again, in capitals, and the switch goes to "0". The stored contact is
    // still there, but the logon must not use it.
    Registry::WriteString(Hive::LocalMachine, frmAutoLogon::WinlogonKey, "DefaultUserName", "ANNA");
    Registry::WriteString(Hive::LocalMachine, frmAutoLogon::WinlogonKey, "AutoAdminLogon", "0");
    EXPECT_EQ(frmAutoLogon::LogOnAutomatically(directory_, 2, "CXProcessor4"),
              HVDirectory::drNoSuchContact);
    // Checked after both refusals: neither may leave a contact logged on.
    EXPECT_EQ(directory_.CurrentContact(), nullptr);
}

TEST_F(AutoLogonTest, ASettingThatCannotBeStoredIsReportedAndTheWindowStays) {
    // A file where the secrets folder belongs: the contact cannot be kept.
    QFile blocker(root_.path() + QStringLiteral("/secrets"));
    // Opening for writing creates the empty file, and its name then blocks a folder of the same
    // name.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto window = Open();
    Submit(*window, true, "anna", kAnnaPassword);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(messages_, QStringList({"The automatic logon settings could not be saved."}));
    // The switch must not be turned on when the contact could not be kept; the start-up would then
    // find automatic logon on with nobody to log on.
    EXPECT_EQ(Winlogon("AutoAdminLogon"), QStringLiteral("(none)"));
}

}  // namespace
