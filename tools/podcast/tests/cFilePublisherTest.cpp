/*
 * Checks how cFilePublisher gathers a set of prepared files and puts them in a local folder or on
 * an FTP server. The fixture keeps one temporary folder as the server's root and another for
 * source files. A test that uploads calls StartServer, which also points the publisher at the new
 * server; Prepare then fills the set and PublishFiles sends it. Results are read straight from the
 * server's folder on disk, so they don't depend on what the publisher reports.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include "testsupport/ChildServer.h"
#include "testsupport/LogFixture.h"
#include "testsupport/TestFiles.h"
#include "tools/podcast/cFilePublisher.h"

using namespace podcast;

namespace {

const QString kUser = "radio";
const QString kPassword = "pod secret 7";

class FilePublisherTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        // A proxy named in the environment of the test machine must not catch the connections to
        // 127.0.0.1.
        qputenv("no_proxy", "*");
        ASSERT_TRUE(serverRoot_.isValid() && local_.isValid());
        ASSERT_TRUE(WriteTestFile(Local("episode.mp3"), QByteArray(5000, 'a')));
    }
    // The options follow the root, user and password on the script's command line. The return type
    // is void because the ASSERT macros leave by a plain return.
    void StartServer(const QStringList& options = {}) {
        QString error;
        const int port = server_.Start(
            QStringList{ORVANE_FTP_SERVER_SCRIPT, serverRoot_.path(), kUser, kPassword} + options, error);
        ASSERT_GT(port, 0) << error.toStdString();
        publisher_.DestinationType = cFilePublisher::FtpServer;
        // The part before the first slash is the host and the rest, with its closing slash, the
        // folder, as SplitLocation divides it.
        publisher_.DestinationLocation = "127.0.0.1/podcasts/";
        publisher_.PortNumber = quint16(port);
        publisher_.UserName = kUser;
        publisher_.Password = kPassword;
        // mkpath also succeeds when the folder exists, so a test may create and fill it before the
        // server starts.
        QDir(serverRoot_.path()).mkpath("podcasts");
    }
    void PublishTwice();
    QString Local(const QString& name) const { return local_.filePath(name); }
    QString Remote(const QString& name) const { return serverRoot_.filePath("podcasts/" + name); }
    QStringList RemoteFiles() const { return QDir(serverRoot_.filePath("podcasts")).entryList(QDir::Files, QDir::Name); }
    // Clearing first keeps a second round from adding to the set of the first. The audio goes in
    // before the feed, and a failure there skips the feed.
    bool Prepare(const QByteArray& feed) {
        publisher_.Clear();
        return publisher_.AddFileToPrepared(Local("episode.mp3"), "podcast.mp3") &&
               publisher_.WritePreparedFile("podcast.xml", feed);
    }

    // Members are destroyed in reverse order, so the publisher and the server go before the
    // folders they work in are removed.
    QTemporaryDir serverRoot_;
    QTemporaryDir local_;
    ChildServer server_;
    cFilePublisher publisher_;
};

// An empty result means the name is refused. Leading slashes are dropped and backslashes turned
// into slashes, but an empty part further in, as in sub//x.mp3, is refused, and so is a single or
// double dot as a part.
TEST(DestinationNames, OnlyNamesBelowTheFolderAreTaken) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"podcast.xml", "podcast.xml"},
        {"sub/clip.mp3", "sub/clip.mp3"},
        {"\\\\sub\\clip.mp3", "sub/clip.mp3"},
        {"/abs/clip.mp3", "abs/clip.mp3"},
        {"../podcast.xml", ""},
        {"sub/../../x.mp3", ""},
        {"..", ""},
        {"./x.mp3", ""},
        {"*.mp3", ""},
        {"pod?.xml", ""},
        {"pod[1].xml", ""},
        {"C:podcast.xml", ""},
        {"line\nbreak.xml", ""},
        {"sub//x.mp3", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cFilePublisher::SafeDestinationName(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected))
            << c.name;
    QString server, folder;
    EXPECT_TRUE(cFilePublisher::SplitLocation("host/podcasts/", server, folder));
    EXPECT_EQ(server, "host");
    EXPECT_EQ(folder, "podcasts/");
    // The folder part of a location is held to similar rules: a step to the parent or a wildcard
    // makes the split fail.
    EXPECT_FALSE(cFilePublisher::SplitLocation("host/../etc/", server, folder));
    EXPECT_FALSE(cFilePublisher::SplitLocation("host/pod*/", server, folder));
}

// A name from the settings never writes, copies or later deletes a file outside its folder.
TEST_F(FilePublisherTest, ANameThatLeavesTheFolderIsRefused) {
    // This is where the refused name would land: for a PreparationPath of /tmp/prep it gives
    // /tmp/escaped.xml.
    const QString outside = QFileInfo(publisher_.PreparationPath).absolutePath() + "/escaped.xml";
    EXPECT_FALSE(publisher_.WritePreparedFile("../escaped.xml", "text"));
    EXPECT_FALSE(publisher_.AddFileToPrepared(Local("episode.mp3"), "../escaped.xml"));
    EXPECT_FALSE(publisher_.AddFileToPrepared(Local("episode.mp3"), "*.mp3"));
    // A refused name must leave no entry behind, or a later publish would try to send it.
    EXPECT_EQ(publisher_.PreparedFilesCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(publisher_.LastFailure().isEmpty());
    // The mask picks out the group and other bits, so a result of zero means that only the owner
    // can enter, list or change the preparation folder.
    EXPECT_FALSE(QFile::permissions(publisher_.PreparationPath) &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                  QFileDevice::WriteOther | QFileDevice::ExeOther));
}

TEST_F(FilePublisherTest, PublishesToAFolderAndReplacesTheFiles) {
    QTemporaryDir destination;
    publisher_.DestinationType = cFilePublisher::Folder;
    publisher_.DestinationLocation = destination.path() + "/";
    // The second pass finds the files of the first already there, so it proves replacement and not
    // just copying.
    for (const QByteArray& feed : {QByteArray("first feed"), QByteArray("second feed")}) {
        ASSERT_TRUE(Prepare(feed));
        EXPECT_TRUE(publisher_.PublishFiles()) << publisher_.LastFailure().toStdString();
        EXPECT_EQ(ReadTestFile(destination.filePath("podcast.xml")), feed);
        EXPECT_EQ(ReadTestFile(destination.filePath("podcast.mp3")), QByteArray(5000, 'a'));
    }
    EXPECT_EQ(QDir(destination.path()).entryList(QDir::Files), QStringList({"podcast.mp3", "podcast.xml"}));
}

TEST_F(FilePublisherTest, PublishesToAnFtpServerUnderTemporaryNamesAndReplaces) {
    StartServer();
    PublishTwice();
}

// A server that renames nothing onto an existing name still gets the new files, the old ones
// gone only after them.
TEST_F(FilePublisherTest, ReplacesOnAServerThatWillNotRenameOntoAFile) {
    StartServer({"--no-replace"});
    PublishTwice();
}

// Needs a running server, so StartServer comes first. The first round publishes into an empty
// folder, the second over existing files, and the same listing after both shows that no temporary
// name is left.
void FilePublisherTest::PublishTwice() {
    QList<double> overall;
    // The signal hands over a bool by reference, so the slot has to run inside the emit; a direct
    // connection does that and also records the values in order.
    const QMetaObject::Connection watch = QObject::connect(
        &publisher_, &cFilePublisher::PublishProgress, &publisher_, [&](double, double o, bool&) { overall << o; },
        Qt::DirectConnection);
    ASSERT_TRUE(Prepare("first feed"));
    ASSERT_TRUE(publisher_.PublishFiles()) << publisher_.LastFailure().toStdString();
    EXPECT_EQ(RemoteFiles(), QStringList({"podcast.mp3", "podcast.xml"}));
    EXPECT_TRUE(overall.contains(25) && overall.contains(75) && overall.last() == 100);

    ASSERT_TRUE(Prepare("second feed"));
    ASSERT_TRUE(publisher_.PublishFiles()) << publisher_.LastFailure().toStdString();
    // Only the feed differs between the rounds, so its text tells whether the second upload took
    // the place of the first.
    EXPECT_EQ(ReadTestFile(Remote("podcast.xml")), "second feed");
    EXPECT_EQ(RemoteFiles(), QStringList({"podcast.mp3", "podcast.xml"}));
    // The lambda refers to the local list, while publisher_ outlives this function.
    QObject::disconnect(watch);
}

// The overall progress follows the bytes of a long upload, and never goes back.
TEST_F(FilePublisherTest, TheOverallProgressMovesWithTheBytesOfAnUpload) {
    StartServer();
    // 409600 bytes, against 5000 in the usual episode, give the upload room for many separate
    // progress reports.
    ASSERT_TRUE(WriteTestFile(Local("long.mp3"), QByteArray(400 * 1024, 'b')));
    publisher_.Clear();
    ASSERT_TRUE(publisher_.AddFileToPrepared(Local("long.mp3"), "podcast.mp3"));
    ASSERT_TRUE(publisher_.WritePreparedFile("podcast.xml", "feed"));
    QList<double> overall;
    const QMetaObject::Connection watch = QObject::connect(
        &publisher_, &cFilePublisher::PublishProgress, &publisher_, [&](double, double o, bool&) { overall << o; },
        Qt::DirectConnection);
    ASSERT_TRUE(publisher_.PublishFiles()) << publisher_.LastFailure().toStdString();
    QObject::disconnect(watch);
    // A set counts repeated values once, so more than ten entries means at least eleven different
    // steps below 25. The audio was added first, which puts its bytes at the low end of the scale.
    QSet<double> whileTheAudioGoesUp;
    for (const double o : std::as_const(overall))
        if (o > 0 && o < 25) whileTheAudioGoesUp.insert(o);
    EXPECT_GT(whileTheAudioGoesUp.size(), 10);
    // Equal neighbours pass this check; only a step back fails it.
    EXPECT_TRUE(std::is_sorted(overall.begin(), overall.end()));
    EXPECT_EQ(overall.last(), 100);
}

// The live files stay as they were when the new ones cannot be put in place, and the reason
// is told.
TEST_F(FilePublisherTest, ARefusedRenameLeavesThePublishedFiles) {
    ASSERT_TRUE(QDir(serverRoot_.path()).mkpath("podcasts"));
    ASSERT_TRUE(WriteTestFile(Remote("podcast.xml"), "old feed"));
    ASSERT_TRUE(WriteTestFile(Remote("podcast.mp3"), "old audio"));
    // Uploads under temporary names can still succeed here; it is the later step of putting them
    // in place that fails.
    StartServer({"--refuse-rename-from", ".tmp"});
    ASSERT_TRUE(Prepare("new feed"));
    EXPECT_FALSE(publisher_.PublishFiles());
    EXPECT_TRUE(publisher_.LastFailure().contains("There was a problem renaming")) << publisher_.LastFailure().toStdString();
    EXPECT_EQ(ReadTestFile(Remote("podcast.xml")), "old feed");
    EXPECT_EQ(ReadTestFile(Remote("podcast.mp3")), "old audio");
    // The listing also shows that the uploads which could not be renamed were removed again.
    EXPECT_EQ(RemoteFiles(), QStringList({"podcast.mp3", "podcast.xml"}));
}

TEST_F(FilePublisherTest, AFolderOutsideTheLogInFolderIsRefused) {
    StartServer();
    // Set after StartServer, which writes its own DestinationLocation. Preparing still succeeds,
    // as the location only matters once PublishFiles runs.
    publisher_.DestinationLocation = "127.0.0.1/../";
    ASSERT_TRUE(Prepare("feed"));
    EXPECT_FALSE(publisher_.PublishFiles());
    EXPECT_TRUE(RemoteFiles().isEmpty());
}

}  // namespace
