#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "platform/utility/DateTimeUtilities.h"

// The pieces of the station's text command protocol that need no link: reading a command
// line, its numbers and times, the greeting, and writing the values of the answers.
namespace NetworkProtocol {

// A received line cut into its fields, once; every handler takes the fields. Blanks separate the
// command and the sub-command: the links rely on single blanks, the split remote control skips
// repeated ones.
struct LineFields {
    QString Text;          // the whole line
    QString Command;       // before the first blank
    QString SubCommand;    // up to the next blank, or the rest of the line
    QString AfterCommand;  // everything after the command's blank, trimmed
    QString Arguments;     // after the blank that ends the sub-command, trimmed
    QStringList ArgumentList;  // Arguments split at every ","; empty when Arguments is

    // Element `index` of the argument list, or an empty text when it has fewer.
    QString Element(qsizetype index) const {
        return index < ArgumentList.size() ? ArgumentList[index] : QString();
    }
    bool HasElement(qsizetype index) const { return index < ArgumentList.size(); }
};

enum class Blanks { Single, Repeated };
LineFields SplitCommandLine(const QString& line, Blanks blanks = Blanks::Single);

// Words of the protocol are compared without case.
bool Is(const QString& word, const char* name);
bool IsOneOf(const QString& word, std::initializer_list<const char*> names);

// The leading number of an argument (0 when there is none), made whole, halves to the even
// number; none when the whole number does not fit 16 bits.
std::optional<qint16> ReadWhole16(const QString& text);
// As above for 32 bits.
std::optional<qint32> ReadWhole32(const QString& text);

// An ISO 8601 time ("2014-04-11T08:15:00Z") as the station's local record, as every route reads
// a LOG command's time; day 0 when the text is no time.
SDate ReadTime(const QString& text);
// A local record as "yyyy-MM-ddTHH:nn:ssZ" in UTC.
QString TimeText(const SDate& stamp);
// A length or priority as the shortest decimal text that reads back as the same single-precision
// number, always with "." so that it cannot break a comma list.
QString LengthText(float value);

// The values of a "+Connected" greeting; a missing key gives an empty value.
struct Greeting {
    QString AppName;
    QString Version;
    QString GUID;
};
Greeting ParseGreeting(const QString& line);

// What a greeting's application name makes of the peer.
enum class PeerKind { Other, Director, Station3, Station4, Master4 };
PeerKind KindOfApp(const QString& appName);
// Version class of an incoming peer of that kind: 3, 4 or 0.
qint16 VersionClassOf(PeerKind kind);

// Sub-commands of the status reports, which stay where they arrive.
bool IsStatusReport(const QString& subCommand);
// Commands passed on to the other connections before they are carried out (CG and LOG are
// passed on by their own branch, unless the line is a status report).
bool IsRelayedCommand(const QString& command);
// Whether a line is passed on to the other connections at all.
bool IsRelayed(const LineFields& line);

}  // namespace NetworkProtocol
