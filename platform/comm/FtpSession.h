#pragma once
// One logged-on FTP session of this program's own, on Qt's sockets: the control connection,
// its commands and replies, and the upload of one file over a data connection.
//
// With TLS, the data connection's handshake comes after the transfer command (some servers take
// an earlier one for a dropped connection), resumes the control connection's TLS session
// (servers insist, so that nobody else can take the data connection over), and the connection
// ends with an orderly TLS close, which a server needs to know the file is whole. The server's
// certificate must be valid for its name, signed by an authority of the system's store or of
// the CA file given.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>

class QSslConfiguration;
class QSslSocket;

// How FTP connections use TLS (AUTH TLS, then protected data connections).
enum class FtpSecurity {
    Offered,  // TLS when the server offers it, plain otherwise
    Required  // TLS or no connection
};

// The newest TLS version an FTP connection offers. TLS 1.2 by default: servers that insist on
// the control connection's session for their data connections do not all take a TLS 1.3 one.
enum class FtpTlsCeiling { Tls12, Tls13 };

class FtpSession {
public:
    struct Settings {
        QString host;  // a name or an address, IPv6 in brackets
        quint16 port = 21;
        QByteArray user;  // empty: anonymous
        QByteArray password;
        bool passive = true;
        FtpSecurity security = FtpSecurity::Offered;
        FtpTlsCeiling ceiling = FtpTlsCeiling::Tls12;
        QString caFile;
    };
    // Replies longer than this are cut; a server cannot make us hold more.
    static constexpr qsizetype kMaxReplyBytes = 4096;

    explicit FtpSession(Settings settings);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Connects and logs on (again); false with Response() saying why.
    bool Connect();
    bool IsOpen() const { return open; }
    // A command of the logged-on session and its reply code (0: no reply). A connection the
    // server has dropped meanwhile (an idle time-out) is made again once.
    int Command(const QByteArray& command);
    // Commands on the control connection only; false when the server refuses one.
    bool Commands(std::initializer_list<QByteArray> commands);
    // Stores `path` from `next`, which fills a buffer of `blockBytes` and gives the number of
    // bytes, 0 at the end or -1 to stop. True when the server has taken the whole file.
    bool Store(const QByteArray& path, int blockBytes, const std::function<qint64(char*, qint64)>& next);
    // The server's last reply (all its lines), or what went wrong before it answered; never
    // the password.
    QString Response() const;

    // Where a passive data connection goes: the port of a 229 (EPSV) or 227 (PASV) reply, 0
    // when the reply names none. The address a 227 names is not taken.
    static quint16 PassivePort(int code, const QByteArray& reply);
    // Whether `line` ends a reply whose first line had `code` (0: this is the first line, and
    // `code` becomes its code).
    static bool EndsReply(const QByteArray& line, int& code);

private:
    QSslConfiguration TlsConfiguration() const;
    QString PeerName() const;
    void Close();
    bool Send(const QByteArray& command);
    int ReadReply(int timeoutMs);
    int Exchange(const QByteArray& command);

    Settings settings_;
    bool open = false;
    bool tls = false;  // the control connection is protected, and so is every data connection
    std::unique_ptr<QSslSocket> control;
    QByteArray lastReply;       // the last complete reply
    QList<QByteArray> replies;  // the complete replies of the current operation, the last few
    QString localFailure;       // what went wrong before the server answered
};
