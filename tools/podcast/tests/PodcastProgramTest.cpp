// cxpodcastcreator4 as a scheduler starts it: on a real cart store and directory below a
// temporary root, publishing one cart to a loopback FTP server or a folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <QDir>
#include <random>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QTemporaryDir>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "testsupport/ChildServer.h"
#include "platform/directory/HVDirectory.h"
#include "testsupport/LogFixture.h"
#include "common/MessageService.h"
#include "platform/playout/PlaySysGeneral.h"
#include "platform/registry/PrivateProfile.h"
#include "testsupport/TestFiles.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"
#include "tools/podcast/cPodcastCreator.h"
#include "tools/podcast/frmMain.h"
#include "common/widgets/uAudioBrowser.h"

using namespace podcast;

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
            if (!Describes(published, hadFeed)) ++gaps;
        }
        output_ = QString::fromUtf8(program.readAll());
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    // The feed in `published` (there when `needed`) names audio that is there, of the length
    // it gives.
    static bool Describes(const QString& published, bool needed) {
        const QString feed = QString::fromUtf8(ReadTestFile(published + "/podcast.xml"));
        if (feed.isEmpty()) return !needed;
        static const QRegularExpression enclosure(R"re(<enclosure url="http://127\.0\.0\.1/podcasts/([^"]+)" length="(\d+)")re");
        const QRegularExpressionMatch match = enclosure.match(feed);
        if (!match.hasMatch()) return feed == "old feed";
        const QString audio = published + "/" + QUrl::fromPercentEncoding(match.captured(1).toUtf8());
        return QFileInfo(audio).isFile() && QFileInfo(audio).size() == match.captured(2).toLongLong();
    }

    // The one audio file of `published` besides the feed.
    static QString AudioName(const QString& published) {
        const QStringList audio = QDir(published).entryList({"*.mp3"}, QDir::Files);
        return audio.size() == 1 ? audio.first() : QString();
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
        const QString name = AudioName(published);
        EXPECT_TRUE(QRegularExpression(R"(^podcast-\d{8}T\d{9}\.mp3$)").match(name).hasMatch()) << name.toStdString();
        const QByteArray audio = ReadTestFile(published + "/" + name);
        EXPECT_TRUE(audio.startsWith("ID3") || (audio.size() > 1 && uchar(audio[0]) == 0xFF))
            << "not MPEG audio";
        const Feed feed = ParseFeed(published + "/podcast.xml");
        EXPECT_TRUE(feed.parsed);
        EXPECT_EQ(feed.bozo, "0");
        EXPECT_EQ(feed.url, "http://127.0.0.1/podcasts/" + name);
        EXPECT_EQ(feed.length, QString::number(audio.size()));
        EXPECT_EQ(feed.type, "audio/mpeg");
        EXPECT_EQ(feed.title, "Morning Show - Guest & Friends");
        EXPECT_EQ(QDir(published).entryList(QDir::Files), QStringList({name, "podcast.xml"}));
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
        EXPECT_TRUE(Told("Successfully published to \"127.0.0.1/podcasts/" + AudioName(published) + "\""));
        HVDirectory directory;
        EXPECT_TRUE(Read(directory.History()->FileForDate(QDate::currentDate())).contains("PodCast Exported"));
    }

    // The window's program as the scheduler starts it on the cart, publishing into `folder`.
    void ToFolderOnTheCart(const QString& folder) {
        EnsureWidgetApplication();
        Configure(cFilePublisher::Folder, folder + "/podcasts/", 21);
        Tools4_Common::SetProgramCommandLine("/NOPREVCHECK /Profile=Profile1 /UserGuid=" + guid_ +
                                             " /HDReference=" + kCart);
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
    const QString name = AudioName(published);
    ASSERT_FALSE(name.isEmpty());
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", published + "/" + name});
    ASSERT_TRUE(probe.waitForFinished(30000) && probe.exitCode() == 0);
    const QString tags = QString::fromUtf8(probe.readAllStandardOutput());
    const QString year = QString::number(QDate::currentDate().year());
    for (const QString& tag : {QString("TAG:title=Morning Show - Guest & Friends"), QString("TAG:artist=Radio North"),
                               QString("TAG:copyright=Radio North 2026"), QString("TAG:genre=Podcast"),
                               "TAG:date=" + year, QString("TAG:comment=Notes <text>")})
        EXPECT_TRUE(tags.contains(tag)) << tag.toStdString() << " in\n" << tags.toStdString();
    HDItem info;
    ASSERT_TRUE(info.ReadInfoFromFile(published + "/" + name));
    EXPECT_EQ(info.WebAddress(), "http://127.0.0.1/podcasts/" + name);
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

// Killed at any moment of a publish, the feed at its address describes the audio at the address
// it gives; the next publish to its end leaves only its own audio beside the feed.
TEST_F(PodcastProgramTest, KilledWhilePublishingTheFeedAlwaysDescribesItsAudio) {
    QTemporaryDir folder;
    const QString published = folder.path() + "/podcasts";
    Configure(cFilePublisher::Folder, published + "/", 21);
    int gaps = 0;
    ASSERT_EQ(Publish(published, gaps), 0) << output_.toStdString();
    const QStringList arguments{"/NOPREVCHECK", "/Profile=Profile1", "/UserGuid=" + guid_, "/HDReference=" + kCart,
                                "/PUBLISH"};
    std::mt19937 random(20261220);
    int kills = 0;
    for (int run = 0; run < 16; ++run) {
        ASSERT_TRUE(MakeAudio(1 + run % 4));
        QProcess program;
        program.start(CXPODCASTCREATOR4_PROGRAM, arguments);
        ASSERT_TRUE(program.waitForStarted());
        int looks = 0;
        const int killAt = int(random() % 400);
        // Every other run is killed once its publish has begun (a new file at the address), so
        // that kills fall inside publishes on any machine; the others after a random look.
        const bool onceBegun = run % 2 == 0;
        const QStringList before = QDir(published).entryList(QDir::Files | QDir::Hidden);
        while (!program.waitForFinished(1)) {
            if (!Describes(published, true)) ++gaps;
            if (onceBegun ? QDir(published).entryList(QDir::Files | QDir::Hidden) != before : ++looks >= killAt)
                break;
        }
        if (program.state() != QProcess::NotRunning) {
            ::kill(pid_t(program.processId()), SIGKILL);
            program.waitForFinished();
            ++kills;
        }
        EXPECT_TRUE(Describes(published, true)) << "after run " << run;
    }
    EXPECT_EQ(gaps, 0);
    EXPECT_GT(kills, 4);
    ASSERT_TRUE(MakeAudio(2));
    ASSERT_EQ(Publish(published, gaps), 0) << output_.toStdString();
    EXPECT_EQ(gaps, 0);
    ExpectPublished(published);
}

// A name's blanks, '#' and '%' are part of the name in the enclosure's address, and a folder
// named like an encoded ".." stays that folder.
TEST_F(PodcastProgramTest, TheEnclosureAddressNamesTheFileAsItIsNamed) {
    QTemporaryDir folder;
    const QString published = folder.path() + "/podcasts";
    Configure(cFilePublisher::Folder, published + "/", 21);
    struct Case { const char* name; const char* encoded; const char* file; };
    for (const Case c : {Case{"my show #1 100%.mp3", "my%20show%20%231%20100%25-", "my show #1 100%-"},
                         Case{"%2e%2e/x.mp3", "%252e%252e/x-", "%2e%2e/x-"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PrivateProfile::WriteString("ItemDetails", "FileName", c.name, ini_));
        int gaps = 0;
        ASSERT_EQ(Publish(published, gaps), 0) << output_.toStdString();
        const QString feed = QString::fromUtf8(ReadTestFile(published + "/podcast.xml"));
        const QRegularExpressionMatch match =
            QRegularExpression(R"re(<enclosure url="http://127\.0\.0\.1/podcasts/([^"]+)")re").match(feed);
        ASSERT_TRUE(match.hasMatch()) << feed.toStdString();
        const QString url = match.captured(1);
        EXPECT_TRUE(url.startsWith(c.encoded)) << url.toStdString();
        EXPECT_FALSE(url.contains(' ') || url.contains('#')) << url.toStdString();
        const QString file = QUrl::fromPercentEncoding(url.toUtf8());
        EXPECT_TRUE(file.startsWith(c.file)) << file.toStdString();
        EXPECT_TRUE(QFileInfo(published + "/" + file).isFile()) << file.toStdString();
        // Read by a client, the address stays below the podcasts' folder.
        EXPECT_EQ(QUrl("http://127.0.0.1/podcasts/" + url).path(QUrl::FullyDecoded), "/podcasts/" + file);
        EXPECT_FALSE(QFileInfo::exists(folder.path() + "/x.mp3"));
    }
}

// Killed at any moment, the program leaves nothing in the shared temporary folder, and what it
// left in its scratch space is gone once it is old and the program starts again.
TEST_F(PodcastProgramTest, WhatKilledPublishesLeaveIsSweptWhenTheProgramStartsAgain) {
    ASSERT_TRUE(MakeAudio(20));
    QTemporaryDir folder, shared, runtime;
    Configure(cFilePublisher::Folder, folder.path() + "/podcasts/", 21);
    const QStringList arguments{"/NOPREVCHECK", "/Profile=Profile1", "/UserGuid=" + guid_, "/HDReference=" + kCart,
                                "/PUBLISH"};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", shared.path());
    // Qt's own runtime folder would otherwise be made in the temporary folder.
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    const QString scratch = Root() + "/Scratch";
    const auto everything = [](const QString& where) {
        QStringList found;
        QDirIterator it(where, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) found << it.next();
        return found;
    };
    int kills = 0;
    for (int run = 0; run < 12; ++run) {
        QProcess program;
        program.setProcessEnvironment(environment);
        const QStringList before = everything(scratch);
        program.start(CXPODCASTCREATOR4_PROGRAM, arguments);
        ASSERT_TRUE(program.waitForStarted());
        // Every other run is killed once it has working files in the scratch space, so that
        // there is something to sweep on any machine; the others after a growing time.
        bool running = true;
        if (run % 2 == 0) {
            while ((running = !program.waitForFinished(5)) && everything(scratch) == before)
                continue;
        } else {
            running = !program.waitForFinished(200 + 150 * run);
        }
        if (running) {
            ::kill(pid_t(program.processId()), SIGKILL);
            program.waitForFinished();
            ++kills;
        }
        EXPECT_EQ(everything(shared.path()).join(' ').toStdString(), "") << "run " << run;
    }
    EXPECT_GT(kills, 3);
    EXPECT_GT(everything(scratch).size(), 0) << "the kills left working files to sweep";
    for (const QString& path : everything(scratch)) {
        struct timeval times[2];
        ::gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        ::lutimes(QFile::encodeName(path).constData(), times);
    }
    QProcess fresh;
    fresh.setProcessEnvironment(environment);
    fresh.start(CXPODCASTCREATOR4_PROGRAM, arguments);
    ASSERT_TRUE(fresh.waitForFinished(60000));
    EXPECT_EQ(fresh.exitCode(), 0);
    EXPECT_EQ(everything(scratch).join(' ').toStdString(), "");
    EXPECT_EQ(everything(shared.path()).join(' ').toStdString(), "");
}

}  // namespace

namespace {

// While a publish runs, nothing it reads can be changed and the window does not close.
TEST_F(PodcastProgramTest, NothingCanBeChangedOrClosedWhilePublishing) {
    QTemporaryDir folder;
    ToFolderOnTheCart(folder.path());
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

// A close during a publish is answered: asked, and with Yes the window closes once the
// podcast is published.
TEST_F(PodcastProgramTest, ACloseWhilePublishingAsksAndClosesWhenPublished) {
    QTemporaryDir folder;
    ToFolderOnTheCart(folder.path());
    frmMain window;
    ASSERT_TRUE(window.Startup());
    window.show();
    QStringList asked;
    MessageService::SetPresenter([&](const MessageService::Message& m) {
        asked << m.text;
        return m.buttons == MessageService::Buttons::YesNo ? MessageService::Yes : MessageService::OK;
    });
    bool closedWhilePublishing = true;
    QObject::connect(window.PodcastCreator(), &cPodcastCreator::Progress, &window, [&] {
        if (asked.isEmpty()) closedWhilePublishing = window.close();
    });
    EXPECT_TRUE(window.Publish());
    MessageService::SetPresenter({});
    EXPECT_FALSE(closedWhilePublishing);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first(), "The podcast is still being published. Do you want the Podcast Creator to close when it "
                             "has finished?");
    EXPECT_TRUE(asked.last().startsWith("Successfully published to")) << asked.last().toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.path() + "/podcasts/podcast.xml"));
    QTest::qWait(100);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
