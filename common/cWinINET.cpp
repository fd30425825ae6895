#include "cWinINET.h"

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
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#include "Conversions.h"
#include "FileSystemUtilities.h"
#include "GeneralUtilities.h"
#include "TextFile.h"
#include "hvGeneral.h"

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

bool CurlReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// The caller's session, or one of this call's own.
cInternetSession* UseSession(cInternetSession* given, std::unique_ptr<cInternetSession>& own) {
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
    CURL* curl = nullptr;
    QByteArray base;  // ftp://server:port/
    QByteArray user;
    QByteArray password;
    bool passive = true;
    FtpSecurity security = FtpSecurity::Offered;
    QByteArray caFile;
    bool open = false;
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
        if (type != CURLINFO_HEADER_IN) return 0;
        auto* self = static_cast<CurlTransfer*>(user);
        QByteArray line(data, qsizetype(std::min(size, size_t(kMaxResponseBytes))));
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        if (self->reply.size() + line.size() < kMaxResponseBytes) {
            if (!self->reply.isEmpty()) self->reply += '\n';
            self->reply += line;
        }
        const bool last = line.size() >= 4 && std::isdigit(uchar(line[0])) &&
                          std::isdigit(uchar(line[1])) && std::isdigit(uchar(line[2])) &&
                          line[3] == ' ';
        const bool onlyCode = line.size() == 3 && std::isdigit(uchar(line[0]));
        if (last || onlyCode) {
            self->lastReply = self->reply;
            self->reply.clear();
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
        error[0] = 0;
        localFailure.clear();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &CurlTransfer::OnDebug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
        if (!user.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            if (!password.isEmpty()) curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        }
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        if (!passive) curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
        // A TLS connection that is not checked only hides who listens: TLS is checked alike
        // whether it was asked for or only offered.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(security == FtpSecurity::Required
                                                         ? CURLUSESSL_ALL
                                                         : CURLUSESSL_TRY));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    }

    void Failed(CURLcode code) {
        if (lastReply.isEmpty())
            localFailure = QString::fromUtf8(error[0] ? error : curl_easy_strerror(code));
    }

    QString Response() const {
        QString text = QString::fromUtf8(lastReply.isEmpty() ? localFailure.toUtf8() : lastReply);
        if (!password.isEmpty())
            text.replace(QString::fromUtf8(password), QStringLiteral("****"));
        return text;
    }
};

}  // namespace

// ---- FTP connection -------------------------------------------------------------------------
//
// The FTP conversation is this program's own, on Qt's sockets. With TLS, the data connection's
// handshake comes after the transfer command (some servers take an earlier one for a dropped
// connection), resumes the control connection's TLS session (servers insist, so that nobody
// else can take the data connection over) and ends with an orderly TLS close, which a server
// needs to know the file is whole.

namespace {

constexpr int kConnectMs = int(kConnectTimeoutSeconds) * 1000;
constexpr int kResponseMs = int(kResponseTimeoutSeconds) * 1000;
constexpr int kStallMs = int(kLowSpeedSeconds) * 1000;
// A reply that did not come after an aborted transfer is not waited for long.
constexpr int kAfterAbortMs = 5000;
constexpr qint64 kDataBuffered = 64 * 1024;
constexpr qint64 kTicketWaitMs = 200;

// An active-mode data connection arrives here; its socket goes to a TLS socket of ours.
class DataListener : public QTcpServer {
public:
    qintptr descriptor = -1;

protected:
    void incomingConnection(qintptr socket) override {
        if (descriptor < 0) descriptor = socket;
        else ::close(int(socket));
    }
};

bool IsCode(const QByteArray& line) {
    return line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1])) &&
           std::isdigit(uchar(line[2]));
}

QString TlsFailure(const QSslSocket& socket) {
    QStringList why;
    for (const QSslError& e : socket.sslHandshakeErrors()) why << e.errorString();
    return QStringLiteral("TLS failed: ") + (why.isEmpty() ? socket.errorString() : why.join(QStringLiteral("; ")));
}

}  // namespace

struct cFtpConnection::State {
    QString host;
    quint16 port = 21;
    QByteArray user;
    QByteArray password;
    bool passive = true;
    FtpSecurity security = FtpSecurity::Offered;
    FtpTlsCeiling ceiling = FtpTlsCeiling::Tls12;
    QString caFile;
    bool open = false;
    bool tls = false;  // the control connection is protected, and so is every data connection
    std::unique_ptr<QSslSocket> control;

    QByteArray lastReply;      // the last complete reply
    QList<QByteArray> replies;  // the complete replies of the current operation, the last few
    QString localFailure;      // what went wrong before the server answered

    QSslConfiguration TlsConfiguration() const {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        if (!caFile.isEmpty()) c.setCaCertificates(c.caCertificates() + QSslCertificate::fromPath(caFile, QSsl::Pem));
        c.setPeerVerifyMode(QSslSocket::VerifyPeer);
        c.setProtocol(ceiling == FtpTlsCeiling::Tls13 ? QSsl::TlsV1_2OrLater : QSsl::TlsV1_2);
        // The session is kept to be resumed on the data connections.
        c.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        return c;
    }
    QString PeerName() const {
        return host.startsWith(u'[') && host.endsWith(u']') ? host.mid(1, host.size() - 2) : host;
    }
    void Close() {
        if (control) control->abort();
        control.reset();
        open = false;
        tls = false;
    }

    bool Send(const QByteArray& command) {
        if (!control || control->state() != QAbstractSocket::ConnectedState) return false;
        control->write(command + "\r\n");
        return control->waitForBytesWritten(kResponseMs) || control->bytesToWrite() == 0;
    }

    // One reply, all its lines ("NNN-" opens more, "NNN " ends them); its code, or 0 when none
    // came whole.
    int ReadReply(int timeoutMs = kResponseMs) {
        QByteArray text;
        int code = 0;
        QElapsedTimer waited;
        waited.start();
        while (control) {
            while (!control->canReadLine()) {
                if (control->bytesAvailable() > kMaxResponseBytes) {
                    localFailure = QStringLiteral("The server's reply is too long");
                    return 0;
                }
                const int left = timeoutMs - int(waited.elapsed());
                if (left <= 0 || !control->waitForReadyRead(left)) {
                    if (control->canReadLine()) break;
                    if (localFailure.isEmpty())
                        localFailure = control->state() == QAbstractSocket::ConnectedState
                                           ? QStringLiteral("The server did not answer")
                                           : QStringLiteral("The server closed the connection");
                    return 0;
                }
            }
            QByteArray line = control->readLine(kMaxResponseBytes);
            while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
            if (text.size() + line.size() < kMaxResponseBytes) {
                if (!text.isEmpty()) text += '\n';
                text += line;
            }
            if (!IsCode(line)) continue;
            const int lineCode = line.left(3).toInt();
            if (code == 0) code = lineCode;
            const bool last = line.size() == 3 || line[3] == ' ';
            if (last && lineCode == code) break;
        }
        lastReply = text;
        if (replies.size() >= kKeptReplies) replies.removeFirst();
        replies.append(text);
        return code;
    }

    int Exchange(const QByteArray& command) {
        if (!Send(command)) {
            localFailure = QStringLiteral("The connection to the server is closed");
            return 0;
        }
        return ReadReply();
    }

    // Connects and logs on.
    bool Connect() {
        Close();
        control = std::make_unique<QSslSocket>();
        control->setSslConfiguration(TlsConfiguration());
        control->setPeerVerifyName(PeerName());
        control->connectToHost(PeerName(), port);
        if (!control->waitForConnected(kConnectMs)) {
            localFailure = control->errorString();
            return false;
        }
        int code = ReadReply();
        while (code == 120) code = ReadReply();
        if (code != 220) return false;
        code = Exchange("AUTH TLS");
        if (code == 234) {
            control->startClientEncryption();
            if (!control->waitForEncrypted(kConnectMs)) {
                lastReply.clear();
                localFailure = TlsFailure(*control);
                return false;
            }
            tls = true;
        } else if (code == 0 || security == FtpSecurity::Required) {
            return false;
        }
        code = Exchange("USER " + (user.isEmpty() ? QByteArray("anonymous") : user));
        if (code == 331) code = Exchange("PASS " + (user.isEmpty() ? QByteArray("ftp@example.com") : password));
        if (code != 230 && code != 202) return false;
        if (tls && (Exchange("PBSZ 0") != 200 || Exchange("PROT P") != 200)) return false;
        if (Exchange("TYPE I") != 200) return false;
        open = true;
        return true;
    }

    // A command of the logged-on session. A connection the server has dropped meanwhile (an
    // idle time-out) is made again once.
    int Command(const QByteArray& command) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!control || control->state() != QAbstractSocket::ConnectedState) {
                if (!Connect()) return 0;
            }
            localFailure.clear();
            const int code = Exchange(command);
            if (code != 0 || (control && control->state() == QAbstractSocket::ConnectedState)) return code;
        }
        return 0;
    }

    // Commands on the control connection only; false when the server refuses one.
    bool Commands(std::initializer_list<QByteArray> commands) {
        if (!open) return false;
        replies.clear();
        for (const QByteArray& c : commands) {
            const int code = Command(c);
            if (code < 200 || code >= 400) return false;
        }
        return true;
    }

    // Stores `path` from `next`, which fills a buffer and gives the number of bytes, 0 at the
    // end or -1 to stop. True when the server has taken the whole file.
    bool Store(const QByteArray& path, const std::function<qint64(char*, qint64)>& next) {
        replies.clear();
        localFailure.clear();
        if (!control || control->state() != QAbstractSocket::ConnectedState) {
            if (!Connect()) return false;
        }
        auto data = std::make_unique<QSslSocket>();
        QSslConfiguration configuration = TlsConfiguration();
        if (tls) configuration.setSessionTicket(control->sslConfiguration().sessionTicket());
        data->setSslConfiguration(configuration);
        data->setPeerVerifyName(PeerName());
        DataListener listener;
        if (passive) {
            quint16 dataPort = 0;
            int code = Command("EPSV");
            if (code == 229) {
                const QByteArray r = lastReply.mid(lastReply.indexOf('(') + 1);
                const QList<QByteArray> parts = r.left(r.indexOf(')')).split(r.isEmpty() ? '|' : r.at(0));
                if (parts.size() >= 4) dataPort = quint16(parts.at(3).toUInt());
            } else {
                code = Command("PASV");
                static const QRegularExpression numbers(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
                const QRegularExpressionMatch m = numbers.match(QString::fromLatin1(lastReply));
                // The address the server names is not taken: data goes where the control does.
                if (code == 227 && m.hasMatch()) dataPort = quint16(m.captured(5).toUInt() * 256 + m.captured(6).toUInt());
            }
            if (dataPort == 0) return false;
            data->connectToHost(control->peerAddress(), dataPort);
            if (!data->waitForConnected(kConnectMs)) {
                localFailure = data->errorString();
                return false;
            }
        } else {
            if (!listener.listen(control->localAddress(), 0)) {
                localFailure = listener.errorString();
                return false;
            }
            const QHostAddress local = control->localAddress();
            bool isV4 = false;
            const quint32 v4 = local.toIPv4Address(&isV4);
            const quint16 p = listener.serverPort();
            const QByteArray command =
                isV4 ? "PORT " + QByteArray::number(v4 >> 24) + ',' + QByteArray::number((v4 >> 16) & 255) + ',' +
                           QByteArray::number((v4 >> 8) & 255) + ',' + QByteArray::number(v4 & 255) + ',' +
                           QByteArray::number(p >> 8) + ',' + QByteArray::number(p & 255)
                     : "EPRT |2|" + local.toString().toLatin1() + '|' + QByteArray::number(p) + '|';
            if (Command(command) != 200) return false;
        }
        const int started = Exchange("STOR " + path);
        if (started != 150 && started != 125) return false;
        if (!passive) {
            if (!listener.waitForNewConnection(kConnectMs) || listener.descriptor < 0 ||
                !data->setSocketDescriptor(listener.descriptor)) {
                localFailure = QStringLiteral("The server did not open the data connection");
                ReadReply(kAfterAbortMs);
                return false;
            }
        }
        const auto fail = [&](const QString& why, bool stopped) {
            if (localFailure.isEmpty()) localFailure = why;
            data->abort();
            const QByteArray before = lastReply;
            // The server's answer to the broken transfer; what it said about the file before
            // stays the last reply when it says nothing.
            if (ReadReply(stopped ? kAfterAbortMs : kResponseMs) == 0 && !before.isEmpty()) lastReply = before;
            return false;
        };
        if (tls) {
            data->startClientEncryption();
            if (!data->waitForEncrypted(kConnectMs)) return fail(TlsFailure(*data), false);
        }
        char buffer[cWinINET::kUploadBlock];
        for (;;) {
            const qint64 n = next(buffer, qint64(sizeof buffer));
            if (n < 0) return fail(QStringLiteral("The upload was stopped"), true);
            if (n == 0) break;
            if (data->write(buffer, n) != n) return fail(data->errorString(), false);
            while (data->bytesToWrite() + data->encryptedBytesToWrite() > kDataBuffered)
                if (!data->waitForBytesWritten(kStallMs)) return fail(data->errorString(), false);
        }
        while (data->bytesToWrite() + data->encryptedBytesToWrite() > 0)
            if (!data->waitForBytesWritten(kStallMs)) return fail(data->errorString(), false);
        // Under TLS 1.3 the server sends its session tickets after the handshake: they are read
        // before the socket closes, as a close with unread data resets the connection and the
        // server loses the end of the file.
        if (data->sessionProtocol() == QSsl::TlsV1_3) {
            QElapsedTimer quiet;
            quiet.start();
            while (quiet.elapsed() < kTicketWaitMs) data->waitForReadyRead(20);
        }
        data->disconnectFromHost();
        if (data->state() != QAbstractSocket::UnconnectedState && !data->waitForDisconnected(kStallMs))
            return fail(data->errorString(), false);
        const int finished = ReadReply();
        return finished == 226 || finished == 250;
    }

    QString Response() const {
        QString text = QString::fromUtf8(lastReply.isEmpty() ? localFailure.toUtf8() : lastReply);
        if (!password.isEmpty()) text.replace(QString::fromUtf8(password), QStringLiteral("****"));
        return text;
    }
};

cFtpConnection::cFtpConnection() : state_(std::make_unique<State>()) {}
cFtpConnection::~cFtpConnection() = default;

bool cFtpConnection::Open(const cInternetSession& session, const QString& server, int port,
                          const QString& user, const QString& password, bool passive,
                          FtpSecurity security, const QString& caFile, FtpTlsCeiling ceiling) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    // The server name is a host name, letters, digits, "." and "-" only, or an address.
    const bool serverOk =
        !server.isEmpty() && server.size() <= 255 &&
        std::all_of(server.begin(), server.end(), [](QChar c) {
            return c.unicode() < 0x80 &&
                   (std::isalnum(c.unicode()) || c == u'.' || c == u'-' || c == u':' ||
                    c == u'[' || c == u']');
        }) &&
        (!server.contains(u':') || server.startsWith(u'['));
    if (!session.IsOpen() || !serverOk || port < 1 || port > 65535) {
        s.localFailure = serverOk ? QStringLiteral("No internet session")
                                  : QStringLiteral("Invalid server name");
        return false;
    }
    s.host = server;
    s.port = quint16(port);
    s.user = user.toUtf8();
    s.password = password.toUtf8();
    s.passive = passive;
    s.security = security;
    s.ceiling = ceiling;
    s.caFile = caFile;
    return s.Connect();
}

bool cFtpConnection::IsOpen() const { return state_->open; }

bool cFtpConnection::Exists(const QString& path) {
    if (!state_->open || !cWinINET::IsSafeRemoteName(path)) return false;
    return state_->Commands({"SIZE " + path.toUtf8()});
}

bool cFtpConnection::Rename(const QString& from, const QString& to) {
    if (!state_->open || !cWinINET::IsSafeRemoteName(from) || !cWinINET::IsSafeRemoteName(to))
        return false;
    return state_->Commands({"RNFR " + from.toUtf8(), "RNTO " + to.toUtf8()});
}

bool cFtpConnection::Delete(const QString& path) {
    if (!state_->open || !cWinINET::IsSafeRemoteName(path)) return false;
    return state_->Commands({"DELE " + path.toUtf8()});
}

QString cFtpConnection::LastResponse() const { return state_->Response(); }

// ---- Upload ---------------------------------------------------------------------------------

namespace {

struct UploadState {
    QFile* file = nullptr;
    qint64 length = 0;
    qint64 sent = 0;
    bool cancel = false;
    bool readError = false;
    std::function<void(qint16, bool&)> progress;

    static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<UploadState*>(user);
        if (self->cancel) return CURL_READFUNC_ABORT;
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
        const int percent = GeneralUtilities::ClampLong(
            Conversions::RoundHalfEven32(100.0 * double(self->sent) / double(self->length)), 0,
            100);
        // A progress handler that fails ends the transfer.
        if (!hvGeneral::Guarded(false, [&] {
                self->progress(qint16(percent), self->cancel);
                return true;
            }))
            self->cancel = true;
        return size_t(got);
    }
};

}  // namespace

cWinINET::cWinINET(QObject* parent) : QObject(parent) {}

void cWinINET::SetFtpSecurity(FtpSecurity security, const QString& caFile) {
    security_ = security;
    caFile_ = caFile;
}

void cWinINET::SetFtpPort(int port) { port_ = port; }

void cWinINET::SetFtpTlsCeiling(FtpTlsCeiling ceiling) { ceiling_ = ceiling; }

bool cWinINET::IsSafeRemoteName(const QString& path) {
    // The folders are the server's to resolve; the name the file gets is checked as any name is.
    if (!FileSystemUtilities::IsPlainFileName(path.section(u'/', -1))) return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
        if (c == u'*' || c == u'?' || c == u'[' || c == u']') return false;
    }
    return true;
}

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
        QString remote = Destination;
        if (hConnection && !hConnection->IsOpen()) return UnableToConnect;
        if (!hConnection) {
            QString where = Destination;
            if (!where.contains(u'/')) where += u'/';
            const qsizetype slash = where.indexOf(u'/');
            remote = where.mid(slash + 1);
            ownConnection = std::make_unique<cFtpConnection>();
            hConnection = ownConnection.get();
            if (!hConnection->Open(*hInternet, where.left(slash), port_, UserName, Password,
                                   PassiveUpload, security_, caFile_, ceiling_)) {
                lastResponse_ = hConnection->LastResponse();
                return UnableToConnect;
            }
        }
        cFtpConnection& connection = *hConnection;
        auto finish = [&](qint32 result) {
            lastResponse_ = connection.LastResponse();
            return result;
        };
        if (!IsSafeRemoteName(remote) || remote.endsWith(u'/'))
            return finish(UnableToWriteDestination);

        // The local file first: opening the remote name already empties it.
        QFile local(fName);
        const qint64 length = QFileInfo(fName).size();
        if (fName.isEmpty() || length < 1 || !local.open(QIODevice::ReadOnly))
            return finish(UnableToReadSource);

        QString target = remote;
        if (UploadToTempFile) {
            const qsizetype slash = remote.lastIndexOf(u'/');
            const QString folder = slash >= 0 ? remote.left(slash + 1) : QString();
            target.clear();
            for (int i = 0; i < kTempNameTries && target.isEmpty(); ++i) {
                const QString temp = hvGeneral::GetTempFile(
                    QString(), FileSystemUtilities::FileExtension(remote));
                if (temp.isEmpty()) break;
                QFile::remove(temp);
                const QString candidate = folder + FileSystemUtilities::FileNamePart(temp);
                if (IsSafeRemoteName(candidate) && !connection.Exists(candidate))
                    target = candidate;
            }
            if (target.isEmpty()) return finish(UnableToWriteDestination);
        }

        UploadState upload;
        upload.file = &local;
        upload.length = length;
        upload.progress = [this](qint16 percent, bool& cancel) {
            emit UploadProgress(percent, cancel);
        };
        const bool stored = connection.state_->Store(target.toUtf8(), [&upload](char* buffer, qint64 size) -> qint64 {
            const size_t n = UploadState::OnRead(buffer, 1, size_t(size), &upload);
            return n == CURL_READFUNC_ABORT ? -1 : qint64(n);
        });
        local.close();
        const bool writeError = !stored && !upload.cancel && !upload.readError;
        if (upload.cancel || upload.readError || writeError) {
            const QString reply = connection.LastResponse();
            connection.Delete(target);
            lastResponse_ = reply;
            return upload.readError ? UnableToReadSource
                   : writeError     ? UnableToWriteDestination
                                    : UserCancelled;
        }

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

struct DownloadState {
    QSaveFile* file = nullptr;
    bool periodicEvents = false;
    qint64 blocks = 0;
    bool writeError = false;

    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<DownloadState*>(user);
        const size_t total = size * count;
        for (size_t done = 0; done < total;) {
            const size_t block = std::min(total - done, size_t(cWinINET::kDownloadBlock));
            ++self->blocks;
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
        CurlTransfer s;  // the reply capture and the common options
        s.curl = curl;
        s.security = security_;
        s.caFile = QFile::encodeName(caFile_);
        s.Prepare(url.toEncoded());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp,ftps");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, hInternet->Agent().constData());
        if (scheme != u"ftp") {
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        }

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
        if (download.writeError) return UnableToWriteDestination;
        if (code != CURLE_OK) return UnableToReadSource;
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

quint16 Checksum(const uchar* data, size_t size) {
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += quint32(data[i] << 8 | data[i + 1]);
    if (size & 1) sum += quint32(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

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

qint32 cWinINET::PingComputer(const QString& strComputerName) {
    lastPingError_.clear();
    auto fail = [this](const QString& why) {
        lastPingError_ = why;
        return qint32(-1);
    };
    const QByteArray name = strComputerName.toUtf8();
    if (name.size() > kMaxPingName)
        return fail(QStringLiteral("The computer name is longer than %1 characters")
                        .arg(kMaxPingName));

    // The unprivileged echo socket first; a raw socket where the process may open one.
    bool raw = false;
    Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    std::unique_ptr<Socket> rawSocket;
    int fd = socket.fd();
    if (fd < 0) {
        rawSocket = std::make_unique<Socket>(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
        fd = rawSocket->fd();
        raw = true;
    }
    if (fd < 0)
        return fail(QStringLiteral(
            "This user may not send ICMP echo requests (allow its group in "
            "net.ipv4.ping_group_range)"));

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (name.isEmpty() || ::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return fail(QStringLiteral("The computer name could not be resolved"));
    sockaddr_in to{};
    std::memcpy(&to, found->ai_addr, std::min<size_t>(sizeof(to), found->ai_addrlen));
    ::freeaddrinfo(found);

    const int ttl = kPingTimeToLive;
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));

    static std::atomic<quint16> sequence{1};
    const quint16 seq = sequence++;
    const quint16 id = quint16(::getpid());
    uchar packet[sizeof(icmphdr) + kPingDataBytes];
    std::memset(packet, 'A', sizeof(packet));
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(id);
    header.un.echo.sequence = htons(seq);
    std::memcpy(packet, &header, sizeof(header));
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
            offset = size_t(reply[0] & 0x0F) * 4;
            const sockaddr_in& from = to;
            if (std::memcmp(reply + 12, &from.sin_addr, 4) != 0 && reply[offset] == ICMP_ECHOREPLY)
                continue;  // an echo reply of somebody else
        }
        if (size_t(got) < offset + sizeof(icmphdr)) continue;
        icmphdr answer;
        std::memcpy(&answer, reply + offset, sizeof(answer));
        if (answer.type == ICMP_ECHO) continue;  // our own request, seen on a raw socket
        if (answer.type == ICMP_ECHOREPLY) {
            if (ntohs(answer.un.echo.sequence) != seq) continue;
            if (raw && ntohs(answer.un.echo.id) != id) continue;
            return qint32(timer.elapsed());
        }
        // An error message about our request (unreachable, time exceeded): the original IP
        // header and the first 8 bytes of our request follow the ICMP header.
        const size_t inner = offset + sizeof(icmphdr);
        if (size_t(got) < inner + 20) continue;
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
    QStringList parts = SourceString.split(u' ');
    for (QString& part : parts) part = GeneralUtilities::UrlEncode(part, false, false);
    return parts.join(u' ');
}

QString cWinINET::URLEncode2(const QString& sWork) {
    return GeneralUtilities::UrlEncode(sWork, false, false);
}

QString cWinINET::URLEncodeB2(const QByteArray& sWork) {
    QString encoded;
    encoded.reserve(sWork.size() * 3);
    for (const char c : sWork) {
        const uchar byte = uchar(c);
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
    for (const QChar c : digits)
        if (c.unicode() >= 0x80 || !std::isxdigit(c.unicode())) return -1;
    return digits.toInt(nullptr, 16);
}

}  // namespace

QString cWinINET::URLDecode2(const QString& sWork) {
    QString text = sWork;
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
            i += std::min<qsizetype>(3, sWork.size() - i);
            continue;
        }
        decoded += c == u'+' ? ' ' : char(c.unicode() & 0xFF);
        ++i;
    }
    if (ok) *ok = true;
    return decoded;
}
