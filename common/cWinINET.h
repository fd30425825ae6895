#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

#include "platform/comm/FtpSession.h"

// FTP transfers on Qt's sockets, downloads on libcurl, one ICMP echo, and the URL coders.
//
// Remote paths are relative to the folder the server logs the user into; every command names
// the whole path, so a connection never changes its folder. Names holding "*", "?", "[" or
// "]" (which a server may expand) or control characters (which would end the command line),
// and paths whose last part is no plain file name ("..", empty), are refused.
//
// Passwords go to the server only: they never appear in a URL, a log line or a text that
// this class returns.

// FTP connections are FtpSessions (FtpSession.h): how they use TLS is FtpSecurity, the newest
// TLS version they offer FtpTlsCeiling.

// An internet session: the agent text and the proxy settings of the environment.
class cInternetSession {
public:
    cInternetSession();
    ~cInternetSession();
    cInternetSession(const cInternetSession&) = delete;
    cInternetSession& operator=(const cInternetSession&) = delete;
    bool IsOpen() const { return open_; }
    QByteArray Agent() const;

private:
    bool open_ = false;
};

// One logged-in FTP connection. The control connection stays open between the operations made
// through it and is opened again when the server has dropped it.
class cFtpConnection {
public:
    cFtpConnection();
    ~cFtpConnection();
    cFtpConnection(const cFtpConnection&) = delete;
    cFtpConnection& operator=(const cFtpConnection&) = delete;

    // Connects and logs on (anonymously when `user` is empty). False with LastResponse() set
    // when the server cannot be reached or refuses the log-on.
    bool Open(const cInternetSession& session, const QString& server, int port,
              const QString& user, const QString& password, bool passive,
              FtpSecurity security = FtpSecurity::Offered, const QString& caFile = QString(),
              FtpTlsCeiling ceiling = FtpTlsCeiling::Tls12);
    bool IsOpen() const;

    // Each returns false, with LastResponse() set, when the server refuses.
    bool Exists(const QString& path);  // by SIZE, an exact name
    bool Rename(const QString& from, const QString& to);
    bool Delete(const QString& path);

    // The server's last reply (all lines of a reply that spans several), without the password.
    QString LastResponse() const;

private:
    friend class cWinINET;
    struct State;
    std::unique_ptr<State> state_;
};

class cWinINET : public QObject {
    Q_OBJECT
public:
    enum Result : qint32 {
        UploadSuccessful = 0,
        NoInternetConnection = 1,
        UnableToConnect = 2,
        UnableToWriteDestination = 3,
        UnableToReadSource = 4,
        UserCancelled = 5
    };

    static constexpr int kFtpPort = 21;
    static constexpr int kUploadBlock = 2048;
    static constexpr int kDownloadBlock = 1024;
    static constexpr int kPingTimeoutMs = 2000;
    static constexpr int kPingDataBytes = 32;
    static constexpr int kPingTimeToLive = 255;
    static constexpr int kMaxPingName = 64;

    explicit cWinINET(QObject* parent = nullptr);

    // Used by connections this object opens itself. Default: TLS when offered, port 21.
    void SetFtpSecurity(FtpSecurity security, const QString& caFile = QString());
    void SetFtpPort(int port);
    void SetFtpTlsCeiling(FtpTlsCeiling ceiling);

    // With a connection of the caller, `Destination` is the remote path; otherwise
    // "server/remote/path". The destination is written directly, or under a temporary name
    // in its folder that replaces it at the end: the old file is renamed to <path>.old, the
    // new one renamed in and the old one removed only then; on a failure the old one is
    // renamed back. A failed or cancelled upload removes what it wrote and leaves the
    // destination as it was (in direct mode the destination is then gone, as STOR had
    // already emptied it). A missing or empty local file gives 4 before the server is
    // touched.
    qint32 UploadFile(const QString& fName, const QString& Destination, const QString& UserName,
                      const QString& Password, cInternetSession* hInternet,
                      cFtpConnection* hConnection, bool UploadToTempFile, bool PassiveUpload);

    // Downloads an http, https, ftp or ftps URL. The local file is replaced only when the
    // whole body arrived; an HTTP error status (400 and above) is a failed read (4).
    // CallingReference, UserName, Password and hConnection are not used.
    qint32 DownloadFile(const QString& Source, const QString& fName,
                        const QString& CallingReference, const QString& UserName,
                        const QString& Password, cInternetSession* hInternet,
                        cFtpConnection* hConnection, bool PeriodicDoevents);

    // The server's last reply seen by this object, or "".
    QString GetLastInternetResponse() const;
    static QString GetUploadResultDescription(qint32 eResult);

    // Round trip in milliseconds; -1 when no ICMP socket may be opened, the name is longer
    // than 64 characters or cannot be resolved, or the reply is not an echo reply; -255 when
    // no reply comes within 2 s. LastPingError() says why in the failing cases.
    qint32 PingComputer(const QString& strComputerName);
    QString LastPingError() const { return lastPingError_; }

    // Non-ASCII characters are coded as the bytes of their UTF-8 form; the decoders read
    // decoded bytes as UTF-8, else as Windows-1252.
    static QString URLEncode(const QString& SourceString, bool ReplaceSpaces);
    static QString URLEncode2(const QString& sWork);
    static QString URLEncodeB2(const QByteArray& sWork);
    static QString URLDecode2(const QString& sWork);
    // `ok` false (and an empty result) when an escape is not hexadecimal.
    static QByteArray URLDecodeB2(const QString& sWork, bool* ok = nullptr);

    // True when the remote name may be sent to a server (see the note at the top).
    static bool IsSafeRemoteName(const QString& path);

signals:
    // Raised after every block; a subscriber sets CancelUpload to stop before the next one.
    // Connect it directly: the flag is read back when the signal returns.
    void UploadProgress(qint16 Progress, bool& CancelUpload);

private:
    FtpSecurity security_ = FtpSecurity::Offered;
    QString caFile_;
    int port_ = kFtpPort;
    FtpTlsCeiling ceiling_ = FtpTlsCeiling::Tls12;
    QString lastResponse_;
    QString lastPingError_;
};
