/*
 * Runs cWinINET's uploads, downloads, pings and URL coding, with the transfers going to child
 * servers on the loopback address. The fixture keeps one temporary folder as the server's root and
 * another as the local side, so a test can plant files, transfer them, and then read the result
 * straight from disk besides checking the returned code. StartServer has to come before Upload
 * because it passes the server's port to ftp_, unless a test sets a port itself. The tests of
 * ping, result texts and coders use no fixture.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testsupport/ChildServer.h"
#include "testsupport/LogFixture.h"
#include "testsupport/Vsftpd.h"
#include "common/cWinINET.h"

namespace {

constexpr char kUser[] = "radio";
// Goes unescaped into the ftp URL of the download test, so a character such as @ or / would need
// coding there.
constexpr char kPassword[] = "Pw-s3cret!";

// The multiplier 7 alone would repeat every 256 bytes; adding i / 251 shifts the pattern, so lost
// or swapped blocks show up. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
QByteArray Pattern(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Creates missing parent folders and replaces old contents. Empty bytes succeed as well, since 0
// bytes written equals the size 0, and leave an empty file.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class cWinINETTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        GeneralUtilities::AppInfo app = GeneralUtilities::App();
        app.Title = QStringLiteral("OrvaneNet4");
        GeneralUtilities::SetApp(app);
        qputenv("no_proxy", "*");  // loopback only, whatever proxy the machine has
        ASSERT_TRUE(serverRoot_.isValid() && local_.isValid());
    }

    // The options follow root, user and password on the script's command line. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void StartServer(const QStringList& options = {}) {
        QString error;
        port_ = server_.Start(QStringList{QStringLiteral(ORVANE_FTP_SERVER_SCRIPT),
                                          serverRoot_.path(), kUser, kPassword} +
                                  options,
                              error);
        ASSERT_GT(port_, 0) << error.toStdString()
                            << " (the tests need Debian's python3-pyftpdlib)";
        ftp_.SetFtpPort(port_);
    }

    QString Remote(const QString& name) const { return serverRoot_.filePath(name); }
    QString Local(const QString& name) const { return local_.filePath(name); }
    QByteArray RemoteBytes(const QString& name) const { return Read(Remote(name)); }
    // Every file on the server, folders included, sorted.
    QStringList ServerFiles() const {
        QStringList files;
        std::function<void(const QString&)> walk = [&](const QString& folder) {
            for (const QFileInfo& info : QDir(serverRoot_.filePath(folder))
                                             .entryInfoList(QDir::Files | QDir::Dirs |
                                                            QDir::NoDotAndDotDot | QDir::Hidden)) {
                const QString name = folder.isEmpty() ? info.fileName()
                                                      : folder + u'/' + info.fileName();
                if (info.isDir())
                    walk(name);
                else
                    files << name;
            }
        };
        walk(QString());
        files.sort();
        return files;
    }

    // With no session or connection passed in, UploadFile makes its own connection, taking the
    // server from the part of the destination before the first slash.
    qint32 Upload(const QString& localName, const QString& remote, bool temp, bool passive = true,
                  const QString& password = kPassword) {
        return ftp_.UploadFile(Local(localName), QStringLiteral("127.0.0.1/") + remote, kUser,
                               password, nullptr, nullptr, temp, passive);
    }

    // Members are destroyed in reverse order, so ftp_ and server_ go before the folders they work
    // with.
    QTemporaryDir serverRoot_;
    QTemporaryDir local_;
    ChildServer server_;
    int port_ = 0;
    cWinINET ftp_;
};

TEST_F(cWinINETTest, UploadsDirectlyAndThroughATemporaryName) {
    struct Case {
        const char* name;
        const char* remote;
        bool temp;
        bool passive;
        qint64 size;
        const char* existing;  // content already on the server, or null
        // One progress signal comes for each block of 2048 bytes or part of one: 2048 bytes give
        // 1, 3000 give 2, and 4097 give 3.
        int events;
    };
    const Case cases[] = {
        {"direct, new file, one block", "one.bin", false, true, 2048, nullptr, 1},
        {"direct, over an old file", "over.bin", false, true, 5000, "old contents", 3},
        {"swap, new file", "new.mp3", true, true, 1, nullptr, 1},
        {"swap, over an old file", "feed.xml", true, true, 4097, "old feed", 3},
        {"swap, in a folder, active mode", "podcasts/show.mp3", true, false, 3000, "x", 2},
        {"direct, in a folder, active mode", "podcasts/a.bin", false, false, 10, nullptr, 1},
    };
    StartServer();
    QStringList expectedFiles;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = Pattern(c.size);
        ASSERT_TRUE(WriteFile(Local("upload.bin"), bytes));
        // Planting podcasts/show.mp3 also creates the folder that the last case uploads into, so
        // the order of those two cases matters.
        if (c.existing) {
            ASSERT_TRUE(WriteFile(Remote(c.remote), c.existing));
        }
        QList<int> progress;
        const auto connection = QObject::connect(
            &ftp_, &cWinINET::UploadProgress,
            [&](qint16 percent, bool&) { progress << percent; });
        EXPECT_EQ(Upload("upload.bin", c.remote, c.temp, c.passive), 0);
        // The lambda refers to this round's progress list while ftp_ lives on, so the connection
        // has to end before the list does.
        QObject::disconnect(connection);
        EXPECT_EQ(RemoteBytes(c.remote), bytes);
        EXPECT_EQ(progress.size(), c.events);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), 100);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        // The server's folder is not emptied between cases, so the expected names add up.
        expectedFiles << c.remote;
        expectedFiles.sort();
        EXPECT_EQ(ServerFiles(), expectedFiles) << "no temporary or .old file is left";
    }
}

TEST_F(cWinINETTest, UploadsSeveralFilesOnTheCallersConnection) {
    StartServer();
    cInternetSession session;
    cFtpConnection connection;
    ASSERT_TRUE(connection.Open(session, "127.0.0.1", port_, kUser, kPassword, true));
    ASSERT_TRUE(QDir(serverRoot_.path()).mkpath("a/b"));
    const QStringList targets{"a/b/one.txt", "two.txt", "a/three.txt"};
    for (const QString& target : targets) {
        // Each file contains its own target name, so contents that land under the wrong name are
        // noticed.
        ASSERT_TRUE(WriteFile(Local("f"), target.toUtf8()));
        // On an open connection the destination is the path alone, without a server name, and the
        // user and password stay empty.
        EXPECT_EQ(ftp_.UploadFile(Local("f"), target, "", "", &session, &connection, true, true),
                  0)
            << target.toStdString();
    }
    for (const QString& target : targets) EXPECT_EQ(RemoteBytes(target), target.toUtf8());
    EXPECT_TRUE(connection.Exists("a/three.txt"));
    EXPECT_FALSE(connection.Exists("a/four.txt"));
    EXPECT_TRUE(connection.Rename("two.txt", "a/2.txt"));
    EXPECT_TRUE(connection.Delete("a/2.txt"));
    EXPECT_FALSE(connection.Delete("a/2.txt"));
    // The second Delete finds nothing, and 550 is the FTP reply for a file that is not available.
    EXPECT_TRUE(connection.LastResponse().startsWith("550")) << connection.LastResponse().toStdString();

    // A connection that was passed in but not opened counts as a failed connection.
    cFtpConnection notOpen;
    EXPECT_EQ(ftp_.UploadFile(Local("f"), "x.txt", "", "", &session, &notOpen, false, true), 2);
}

TEST_F(cWinINETTest, ACancelledUploadRemovesWhatItWrote) {
    struct Case {
        const char* name;
        bool temp;
        const char* existing;
        QStringList filesAfter;
    };
    // Through a temporary name the old file is untouched until the end, so a cancel keeps it. A
    // direct upload writes over the destination itself, so the cancel removes that file and the
    // old contents are gone.
    const Case cases[] = {
        {"swap keeps the old file", true, "old file", {"dest.bin"}},
        {"direct leaves no destination", false, "old file", {}},
    };
    StartServer();
    ASSERT_TRUE(WriteFile(Local("big.bin"), Pattern(100000)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(Remote("dest.bin"), c.existing));
        int events = 0;
        const auto connection = QObject::connect(&ftp_, &cWinINET::UploadProgress,
                                                 [&](qint16, bool& cancel) {
                                                     ++events;
                                                     cancel = true;
                                                 });
        EXPECT_EQ(Upload("big.bin", "dest.bin", c.temp), 5);
        QObject::disconnect(connection);
        // The file would take 49 blocks of 2048 bytes, so a single signal shows that the first
        // cancel stops the transfer.
        EXPECT_EQ(events, 1);
        EXPECT_EQ(ServerFiles(), c.filesAfter);
        if (c.temp) {
            EXPECT_EQ(RemoteBytes("dest.bin"), QByteArray(c.existing));
        }
    }
}

TEST_F(cWinINETTest, AMissingOrEmptyLocalFileLeavesTheDestinationAlone) {
    StartServer();
    // An empty source gives the same result as a missing one, 4, and neither may touch the
    // destination.
    ASSERT_TRUE(WriteFile(Local("empty.bin"), QByteArray()));
    for (const char* local : {"missing.bin", "empty.bin"}) {
        for (const bool temp : {false, true}) {
            SCOPED_TRACE(std::string(local) + (temp ? " swap" : " direct"));
            ASSERT_TRUE(WriteFile(Remote("dest.bin"), "keep me"));
            EXPECT_EQ(Upload(local, "dest.bin", temp), 4);
            EXPECT_EQ(ServerFiles(), QStringList{"dest.bin"});
            EXPECT_EQ(RemoteBytes("dest.bin"), "keep me");
        }
    }
}

TEST_F(cWinINETTest, RefusesNamesThatAServerWouldExpandOrSplit) {
    StartServer();
    ASSERT_TRUE(WriteFile(Local("f"), "data"));
    ASSERT_TRUE(WriteFile(Remote("a1.txt"), "one"));
    ASSERT_TRUE(WriteFile(Remote("b.txt"), "two"));
    // The three patterns would each match a1.txt if the server expanded them, and the line break
    // would start a second command that deletes b.txt. The last two names leave no file name to
    // write. All of them must give 3 with both planted files still there.
    const char* names[] = {"a*.txt", "a?.txt", "[ab]1.txt", "x.txt\r\nDELE b.txt", "folder/",
                           ""};
    for (const char* name : names) {
        for (const bool temp : {false, true}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(Upload("f", name, temp), 3);
            EXPECT_EQ(ServerFiles(), (QStringList{"a1.txt", "b.txt"}));
        }
    }
    // A destination without "/" is a server name alone: no file to write.
    EXPECT_EQ(ftp_.UploadFile(Local("f"), "127.0.0.1", kUser, kPassword, nullptr, nullptr, false,
                              true),
              3);
}

TEST_F(cWinINETTest, ARefusedLogOnGivesTheServersAnswerWithoutThePassword) {
    StartServer();
    ASSERT_TRUE(WriteFile(Local("f"), "data"));
    const QString wrong = QStringLiteral("wrong-Pass#1");
    // A refused log-on gives the same code as a failed connection; only the server's answer,
    // starting with 530, tells them apart.
    EXPECT_EQ(Upload("f", "x.txt", true, true, wrong), 2);
    const QString answer = ftp_.GetLastInternetResponse();
    EXPECT_TRUE(answer.startsWith("530")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Authentication failed")) << answer.toStdString();
    EXPECT_FALSE(answer.contains(wrong));
    EXPECT_TRUE(ServerFiles().isEmpty());
}

TEST_F(cWinINETTest, NoServerListeningIsAFailedConnection) {
    // A port that was free a moment ago.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port makes bind choose a free one, and getsockname reads it back. listen is not
    // called and the socket is closed again, so a connection to that port is refused unless
    // another program takes it meanwhile.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::close(fd);
    ftp_.SetFtpPort(ntohs(address.sin_port));
    ASSERT_TRUE(WriteFile(Local("f"), "data"));
    EXPECT_EQ(Upload("f", "x.txt", false), 2);
    EXPECT_FALSE(ftp_.GetLastInternetResponse().isEmpty());
    // A server name containing @ gives the code for a failed connection.
    EXPECT_EQ(ftp_.UploadFile(Local("f"), "bad@host/x.txt", kUser, kPassword, nullptr, nullptr,
                              false, true),
              2);
}

TEST_F(cWinINETTest, AServerThatDropsTheUploadLeavesTheOldFile) {
    StartServer({"--drop-after", "8192"});
    // Far larger than the 8192 bytes given to the server, so the break comes in the middle of the
    // transfer and leaves a partial file to remove.
    ASSERT_TRUE(WriteFile(Local("big.bin"), Pattern(200000)));
    ASSERT_TRUE(WriteFile(Remote("show.mp3"), "old show"));
    EXPECT_EQ(Upload("big.bin", "show.mp3", true), 3);
    EXPECT_EQ(RemoteBytes("show.mp3"), "old show");
    EXPECT_EQ(ServerFiles(), QStringList{"show.mp3"}) << "the partial file is removed";
}

// TLS is checked whenever it is used: a certificate of the station's own is trusted only
// through the CA file.
TEST_F(cWinINETTest, UsesTlsWhenOfferedOrRequired) {
    const QString cert = Local("cert.pem"), key = Local("key.pem");
    QProcess openssl;
    // The certificate signs itself, so it can serve as its own CA file. It names the IP address
    // because the tests connect by address, and -nodes leaves the key without a passphrase for the
    // server to ask for.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                              "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0)
        << "openssl could not make a certificate";

    ChildServer plain;
    QString error;
    const int plainPort = plain.Start(QStringList{QStringLiteral(ORVANE_FTP_SERVER_SCRIPT),
                                                  serverRoot_.path(), kUser, kPassword},
                                      error);
    ASSERT_GT(plainPort, 0) << error.toStdString();
    StartServer({"--tls", cert, key});  // insists on TLS

    struct Case {
        const char* name;
        bool tlsServer;
        FtpSecurity security;
        QString caFile;
        qint32 result;
    };
    // Offered takes TLS when the server has it and goes on without it otherwise, but a certificate
    // that fails the check ends in 2, with no return to a plain connection. Required gives 2 on a
    // plain server. The file none.pem does not exist, so it can vouch for nothing.
    const Case cases[] = {
        {"offered and taken, certificate checked", true, FtpSecurity::Offered, cert, 0},
        {"offered, certificate not trusted", true, FtpSecurity::Offered, QString(), 2},
        {"required, certificate checked", true, FtpSecurity::Required, cert, 0},
        {"required, certificate not trusted", true, FtpSecurity::Required, Local("none.pem"), 2},
        {"required, plain server", false, FtpSecurity::Required, cert, 2},
        {"offered, plain server", false, FtpSecurity::Offered, QString(), 0},
    };
    ASSERT_TRUE(WriteFile(Local("f"), Pattern(5000)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ftp_.SetFtpSecurity(c.security, c.caFile);
        ftp_.SetFtpPort(c.tlsServer ? port_ : plainPort);
        // Clears the file of the case before, so that its presence afterwards speaks for this
        // upload alone.
        QFile::remove(Remote("t.bin"));
        EXPECT_EQ(Upload("f", "t.bin", true), c.result) << ftp_.GetLastInternetResponse().toStdString();
        EXPECT_EQ(QFile::exists(Remote("t.bin")), c.result == 0);
    }
}

// FTPS as stations meet it: Debian's vsftpd and pyftpdlib, each insisting on TLS for the log-on
// and every data connection (vsftpd also on the control connection's TLS session being
// resumed on them), take uploads through a temporary name over an old file, with either TLS
// ceiling.
TEST_F(cWinINETTest, UploadsOverFtpsToVsftpdAndPyftpdlibWithTlsRequired) {
    if (!Vsftpd::Installed())
        GTEST_SKIP() << "vsftpd is not installed (Debian's vsftpd, listed in scripts/packages.txt)";
    const QString cert = Local("cert.pem"), key = Local("key.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                              "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0) << "openssl could not make a certificate";
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);

    QTemporaryDir vsftpdFolder;
    Vsftpd vsftpd;
    QString error;
    const int vsftpdPort = vsftpd.Start(vsftpdFolder.path(), cert, key, error);
    ASSERT_GT(vsftpdPort, 0) << error.toStdString();
    StartServer({"--stock-tls", cert, key});

    // folder is the path as the FTP client names it, and root is the same place on disk, where the
    // test plants and reads files.
    struct Server {
        const char* name;
        int port;
        QString user, password, folder, root;
    };
    const Server servers[] = {
        {"vsftpd", vsftpdPort, "", "", "pub/", vsftpdFolder.path() + "/root/pub/"},
        {"pyftpdlib", port_, kUser, kPassword, "", serverRoot_.path() + "/"},
    };
    const QByteArray bytes = Pattern(300000);
    ASSERT_TRUE(WriteFile(Local("show.mp3"), bytes));
    for (const Server& server : servers) {
        for (const FtpTlsCeiling ceiling : {FtpTlsCeiling::Tls12, FtpTlsCeiling::Tls13}) {
            SCOPED_TRACE(std::string(server.name) + (ceiling == FtpTlsCeiling::Tls12 ? " TLS 1.2" : " TLS 1.3"));
            ASSERT_TRUE(WriteFile(server.root + "show.mp3", "old show"));
            ftp_.SetFtpSecurity(FtpSecurity::Required, cert);
            ftp_.SetFtpTlsCeiling(ceiling);
            ftp_.SetFtpPort(server.port);
            EXPECT_EQ(ftp_.UploadFile(Local("show.mp3"), "127.0.0.1/" + server.folder + "show.mp3", server.user,
                                      server.password, nullptr, nullptr, true, true),
                      0)
                << ftp_.GetLastInternetResponse().toStdString();
            EXPECT_EQ(Read(server.root + "show.mp3"), bytes);
            EXPECT_EQ(QDir(server.root).entryList(QDir::Files), QStringList{"show.mp3"}) << "nothing else is left";
            QFile::remove(server.root + "show.mp3");
        }
    }
}

TEST_F(cWinINETTest, DownloadsAndReplacesTheLocalFileOnlyWhenWhole) {
    StartServer();
    ASSERT_TRUE(WriteFile(Remote("web/page.html"), Pattern(3000)));
    ChildServer httpServer;
    QString error;
    const int httpPort = httpServer.StartWebServer(serverRoot_.path(), error);
    ASSERT_GT(httpPort, 0) << error.toStdString();
    const QString http = QStringLiteral("http://127.0.0.1:%1/").arg(httpPort);
    const QString ftp = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/").arg(kUser, kPassword).arg(port_);

    struct Case {
        const char* name;
        QString url;
        qint32 result;
    };
    const Case cases[] = {
        {"http", http + "web/page.html", 0},
        {"ftp", ftp + "web/page.html", 0},
        {"http 404", http + "web/missing.html", 4},
        {"ftp missing", ftp + "web/missing.html", 4},
        {"not a transfer protocol", "file://" + Remote("web/page.html"), 4},
        {"no URL", "", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Known old contents show whether a failed download left the local file alone; the folder
        // listing below shows that no partial file stays beside it.
        ASSERT_TRUE(WriteFile(Local("out.html"), "before"));
        EXPECT_EQ(ftp_.DownloadFile(c.url, Local("out.html"), "", "", "", nullptr, nullptr, true),
                  c.result);
        EXPECT_EQ(Read(Local("out.html")), c.result == 0 ? Pattern(3000) : QByteArray("before"));
        EXPECT_EQ(QDir(local_.path()).entryList(QDir::Files), QStringList{"out.html"});
    }
    // The loop ended with the case that has no URL, so the 404 is asked for again to make it the
    // latest answer.
    EXPECT_EQ(ftp_.DownloadFile(http + "web/missing.html", Local("x"), "", "", "", nullptr,
                                nullptr, false),
              4);
    EXPECT_TRUE(ftp_.GetLastInternetResponse().contains("404"))
        << ftp_.GetLastInternetResponse().toStdString();
    // The source is good here, but the local folder is missing, so the code is the one for the
    // destination.
    EXPECT_EQ(ftp_.DownloadFile(http + "web/page.html", Local("no/such/folder/x"), "", "", "",
                                nullptr, nullptr, false),
              3);
}

TEST(cWinINET, ResultDescriptions) {
    // Codes outside 0 to 5 give an empty text.
    const std::pair<qint32, const char*> cases[] = {
        {0, "Upload Successful"},
        {1, "No Internet Connection"},
        {2, "Unable to connect to server"},
        {3, "Unable to write destination file"},
        {4, "Unable to read source file"},
        {5, "The user cancelled the operation"},
        {6, ""},
        {-1, ""},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(cWinINET::GetUploadResultDescription(code), QString(text)) << code;
}

TEST(cWinINET, UrlCoders) {
    // The second argument decides about blanks: true turns them into +, false leaves them. The
    // slash and the hyphen are coded either way.
    EXPECT_EQ(cWinINET::URLEncode("a b/c-1", true), "a+b%2Fc%2D1");
    EXPECT_EQ(cWinINET::URLEncode("a b/c-1", false), "a b%2Fc%2D1");
    EXPECT_EQ(cWinINET::URLEncode("", true), "");
    EXPECT_EQ(cWinINET::URLEncode2("Zz09 /"), "Zz09+%2F");
    EXPECT_EQ(cWinINET::URLEncode2(QString::fromUtf8("é")), "%C3%A9");
    // This coder works on bytes, not text, and codes digits too: 1 becomes %31 here, while
    // URLEncode2 above leaves 09 as it is.
    EXPECT_EQ(cWinINET::URLEncodeB2(QByteArray("A1 z\xff", 5)), "A%31+z%FF");

    // An escape with a wrong digit stays as written, yet a single digit at the very end is taken,
    // so x%4 gives the character 4 after x. %C3%A9 is read as UTF-8, and %E9, which is not valid
    // UTF-8, still gives é as in Latin-1.
    const std::pair<const char*, const char*> decodes[] = {
        {"a+b", "a b"},        {"%41", "A"},      {"%zz", "%zz"},  {"x%", "x%"},
        {"x%4", "x\x04"},      {"%2B", "+"},      {"%4g1", "%4g1"}, {"%C3%A9", "é"},
        {"%E9", "é"},          {"", ""},
    };
    for (const auto& [coded, text] : decodes)
        EXPECT_EQ(cWinINET::URLDecode2(coded), QString::fromUtf8(text)) << coded;

    bool ok = false;
    // Unlike URLDecode2, the byte decoder rejects the whole input on a bad escape: it returns
    // nothing and sets ok to false.
    EXPECT_EQ(cWinINET::URLDecodeB2("A+%41%ff", &ok), QByteArray("A A\xff"));
    EXPECT_TRUE(ok);
    for (const char* bad : {"%zz", "ab%", "%g1"}) {
        EXPECT_TRUE(cWinINET::URLDecodeB2(bad, &ok).isEmpty()) << bad;
        EXPECT_FALSE(ok) << bad;
    }
}

TEST(cWinINET, PingsLoopbackOrSaysWhyNot) {
    cWinINET inet;
    const qint32 rtt = inet.PingComputer("127.0.0.1");
    // Linux allows ping sockets without special rights only to the groups in ping_group_range, so
    // on a machine that excludes this one the test accepts -1 if the error names that setting.
    if (rtt == -1) {
        EXPECT_TRUE(inet.LastPingError().contains("ping_group_range"))
            << inet.LastPingError().toStdString();
    } else {
        EXPECT_GE(rtt, 0) << inet.LastPingError().toStdString();
        EXPECT_LT(rtt, cWinINET::kPingTimeoutMs);
    }
    // One character more than the 64 that the error text names.
    EXPECT_EQ(inet.PingComputer(QString(65, u'a')), -1);
    EXPECT_TRUE(inet.LastPingError().contains("64"));
    // The ending .invalid is reserved and does not resolve, so this fails on any normal network.
    EXPECT_LT(inet.PingComputer("no-such-host.invalid"), 0);
    EXPECT_LT(inet.PingComputer(""), 0);
}
