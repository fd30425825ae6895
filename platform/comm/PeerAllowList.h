#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Which peers a listener accepts: a list of addresses and CIDR ranges, IPv4 and IPv6.
namespace PeerAllowList {

using Range = QPair<QHostAddress, int>;

// Loopback and the private ranges: a chain of stations on a LAN works, the internet is refused.
QString DefaultText();

// Entries are separated by commas, semicolons or blanks. Entries that are not an address or a
// range land in `invalid` and are left out, so a mistyped entry never widens the list.
QList<Range> Parse(const QString& text, QStringList* invalid = nullptr);

// An IPv4 peer seen through a dual-stack socket (::ffff:a.b.c.d) is matched as IPv4.
bool Allows(const QList<Range>& ranges, const QHostAddress& peer);
// The list names this peer by its own address, not only within a range: a peer the station
// expects.
bool Names(const QList<Range>& ranges, const QHostAddress& peer);

}  // namespace PeerAllowList

// Device path of serial port "COM<number>". `map` holds entries "COM<n>=<path>" (or "<n>=<path>")
// separated by semicolons or commas; ports it does not name are /dev/ttyS<n-1>. Empty when
// `number` is outside 1..256.
QString SerialDevicePath(int number, const QString& map);

// The machine's map of serial ports to devices, in the form SerialDevicePath takes: the text
// value "DeviceMap" of the machine key "SOFTWARE\Halvane\Serial Ports", for example
// "COM1=/dev/ttyUSB0;COM2=/dev/ttyACM0". Empty when it is not set. Every serial port of the
// station (the comm control, the serial I/O cards) is found through it.
QString SerialDeviceMapSetting();
