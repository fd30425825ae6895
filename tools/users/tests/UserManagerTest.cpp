// cxusers4: the directory's users added, changed and removed from the command line.
#include <gtest/gtest.h>

#include <QProcess>

#include "platform/directory/HVDirectory.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"
#include "tools/users/UserManager.h"

namespace {

// Runs commands in the test's own process, with a console that collects the output lines in lists
// and answers password questions from a queue. Every helper opens an HVDirectory of its own, so a
// check reads what the command stored and not the object it worked on.
class UserManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        console_.out = [this](const QString& line) { out_ << line; };
        console_.err = [this](const QString& line) { err_ << line; };
        // An empty queue answers false, as input that has ended does. The login is noted before
        // that, so asked_ also shows questions that got no answer.
        console_.password = [this](const QString& login, QString& password) {
            asked_ << login;
            if (passwords_.isEmpty()) return false;
            password = passwords_.takeFirst();
            return true;
        };
    }
    int Run(const QStringList& arguments) {
        // The output lists hold the lines of the latest command only. asked_ and passwords_ are
        // left alone and carry over from one command to the next within a test.
        out_.clear();
        err_.clear();
        HVDirectory directory;
        return UserManager::Run(arguments, directory, console_);
    }
    ContactPtr Find(const QString& login) {
        HVDirectory directory;
        directory.OpenDirectory();
        return directory.ContactByLoginName(login);
    }
    bool LogsOn(const QString& login, const QString& password) {
        HVDirectory directory;
        directory.OpenDirectory();
        return directory.LogOnWithPassword(login, password) == HVDirectory::drOk;
    }

    // Members are destroyed in reverse order, so state_ goes before root_; keep root_ declared
    // first.
    TempRoot root_;
    ProcessStateGuard state_;
    UserManager::Console console_;
    QStringList out_, err_, asked_, passwords_;
};

TEST_F(UserManagerTest, AnAddedUserHasTheRightsAndPasswordItWasGiven) {
    passwords_ = {"a long secret"};
    ASSERT_EQ(Run({"/ADD=engineer", "/NAME=Station Engineer", "/CARTS=ALL", "/SETTINGS"}),
              UserManager::kDone)
        << err_.join('\n').toStdString();
    EXPECT_EQ(asked_, QStringList{"engineer"});
    EXPECT_EQ(out_, QStringList{"Added engineer (carts ALL, settings)."});
    const ContactPtr user = Find("engineer");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->Name(), "Station Engineer");
    EXPECT_TRUE(user->SettingsRights().CanEditSettings());
    // An arbitrary number that no list names: ALL has to cover it.
    EXPECT_TRUE(user->CartRights().CanEditCart(54321));
    // Logs on in capitals although the user was added in small letters, since login names are
    // matched without regard to case.
    EXPECT_TRUE(LogsOn("ENGINEER", "a long secret"));

    passwords_ = {"another"};
    // The switches are in small letters here, and neither /NAME nor /SETTINGS is given.
    ASSERT_EQ(Run({"/add=presenter", "/carts=100-199,5000"}), UserManager::kDone);
    const ContactPtr presenter = Find("presenter");
    ASSERT_TRUE(presenter);
    EXPECT_FALSE(presenter->SettingsRights().CanEditSettings());
    EXPECT_TRUE(presenter->CartRights().CanEditCart(5000));
    // 200 lies one past the end of 100-199, so this catches a range read one cart too far.
    EXPECT_FALSE(presenter->CartRights().CanEditCart(200));

    ASSERT_EQ(Run({"/LIST"}), UserManager::kDone);
    // Tabs separate the fields. The presenter has no full name, so two tabs follow each other and
    // the carts stay in the third field.
    EXPECT_EQ(out_, (QStringList{"engineer\tStation Engineer\tcarts ALL, settings",
                                 "presenter\t\tcarts 100-199,5000"}));
}

TEST_F(UserManagerTest, TheGuidIsPrintedAloneForASchedulersCommandLine) {
    passwords_ = {"a long secret"};
    ASSERT_EQ(Run({"/ADD=engineer"}), UserManager::kDone);
    ASSERT_EQ(Run({"/GUID=Engineer"}), UserManager::kDone);
    // The whole output is compared: a label or a second line would break a script that takes it as
    // the GUID.
    EXPECT_EQ(out_, QStringList{Find("engineer")->Guid()});
}

TEST_F(UserManagerTest, SetChangesOnlyWhatItIsGivenAndPasswordAndRemoveDoTheirPart) {
    passwords_ = {"first secret"};
    ASSERT_EQ(Run({"/ADD=presenter", "/NAME=Pat", "/CARTS=1-10"}), UserManager::kDone);
    // Only the settings right is named, so the name Pat and the carts 1-10 must come through
    // unchanged.
    ASSERT_EQ(Run({"/SET=presenter", "/SETTINGS"}), UserManager::kDone);
    ContactPtr user = Find("presenter");
    EXPECT_EQ(user->Name(), "Pat");
    EXPECT_TRUE(user->CartRights().CanEditCart(10));
    EXPECT_TRUE(user->SettingsRights().CanEditSettings());
    // An empty /CARTS= takes every cart away, whereas leaving the switch out keeps them.
    ASSERT_EQ(Run({"/SET=presenter", "/LOGIN=pat", "/CARTS=", "/NOSETTINGS"}), UserManager::kDone);
    // The answer names the user by the new login name, not the one the command was given.
    EXPECT_EQ(out_, QStringList{"Changed pat (no carts)."});
    user = Find("pat");
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->CartRights().CanEditCart(10));
    EXPECT_FALSE(user->SettingsRights().CanEditSettings());

    passwords_ = {"second secret"};
    ASSERT_EQ(Run({"/PASSWORD=pat"}), UserManager::kDone);
    EXPECT_TRUE(LogsOn("pat", "second secret"));
    EXPECT_FALSE(LogsOn("pat", "first secret"));

    ASSERT_EQ(Run({"/REMOVE=pat"}), UserManager::kDone);
    EXPECT_FALSE(Find("pat"));
    // A second removal is refused, not passed over as already done.
    EXPECT_EQ(Run({"/REMOVE=pat"}), UserManager::kRefused);
    EXPECT_EQ(err_, QStringList{"The directory holds no user \"pat\"; cxusers4 /LIST shows who it holds."});
}

TEST_F(UserManagerTest, WhatCannotBeDoneIsRefusedWithItsReason) {
    // A command line and the first line it must give on stderr.
    struct Case {
        QStringList arguments;
        const char* error;
    };
    passwords_ = {"a long secret"};
    // Several cases below need this user: the duplicate in other letter case, and those with /SET,
    // /GUID and /REMOVE.
    ASSERT_EQ(Run({"/ADD=engineer"}), UserManager::kDone);
    const Case cases[] = {
        {{}, "Say what to do: /LIST, /ADD, /SET, /PASSWORD, /REMOVE or /GUID."},
        {{"/LIST", "/GUID=engineer"}, "One thing at a time: /LIST, /GUID were given."},
        {{"/ADD"}, "/ADD needs a login name: /ADD=<login name>."},
        {{"/ADD=ENGINEER"}, "The directory already holds a user \"ENGINEER\"."},
        {{"/ADD=x", "/CARTS=1-a"}, "/CARTS=1-a is no list of carts: \"1-1000,5000-5999,7\", \"ALL\" or \"\"."},
        {{"/SET=engineer", "/SETTINGS", "/NOSETTINGS"}, "/SETTINGS and /NOSETTINGS cannot both be given."},
        {{"/GUID=engineer", "/NAME=x"}, "/NAME goes with /ADD or /SET only."},
        {{"/REMOVE=engineer", "/FORCE"}, "\"/FORCE\" is no switch of cxusers4. cxusers4 /HELP shows the switches."},
        {{"engineer"}, "\"engineer\" is no switch; switches begin with \"/\". cxusers4 /HELP shows the switches."},
        // No password given (the input ended): nobody is added.
        {{"/ADD=nobody"}, "No password was given; the user was not added."},
    };
    for (const Case& c : cases) {
        // With no password to hand out, a case is refused for its switches only if those are
        // checked before the password is asked for; otherwise the last case's message would
        // appear.
        passwords_.clear();
        EXPECT_EQ(Run(c.arguments), UserManager::kRefused) << c.arguments.join(' ').toStdString();
        ASSERT_FALSE(err_.isEmpty()) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(err_.first(), c.error) << c.arguments.join(' ').toStdString();
    }
    // A refused /ADD must leave no user behind, whether it failed at the password or at the cart
    // list.
    EXPECT_FALSE(Find("nobody"));
    EXPECT_FALSE(Find("x"));
}

// The program itself, as a script runs it: the password on its input.
TEST_F(UserManagerTest, TheProgramReadsThePasswordFromItsInput) {
    QProcess add;
    add.start(CXUSERS4_PROGRAM, {"/ADD=engineer", "/SETTINGS", "/CARTS=ALL"});
    ASSERT_TRUE(add.waitForStarted());
    add.write("a long secret\n");
    // Sends what is written and then ends the input, so the program cannot wait for more.
    add.closeWriteChannel();
    ASSERT_TRUE(add.waitForFinished(60000));
    EXPECT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    EXPECT_EQ(add.readAllStandardOutput(), "Added engineer (carts ALL, settings).\n");
    // Logs on from the test's process, which shows that the line end was not stored with the
    // password.
    EXPECT_TRUE(LogsOn("engineer", "a long secret"));

    QProcess guid;
    guid.start(CXUSERS4_PROGRAM, {"/GUID=engineer"});
    ASSERT_TRUE(guid.waitForFinished(60000));
    EXPECT_EQ(guid.exitCode(), 0);
    EXPECT_EQ(QString::fromLatin1(guid.readAllStandardOutput()).trimmed(), Find("engineer")->Guid());

    QProcess refused;
    // No password is on the input either, yet the unknown user must be the reason given: the user
    // is looked up before the password is read.
    refused.start(CXUSERS4_PROGRAM, {"/PASSWORD=nobody"});
    refused.closeWriteChannel();
    ASSERT_TRUE(refused.waitForFinished(60000));
    EXPECT_EQ(refused.exitCode(), 2);
    // The complete stderr is compared, so a further message after the reason would fail the test.
    EXPECT_EQ(refused.readAllStandardError(),
              "The directory holds no user \"nobody\"; cxusers4 /LIST shows who it holds.\n");
}

}  // namespace
