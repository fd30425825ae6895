/*
 * Moves files over FTP and HTTP, measures the echo time of a computer, and codes text for URLs. An
 * upload runs over a cFtpConnection, given by the caller or made for the call, whose FtpSession
 * pulls the data through UploadState. A download is a single libcurl transfer set up by
 * CurlTransfer and written through DownloadState into a QSaveFile. The FTP settings are stored in
 * the object and take effect when the next transfer starts. Both kinds of transfer return a result
 * code and leave the server's answer or the local error in lastResponse_; a ping keeps its error
 * text separately.
 */
#include "common/cWinINET.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#include "platform/utility/Conversions.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/utility/TextFile.h"
#include "common/hvGeneral.h"

namespace {

constexpr char kAgent[] = "Orvane internet";
constexpr char kOldSuffix[] = ".old";
// A stalled server must not hold a transfer for ever.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kResponseTimeoutSeconds = 60;
constexpr long kLowSpeedSeconds = 60;
// Replies longer than this are cut; a server cannot make us hold more.
constexpr qsizetype kMaxResponseBytes = 4096;
constexpr int kTempNameTries = 5;
constexpr qsizetype kKeptReplies = 16;

// curl_global_init is run once for the process, under call_once because sessions may be made on
// several threads. A failure is remembered, and each later session then reports that it is not
// open.
bool CurlReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// The caller's session, or one of this call's own.
cInternetSession* UseSession(cInternetSession* given, std::unique_ptr<cInternetSession>& own) {
    // `own` holds the session made here, so it has to live as long as the returned pointer is
    // used.
    if (given) return given;
    own = std::make_unique<cInternetSession>();
    return own.get();
}

}  // namespace

// ---- Session --------------------------------------------------------------------------------

cInternetSession::cInternetSession() : open_(CurlReady()) {}
cInternetSession::~cInternetSession() = default;
QByteArray cInternetSession::Agent() const { return QByteArray(kAgent); }

// ---- libcurl transfers ------------------------------------------------------------------

namespace {

// The reply capture and common options of a libcurl transfer (downloads).
struct CurlTransfer {
    // Owned: the destructor cleans the handle up, so every return path of DownloadFile releases
    // it.
    CURL* curl = nullptr;
    QByteArray base;  // ftp://server:port/
    QByteArray user;
    QByteArray password;
    bool passive = true;
    FtpSecurity security = FtpSecurity::Offered;
    QByteArray caFile;
    bool open = false;
    // libcurl keeps the address of this buffer, and of the object itself for the debug callback,
    // so the object must not be moved or copied once Prepare has run.
    char error[CURL_ERROR_SIZE] = {};

    QByteArray reply;       // lines of the reply being read
    QByteArray lastReply;   // the last complete reply
    QList<QByteArray> replies;  // the complete replies of the current operation, the last few
    QString localFailure;   // what went wrong before the server answered

    ~CurlTransfer() {
        if (curl) curl_easy_cleanup(curl);
    }

    // A reply line is "NNN-" (more lines follow), "NNN " (last line) or a continuation line.
    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        // Only incoming header lines matter, which for FTP are the server's replies. An HTTP
        // status line begins with "HTTP/" and completes no reply, so a failed HTTP transfer is
        // described by localFailure instead.
        if (type != CURLINFO_HEADER_IN) return 0;
        auto* self = static_cast<CurlTransfer*>(user);
        // The data has no terminating zero, so the size passed by libcurl sets the length.
        QByteArray line(data, qsizetype(std::min(size, size_t(kMaxResponseBytes))));
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        // A line that would exceed the limit is left out, but it is still examined below, so a
        // long reply is recognised as finished all the same.
        if (self->reply.size() + line.size() < kMaxResponseBytes) {
            if (!self->reply.isEmpty()) self->reply += '\n';
            self->reply += line;
        }
        // "230-Welcome" followed by "230 Logged in" is one reply: the first line has "-" in fourth
        // place and is only collected, the second has a blank there and completes it.
        const bool last = line.size() >= 4 && std::isdigit(uchar(line[0])) &&
                          std::isdigit(uchar(line[1])) && std::isdigit(uchar(line[2])) &&
                          line[3] == ' ';
        const bool onlyCode = line.size() == 3 && std::isdigit(uchar(line[0]));
        if (last || onlyCode) {
            self->lastReply = self->reply;
            self->reply.clear();
            // Drops the oldest reply, so a long operation holds no more than 16.
            if (self->replies.size() >= kKeptReplies) self->replies.removeFirst();
            self->replies.append(self->lastReply);
        }
        return 0;
    }

    // The options every operation starts from; the connection itself survives the reset.
    void Prepare(const QByteArray& url) {
        curl_easy_reset(curl);
        reply.clear();
        replies.clear();
        // Emptied so that Failed does not report the message of an earlier operation.
        error[0] = 0;
        localFailure.clear();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        // DownloadFile allows more protocols than this and must therefore set its own list after
        // Prepare.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        // Keeps libcurl from using signals for its timeouts, which is needed where several threads
        // run.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        // libcurl calls the debug function only in verbose mode, so without this line no reply
        // would be captured.
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &CurlTransfer::OnDebug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
        if (!user.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            if (!password.isEmpty()) curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        }
        // The full path goes into the file command itself, with no change of directory before it.
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        // Active mode: the server connects back to us, and "-" lets libcurl use the machine's
        // default address for that.
        if (!passive) curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
        // Together with the next option this ends a transfer that stays below one byte per second
        // for 60 seconds. A slow transfer that keeps moving is not cut off.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
        // A TLS connection that is not checked only hides who listens: TLS is checked alike
        // whether it was asked for or only offered.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(security == FtpSecurity::Required
                                                         ? CURLUSESSL_ALL
                                                         : CURLUSESSL_TRY));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 demands that the certificate bears the name of the host; the option above only checks
        // that it was issued by a known authority.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    }

    // A reply from the server says more than libcurl's own text, so that text is kept only when no
    // reply came. The detailed message is preferred to the general one for the code.
    void Failed(CURLcode code) {
        if (lastReply.isEmpty())
            localFailure = QString::fromUtf8(error[0] ? error : curl_easy_strerror(code));
    }

    QString Response() const {
        QString text = QString::fromUtf8(lastReply.isEmpty() ? localFailure.toUtf8() : lastReply);
        // A server may echo what it was sent, so the password is masked before the text reaches
        // the caller. The test is needed because replacing an empty text would put the stars
        // between all characters.
        if (!password.isEmpty())
            text.replace(QString::fromUtf8(password), QStringLiteral("****"));
        return text;
    }
};

}  // namespace

// ---- FTP connection -------------------------------------------------------------------------

struct cFtpConnection::State {
    // Null until Open has accepted its parameters; until then `failure` holds the reason that
    // LastResponse gives.
    std::unique_ptr<FtpSession> session;
    QString failure;  // why no session was made
    bool open() const { return session && session->IsOpen(); }
};

// The state exists from the start, so the other methods can use state_ without a null test before
// Open is called.
cFtpConnection::cFtpConnection() : state_(std::make_unique<State>()) {}
cFtpConnection::~cFtpConnection() = default;

bool cFtpConnection::Open(const cInternetSession& session, const QString& server, int port,
                          const QString& user, const QString& password, bool passive,
                          FtpSecurity security, const QString& caFile, FtpTlsCeiling ceiling) {
    // An earlier session is dropped first, so a refused Open leaves the connection closed and not
    // on the old server.
    state_ = std::make_unique<State>();
    State& s = *state_;
    // The server name is a host name, letters, digits, "." and "-" only, or an address.
    const bool serverOk =
        !server.isEmpty() && server.size() <= 255 &&
        std::all_of(server.begin(), server.end(), [](QChar c) {
            // The range test comes first because isalnum is defined only for values that fit an
            // unsigned char. A colon is accepted only in a name that starts with "[", so "[::1]"
            // passes while "host:21" does not: the port has its own parameter.
            return c.unicode() < 0x80 &&
                   (std::isalnum(c.unicode()) || c == u'.' || c == u'-' || c == u':' ||
                    c == u'[' || c == u']');
        }) &&
        (!server.contains(u':') || server.startsWith(u'['));
    // The port is checked before it is narrowed to 16 bits; 65537 would otherwise turn into 1.
    if (!session.IsOpen() || !serverOk || port < 1 || port > 65535) {
        s.failure = serverOk ? QStringLiteral("No internet session")
                             : QStringLiteral("Invalid server name");
        return false;
    }
    FtpSession::Settings settings;
    settings.host = server;
    settings.port = quint16(port);
    settings.user = user.toUtf8();
    settings.password = password.toUtf8();
    settings.passive = passive;
    settings.security = security;
    settings.ceiling = ceiling;
    settings.caFile = caFile;
    s.session = std::make_unique<FtpSession>(std::move(settings));
    // The session is kept even if the connection fails, so that LastResponse can still give the
    // server's answer.
    return s.session->Connect();
}

bool cFtpConnection::IsOpen() const { return state_->open(); }

// Asks for the size of the file, a command that changes nothing on the server. False does not
// prove that the file is absent: a closed connection, a refused name or a server that rejects SIZE
// gives it too.
bool cFtpConnection::Exists(const QString& path) {
    if (!state_->open() || !cWinINET::IsSafeRemoteName(path)) return false;
    return state_->session->Commands({"SIZE " + path.toUtf8()});
}

bool cFtpConnection::Rename(const QString& from, const QString& to) {
    if (!state_->open() || !cWinINET::IsSafeRemoteName(from) || !cWinINET::IsSafeRemoteName(to))
        return false;
    // RNTO has to follow RNFR directly on the same connection, so both go out in one call.
    return state_->session->Commands({"RNFR " + from.toUtf8(), "RNTO " + to.toUtf8()});
}

bool cFtpConnection::Delete(const QString& path) {
    if (!state_->open() || !cWinINET::IsSafeRemoteName(path)) return false;
    return state_->session->Commands({"DELE " + path.toUtf8()});
}

QString cFtpConnection::LastResponse() const {
    return state_->session ? state_->session->Response() : state_->failure;
}

// ---- Upload ---------------------------------------------------------------------------------

namespace {

// Shared between UploadFile and the session's read callback: the callback counts and sets the
// flags, and UploadFile reads them after Store to tell why a transfer ended. `length` must be
// above zero because the percentage is divided by it.
struct UploadState {
    QFile* file = nullptr;
    qint64 length = 0;
    qint64 sent = 0;
    bool cancel = false;
    bool readError = false;
    std::function<void(qint16, bool&)> progress;

    static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<UploadState*>(user);
        // A cancel set by the progress handler takes effect here, on the following call. The block
        // read before it is still handed over.
        if (self->cancel) return CURL_READFUNC_ABORT;
        // No more than the length measured at the start is sent, even if the file grows meanwhile;
        // the difference reaches 0 at the end and the callback then reports the end of the data.
        const qint64 wanted = std::min<qint64>(
            {qint64(size * count), qint64(cWinINET::kUploadBlock), self->length - self->sent});
        if (wanted <= 0) return 0;
        const qint64 got = self->file->read(buffer, wanted);
        // A file that ends early (or fails) is not sent as if it were whole.
        if (got <= 0) {
            self->readError = true;
            return CURL_READFUNC_ABORT;
        }
        self->sent += got;
        // Counts bytes handed to the session, not bytes the server has confirmed: 512 of 2048
        // gives 25.
        const int percent = GeneralUtilities::ClampLong(
            Conversions::RoundHalfEven32(100.0 * double(self->sent) / double(self->length)), 0,
            100);
        // A progress handler that fails ends the transfer.
        if (!hvGeneral::Guarded(false, [&] {
                // `cancel` goes to the handler by reference, so the handler sets the same flag
                // that the next call tests.
                self->progress(qint16(percent), self->cancel);
                return true;
            }))
            self->cancel = true;
        return size_t(got);
    }
};

}  // namespace

cWinINET::cWinINET(QObject* parent) : QObject(parent) {}

// Affects connections made afterwards; one that the caller passes to UploadFile keeps the settings
// it was opened with.
void cWinINET::SetFtpSecurity(FtpSecurity security, const QString& caFile) {
    security_ = security;
    caFile_ = caFile;
}

// Stored unchecked; cFtpConnection::Open refuses a port outside 1 to 65535. Downloads do not use
// it, as they take the port from their URL.
void cWinINET::SetFtpPort(int port) { port_ = port; }

void cWinINET::SetFtpTlsCeiling(FtpTlsCeiling ceiling) { ceiling_ = ceiling; }

bool cWinINET::IsSafeRemoteName(const QString& path) {
    // The folders are the server's to resolve; the name the file gets is checked as any name is.
    if (!FileSystemUtilities::IsPlainFileName(path.section(u'/', -1))) return false;
    // The path becomes part of an FTP command line. A CR or LF in it would end that command and
    // start another, and a server may take the wildcard characters for a pattern matching several
    // files.
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
        if (c == u'*' || c == u'?' || c == u'[' || c == u']') return false;
    }
    return true;
}

// Checks the session, the connection, the remote name and the local file in that order before
// anything is stored. With UploadToTempFile the data goes to a temporary name beside the
// destination and is renamed at the end, so the old file stays in place until the new one is
// complete.
qint32 cWinINET::UploadFile(const QString& fName, const QString& Destination,
                            const QString& UserName, const QString& Password,
                            cInternetSession* hInternet, cFtpConnection* hConnection,
                            bool UploadToTempFile, bool PassiveUpload) {
    lastResponse_.clear();
    try {
        std::unique_ptr<cInternetSession> ownSession;
        // A connection belongs to the session it was made on.
        if (!hInternet) hConnection = nullptr;
        hInternet = UseSession(hInternet, ownSession);
        if (!hInternet->IsOpen()) return NoInternetConnection;

        std::unique_ptr<cFtpConnection> ownConnection;
        // The meaning of Destination depends on the connection. With an open one it is just the
        // remote path. Without one it starts with the server: "host/dir/a.txt" connects to "host"
        // and stores "dir/a.txt".
        QString remote = Destination;
        if (hConnection && !hConnection->IsOpen()) return UnableToConnect;
        if (!hConnection) {
            QString where = Destination;
            // A destination that is only a server name yields an empty remote path, which the name
            // check refuses later.
            if (!where.contains(u'/')) where += u'/';
            const qsizetype slash = where.indexOf(u'/');
            remote = where.mid(slash + 1);
            ownConnection = std::make_unique<cFtpConnection>();
            hConnection = ownConnection.get();
            if (!hConnection->Open(*hInternet, where.left(slash), port_, UserName, Password,
                                   PassiveUpload, security_, caFile_, ceiling_)) {
                // Copied at once, because the connection made for this call is gone after the
                // return.
                lastResponse_ = hConnection->LastResponse();
                return UnableToConnect;
            }
        }
        cFtpConnection& connection = *hConnection;
        // Takes the answer to the latest command, so it suits only the exits where no clean-up
        // command has been sent since the failure.
        auto finish = [&](qint32 result) {
            lastResponse_ = connection.LastResponse();
            return result;
        };
        if (!IsSafeRemoteName(remote) || remote.endsWith(u'/'))
            return finish(UnableToWriteDestination);

        // The local file first: opening the remote name already empties it.
        QFile local(fName);
        // An empty file counts as unreadable. This also keeps the length above zero for the
        // percentage.
        const qint64 length = QFileInfo(fName).size();
        if (fName.isEmpty() || length < 1 || !local.open(QIODevice::ReadOnly))
            return finish(UnableToReadSource);

        QString target = remote;
        if (UploadToTempFile) {
            const qsizetype slash = remote.lastIndexOf(u'/');
            const QString folder = slash >= 0 ? remote.left(slash + 1) : QString();
            // The loop runs until a name is found, so the target has to start out empty.
            target.clear();
            for (int i = 0; i < kTempNameTries && target.isEmpty(); ++i) {
                const QString temp = hvGeneral::GetTempFile(
                    QString(), FileSystemUtilities::FileExtension(remote));
                if (temp.isEmpty()) break;
                // Only the name is wanted. The local file that GetTempFile may have left behind is
                // removed, and its name is tried in the remote folder.
                QFile::remove(temp);
                const QString candidate = folder + FileSystemUtilities::FileNamePart(temp);
                if (IsSafeRemoteName(candidate) && !connection.Exists(candidate))
                    target = candidate;
            }
            if (target.isEmpty()) return finish(UnableToWriteDestination);
        }

        UploadState upload;
        // `local` and `upload` are used by the callback while Store runs, so both must stay alive
        // until it returns.
        upload.file = &local;
        upload.length = length;
        // The signal carries `cancel` by reference, so only a slot that runs directly within the
        // emit can set it in time.
        upload.progress = [this](qint16 percent, bool& cancel) {
            emit UploadProgress(percent, cancel);
        };
        // Translates libcurl's abort value, which OnRead returns, into the -1 used for the
        // session; other results are byte counts.
        const bool stored = connection.state_->session->Store(target.toUtf8(), kUploadBlock, [&upload](char* buffer, qint64 size) -> qint64 {
            const size_t n = UploadState::OnRead(buffer, 1, size_t(size), &upload);
            return n == CURL_READFUNC_ABORT ? -1 : qint64(n);
        });
        local.close();
        // What is neither a cancel nor a local read error is put down to the server. A cancel
        // counts even if the file was stored completely, so the file is then removed as well.
        const bool writeError = !stored && !upload.cancel && !upload.readError;
        if (upload.cancel || upload.readError || writeError) {
            // The reply is saved before Delete, whose own answer would replace the reason for the
            // failure.
            const QString reply = connection.LastResponse();
            connection.Delete(target);
            lastResponse_ = reply;
            return upload.readError ? UnableToReadSource
                   : writeError     ? UnableToWriteDestination
                                    : UserCancelled;
        }

        // The old "a.txt" moves to "a.txt.old", the temporary file becomes "a.txt", and then the
        // old one is deleted. If the second rename fails, the old file is moved back, so the name
        // does not stay empty unless that rename fails too.
        if (UploadToTempFile) {
            const QString old = remote + QLatin1String(kOldSuffix);
            const bool existed = connection.Exists(remote);
            if (existed && !connection.Rename(remote, old)) {
                const QString reply = connection.LastResponse();
                connection.Delete(target);
                lastResponse_ = reply;
                return UnableToWriteDestination;
            }
            if (!connection.Rename(target, remote)) {
                const QString reply = connection.LastResponse();
                connection.Delete(target);
                if (existed) connection.Rename(old, remote);
                lastResponse_ = reply;
                return UnableToWriteDestination;
            }
            // Only the file moved aside here is removed; a ".old" of somebody else stays.
            if (existed) connection.Delete(old);
        }
        return finish(UploadSuccessful);
    } catch (...) {
        return UnableToWriteDestination;
    }
}

// ---- Download -------------------------------------------------------------------------------

namespace {

// `blocks` runs on over all calls of the callback, so the rhythm of event handling does not depend
// on how libcurl portions the data.
struct DownloadState {
    QSaveFile* file = nullptr;
    bool periodicEvents = false;
    qint64 blocks = 0;
    bool writeError = false;

    // libcurl takes any result other than the full size as an error and ends the transfer, so the
    // return of 0 after a failed write stops it at once.
    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<DownloadState*>(user);
        const size_t total = size * count;
        for (size_t done = 0; done < total;) {
            const size_t block = std::min(total - done, size_t(cWinINET::kDownloadBlock));
            ++self->blocks;
            // Events are handled at blocks 1, 11, 21 and so on. Code of the application may run in
            // the middle of a download here; Guarded keeps its exceptions from passing through
            // libcurl.
            if (self->periodicEvents && self->blocks % 10 == 1)
                hvGeneral::Guarded([] { QCoreApplication::processEvents(); });
            if (self->file->write(data + done, qint64(block)) != qint64(block)) {
                self->writeError = true;
                return 0;
            }
            done += block;
        }
        return total;
    }
};

}  // namespace

// The unnamed parameters have no effect: no user name or password is taken from them, and the
// connection is ignored.
qint32 cWinINET::DownloadFile(const QString& Source, const QString& fName,
                              const QString& /*CallingReference*/, const QString& /*UserName*/,
                              const QString& /*Password*/, cInternetSession* hInternet,
                              cFtpConnection* /*hConnection*/, bool PeriodicDoevents) {
    lastResponse_.clear();
    try {
        std::unique_ptr<cInternetSession> ownSession;
        hInternet = UseSession(hInternet, ownSession);
        if (!hInternet->IsOpen()) return NoInternetConnection;

        const QUrl url(Source, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() ||
            !(scheme == u"http" || scheme == u"https" || scheme == u"ftp" || scheme == u"ftps"))
            return UnableToReadSource;

        CURL* curl = curl_easy_init();
        if (!curl) return UnableToReadSource;
        // From here on `s` owns the handle. It is declared before the file and the write state, so
        // it is destroyed after them.
        CurlTransfer s;  // the reply capture and the common options
        s.curl = curl;
        s.security = security_;
        s.caFile = QFile::encodeName(caFile_);
        s.Prepare(url.toEncoded());
        // Replaces the FTP-only list set by Prepare, so the order of the two calls matters.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
        // Holds redirects to the same schemes as the source, so a server cannot send the transfer
        // on to a local "file:" address, for example.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp,ftps");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        // Makes an HTTP status of 400 or above a failure; otherwise the server's error page would
        // be saved as the file.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, hInternet->Agent().constData());
        if (scheme != u"ftp") {
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        }

        // QSaveFile writes to a temporary file and replaces the target only on commit. Each return
        // before that leaves an existing file as it was.
        QSaveFile file(fName);
        if (fName.isEmpty() || !file.open(QIODevice::WriteOnly)) return UnableToWriteDestination;
        DownloadState download;
        download.file = &file;
        download.periodicEvents = PeriodicDoevents;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &DownloadState::OnWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
        const CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK) s.Failed(code);
        lastResponse_ = s.Response();
        // Tested before the libcurl code, because a failed write makes libcurl report an error too
        // and would otherwise look like a fault of the source.
        if (download.writeError) return UnableToWriteDestination;
        if (code != CURLE_OK) return UnableToReadSource;
        // The result codes are shared with uploads, so a finished download also returns
        // UploadSuccessful.
        return file.commit() ? UploadSuccessful : UnableToWriteDestination;
    } catch (...) {
        return UnableToReadSource;
    }
}

QString cWinINET::GetLastInternetResponse() const { return lastResponse_; }

QString cWinINET::GetUploadResultDescription(qint32 eResult) {
    switch (eResult) {
        case UploadSuccessful: return QStringLiteral("Upload Successful");
        case NoInternetConnection: return QStringLiteral("No Internet Connection");
        case UnableToConnect: return QStringLiteral("Unable to connect to server");
        case UnableToWriteDestination: return QStringLiteral("Unable to write destination file");
        case UnableToReadSource: return QStringLiteral("Unable to read source file");
        case UserCancelled: return QStringLiteral("The user cancelled the operation");
        default: return QString();
    }
}

// ---- Ping -----------------------------------------------------------------------------------

namespace {

// The Internet checksum: 16-bit words in network order are added, carries are folded back in, and
// the sum is inverted. FF FF 00 02 adds up to 0x10001, folds to 0x0002 and gives 0xFFFD. An odd
// last byte counts as the high half of a word.
quint16 Checksum(const uchar* data, size_t size) {
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += quint32(data[i] << 8 | data[i + 1]);
    if (size & 1) sum += quint32(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// Closes its descriptor on every way out of PingComputer. A negative one, from a failed open, is
// left alone. A copy would close the same descriptor twice, so objects of this class must not be
// copied.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// Returns the time to the answer in milliseconds, -1 for a failure described in lastPingError_, or
// -255 when no matching answer came in time.
qint32 cWinINET::PingComputer(const QString& strComputerName) {
    lastPingError_.clear();
    auto fail = [this](const QString& why) {
        lastPingError_ = why;
        return qint32(-1);
    };
    const QByteArray name = strComputerName.toUtf8();
    // The length is counted in UTF-8 bytes, so a name with other than ASCII letters reaches the
    // limit earlier.
    if (name.size() > kMaxPingName)
        return fail(QStringLiteral("The computer name is longer than %1 characters")
                        .arg(kMaxPingName));

    // The unprivileged echo socket first; a raw socket where the process may open one.
    bool raw = false;
    Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    std::unique_ptr<Socket> rawSocket;
    int fd = socket.fd();
    if (fd < 0) {
        // A raw socket also delivers the IP header and ICMP packets meant for other programs, so
        // `raw` switches on extra tests when replies are read.
        rawSocket = std::make_unique<Socket>(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
        fd = rawSocket->fd();
        raw = true;
    }
    if (fd < 0)
        return fail(QStringLiteral(
            "This user may not send ICMP echo requests (allow its group in "
            "net.ipv4.ping_group_range)"));

    addrinfo hints{};
    // The packet built below is ICMP for IPv4, so only IPv4 addresses are of use.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (name.isEmpty() || ::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return fail(QStringLiteral("The computer name could not be resolved"));
    sockaddr_in to{};
    // Only the first address found is pinged. It is copied out because the list is freed on the
    // next line.
    std::memcpy(&to, found->ai_addr, std::min<size_t>(sizeof(to), found->ai_addrlen));
    ::freeaddrinfo(found);

    const int ttl = kPingTimeToLive;
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));

    // Shared by all calls, so that a late answer to an earlier ping does not match the present
    // one. It wraps to 0 after 65535.
    static std::atomic<quint16> sequence{1};
    const quint16 seq = sequence++;
    // On the datagram socket the kernel puts in an identifier of its own, so this one is compared
    // only for raw sockets.
    const quint16 id = quint16(::getpid());
    uchar packet[sizeof(icmphdr) + kPingDataBytes];
    std::memset(packet, 'A', sizeof(packet));
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(id);
    header.un.echo.sequence = htons(seq);
    std::memcpy(packet, &header, sizeof(header));
    // The checksum field is still zero at this point, as the calculation requires. The result is
    // then stored in bytes 2 and 3, high byte first.
    const quint16 sum = Checksum(packet, sizeof(packet));
    packet[2] = uchar(sum >> 8);
    packet[3] = uchar(sum & 0xFF);

    QElapsedTimer timer;
    timer.start();
    if (::sendto(fd, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0)
        return fail(QStringLiteral("The echo request could not be sent: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));

    uchar reply[1500];
    for (;;) {
        // The remaining time is worked out anew on each pass, so foreign packets and interrupted
        // waits cannot stretch the timeout.
        const qint64 left = kPingTimeoutMs - timer.elapsed();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t got = ::recv(fd, reply, sizeof(reply), 0);
        if (got < 0) continue;
        size_t offset = 0;
        if (raw) {
            if (got < 20) continue;
            // The low four bits of the first byte give the length of the IP header in units of 4
            // bytes: 5 means that the ICMP part starts at byte 20.
            offset = size_t(reply[0] & 0x0F) * 4;
            const sockaddr_in& from = to;
            // Bytes 12 to 15 are the sender's address. Only echo replies must come from the pinged
            // computer; an error message may come from a router on the way.
            if (std::memcmp(reply + 12, &from.sin_addr, 4) != 0 && reply[offset] == ICMP_ECHOREPLY)
                continue;  // an echo reply of somebody else
        }
        if (size_t(got) < offset + sizeof(icmphdr)) continue;
        icmphdr answer;
        std::memcpy(&answer, reply + offset, sizeof(answer));
        if (answer.type == ICMP_ECHO) continue;  // our own request, seen on a raw socket
        if (answer.type == ICMP_ECHOREPLY) {
            // An answer with another sequence number belongs to a different ping, so the wait goes
            // on.
            if (ntohs(answer.un.echo.sequence) != seq) continue;
            if (raw && ntohs(answer.un.echo.id) != id) continue;
            return qint32(timer.elapsed());
        }
        // An error message about our request (unreachable, time exceeded): the original IP
        // header and the first 8 bytes of our request follow the ICMP header.
        const size_t inner = offset + sizeof(icmphdr);
        if (size_t(got) < inner + 20) continue;
        // The quoted IP header has a variable length as well. Bytes 6 and 7 of the request behind
        // it hold the sequence number, which shows whether the error concerns this ping.
        const size_t innerIcmp = inner + size_t(reply[inner] & 0x0F) * 4;
        if (size_t(got) < innerIcmp + 8) continue;
        if (quint16(reply[innerIcmp + 6] << 8 | reply[innerIcmp + 7]) != seq) continue;
        return fail(QStringLiteral("The echo request was answered with ICMP type %1 code %2")
                        .arg(answer.type)
                        .arg(answer.code));
    }
    lastPingError_ = QStringLiteral("No reply within %1 ms").arg(kPingTimeoutMs);
    return -255;
}

// ---- URL coders -----------------------------------------------------------------------------

QString cWinINET::URLEncode(const QString& SourceString, bool ReplaceSpaces) {
    if (ReplaceSpaces) return GeneralUtilities::UrlEncode(SourceString, false, false);
    // Encodes the pieces between the blanks and joins them again, so the blanks stay as they are.
    // Runs of blanks survive, because the split keeps empty pieces.
    QStringList parts = SourceString.split(u' ');
    for (QString& part : parts) part = GeneralUtilities::UrlEncode(part, false, false);
    return parts.join(u' ');
}

QString cWinINET::URLEncode2(const QString& sWork) {
    return GeneralUtilities::UrlEncode(sWork, false, false);
}

QString cWinINET::URLEncodeB2(const QByteArray& sWork) {
    QString encoded;
    // Three characters for each byte is the longest possible result, reached when every byte is
    // escaped.
    encoded.reserve(sWork.size() * 3);
    for (const char c : sWork) {
        const uchar byte = uchar(c);
        // Only the unaccented letters stay as they are; digits are escaped too, so the bytes "A 7"
        // become "A+%37".
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
            encoded += QLatin1Char(c);
        else if (byte == ' ')
            encoded += u'+';
        else
            encoded += u'%' + GeneralUtilities::HexText(byte, 2);
    }
    return encoded;
}

namespace {

// The value of up to two hexadecimal digits, or -1 when there are none or one is no digit.
int HexPair(QStringView digits) {
    if (digits.isEmpty()) return -1;
    // Tested digit by digit because toInt alone would also accept a sign, as in "+5".
    for (const QChar c : digits)
        if (c.unicode() >= 0x80 || !std::isxdigit(c.unicode())) return -1;
    return digits.toInt(nullptr, 16);
}

}  // namespace

// The lenient decoder: a "%" without valid digits stays in the text. "%C3%A9" is gathered as two
// bytes and decoded together into one character.
QString cWinINET::URLDecode2(const QString& sWork) {
    QString text = sWork;
    // Done before the escapes are read, so that a plus written as "%2B" stays a plus.
    text.replace(u'+', u' ');
    QString decoded;
    QByteArray bytes;  // a run of escapes, read together so that UTF-8 forms stay whole
    auto flush = [&] {
        if (!bytes.isEmpty()) decoded += TextFile::DecodeLine(bytes);
        bytes.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'%' && i + 1 < text.size()) {
            const QStringView digits = QStringView(text).mid(i + 1, 2);
            const int value = HexPair(digits);
            if (value >= 0) {
                bytes += char(value);
            } else {
                // The bytes gathered so far have to be written out first, or they would end up
                // behind the literal text.
                flush();
                decoded += u'%';
                decoded += digits;
            }
            i += 1 + digits.size();
            continue;
        }
        flush();
        decoded += text[i];
        ++i;
    }
    flush();
    return decoded;
}

// The strict counterpart for binary data: one bad escape, including a "%" at the very end,
// discards the whole result and sets `ok` to false. An empty result alone is therefore ambiguous,
// as empty input gives it with `ok` true.
QByteArray cWinINET::URLDecodeB2(const QString& sWork, bool* ok) {
    QByteArray decoded;
    decoded.reserve(sWork.size());
    for (qsizetype i = 0; i < sWork.size();) {
        const QChar c = sWork[i];
        if (c == u'%') {
            const int value = HexPair(QStringView(sWork).mid(i + 1, 2));
            if (value < 0) {
                if (ok) *ok = false;
                return QByteArray();
            }
            decoded += char(value);
            // A last escape may have a single digit: for "%4" the step is 2, which ends exactly at
            // the end of the text.
            i += std::min<qsizetype>(3, sWork.size() - i);
            continue;
        }
        decoded += c == u'+' ? ' ' : char(c.unicode() & 0xFF);
        ++i;
    }
    if (ok) *ok = true;
    return decoded;
}
