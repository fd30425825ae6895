// cxpodcastcreator4 as a scheduler starts it: on a real cart store and directory below a
// temporary root, publishing one cart to a loopback FTP server or a folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <QCryptographicHash>
#include <QDir>
#include <random>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QTemporaryDir>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "testsupport/ChildServer.h"
#include "platform/directory/HVDirectory.h"
#include "testsupport/LogFixture.h"
#include "testsupport/QStringPrinter.h"
#include "common/MessageService.h"
#include "platform/playout/PlaySysGeneral.h"
#include "platform/registry/PrivateProfile.h"
#include "testsupport/TestFiles.h"
#include "testsupport/Vsftpd.h"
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
    // With `fetch`: the enclosure as a client downloads it.
    QString fetchedLength, fetchedSha256;
};

// The feed (a file or an address) as the Universal Feed Parser reads it.
Feed ParseFeed(const QString& feedFile, bool fetch = false) {
    QProcess python;
    python.start("/usr/bin/python3",
                 QStringList{"-c",
                  "import sys, hashlib, urllib.request, feedparser\n"
                  "d = feedparser.parse(sys.argv[1])\n"
                  "e = d.entries[0].enclosures[0] if d.entries and d.entries[0].enclosures else {}\n"
                  "print(int(d.bozo)); print(e.get('href', '')); print(e.get('length', '')); "
                  "print(e.get('type', '')); print(d.entries[0].title if d.entries else '')\n"
                  "print(d.entries[0].get('id', '') if d.entries else ''); "
                  "print(d.entries[0].get('link', '') if d.entries else '')\n"
                  "b = urllib.request.urlopen(e['href'], timeout=60).read() if len(sys.argv) > 2 and e else None\n"
                  "print('' if b is None else len(b)); print('' if b is None else hashlib.sha256(b).hexdigest())\n",
                  feedFile} +
                     (fetch ? QStringList{"fetch"} : QStringList{}));
    Feed feed;
    if (!python.waitForFinished(90000) || python.exitCode() != 0) return feed;
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    if (lines.size() < 9) return feed;
    feed = {true, lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[6], lines[7], lines[8]};
    return feed;
}

QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The episode's tags as ffprobe reads them, the container's and the stream's alike.
QString ProbeTags(const QString& file) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "default=nw=1", file});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) return QString();
    return QString::fromUtf8(probe.readAllStandardOutput());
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
    void Configure(int type, const QString& location, int port, bool tls = false, const QString& ca = QString(),
                   const QString& user = kUser, const QString& password = kPassword,
                   const QString& base = "127.0.0.1/podcasts/") {
        cPodcastCreator creator;
        ASSERT_TRUE(creator.ReadSettingsFromIni(ini_));
        cFilePublisher* p = creator.FilePublisher();
        p->DestinationType = type;
        p->DestinationLocation = location;
        p->PortNumber = quint16(port);
        p->UserName = user;
        p->Password = password;
        p->FTPSRequired = tls;
        p->CAFile = ca;
        p->PublishedBaseLocation = base;
        creator.PodcastURL = "www.example.org";
        creator.TempLocation = Root() + "/temp";
        QDir().mkpath(creator.TempLocation);
        ASSERT_TRUE(creator.WriteSettingsToIni(ini_));
        ASSERT_TRUE(creator.WritePodcastDetails(ini_));
        ASSERT_FALSE(Read(ini_).contains(kPassword.toUtf8()));
    }

    // A certificate of its own for 127.0.0.1, as a station makes one.
    void MakeCertificate(const QString& cert, const QString& key) {
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                  "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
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

    // The audio file of `published` that its feed names.
    static QString AudioName(const QString& published) {
        const QString feed = QString::fromUtf8(ReadTestFile(published + "/podcast.xml"));
        static const QRegularExpression enclosure(R"re(<enclosure url="http://[^/"]+/[^/"]+/([^"]+)")re");
        const QRegularExpressionMatch match = enclosure.match(feed);
        return match.hasMatch() ? QUrl::fromPercentEncoding(match.captured(1).toUtf8()) : QString();
    }

    // Every text below the root that says so: what the operator was told.
    bool Told(const QString& text) const {
        QDirIterator files(Root(), {"*.log", "*.txt"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (QString::fromUtf8(Read(files.next())).contains(text)) return true;
        return false;
    }

    // The audio converted to MP3 and the feed that names it, beside at most the audio the
    // feed before named; the audio's size.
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
        QStringList others = QDir(published).entryList(QDir::Files);
        others.removeAll(name);
        others.removeAll("podcast.xml");
        EXPECT_LE(others.size(), 1) << others.join(' ').toStdString();
        for (const QString& other : std::as_const(others))
            EXPECT_TRUE(QRegularExpression(R"(^podcast-\d{8}T\d{9}\.mp3$)").match(other).hasMatch()) << other.toStdString();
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
    MakeCertificate(cert, key);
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
    // The audio's address in its URL frame (which ffprobe does not show).
    const QByteArray bytes = Read(published + "/" + name);
    const qsizetype url = bytes.indexOf("WXXX");
    EXPECT_TRUE(bytes.startsWith("ID3") && url > 0);
    EXPECT_EQ(bytes.indexOf("http://127.0.0.1/podcasts/" + QUrl::toPercentEncoding(name), url), url + 12);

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
    // Asked to close when finished, the program does not then wait on its success box.
    EXPECT_EQ(asked, QStringList{"The podcast is still being published. Do you want the Podcast Creator to close "
                                 "when it has finished?"});
    EXPECT_TRUE(QFileInfo::exists(folder.path() + "/podcasts/podcast.xml"));
    EXPECT_TRUE(Told("Successfully published to"));
    QTest::qWait(100);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace

namespace {

// Published to Debian's vsftpd, read by a client over the web before and after each
// republish: the audio a feed named is still there after the next publish and goes with the
// one after; the guid stays while the cart's audio does; a file of the plain "Audio File" name
// that the podcast never published is never touched.
TEST_F(PodcastProgramTest, OnVsftpdTheAudioAFeedNamedOutlivesItByOnePublish) {
    if (!Vsftpd::Installed()) GTEST_SKIP() << "vsftpd is not installed (Debian's vsftpd, in scripts/packages.txt)";
    QTemporaryDir ftp;
    Vsftpd vsftpd;
    QString error;
    const int port = vsftpd.Start(ftp.path(), QString(), QString(), error);
    ASSERT_GT(port, 0) << error.toStdString();
    ChildServer web;
    const int webPort = web.StartWebServer(ftp.path() + "/root", error);
    ASSERT_GT(webPort, 0) << error.toStdString();
    const QString pub = Vsftpd::Pub(ftp.path());
    ASSERT_TRUE(WriteTestFile(pub + "/podcast.mp3", "the station's own"));
    const QString base = QStringLiteral("127.0.0.1:%1/pub/").arg(webPort);
    Configure(cFilePublisher::FtpServer, "127.0.0.1/pub/", port, false, QString(), "anonymous", QString(), base);
    const QString feedAddress = "http://" + base + "podcast.xml";

    QList<Feed> feeds;
    QStringList names;
    for (int publish = 0; publish < 3; ++publish) {
        SCOPED_TRACE(publish);
        if (publish == 2) {
            ASSERT_TRUE(MakeAudio(3));
        }
        int gaps = 0;
        ASSERT_EQ(Publish(pub, gaps), 0) << output_.toStdString();
        const Feed feed = ParseFeed(feedAddress, true);
        ASSERT_TRUE(feed.parsed);
        EXPECT_EQ(feed.bozo, "0");
        const QString name = QUrl::fromPercentEncoding(feed.url.mid(QString("http://" + base).size()).toUtf8());
        ASSERT_TRUE(feed.url.startsWith("http://" + base) && QFileInfo::exists(pub + "/" + name)) << feed.url.toStdString();
        // The enclosure a client fetches is the file, of the length the feed gives.
        const QByteArray audio = ReadTestFile(pub + "/" + name);
        EXPECT_EQ(feed.length, QString::number(audio.size()));
        EXPECT_EQ(feed.fetchedLength, feed.length);
        EXPECT_EQ(feed.fetchedSha256, Sha256(audio));
        feeds << feed;
        names << name;
    }
    EXPECT_EQ(feeds[1].guid, feeds[0].guid) << "the same audio published again";
    EXPECT_NE(feeds[2].guid, feeds[0].guid) << "new audio";
    EXPECT_NE(names[1], names[0]);
    // The audio of the feed the last publish replaced is there; the one before is gone.
    QStringList expected{names[1], names[2], "podcast.mp3", "podcast.xml"};
    expected.sort();
    EXPECT_EQ(QDir(pub).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_EQ(ReadTestFile(pub + "/podcast.mp3"), "the station's own");
    const QString tags = ProbeTags(pub + "/" + names[2]);
    EXPECT_TRUE(tags.contains("TAG:title=Morning Show - Guest & Friends")) << tags.toStdString();
    EXPECT_FALSE(ReadTestFile(pub + "/" + names[2]).contains("ORVI"));
}

// Killed while its audio goes up, a publish leaves its upload's temporary name on the server;
// that name was noted before the upload, so the next publish removes it.
TEST_F(PodcastProgramTest, AnUploadKilledOnTheServerLeavesNothingOnceTheNextPublishIsDone) {
    if (!Vsftpd::Installed()) GTEST_SKIP() << "vsftpd is not installed (Debian's vsftpd, in scripts/packages.txt)";
    QTemporaryDir ftp;
    Vsftpd vsftpd;
    QString error;
    // Slow enough that the kill falls inside the upload: 20 s of MP3 in about four seconds.
    const int port = vsftpd.Start(ftp.path(), QString(), QString(), error, 80000);
    ASSERT_GT(port, 0) << error.toStdString();
    const QString pub = Vsftpd::Pub(ftp.path());
    Configure(cFilePublisher::FtpServer, "127.0.0.1/pub/", port, false, QString(), "anonymous", QString());
    ASSERT_TRUE(MakeAudio(20));
    const auto temporaries = [&] { return QDir(pub).entryList({"*.tmp*"}, QDir::Files); };
    QProcess program;
    program.start(CXPODCASTCREATOR4_PROGRAM,
                  {"/NOPREVCHECK", "/Profile=Profile1", "/UserGuid=" + guid_, "/HDReference=" + kCart, "/PUBLISH"});
    ASSERT_TRUE(program.waitForStarted());
    while (temporaries().isEmpty() && !program.waitForFinished(1)) {
    }
    ::kill(pid_t(program.processId()), SIGKILL);
    program.waitForFinished();
    ASSERT_EQ(temporaries().size(), 1) << "the kill fell outside the upload";
    ASSERT_FALSE(QFileInfo::exists(pub + "/podcast.xml"));

    int gaps = 0;
    ASSERT_EQ(Publish(pub, gaps), 0) << output_.toStdString();
    EXPECT_EQ(temporaries(), QStringList());
    EXPECT_TRUE(Describes(pub, true));
    EXPECT_EQ(QDir(pub).entryList(QDir::Files).size(), 2) << QDir(pub).entryList(QDir::Files).join(' ').toStdString();
}

// In every format the podcast publishes in, the public audio carries the episode's tags where
// players read them, and nothing of the station: no cart record, no store path, no command.
TEST_F(PodcastProgramTest, ThePublicAudioCarriesTheEpisodesTagsAndNothingOfTheStation) {
    QTemporaryDir folder;
    const QString published = folder.path() + "/podcasts";
    Configure(cFilePublisher::Folder, published + "/", 21);
    ASSERT_TRUE(PrivateProfile::WriteString("PodcastDetails", "Title", "Radio North", ini_));
    ASSERT_TRUE(PrivateProfile::WriteString("PodcastDetails", "Copyright", "Radio North 2026", ini_));
    {
        // A cart that carries a command, as the store holds it.
        PlaySysGeneral general;
        ASSERT_TRUE(general.Open("Profile1", PlaySysGeneral::GroupAll));
        ASSERT_TRUE(general.LoadSettings(PlaySysGeneral::GroupCartStore));
        const HDItemPtr item = general.PlaySysAudio()->ReadItem(kCart, HDItem::PartAll);
        ASSERT_TRUE(item);
        ItemAction command;
        command.SetCommandText("SECRET COMMAND LINE");
        item->SetAction(HDItem::Action::Start, 1, command);
        ASSERT_TRUE(general.PlaySysAudio()->SaveItem(kCart, *item, HDItem::PartAll));
    }
    struct Case {
        const char* kind;
        const char* format;
        int typeCode;
    };
    const Case cases[] = {
        {"wav", "Type=2;Tag=1;Rate=44100;Channels=2;Bits=16;Kbps=0", 2},
        {"mp3", "Type=4;Tag=85;Rate=44100;Channels=2;Bits=16;Kbps=128", 4},
        {"mp2", "Type=32;Tag=80;Rate=44100;Channels=2;Bits=16;Kbps=192", 32},
        {"ogg", "Type=8;Tag=0;Rate=44100;Channels=2;Bits=16;Kbps=128", 8},
        {"wma", "Type=16;Tag=353;Rate=44100;Channels=2;Bits=16;Kbps=128", 16},
    };
    const QString year = QString::number(QDate::currentDate().year());
    const QString storeFolder = QFileInfo(audioPath_).absolutePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        if (!(cPodcastCreator::OfferedTypeMask() & c.typeCode)) continue;
        ASSERT_TRUE(PrivateProfile::WriteString("AudioDetails", "Format", c.format, ini_));
        ASSERT_TRUE(PrivateProfile::WriteString("ItemDetails", "FileName", QString("podcast.") + c.kind, ini_));
        int gaps = 0;
        ASSERT_EQ(Publish(published, gaps), 0) << output_.toStdString();
        const QString name = AudioName(published);
        ASSERT_TRUE(name.endsWith(QString(".") + c.kind)) << name.toStdString();
        const QString tags = ProbeTags(published + "/" + name);
        for (const QString& tag : {QString("TAG:title=Morning Show - Guest & Friends"), QString("TAG:artist=Radio North"),
                                   QString("TAG:copyright=Radio North 2026"), QString("TAG:genre=Podcast"),
                                   "TAG:date=" + year, QString("TAG:comment=Notes <text>")})
            EXPECT_TRUE(tags.contains(tag)) << tag.toStdString() << " in\n" << tags.toStdString();
        const QByteArray bytes = ReadTestFile(published + "/" + name);
        for (const QByteArray& station : {QByteArray("ORVI"), QByteArray("HDItem"), QByteArray("AudioFile"),
                                          QByteArray("SECRET COMMAND"), storeFolder.toUtf8()})
            EXPECT_FALSE(bytes.contains(station)) << station.toStdString();
    }
}

// The same audio published unattended and then from the window under another title is one
// episode.
TEST_F(PodcastProgramTest, TheGuidStaysWithTheAudioWhateverTheTitleSays) {
    QTemporaryDir folder;
    const QString published = folder.path() + "/podcasts";
    Configure(cFilePublisher::Folder, published + "/", 21);
    int gaps = 0;
    ASSERT_EQ(Publish(published, gaps), 0) << output_.toStdString();
    const Feed unattended = ParseFeed(published + "/podcast.xml");
    ASSERT_FALSE(unattended.guid.isEmpty());
    EnsureWidgetApplication();
    Tools4_Common::SetProgramCommandLine("/NOPREVCHECK /Profile=Profile1 /UserGuid=" + guid_ + " /HDReference=" + kCart);
    frmMain window;
    ASSERT_TRUE(window.Startup());
    window.txtItemTitle->setText("Morning Show, the long version");
    window.txtItemDescription->setPlainText("Told anew");
    EXPECT_TRUE(window.Publish());
    const Feed fromWindow = ParseFeed(published + "/podcast.xml");
    EXPECT_EQ(fromWindow.title, "Morning Show, the long version");
    EXPECT_EQ(fromWindow.guid, unattended.guid);
    window.close();
}

// A cart that is not there is said to be so, before any question about its title; unattended,
// another cart is never published in its place.
TEST_F(PodcastProgramTest, ACartThatIsNotThereIsSaidToBeSo) {
    QTemporaryDir folder;
    const QString published = folder.path() + "/podcasts";
    Configure(cFilePublisher::Folder, published + "/", 21);
    int gaps = 0;
    EXPECT_EQ(Publish(published, gaps, "150"), 2) << output_.toStdString();
    EXPECT_TRUE(output_.contains("/HDReference=150 names no cart of the store, so nothing was published"))
        << output_.toStdString();
    EXPECT_FALSE(output_.contains("Title"));
    EXPECT_FALSE(QFileInfo::exists(published));

    EnsureWidgetApplication();
    Tools4_Common::SetProgramCommandLine("/NOPREVCHECK /Profile=Profile1 /UserGuid=" + guid_ + " /HDReference=" + kCart);
    frmMain window;
    ASSERT_TRUE(window.Startup());
    window.ctlBrowser->SetHDReference("150");
    window.txtItemTitle->clear();
    QStringList told;
    MessageService::SetPresenter([&](const MessageService::Message& m) {
        told << m.text;
        return MessageService::DefaultAnswer(m);
    });
    EXPECT_FALSE(window.Publish());
    MessageService::SetPresenter({});
    EXPECT_EQ(told, QStringList{"The Audio item you have selected cannot be retrieved so cannot be uploaded as a "
                                "Podcast"});
    window.close();
}

// A server with a certificate of its own that the settings do not name: the refusal says how
// to trust it.
TEST_F(PodcastProgramTest, AnUntrustedCertificateIsToldWithWhereToTrustIt) {
    const QString cert = Root() + "/cert.pem", key = Root() + "/key.pem";
    MakeCertificate(cert, key);
    StartServer({"--stock-tls", cert, key});
    Configure(cFilePublisher::FtpServer, "127.0.0.1/podcasts/", port_, true);
    int gaps = 0;
    EXPECT_EQ(Publish(serverRoot_.filePath("podcasts"), gaps), 2) << output_.toStdString();
    EXPECT_TRUE(output_.contains("certificate", Qt::CaseInsensitive));
    EXPECT_TRUE(output_.contains("CAFile=<file> in [FileDetails] of the user's PodcastCreator3.ini"))
        << output_.toStdString();
    EXPECT_TRUE(QDir(serverRoot_.filePath("podcasts")).entryList(QDir::Files).isEmpty());
}

// The GUID logs its user on without a password: no file others may read holds it.
TEST_F(PodcastProgramTest, TheUsersGuidIsInNoLog) {
    QTemporaryDir folder;
    Configure(cFilePublisher::Folder, folder.path() + "/podcasts/", 21);
    int gaps = 0;
    ASSERT_EQ(Publish(folder.path() + "/podcasts", gaps), 0) << output_.toStdString();
    QString bare = guid_;
    bare.remove('{').remove('}');
    ASSERT_FALSE(bare.isEmpty());
    int looked = 0;
    QDirIterator files(Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The directory of users, readable by its owner only, is where the GUID belongs.
        if (path.contains("/ProgramData/Halvane/Directory/")) continue;
        ++looked;
        EXPECT_FALSE(QString::fromUtf8(Read(path)).contains(bare, Qt::CaseInsensitive)) << path.toStdString();
    }
    EXPECT_GT(looked, 2);
}

}  // namespace
