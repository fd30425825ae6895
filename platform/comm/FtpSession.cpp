/*
 * Uploads files over FTP with blocking waits, so each call holds its thread until the server
 * answers or a time limit passes. Connect() makes the control connection, turns on TLS where
 * agreed and logs on; Store() then opens a data connection, sends STOR, streams the blocks and
 * waits for the closing reply. Commands go through Exchange(), which pairs one Send() with one
 * ReadReply(); a reply left unread would be taken for the answer to the next command. A code of 0
 * means no whole reply came. Response() draws on lastReply first and on localFailure when that is
 * empty.
 */
#include "platform/comm/FtpSession.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <cctype>

namespace {

// A stalled server must not hold a session for ever.
constexpr int kConnectMs = 30000;
constexpr int kResponseMs = 60000;
// Limits each wait for progress and not the whole upload, so a large file may take as long as its
// bytes keep moving.
constexpr int kStallMs = 60000;
// A reply that did not come after an aborted transfer is not waited for long.
constexpr int kAfterAbortMs = 5000;
// The most that may wait unsent before Store() asks for the next block, which bounds memory and
// keeps the source at the network's pace.
constexpr qint64 kDataBuffered = 64 * 1024;
constexpr qint64 kTicketWaitMs = 200;
constexpr qsizetype kKeptReplies = 16;

// An active-mode data connection arrives here; its socket goes to a TLS socket of ours.
class DataListener : public QTcpServer {
public:
    // Stays -1 until a connection arrives.
    qintptr descriptor = -1;

protected:
    // The default would wrap the descriptor in a plain QTcpSocket. Only the first connection is
    // kept; later ones are closed at once so that their descriptors do not leak.
    void incomingConnection(qintptr socket) override {
        if (descriptor < 0) descriptor = socket;
        else ::close(int(socket));
    }
};

bool IsCode(const QByteArray& line) {
    // The casts matter: isdigit is undefined for a negative char, which bytes above 127 can be.
    return line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1])) &&
           std::isdigit(uchar(line[2]));
}

// Certificate errors say more than the socket's general message, which is used when there are
// none, as after a time-out.
QString TlsFailure(const QSslSocket& socket) {
    QStringList why;
    for (const QSslError& e : socket.sslHandshakeErrors()) why << e.errorString();
    return QStringLiteral("TLS failed: ") + (why.isEmpty() ? socket.errorString() : why.join(QStringLiteral("; ")));
}

}  // namespace

FtpSession::FtpSession(Settings settings) : settings_(std::move(settings)) {}
FtpSession::~FtpSession() { Close(); }

quint16 FtpSession::PassivePort(int code, const QByteArray& reply) {
    if (code == 229) {
        // "229 Entering Extended Passive Mode (|||6446|)": the delimiter is the first character.
        const qsizetype open = reply.indexOf('(');
        const qsizetype close = reply.indexOf(')', open + 1);
        // At least one character must stand between the brackets, or inside.at(0) below would have
        // nothing to read.
        if (open < 0 || close < open + 2) return 0;
        const QByteArray inside = reply.mid(open + 1, close - open - 1);
        // "|||6446|" splits into five parts, three empty ones, "6446" and an empty one, so the
        // port is part 3.
        const QList<QByteArray> parts = inside.split(inside.at(0));
        bool ok = false;
        const uint port = parts.size() == 5 ? parts.at(3).toUInt(&ok) : 0;
        return ok && port > 0 && port <= 65535 ? quint16(port) : 0;
    }
    if (code == 227) {
        // Servers word this reply differently, so the six numbers are looked for anywhere in it.
        static const QRegularExpression numbers(QStringLiteral("(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})"));
        const QRegularExpressionMatch m = numbers.match(QString::fromLatin1(reply));
        if (!m.hasMatch()) return 0;
        const uint high = m.captured(5).toUInt(), low = m.captured(6).toUInt();
        // The last two numbers are the port's high and low byte: 25,46 gives 25 * 256 + 46 = 6446.
        // Three digits can exceed 255, hence the range check.
        const uint port = high * 256 + low;
        return high <= 255 && low <= 255 && port > 0 ? quint16(port) : 0;
    }
    return 0;
}

bool FtpSession::EndsReply(const QByteArray& line, int& code) {
    if (!IsCode(line)) return false;
    const int lineCode = line.left(3).toInt();
    if (code == 0) code = lineCode;
    // Lines inside a long reply may start with digits too: after "230-Welcome", "226 files" does
    // not end it, but "230 Done" does.
    return (line.size() == 3 || line[3] == ' ') && lineCode == code;
}

QSslConfiguration FtpSession::TlsConfiguration() const {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    if (!settings_.caFile.isEmpty())
        c.setCaCertificates(c.caCertificates() + QSslCertificate::fromPath(settings_.caFile, QSsl::Pem));
    // An unverifiable certificate makes the handshake fail, so waitForEncrypted() returns false.
    c.setPeerVerifyMode(QSslSocket::VerifyPeer);
    c.setProtocol(settings_.ceiling == FtpTlsCeiling::Tls13 ? QSsl::TlsV1_2OrLater : QSsl::TlsV1_2);
    // The session is kept to be resumed on the data connections.
    c.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    return c;
}

// The brackets around an IPv6 address belong to the setting only; connecting and the certificate
// check both need the bare address.
QString FtpSession::PeerName() const {
    const QString& host = settings_.host;
    return host.startsWith(u'[') && host.endsWith(u']') ? host.mid(1, host.size() - 2) : host;
}

// Drops the connection without a QUIT. lastReply and localFailure stay, so Response() can still
// tell what happened.
void FtpSession::Close() {
    if (control) control->abort();
    control.reset();
    open = false;
    tls = false;
}

bool FtpSession::Send(const QByteArray& command) {
    if (!control || control->state() != QAbstractSocket::ConnectedState) return false;
    control->write(command + "\r\n");
    // waitForBytesWritten() also returns false when nothing is left to write, so an empty buffer
    // counts as sent.
    return control->waitForBytesWritten(kResponseMs) || control->bytesToWrite() == 0;
}

// One reply, all its lines ("NNN-" opens more, "NNN " ends them); its code, or 0 when none came
// whole.
int FtpSession::ReadReply(int timeoutMs) {
    QByteArray text;
    int code = 0;
    QElapsedTimer waited;
    waited.start();
    while (control) {
        while (!control->canReadLine()) {
            // More than this without a line end is given up rather than buffered further.
            if (control->bytesAvailable() > kMaxReplyBytes) {
                localFailure = QStringLiteral("The server's reply is too long");
                return 0;
            }
            // One time limit covers the whole reply: each wait gets only what the earlier ones
            // left.
            const int left = timeoutMs - int(waited.elapsed());
            if (left <= 0 || !control->waitForReadyRead(left)) {
                // The wait can fail because the server closed, with a full last line already
                // received; that line is still read.
                if (control->canReadLine()) break;
                // A reason set earlier, as by fail() in Store(), is the real cause and is kept.
                if (localFailure.isEmpty())
                    localFailure = control->state() == QAbstractSocket::ConnectedState
                                       ? QStringLiteral("The server did not answer")
                                       : QStringLiteral("The server closed the connection");
                return 0;
            }
        }
        QByteArray line = control->readLine(kMaxReplyBytes);
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        // Lines past the limit are read but not stored, so the end of the reply is still found and
        // the next command starts clean.
        if (text.size() + line.size() < kMaxReplyBytes) {
            if (!text.isEmpty()) text += '\n';
            text += line;
        }
        if (EndsReply(line, code)) break;
    }
    lastReply = text;
    if (replies.size() >= kKeptReplies) replies.removeFirst();
    replies.append(text);
    return code;
}

int FtpSession::Exchange(const QByteArray& command) {
    if (!Send(command)) {
        localFailure = QStringLiteral("The connection to the server is closed");
        return 0;
    }
    return ReadReply(kResponseMs);
}

bool FtpSession::Connect() {
    Close();
    localFailure.clear();
    lastReply.clear();
    control = std::make_unique<QSslSocket>();
    control->setSslConfiguration(TlsConfiguration());
    control->setPeerVerifyName(PeerName());
    control->connectToHost(PeerName(), settings_.port);
    if (!control->waitForConnected(kConnectMs)) {
        localFailure = control->errorString();
        return false;
    }
    // 120 announces a delay, and the real greeting follows as another reply.
    int code = ReadReply(kResponseMs);
    while (code == 120) code = ReadReply(kResponseMs);
    if (code != 220) return false;
    // Asked before USER, so that name and password already travel encrypted when the server
    // agrees.
    code = Exchange("AUTH TLS");
    if (code == 234) {
        control->startClientEncryption();
        if (!control->waitForEncrypted(kConnectMs)) {
            // The 234 still held here would hide the TLS error, as Response() prefers a reply.
            lastReply.clear();
            localFailure = TlsFailure(*control);
            return false;
        }
        tls = true;
    } else if (code == 0 || settings_.security == FtpSecurity::Required) {
        // No answer at all ends the attempt even where plain FTP is allowed; with Offered, only a
        // refusal goes on without TLS.
        return false;
    }
    code = Exchange("USER " + (settings_.user.isEmpty() ? QByteArray("anonymous") : settings_.user));
    if (code == 331)
        code = Exchange("PASS " + (settings_.user.isEmpty() ? QByteArray("ftp@example.com") : settings_.password));
    // A server may accept the user without a password; PASS is then skipped and USER's own 230
    // counts.
    if (code != 230 && code != 202) return false;
    // PBSZ has to come before PROT. PROT P makes the server expect TLS on data connections, which
    // Store() relies on when tls is set.
    if (tls && (Exchange("PBSZ 0") != 200 || Exchange("PROT P") != 200)) return false;
    // Binary type, so the server does not convert line ends in the file.
    if (Exchange("TYPE I") != 200) return false;
    open = true;
    return true;
}

int FtpSession::Command(const QByteArray& command) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!control || control->state() != QAbstractSocket::ConnectedState) {
            if (!Connect()) return 0;
        }
        localFailure.clear();
        const int code = Exchange(command);
        // Only a lost connection leads to the second attempt. A time-out with the connection still
        // up returns 0, and the command is not sent again.
        if (code != 0 || (control && control->state() == QAbstractSocket::ConnectedState)) return code;
    }
    return 0;
}

bool FtpSession::Commands(std::initializer_list<QByteArray> commands) {
    if (!open) return false;
    replies.clear();
    for (const QByteArray& c : commands) {
        const int code = Command(c);
        // 3xx passes because some commands come in pairs: RNFR answers 350 and waits for RNTO.
        if (code < 200 || code >= 400) return false;
    }
    return true;
}

bool FtpSession::Store(const QByteArray& path, int blockBytes, const std::function<qint64(char*, qint64)>& next) {
    replies.clear();
    localFailure.clear();
    if (!control || control->state() != QAbstractSocket::ConnectedState) {
        if (!Connect()) return false;
    }
    auto data = std::make_unique<QSslSocket>();
    QSslConfiguration configuration = TlsConfiguration();
    // Taken from the control connection at this moment, so the data connection's handshake can
    // resume its session.
    if (tls) configuration.setSessionTicket(control->sslConfiguration().sessionTicket());
    data->setSslConfiguration(configuration);
    data->setPeerVerifyName(PeerName());
    DataListener listener;
    if (settings_.passive) {
        // EPSV works for IPv4 and IPv6. A refusal has another code, for which PassivePort() gives
        // 0, and PASV is tried.
        int code = Command("EPSV");
        quint16 dataPort = PassivePort(code, lastReply);
        if (dataPort == 0) {
            code = Command("PASV");
            // The address the server names is not taken: data goes where the control does.
            dataPort = PassivePort(code, lastReply);
        }
        if (dataPort == 0) return false;
        data->connectToHost(control->peerAddress(), dataPort);
        if (!data->waitForConnected(kConnectMs)) {
            localFailure = data->errorString();
            return false;
        }
    } else {
        // Port 0 lets the system choose a free one, on the address by which the server is already
        // reached.
        if (!listener.listen(control->localAddress(), 0)) {
            localFailure = listener.errorString();
            return false;
        }
        const QHostAddress local = control->localAddress();
        bool isV4 = false;
        const quint32 v4 = local.toIPv4Address(&isV4);
        const quint16 p = listener.serverPort();
        // PORT takes the address and port as bytes, so port 6446 goes out as 25,46; EPRT takes
        // them as text, with 2 for IPv6.
        const QByteArray command =
            isV4 ? "PORT " + QByteArray::number(v4 >> 24) + ',' + QByteArray::number((v4 >> 16) & 255) + ',' +
                       QByteArray::number((v4 >> 8) & 255) + ',' + QByteArray::number(v4 & 255) + ',' +
                       QByteArray::number(p >> 8) + ',' + QByteArray::number(p & 255)
                 : "EPRT |2|" + local.toString().toLatin1() + '|' + QByteArray::number(p) + '|';
        if (Command(command) != 200) return false;
    }
    // Exchange() and not Command(): a new connection would know nothing of the data port just
    // agreed.
    const int started = Exchange("STOR " + path);
    if (started != 150 && started != 125) return false;
    if (!settings_.passive) {
        if (!listener.waitForNewConnection(kConnectMs) || listener.descriptor < 0 ||
            !data->setSocketDescriptor(listener.descriptor)) {
            localFailure = QStringLiteral("The server did not open the data connection");
            // The server still owes a reply for the STOR it accepted; it is read so that the next
            // command does not get it.
            ReadReply(kAfterAbortMs);
            return false;
        }
    }
    // Every failure once data can flow ends here: the data connection is aborted, then the reply
    // to the broken transfer is read to keep the control connection in step.
    const auto fail = [&](const QString& why, bool stopped) {
        if (localFailure.isEmpty()) localFailure = why;
        data->abort();
        const QByteArray before = lastReply;
        // The server's answer to the broken transfer; what it said about the file before stays
        // the last reply when it says nothing.
        if (ReadReply(stopped ? kAfterAbortMs : kResponseMs) == 0 && !before.isEmpty()) lastReply = before;
        return false;
    };
    if (tls) {
        // This side is the TLS client even in active mode, where the server opened the connection.
        data->startClientEncryption();
        if (!data->waitForEncrypted(kConnectMs)) return fail(TlsFailure(*data), false);
    }
    // At least one byte, as next() could deliver nothing into an empty buffer.
    QByteArray buffer(qMax(1, blockBytes), Qt::Uninitialized);
    for (;;) {
        const qint64 n = next(buffer.data(), buffer.size());
        if (n < 0) return fail(QStringLiteral("The upload was stopped"), true);
        if (n == 0) break;
        if (data->write(buffer.constData(), n) != n) return fail(data->errorString(), false);
        // Both counts are needed: under TLS, bytes leave the plain buffer before their encrypted
        // form reaches the network.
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
    // The socket may have closed at once, and waiting for a disconnect that already happened would
    // count as a failure.
    if (data->state() != QAbstractSocket::UnconnectedState && !data->waitForDisconnected(kStallMs))
        return fail(data->errorString(), false);
    // Having sent every byte is not enough; only 226 or 250 says that the server has the file.
    const int finished = ReadReply(kResponseMs);
    return finished == 226 || finished == 250;
}

QString FtpSession::Response() const {
    QString text = QString::fromUtf8(lastReply.isEmpty() ? localFailure.toUtf8() : lastReply);
    // A server may repeat the password in its reply. The check for an empty one matters, as an
    // empty search text matches everywhere.
    if (!settings_.password.isEmpty()) text.replace(QString::fromUtf8(settings_.password), QStringLiteral("****"));
    return text;
}
