/*
 * Turns received text into fields, numbers, times and peer kinds, writes values back as text, and
 * decides which lines are passed on. A line is split once by SplitCommandLine, and IsRelayed then
 * works on the resulting Command and SubCommand. The functions keep no state between calls, so
 * they can be used in any order.
 */
#include "network/NetworkProtocol.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/utility/Conversions.h"
#include "common/hvGeneral.h"

namespace NetworkProtocol {

LineFields SplitCommandLine(const QString& line, Blanks blanks) {
    LineFields fields;
    fields.Text = line;
    const qsizetype first = line.indexOf(QLatin1Char(' '));
    if (first < 0) {
        fields.Command = line;
        return fields;
    }
    fields.Command = line.left(first);
    fields.AfterCommand = line.mid(first + 1).trimmed();
    qsizetype subStart = first + 1;
    if (blanks == Blanks::Repeated)
        while (subStart < line.size() && line[subStart] == QLatin1Char(' ')) ++subStart;
    // For "A  B x", with two blanks after A, Single finds the second blank at once: SubCommand is
    // empty and Arguments is "B x". Repeated moves subStart to B first and gives "B" and "x".
    const qsizetype second = line.indexOf(QLatin1Char(' '), subStart);
    if (second < 0) {
        fields.SubCommand = line.mid(subStart);
        return fields;
    }
    fields.SubCommand = line.mid(subStart, second - subStart);
    fields.Arguments = line.mid(second + 1).trimmed();
    // Splitting an empty text would give a list with one empty element, and HasElement(0) would
    // then be true.
    if (!fields.Arguments.isEmpty()) fields.ArgumentList = fields.Arguments.split(QLatin1Char(','));
    return fields;
}

bool Is(const QString& word, const char* name) {
    return word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

bool IsOneOf(const QString& word, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (Is(word, name)) return true;
    return false;
}

namespace {

template <typename T>
std::optional<T> ReadWhole(const QString& text) {
    // Rounding comes before the range check of T: "2.5" gives 2 and "3.5" gives 4, while "40000"
    // gives no 16-bit value but a 32-bit one.
    return Conversions::RoundHalfEvenTo<T>(Conversions::FiniteLeadingNumber(text));
}

}  // namespace

std::optional<qint16> ReadWhole16(const QString& text) { return ReadWhole<qint16>(text); }
std::optional<qint32> ReadWhole32(const QString& text) { return ReadWhole<qint32>(text); }

SDate ReadTime(const QString& text) {
    SDate stamp;
    // A fresh record is returned so that nothing a failed parse may have written to stamp gets
    // out.
    if (!DateTimeUtilities::ParseIsoStamp(text, stamp)) return SDate{};
    return stamp;
}

QString TimeText(const SDate& stamp) { return hvGeneral::FormatISO8601(stamp, true, true); }

QString LengthText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) return QStringLiteral("0");
    // to_chars writes no closing zero, so the length has to come from result.ptr.
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

Greeting ParseGreeting(const QString& line) {
    const QString blank = QStringLiteral(" ");
    const QString equals = QStringLiteral("=");
    Greeting greeting;
    greeting.AppName = hvGeneral::GetParameterEx(line, QStringLiteral("AppName"), equals, true, blank, true);
    greeting.Version = hvGeneral::GetParameterEx(line, QStringLiteral("Version"), equals, true, blank, true);
    greeting.GUID = hvGeneral::GetParameterEx(line, QStringLiteral("GUID"), equals, false, blank, true);
    return greeting;
}

PeerKind KindOfApp(const QString& appName) {
    if (IsOneOf(appName, {"orvanenetworkmaster4", "orvanenetmaster4"})) return PeerKind::Master4;
    if (IsOneOf(appName, {"orvanenetwork4", "orvanenet4"})) return PeerKind::Station4;
    if (IsOneOf(appName, {"orvanenet3", "orvanenetmaster3"})) return PeerKind::Station3;
    if (Is(appName, "orvanenetdir3")) return PeerKind::Director;
    return PeerKind::Other;
}

qint16 VersionClassOf(PeerKind kind) {
    switch (kind) {
    case PeerKind::Master4:
    case PeerKind::Station4: return 4;
    case PeerKind::Station3: return 3;
    default: return 0;
    }
}

bool IsStatusReport(const QString& subCommand) {
    return IsOneOf(subCommand, {"EDITED", "DUMPED", "PLAYED", "PLAYENDING", "PLAYCOMPLETE"});
}

bool IsRelayedCommand(const QString& command) {
    // This is a list of exceptions: a command not named here, even an unknown one, is relayed. A
    // new command that is to stay local has to be added.
    return !IsOneOf(command, {"?", "CFG", "CONFIG", "GET", "REQUEST", "SET", "SYSTEM", "SYS",
                              "CARTGROUP", "CG", "LOG"});
}

bool IsRelayed(const LineFields& line) {
    // These three have to be tested first, because IsRelayedCommand answers false for them. "LOG
    // PLAYED" stays here, while LOG with a sub-command that is no status report is passed on.
    if (IsOneOf(line.Command, {"CARTGROUP", "CG", "LOG"})) return !IsStatusReport(line.SubCommand);
    return IsRelayedCommand(line.Command);
}

}  // namespace NetworkProtocol
