// The support file window, offscreen, on a station of its own below a temporary root: what it
// gathers, what it never gathers, and where the file goes (the loopback FTP server, or the
// support folder when there is nowhere to send it).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTextEdit>

#include "testsupport/ChildServer.h"
#include "testsupport/LogFixture.h"
#include "platform/utility/OrvaneRoot.h"
#include "platform/playout/PlaySysGeneral.h"
#include "platform/registry/Registry.h"
#include "testsupport/TestFiles.h"
#include "platform/directory/HVDirectory.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/frmSupportFile.h"

namespace {

constexpr char kUser[] = "radio";
// One value serves as the server's password, as the content of the stored password file and as a
// text that must not turn up in the archive.
constexpr char kPassword[] = "Ftp-s3cret!";

class SupportFileTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        EnsureWidgetApplication();
        // Keeps a proxy set in the environment from catching the connection to the loopback
        // server.
        qputenv("no_proxy", "*");
        // Starts from the current identity and replaces just the name and the version, which come
        // back as "OrvaneNet4 v4.2.7" at the head of SupportFile.txt.
        GeneralUtilities::AppInfo app = GeneralUtilities::App();
        app.ProductName = "OrvaneNet4";
        app.Major = 4;
        app.Minor = 2;
        app.Revision = 7;
        GeneralUtilities::SetApp(app);
        ASSERT_TRUE(serverRoot_.isValid() && splitFolder_.isValid());
        // Message boxes are replaced by a recorder, so nothing waits for a user. A reply comes
        // from the front of answers_, and once that list is empty the message's own default answer
        // is used.
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            messages_ << message.text;
            return answers_.isEmpty() ? MessageService::DefaultAnswer(message) : answers_.takeFirst();
        });

        // The station: settings with secrets in them, logs of several days, a directory.
        const auto hklm = Registry::Hive::LocalMachine;
        Registry::WriteLong(hklm, "SOFTWARE\\Halvane", "DebugMode", 5);
        // A harmless value and a secret share one key, so the tests can tell removing single
        // values from dropping the whole key.
        Registry::WriteString(hklm, "SOFTWARE\\Halvane\\Orvane Network v4", "StationName", "North");
        Registry::WriteString(hklm, "SOFTWARE\\Halvane\\Orvane Network v4", "FTPPassword", "Reg-s3cret");
        // The customer ID becomes the first part of the uploaded file's name, and the customer
        // name appears in the heading of SupportFile.txt.
        Registry::WriteString(hklm, SupportUploadSettings::kKey, "CustomerID", "STN42");
        Registry::WriteString(hklm, SupportUploadSettings::kKey, "CustomerName", "Radio North");
        // With name and address stored, the window has no need to ask for personal details. The
        // test that wants the question deletes this key.
        Registry::WriteString(Registry::Hive::CurrentUser, "Software\\Halvane\\SupportFile", "Name", "Anna");
        Registry::WriteString(Registry::Hive::CurrentUser, "Software\\Halvane\\SupportFile", "Email",
                              "anna@example.org");
        // The server name beside the password shows that an INI file is kept and just its secret
        // value is replaced.
        WriteFile(OrvaneRoot::WindowsFolder() + "/ORVANE.INI", "[Setup]\r\nServer=db1\r\nDbPassword=Ini-s3cret\r\n");
        WriteFile(HVDirectory::DefaultFolder() + "/Passwords.ini", "[Passwords]\r\n{G}=$y$hash-of-anna\r\n");
        QDir().mkpath(SupportFileGenerator::SecretsFolder());
        QFile::setPermissions(SupportFileGenerator::SecretsFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The file ends in a line break that is not part of the password, so reading it has to
        // drop the break for the login to succeed.
        WriteFile(SupportFileGenerator::SecretsFolder() + "/SupportUpload.pwd", QByteArray(kPassword) + "\n");
        QFile::setPermissions(SupportFileGenerator::SecretsFolder() + "/SupportUpload.pwd",
                              QFile::ReadOwner | QFile::WriteOwner);

        playout_ = std::make_shared<PlaySysGeneral>();
        ASSERT_TRUE(playout_->Open("Profile1", 0xFFFF));
        ASSERT_TRUE(playout_->LoadSettings(PlaySysGeneral::GroupCartStore));
        splits_.Playout = playout_;
        // Of these three days, the last two are expected under PlayLogs. The file of 20240301 is
        // expected in the archive too, but under PlaySys.
        const QString playLogs = playout_->StationPlayLog().Folder();
        for (const char* day : {"20240301", "20240306", "20240307"})
            WriteFile(playLogs + "/PlayLog-" + day + ".log", QByteArray("play of ") + day + "\r\n");
        ASSERT_TRUE(Tools4_Common::OpenAppLog(Root() + "/AppLogs", Tools4_Common::alDailyFile));
        // Today's log is written through the logging code itself and has to show up as
        // 2024-03-07.log. The files of the other days are written directly, and the one from
        // 2024-03-01 is too old to be gathered.
        Tools4_Common::WriteAppLog("Test", "today");
        WriteFile(Root() + "/AppLogs/2024-03-06.log", "Test:yesterday\r\n");
        WriteFile(Root() + "/AppLogs/2024-03-01.log", "Test:last week\r\n");
        WriteFile(splitFolder_.filePath("20240307.log"), "10:00:00 | 1001 |\r\n");
        WriteFile(splitFolder_.filePath("20240307.rec"), "10:00:03 | 1001 |\r\n");
        // A log list that names what it should not: the directory's hashes and a link to the
        // upload password.
        QFile::link(SupportFileGenerator::SecretsFolder() + "/SupportUpload.pwd", splitFolder_.filePath("innocent.log"));
        // The date range is ignored and the same four paths come back each time. The two split
        // logs must go in. The other two must be refused, the link because of the file it leads
        // to, as its own name gives nothing away.
        splits_.LogFiles = [this](DateValue, DateValue) {
            return QStringList{splitFolder_.filePath("20240307.log"), splitFolder_.filePath("20240307.rec"),
                               HVDirectory::DefaultFolder() + "/Passwords.ini", splitFolder_.filePath("innocent.log")};
        };
        splits_.FirstSplitName = [] { return QStringLiteral("North FM"); };
    }

    // Tests that leave this out have no upload server in the registry, which is how they reach the
    // path that saves the file locally. A failed assertion in here ends this method but not the
    // test that called it.
    void StartServer() {
        QString error;
        port_ = server_.Start({QStringLiteral(ORVANE_FTP_SERVER_SCRIPT), serverRoot_.path(), kUser, kPassword}, error);
        ASSERT_GT(port_, 0) << error.toStdString() << " (the tests need Debian's python3-pyftpdlib)";
        // The upload goes into a folder that has to exist on the server, and its name must match
        // the UploadFolder value below.
        QDir(serverRoot_.path()).mkpath("incoming");
        const QString key = SupportUploadSettings::kKey;
        Registry::WriteString(Registry::Hive::LocalMachine, key, "UploadServer", "127.0.0.1");
        // The port is whatever the server reported at its start, so it can't be written to the
        // registry earlier.
        Registry::WriteLong(Registry::Hive::LocalMachine, key, "UploadPort", port_);
        Registry::WriteString(Registry::Hive::LocalMachine, key, "UploadFolder", "incoming");
        Registry::WriteString(Registry::Hive::LocalMachine, key, "UploadUser", kUser);
    }

    // The assertion needs a void function around it, and a failure returns from here while the
    // caller carries on.
    static void WriteFile(const QString& path, const QByteArray& bytes) { ASSERT_TRUE(WriteTestFile(path, bytes)); }

    static void Fill(frmSupportFile& window, const QString& reason, const QString& supportID) {
        window.findChild<QTextEdit*>("txtReason")->setPlainText(reason);
        window.findChild<QLineEdit*>("txtSupportID")->setText(supportID);
    }

    // The names `unzip -l` lists, in the archive's order.
    static QStringList UnzipList(const QString& zip) {
        QProcess unzip;
        // The option -Z1 prints bare entry names, one to a line. A missing program, a timeout or a
        // bad archive gives a list with one telling text, which then shows up in the failed
        // comparison.
        unzip.start("unzip", {"-Z1", zip});
        if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0) return {"unzip failed"};
        return QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    static QString UnzipEntry(const QString& zip, const QString& entry) {
        QProcess unzip;
        // The option -p writes the entry's content alone to standard output. If the entry can't be
        // read the result is empty, so a check for a text in it fails.
        unzip.start("unzip", {"-p", zip, entry});
        unzip.waitForFinished(30000);
        return QString::fromUtf8(unzip.readAllStandardOutput());
    }

    // The root of the FTP server, which lets a test look at an uploaded file directly on disk.
    QTemporaryDir serverRoot_;
    QTemporaryDir splitFolder_;
    ChildServer server_;
    int port_ = 0;
    SupportFileSplits splits_;
    std::shared_ptr<PlaySysGeneral> playout_;
    QStringList messages_;
    // Replies for the coming messages in the order they are shown, one used up by each message.
    QList<MessageService::Answer> answers_;
};

// Compared as a list, so the order in the archive counts as well as the names. The refused files
// and the application log of 2024-03-01 are absent, so an extra entry fails the test just as a
// missing one does.
const QStringList kExpectedEntries{
    "SupportFile.txt",
    "Manifest.txt",
    "Registry/HKEY_LOCAL_MACHINE/SOFTWARE/Halvane.reg",
    "AppLogs/2024-03-06.log",
    "AppLogs/2024-03-07.log",
    "SplitLogs/20240307.log",
    "SplitLogs/20240307.rec",
    "PlayLogs/PlayLog-20240306.log",
    "PlayLogs/PlayLog-20240307.log",
    "Settings/ORVANE.INI",
    "PlaySys/PlayLog-20240301.log",
};

}  // namespace

TEST_F(SupportFileTest, GathersTheStationsLogsAndSettingsWithoutSecretsAndUploadsThem) {
    StartServer();
    frmSupportFile window(splits_);
    window.show();
    Fill(window, "Breaks start late on split 1", "4711");
    QString workFolder;
    QFile::Permissions workMode;
    // The work folder is gone by the time the click handler returns, so its path and permissions
    // are noted while the file is being made.
    QObject::connect(&window.SupportFileGenerator1(), &SupportFileGenerator::CreateStarted, [&] {
        workFolder = window.SupportFileGenerator1().WorkFolder();
        workMode = QFileInfo(workFolder).permissions();
    });
    window.cmdMakeFile_Click();

    EXPECT_TRUE(messages_.contains("Your Support File has been successfully sent to Halvane")) << messages_.join(" | ").toStdString();
    // The name is built from the customer ID, the support ID with HLV put before it, and the date
    // and time: STN42, then HLV4711, then 20240307-140509.
    const QString zip = serverRoot_.filePath("incoming/STN42-SupportFile-HLV4711-20240307-140509.zip");
    ASSERT_TRUE(QFileInfo::exists(zip)) << QDir(serverRoot_.filePath("incoming")).entryList().join(",").toStdString();
    EXPECT_EQ(UnzipList(zip), kExpectedEntries);

    const QByteArray bytes = Read(zip);
    for (const char* secret : {"Reg-s3cret", "Ini-s3cret", kPassword, "hash-of-anna"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    // The key stays and just its value is replaced, so a reader can still see that a password was
    // set.
    EXPECT_TRUE(UnzipEntry(zip, "Settings/ORVANE.INI").contains("DbPassword=<removed>"));
    EXPECT_TRUE(UnzipEntry(zip, "Registry/HKEY_LOCAL_MACHINE/SOFTWARE/Halvane.reg").contains("\"StationName\"=\"North\""));
    // Whatever was left out is named in the manifest, with a tab before the key or the reason.
    // That covers single values from the INI file and the registry as well as whole files that
    // were refused.
    const QString manifest = UnzipEntry(zip, "Manifest.txt");
    EXPECT_TRUE(manifest.contains("Settings/ORVANE.INI\tDbPassword")) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains("Orvane Network v4\\FTPPassword")) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains("Passwords.ini\tholds secrets")) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains("innocent.log\tholds secrets")) << manifest.toStdString();
    const QString about = UnzipEntry(zip, "SupportFile.txt");
    EXPECT_TRUE(about.startsWith("OrvaneNet4 v4.2.7 Support File for Radio North\r\nSupport ID: [HLV4711]"))
        << about.toStdString();
    EXPECT_TRUE(about.contains("Breaks start late on split 1"));

    // Made in a private folder, which is gone with everything in it.
    EXPECT_EQ(workMode, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                            QFile::WriteUser | QFile::ExeUser);
    // An empty path would also pass the next check, so this first makes sure the signal arrived
    // and the folder was noted.
    EXPECT_FALSE(workFolder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(workFolder));
    EXPECT_FALSE(window.MakingFile);
    EXPECT_TRUE(SaveWindowShot(window, "frmSupportFile"));
}

// The server is not started, so the registry names no place to upload to. The file must still be
// made with the same entries, and the user is told of the missing settings once.
TEST_F(SupportFileTest, WithNowhereToSendItTheFileIsSavedInTheSupportFolder) {
    frmSupportFile window(splits_);
    Fill(window, "Audio drops out", "12");
    window.cmdMakeFile_Click();
    // A file saved locally has no customer ID at the front of its name, unlike an uploaded one.
    const QString saved = playout_->Folder(1) + "/SupportFile-HLV12-20240307-140509.zip";
    ASSERT_TRUE(QFileInfo::exists(saved)) << messages_.join(" | ").toStdString();
    EXPECT_EQ(UnzipList(saved), kExpectedEntries);
    EXPECT_TRUE(messages_.filter("could not be read to determine where to upload").size() == 1);
    EXPECT_TRUE(messages_.contains("Your Support File has been successfully saved to " + saved));
}

TEST_F(SupportFileTest, NothingIsMadeWithoutAReasonOrTheCartsOrWhenTheSupportIDQuestionIsDeclined) {
    // The placeholder is refused in any case and also inside a longer text, and blanks alone are
    // no reason. The last case queues no answer, so the question about the support ID gets its
    // default reply, and that reply stops the work.
    const struct {
        const char* name;
        QString reason;
        QString supportID;
        bool sendCarts;
        QString message;
    } cases[] = {
        {"placeholder", frmSupportFile::kReasonPlaceholder, "1", false, "You must give a reason"},
        {"placeholder in other case", "Look: " + frmSupportFile::kReasonPlaceholder.toUpper(), "1", false,
         "You must give a reason"},
        {"blanks", "   \n ", "1", false, "You must give a reason"},
        {"no carts", "Reason", "1", true, "You must add at least one cart"},
        {"no support ID, No", "Reason", "", false, "You should enter a Support ID"},
    };
    for (const auto& test : cases) {
        // The recorder keeps adding to one list, so it is emptied for each case to make the count
        // below hold.
        messages_.clear();
        frmSupportFile window(splits_);
        Fill(window, test.reason, test.supportID);
        window.findChild<QCheckBox*>("chkSendCart")->setChecked(test.sendCarts);
        bool started = false;
        QObject::connect(&window.SupportFileGenerator1(), &SupportFileGenerator::CreateStarted, [&] { started = true; });
        window.cmdMakeFile_Click();
        EXPECT_FALSE(started) << test.name;
        // One message means the checks stop at the first one that fails. The assertion also
        // protects the access to the first element.
        ASSERT_EQ(messages_.size(), 1) << test.name;
        EXPECT_TRUE(messages_[0].startsWith(test.message)) << test.name << ": " << messages_[0].toStdString();
    }
}

TEST_F(SupportFileTest, TheReasonTypedAfterAClickIntoTheBoxIsTheReasonWhole) {
    frmSupportFile window(splits_);
    window.show();
    auto* reason = window.findChild<QTextEdit*>("txtReason");
    // The hint is the box's placeholder text and not part of its content, so typing doesn't mix
    // with it and nothing has to be cleared on a click.
    EXPECT_EQ(reason->placeholderText(), frmSupportFile::kReasonPlaceholder);
    // A text edit receives its mouse events through its viewport, so the click goes there, and the
    // window has to be shown first.
    QTest::mouseClick(reason->viewport(), Qt::LeftButton, {}, reason->viewport()->rect().center());
    QTest::keyClicks(reason, "Breaks stop early");
    EXPECT_EQ(reason->toPlainText(), "Breaks stop early");
    // Accepted: the next check, for the carts asked for, is the one that stops it.
    window.findChild<QLineEdit*>("txtSupportID")->setText("1");
    window.findChild<QCheckBox*>("chkSendCart")->setChecked(true);
    messages_.clear();
    window.cmdMakeFile_Click();
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].startsWith("You must add at least one cart")) << messages_[0].toStdString();
}

TEST_F(SupportFileTest, MissingPersonalDetailsAreAskedForAndTheFileMadeWithThem) {
    // Removes the name and address stored by SetUp, which is what makes the window ask.
    Registry::DeleteKey(Registry::Hive::CurrentUser, "Software\\Halvane\\SupportFile");
    frmSupportFile window(splits_);
    Fill(window, "Reason", "5");
    int asked = 0;
    // Stands in for the details dialog, and true means the user accepted it. The first address is
    // not valid, so the question has to come again, and the second one is taken. Two calls are
    // expected in all.
    window.EditDetails = [&](SupportPersonalDetails& details) {
        ++asked;
        details.Name = "Bob";
        details.Email = asked == 1 ? "not an address" : "bob@example.org";
        return true;
    };
    // The single reply goes to the first message shown, and later ones get their default.
    answers_ = {MessageService::No};  // no upload: saved locally
    window.cmdMakeFile_Click();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(QFileInfo::exists(playout_->Folder(1) + "/SupportFile-HLV5-20240307-140509.zip"))
        << messages_.join(" | ").toStdString();
}

TEST_F(SupportFileTest, CartsAreExportedIntoThePrivateFolderNeverBesideTheirAudio) {
    HDItem jingle;
    jingle.SetTitle("Jingle");
    // The cart is stored with its texts alone, which is enough for it to be exported.
    ASSERT_TRUE(playout_->PlaySysAudio()->SaveItem("12", jingle, HDItem::PartTexts));
    const struct {
        const char* name;
        QString entry;
        bool made;
    } cases[] = {
        {"a cart of the store", "12-Jingle", true},
        {"a cart that is gone", "99-Gone", false},
    };
    for (const auto& test : cases) {
        messages_.clear();
        // Both cases build the same file name, since the support ID and the time don't change. A
        // file left by the first case would make the second one look as if it had been made.
        QDir(playout_->Folder(1)).removeRecursively();
        frmSupportFile window(splits_);
        Fill(window, "Cart sounds wrong", "8");
        window.findChild<QCheckBox*>("chkSendCart")->setChecked(true);
        // The entry is put into the list directly. The cart number is the part before the dash, so
        // the rest is free text.
        window.findChild<QListWidget*>("listCarts")->addItem(test.entry);
        answers_ = {MessageService::No};
        window.cmdMakeFile_Click();
        const QString saved = playout_->Folder(1) + "/SupportFile-HLV8-20240307-140509.zip";
        EXPECT_EQ(QFileInfo::exists(saved), test.made) << test.name << ": " << messages_.join(" | ").toStdString();
        if (test.made) {
            EXPECT_EQ(UnzipList(saved).filter("Carts/").join(","), "Carts/12.zip");
        } else {
            // One cart that can't be exported stops the whole file: the user is told which cart it
            // was, and nothing is saved.
            EXPECT_TRUE(messages_.contains("Cart 99 could not be included")) << messages_.join(" | ").toStdString();
        }
        // An export written beside the audio would leave a zip in the cart's own folder, so that
        // folder is searched whether or not the file was made.
        const QString store = QFileInfo(playout_->PlaySysAudio()->AudioPath("12", -1)).absolutePath();
        EXPECT_TRUE(QDir(store).entryList({"*.zip"}).isEmpty()) << test.name;
    }
}

// A cart is in the list when an entry starts with its number, however the entry's number was
// typed: with blanks before it or leading zeros.
TEST_F(SupportFileTest, ACartIsListedWhenAnEntryStartsWithItsNumber) {
    frmSupportFile window(splits_);
    auto* list = window.findChild<QListWidget*>("listCarts");
    for (const char* entry : {" 12-Jingle", "0031-Promo"}) list->addItem(entry);
    const struct {
        const char* cart;
        bool listed;
    } cases[] = {{"12", true}, {"31", true}, {"0012", true}, {"1", false}, {"120", false}};
    // Numbers are compared by value and as a whole. "0012" finds the entry " 12-Jingle" and "31"
    // finds "0031-Promo", while "1" and "120" don't match 12 although they share digits with it.
    for (const auto& c : cases) EXPECT_EQ(window.ListsCart(c.cart), c.listed) << c.cart;
}
