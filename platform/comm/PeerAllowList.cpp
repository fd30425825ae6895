/*
 * Turns text into address ranges and tests peers against them, and further down finds the device
 * path of a serial port. Parse makes the list that Allows and Names walk; an empty list matches
 * nobody. The serial part reads its map from the registry and falls back to a computed path.
 */
#include "platform/comm/PeerAllowList.h"

#include <QRegularExpression>

#include "platform/registry/Registry.h"

namespace PeerAllowList {

QString DefaultText() {
    return QStringLiteral("127.0.0.0/8, ::1, 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, fc00::/7");
}

QList<Range> Parse(const QString& text, QStringList* invalid) {
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QList<Range> ranges;
    for (const QString& entry : text.split(separators, Qt::SkipEmptyParts)) {
        // A bare address comes back with its full prefix length, 32 or 128, which Names relies on;
        // a failed parse gives a null address and -1.
        const Range range = QHostAddress::parseSubnet(entry);
        if (range.first.isNull() || range.second < 0) {
            if (invalid) invalid->append(entry);
            continue;
        }
        ranges.append(range);
    }
    return ranges;
}

bool Allows(const QList<Range>& ranges, const QHostAddress& peer) {
    QHostAddress address = peer;
    // The scope names a local interface and has no part in the match.
    address.setScopeId(QString());
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) address = QHostAddress(v4);
    for (const Range& range : ranges) {
        if (address.isInSubnet(range.first, range.second)) return true;
    }
    return false;
}

bool Names(const QList<Range>& ranges, const QHostAddress& peer) {
    for (const Range& range : ranges) {
        const bool host = range.second == (range.first.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128);
        // Going through Allows with a single range gives the peer the same IPv4 mapping and scope
        // handling.
        if (host && Allows(QList<Range>{range}, peer)) return true;
    }
    return false;
}

}  // namespace PeerAllowList

QString SerialDevicePath(int number, const QString& map) {
    if (number < 1 || number > 256) return QString();
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    for (const QString& raw : map.split(separators, Qt::SkipEmptyParts)) {
        const qsizetype equals = raw.indexOf(QLatin1Char('='));
        if (equals < 0) continue;
        QString name = raw.left(equals).trimmed();
        // "COM3", "com3" and "3" all name port 3.
        if (name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) name = name.mid(3);
        bool ok = false;
        const QString path = raw.mid(equals + 1).trimmed();
        // The first entry with a path wins; one with an empty path is passed over.
        if (name.toInt(&ok) == number && ok && !path.isEmpty()) return path;
    }
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}

QString SerialDeviceMapSetting() {
    return RegistryAccess::ReadRegistryString(Registry::Hive::LocalMachine,
                                              QStringLiteral("SOFTWARE\\Halvane\\Serial Ports"),
                                              QStringLiteral("DeviceMap"));
}
