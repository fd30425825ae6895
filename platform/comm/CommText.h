#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>
#include <QUtf8StringView>

// Text helpers shared by the comm controls.
namespace CommText {

// Peers send UTF-8 or a single-byte Windows code page; text that is not valid UTF-8 is taken
// byte for byte rather than turned into replacement characters.
inline QString Decode(QByteArrayView bytes) {
    if (QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8()) return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

// A received line as it is echoed back in a refusal ("+FAIL <line>", "+ERROR <line>"): the peer
// knows its own line, so a long one comes back cut.
constexpr qsizetype EchoLimit = 1024;
inline QString CutForEcho(const QString& line) {
    return line.size() <= EchoLimit ? line : line.left(EchoLimit) + QStringLiteral("...");
}

// An IPv4 peer seen through a dual-stack socket is shown as IPv4.
inline QString Peer(const QHostAddress& peer) {
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : peer.toString();
}

}  // namespace CommText
