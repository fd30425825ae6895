// cxpodcastcreator4 as a scheduler starts it: on a real cart store and directory below a
// temporary root, publishing one cart to a loopback FTP server or a folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QLineEdit>
#include <QPushButton>

#include "../../../common/tests/WindowTest.h"
#include "ChildServer.h"
#include "Tools4_Common.h"
#include "frmMain.h"
#include "uAudioBrowser.h"
#include "HVDirectory.h"
#include "LogFixture.h"
#include "PlaySysGeneral.h"
#include "PrivateProfile.h"
#include "TestFiles.h"
#include "cPodcastCreator.h"

namespace {

const QString kUser = "radio";
const QString kPassword = "pod secret 7";
const QString kCart = "100";

struct Feed {
    bool parsed = false;
    QString bozo, url, length, type, title, guid, link;
};

// The feed as the Universal Feed Parser reads it.
Feed ParseFeed(const QString& file) {
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c",
                  "import sys, feedparser\n"
                  "d = feedparser.parse(sys.argv[1])\n"
                  "e = d.entries[0].enclosures[0] if d.entries and d.entries[0].enclosures else {}\n"
                  "print(int(d.bozo)); print(e.get('href', '')); print(e.get('length', '')); "
                  "print(e.get('type', '')); print(d.entries[0].title if d.entries else '')\n"
                  "print(d.entries[0].get('id', '') if d.entries else ''); "
                  "print(d.entries[0].get('link', '') if d.entries else '')\n",
                  file});
    Feed feed;
    if (!python.waitForFinished(30000) || python.exitCode() != 0) return feed;
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    if (lines.size() < 7) return feed;
    feed = {true, lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[6]};
    return feed;
}

class PodcastProgramTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        qputenv("no_proxy", "*");
        ASSERT_TRUE(serverRoot_.isValid());
        HVDirectory directory;
        ASSERT_EQ(directory.OpenDirectory(true), HVDirectory::drOk);
        HVDirectory::ContactDetails details;
        details.LoginName = "anna";
        details.Name = "Anna Berg";
        details.EditableCarts = {{100, 199}};
        const ContactPtr anna = directory.AddContact(details, "a long secret");
        ASSERT_TRUE(anna);
        guid_ = anna->Guid();
        ini_ = anna->ContactFolder() + "/PodcastCreator3.ini";

        PlaySysGeneral general;
        ASSERT_TRUE(general.Open("Profile1", PlaySysGeneral::GroupAll));
        ASSERT_TRUE(general.LoadSettings(PlaySysGeneral::GroupCartStore));
        HDItem item;
        item.SetTitle("Morning Show");
        item.SetArtist(1, "Guest & Friends");
        item.SetNotes(1, "Notes <text>");
        item.SetAudioLength(1, 5);
        item.SetExtro(1, 5);
        item.SetFileType(kWav);
        ASSERT_TRUE(general.PlaySysAudio()->SaveItem(kCart, item, HDItem::PartAll));
        audioPath_ = general.PlaySysAudio()->AudioPath(kCart, kWav);
        ASSERT_TRUE(MakeAudio(1));
    }

    static constexpr int kWav = 2;
    // The cart's audio: a tone of `seconds` seconds, as WAVE.
    bool MakeAudio(int seconds) {
        QProcess sox;
        sox.start("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", audioPath_, "synth", QString::number(seconds),
                          "sine", "440"});
        return sox.waitForFinished(30000) && sox.exitCode() == 0;
    }

    // The contact's settings, written as the settings dialog would.
    void Configure(int type, const QString& location, int port, bool tls = false, const QString& ca = QString()) {
        cPodcastCreator creator;
        ASSERT_TRUE(creator.ReadSettingsFromIni(ini_));
        cFilePublisher* p = creator.FilePublisher();
        p->DestinationType = type;
        p->DestinationLocation = location;
        p->PortNumber = quint16(port);
        p->UserName = kUser;
        p->Password = kPassword;
        p->FTPSRequired = tls;
        p->CAFile = ca;
        p->PublishedBaseLocation = "127.0.0.1/podcasts/";
        creator.PodcastURL = "www.example.org";
        creator.TempLocation = Root() + "/temp";
        QDir().mkpath(creator.TempLocation);
        ASSERT_TRUE(creator.WriteSettingsToIni(ini_));
        ASSERT_TRUE(creator.WritePodcastDetails(ini_));
        ASSERT_FALSE(Read(ini_).contains(kPassword.toUtf8()));
    }

    void StartServer(const QStringList& options = {}) {
        QString error;
        port_ = server_.Start(QStringList{ORVANE_FTP_SERVER_SCRIPT, serverRoot_.path(), kUser, kPassword} + options,
                              error);
        ASSERT_GT(port_, 0) << error.toStdString();
        QDir(serverRoot_.path()).mkpath("podcasts");
    }

    // Runs the program; while it runs, the published folder is looked at over and over: once a
    // feed is there it must stay there and point at audio that is there.
    int Publish(const QString& published, int& gaps, const QString& cart = kCart) {
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(CXPODCASTCREATOR4_PROGRAM, {"/NOPREVCHECK", "/Profile=Profile1", "/UserGuid=" + guid_,
                                                  "/HDReference=" + cart, "/PUBLISH"});
        const bool hadFeed = QFileInfo::exists(published + "/podcast.xml");
        gaps = 0;
        int looks = 0;
        while (!program.waitForFinished(1) && looks < 120000) {
            ++looks;
            const bool feed = QFileInfo::exists(published + "/podcast.xml");
            const bool audio = QFileInfo::exists(published + "/podcast.mp3");
            if ((hadFeed && !feed) || (feed && !audio)) ++gaps;
        }
        output_ = QString::fromUtf8(program.readAll());
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    // Every text below the root that says so: what the operator was told.
    bool Told(const QString& text) const {
        QDirIterator files(Root(), {"*.log", "*.txt"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (QString::fromUtf8(Read(files.next())).contains(text)) return true;
        return false;
    }

    // The audio converted to MP3 and the feed that names it; the audio's size.
    qint64 ExpectPublished(const QString& published) {
        const QByteArray audio = ReadTestFile(published + "/podcast.mp3");
        EXPECT_TRUE(audio.startsWith("ID3") || (audio.size() > 1 && uchar(audio[0]) == 0xFF))
            << "not MPEG audio";
        const Feed feed = ParseFeed(published + "/podcast.xml");
        EXPECT_TRUE(feed.parsed);
        EXPECT_EQ(feed.bozo, "0");
        EXPECT_EQ(feed.url, "http://127.0.0.1/podcasts/podcast.mp3");
        EXPECT_EQ(feed.length, QString::number(audio.size()));
        EXPECT_EQ(feed.type, "audio/mpeg");
        EXPECT_EQ(feed.title, "Morning Show - Guest & Friends");
        EXPECT_EQ(QDir(published).entryList(QDir::Files), QStringList({"podcast.mp3", "podcast.xml"}));
        return audio.size();
    }

    void PublishTwice(const QString& published) {
        int gaps = 0;
        ASSERT_EQ(Publish(published, gaps), 0) << output_.toStdString();
        const qint64 first = ExpectPublished(published);
        ASSERT_TRUE(MakeAudio(3));
        ASSERT_EQ(Publish(published, gaps), 0) << output_.toStdString();
        EXPECT_EQ(gaps, 0) << "the feed was missing or pointed at missing audio";
        EXPECT_GT(ExpectPublished(published), first * 2);
        EXPECT_TRUE(Told("Successfully published to \"127.0.0.1/podcasts/podcast.mp3\""));
        HVDirectory directory;
        EXPECT_TRUE(Read(directory.History()->FileForDate(QDate::currentDate())).contains("PodCast Exported"));
    }

    QTemporaryDir serverRoot_;
    ChildServer server_;
    int port_ = 0;
    QString guid_, ini_, audioPath_, output_;
};

TEST_F(PodcastProgramTest, PublishesToAnFtpServerAndReplacesWhatItPublished) {
    StartServer();
    Configure(cFilePublisher::FtpServer, "127.0.0.1/podcasts/", port_);
    PublishTwice(serverRoot_.filePath("podcasts"));
}

TEST_F(PodcastProgramTest, PublishesOverTls) {
    const QString cert = Root() + "/cert.pem", key = Root() + "/key.pem";
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
    // pyftpdlib's own TLS handlers, as Debian ships them.
    StartServer({"--stock-tls", cert, key});
    Configure(cFilePublisher::FtpServer, "127.0.0.1/podcasts/", port_, true, cert);
    PublishTwice(serverRoot_.filePath("podcasts"));
}

TEST_F(PodcastProgramTest, PublishesToAFolder) {
    QTemporaryDir folder;
    Configure(cFilePublisher::Folder, folder.path() + "/podcasts/", 21);
    PublishTwice(folder.path() + "/podcasts");
}

// The published audio tells players the episode's details, and the feed's item carries a guid
// and no example link.
TEST_F(PodcastProgramTest, ThePublishedAudioCarriesTheEpisodesTagsAndTheItemAGuid) {
    QTemporaryDir folder;
    Configure(cFilePublisher::Folder, folder.path() + "/podcasts/", 21);
    ASSERT_TRUE(PrivateProfile::WriteString("PodcastDetails", "Title", "Radio North", ini_));
    ASSERT_TRUE(PrivateProfile::WriteString("PodcastDetails", "Copyright", "Radio North 2026", ini_));
    const QString published = folder.path() + "/podcasts";
    int gaps = 0;
    ASSERT_EQ(Publish(published, gaps), 0) << output_.toStdString();
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", published + "/podcast.mp3"});
    ASSERT_TRUE(probe.waitForFinished(30000) && probe.exitCode() == 0);
    const QString tags = QString::fromUtf8(probe.readAllStandardOutput());
    const QString year = QString::number(QDate::currentDate().year());
    for (const QString& tag : {QString("TAG:title=Morning Show - Guest & Friends"), QString("TAG:artist=Radio North"),
                               QString("TAG:copyright=Radio North 2026"), QString("TAG:genre=Podcast"),
                               "TAG:date=" + year, QString("TAG:comment=Notes <text>")})
        EXPECT_TRUE(tags.contains(tag)) << tag.toStdString() << " in\n" << tags.toStdString();
    HDItem info;
    ASSERT_TRUE(info.ReadInfoFromFile(published + "/podcast.mp3"));
    EXPECT_EQ(info.WebAddress(), "http://127.0.0.1/podcasts/podcast.mp3");
    EXPECT_EQ(info.Year(), QDate::currentDate().year());

    const Feed feed = ParseFeed(published + "/podcast.xml");
    ASSERT_TRUE(feed.parsed);
    EXPECT_EQ(feed.bozo, "0");
    EXPECT_FALSE(feed.guid.isEmpty());
    EXPECT_EQ(feed.link, "") << "no link was set for the episode";
    EXPECT_FALSE(QString::fromLatin1(Read(published + "/podcast.xml")).contains("showinfo"));
    // The same episode again keeps its guid; new audio is a new episode.
    ASSERT_EQ(Publish(published, gaps), 0) << output_.toStdString();
    EXPECT_EQ(ParseFeed(published + "/podcast.xml").guid, feed.guid);
    ASSERT_TRUE(MakeAudio(2));
    ASSERT_EQ(Publish(published, gaps), 0) << output_.toStdString();
    EXPECT_NE(ParseFeed(published + "/podcast.xml").guid, feed.guid);
}

TEST_F(PodcastProgramTest, ARefusedRenameLeavesThePodcastAsItWasAndSaysSo) {
    StartServer({"--refuse-rename-from", ".tmp"});
    const QString published = serverRoot_.filePath("podcasts");
    ASSERT_TRUE(WriteTestFile(published + "/podcast.xml", "old feed"));
    ASSERT_TRUE(WriteTestFile(published + "/podcast.mp3", "old audio"));
    Configure(cFilePublisher::FtpServer, "127.0.0.1/podcasts/", port_);
    int gaps = 0;
    EXPECT_EQ(Publish(published, gaps), 2) << output_.toStdString();
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(ReadTestFile(published + "/podcast.xml"), "old feed");
    EXPECT_EQ(ReadTestFile(published + "/podcast.mp3"), "old audio");
    EXPECT_EQ(QDir(published).entryList(QDir::Files), QStringList({"podcast.mp3", "podcast.xml"}));
    EXPECT_TRUE(Told("Your Podcast could not be published to"));
    EXPECT_TRUE(Told("There was a problem renaming"));
}

// A cart the user may not edit is not made public either.
TEST_F(PodcastProgramTest, OnlyCartsTheUserMayEditArePublished) {
    {
        PlaySysGeneral general;
        ASSERT_TRUE(general.Open("Profile1", PlaySysGeneral::GroupAll));
        ASSERT_TRUE(general.LoadSettings(PlaySysGeneral::GroupCartStore));
        ASSERT_TRUE(general.PlaySysAudio()->CopyItem(kCart, "500"));
    }
    QTemporaryDir folder;
    Configure(cFilePublisher::Folder, folder.path() + "/podcasts/", 21);
    int gaps = 0;
    EXPECT_EQ(Publish(folder.path() + "/podcasts", gaps, "500"), 2) << output_.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/podcasts"));
    EXPECT_TRUE(Told("You do not have permission to publish cart 500"));
}

// A feed the writer refuses is not published as if it were one.
TEST_F(PodcastProgramTest, AFeedThatCannotBeMadeIsNotPublished) {
    QTemporaryDir folder;
    Configure(cFilePublisher::Folder, folder.path() + "/podcasts/", 21);
    ASSERT_TRUE(PrivateProfile::WriteString("PodcastDetails", "Description", "", ini_));
    int gaps = 0;
    EXPECT_EQ(Publish(folder.path() + "/podcasts", gaps), 2) << output_.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/podcasts/podcast.xml"));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/podcasts/podcast.mp3"));
    EXPECT_TRUE(Told("The podcast feed could not be made, so nothing was published: the podcast needs a Title, "
                     "a Description and a Link URL"));
}

TEST_F(PodcastProgramTest, AFileNameThatLeavesTheFolderIsRefused) {
    QTemporaryDir folder;
    Configure(cFilePublisher::Folder, folder.path() + "/podcasts/", 21);
    for (const char* name : {"../podcast.mp3", "*.mp3"}) {
        ASSERT_TRUE(PrivateProfile::WriteString("ItemDetails", "FileName", name, ini_));
        int gaps = 0;
        EXPECT_EQ(Publish(folder.path() + "/podcasts", gaps), 2) << name;
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()) << name;
        EXPECT_FALSE(QFileInfo::exists(folder.path() + "/podcasts/podcast.xml")) << name;
    }
    EXPECT_TRUE(Told("must be two different plain file names"));
}

}  // namespace

namespace {

// While a publish runs, nothing it reads can be changed and the window does not close.
TEST_F(PodcastProgramTest, NothingCanBeChangedOrClosedWhilePublishing) {
    EnsureWidgetApplication();
    QTemporaryDir folder;
    Configure(cFilePublisher::Folder, folder.path() + "/podcasts/", 21);
    Tools4_Common::SetProgramCommandLine("/NOPREVCHECK /Profile=Profile1 /UserGuid=" + guid_ + " /HDReference=" +
                                         kCart);
    frmMain window;
    ASSERT_TRUE(window.Startup());
    EXPECT_EQ(window.ctlBrowser->HDReference(), kCart);
    EXPECT_EQ(window.txtItemTitle->text(), "Morning Show - Guest & Friends");
    window.show();
    int looks = 0;
    bool locked = true;
    QObject::connect(window.PodcastCreator(), &cPodcastCreator::Progress, &window, [&] {
        ++looks;
        locked = locked && window.Publishing() && !window.cmdUpload->isEnabled() &&
                 !window.txtItemTitle->isEnabled() && !window.txtItemFilename->isEnabled() &&
                 !window.ctlBrowser->isEnabled() && !window.close();
    });
    EXPECT_TRUE(window.Publish());
    EXPECT_GT(looks, 3);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.cmdUpload->isEnabled() && window.ctlBrowser->isEnabled());
    EXPECT_TRUE(QFileInfo::exists(folder.path() + "/podcasts/podcast.xml"));
    EXPECT_TRUE(window.close());
}

}  // namespace
