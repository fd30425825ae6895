/*
 * Holds process-wide settings and instance locks, and offers helpers for appending lines, parsing
 * tokens and time texts, escaping, and number, colour and text-width arithmetic. One mutex guards
 * the settings and the lock table, while the debug level is an atomic; getters return copies, so
 * no caller keeps a reference into guarded data. PreviousInstance names its lock after the program
 * name given to SetApp, so SetApp belongs before it; otherwise Qt's application name or a fixed
 * word is used. XmlEscape and UnquoteToken share one table, which lets UnquoteToken read back a
 * quoted value that AddNameValue wrote.
 */
#include "platform/utility/GeneralUtilities.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/utility/OrvaneRoot.h"

namespace GeneralUtilities {

namespace {

// Guards g_app, g_debugPath, g_commandLine and g_heldLocks. It is not recursive: code that holds
// it must not call App(), which is why PreviousInstance builds its file name before locking.
std::mutex g_mutex;
AppInfo g_app;
QString g_debugPath;
QString g_commandLine;
std::atomic<int> g_debugMode{0};
// Instance locks this process holds, by lock file path. The descriptors stay open (and the
// locks held) until the process ends.
std::map<QString, int> g_heldLocks;

// Longer time texts are not time texts; the bound keeps every field's value exact.
constexpr qsizetype kMaxTimeTextLength = 64;

QString LockNamePart(const QString& name) {
    const QByteArray folded = name.toLower().toUtf8();
    // Encoding turns "/" into "%2F" and "@" into "%40", so a name cannot leave the folder or
    // imitate the "@" between program and profile. With two parts of 100 the lock file name has 9
    // + 100 + 1 + 100 + 5 = 215 characters, within the limit.
    QByteArray part = folded.toPercentEncoding();
    // File names are limited to 255 bytes; a long name is known by its hash instead.
    if (part.size() > 100)
        part = "h" + QCryptographicHash::hash(folded, QCryptographicHash::Sha1).toHex();
    return QString::fromLatin1(part);
}

QString ProgramName() {
    QString name = App().EXEName;
    if (name.isEmpty()) name = QCoreApplication::applicationName();
    if (name.isEmpty()) name = QStringLiteral("program");
    return name;
}

// One field of a time text: digits with an optional fraction; blanks and mask places ignored.
bool ReadTimeField(const QString& field, bool fractionAllowed, double& value) {
    // A field without digits reads as 0, so an unfilled mask such as "__" counts as zero.
    value = 0;
    double scale = 0;  // 0 while in the whole part, else the weight of the next digit
    for (const QChar ch : field) {
        if (ch == QLatin1Char(' ') || ch == QLatin1Char('_')) continue;
        if (ch == QLatin1Char('.')) {
            if (!fractionAllowed || scale != 0) return false;
            scale = 0.1;
            continue;
        }
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
        const int digit = ch.unicode() - '0';
        // For "1.25" the value goes 1, then 1 + 2 * 0.1 = 1.2, then 1.2 + 5 * 0.01 = 1.25.
        if (scale == 0) {
            value = value * 10 + digit;
        } else {
            value += digit * scale;
            scale /= 10;
        }
    }
    return true;
}

bool IsTrimmed(QChar ch) {
    return ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\r') ||
           ch == QLatin1Char('\n');
}

// What XmlEscape writes in place of a character.
struct Escape {
    char16_t ch;
    const char* name;  // between "&" and ";"
};
// Read both ways: XmlEscape searches by character, ReferencedCharacter by name, so a change here
// alters writing and reading together. Names are compared with case.
constexpr Escape kEscapes[] = {
    {u'&', "amp"}, {u'<', "lt"},   {u'>', "gt"},  {u'"', "quot"}, {u'\'', "apos"},
    {u',', "#44"}, {u'|', "#124"}, {u'\t', "#9"}, {u'\n', "#10"}, {u'\r', "#13"},
};

// The character of one reference ("amp", "#44", "#x2C"); 0 when unknown or invalid.
char32_t ReferencedCharacter(QStringView name) {
    for (const Escape& escape : kEscapes)
        if (name == QLatin1StringView(escape.name)) return escape.ch;
    if (!name.startsWith(u'#')) return 0;
    QStringView digits = name.mid(1);
    int base = 10;
    if (digits.startsWith(u'x') || digits.startsWith(u'X')) {
        digits = digits.mid(1);
        base = 16;
    }
    // Seven digits are enough for 1114111, the highest code point in decimal, and cannot overflow
    // the conversion.
    if (digits.isEmpty() || digits.size() > 7) return 0;
    bool ok = false;
    const uint code = digits.toUInt(&ok, base);
    // Surrogate halves and values past the Unicode range are no characters. The 0 makes
    // UnquoteToken keep the reference as plain text.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return static_cast<char32_t>(code);
}

}  // namespace

AppInfo App() {
    std::lock_guard lock(g_mutex);
    return g_app;
}

void SetApp(const AppInfo& app) {
    std::lock_guard lock(g_mutex);
    g_app = app;
}

int DebugMode() { return g_debugMode.load(); }

void SetDebugMode(int level) { g_debugMode.store(level); }

QString DebugPath() {
    std::lock_guard lock(g_mutex);
    return g_debugPath;
}

void SetDebugPath(const QString& path) {
    std::lock_guard lock(g_mutex);
    g_debugPath = path;
}

QString CommandLine() {
    std::lock_guard lock(g_mutex);
    return g_commandLine;
}

void SetCommandLine(const QString& commandLine) {
    std::lock_guard lock(g_mutex);
    // Stored in upper case with a blank at the end, so a search for a word must use upper case and
    // may include the blank even for the last word.
    g_commandLine = commandLine.toUpper() + QLatin1Char(' ');
}

// Asks by trying to take the lock: on success this process becomes the holder and later ones get
// true. Failures other than a lock held elsewhere, such as a folder that cannot be made, give
// false.
bool PreviousInstance(const QString& profile) {
    QString name = QStringLiteral("instance.") + LockNamePart(ProgramName());
    if (!profile.isEmpty()) name += QLatin1Char('@') + LockNamePart(profile);
    const QString root = OrvaneRoot::Root();
    const QString path = root + QLatin1Char('/') + name + QStringLiteral(".lock");

    std::lock_guard lock(g_mutex);
    // A second open of the same file would conflict with the lock this process already holds and
    // report the process as its own predecessor.
    if (g_heldLocks.count(path)) return false;
    if (!QDir().mkpath(root)) return false;
    // O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise hold
    // the lock after this process ends.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        g_heldLocks.emplace(path, fd);
        return false;
    }
    // Taken before close(), which may change errno.
    const bool heldElsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return heldElsewhere;
}

bool AppendLineToFile(const QString& path, const QString& line, bool createFolder) {
    if (path.isEmpty()) return false;
    QString file = path;
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (createFolder && !QDir().mkpath(QFileInfo(file).absolutePath())) return false;
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return false;
    // Unbuffered: the line goes out in one write, so lines of two writers never interleave.
    const QByteArray bytes = line.toUtf8() + "\r\n";
    const bool written = out.write(bytes) == bytes.size();
    out.close();
    // error() is read after close(), so a failure while closing counts too.
    return written && out.error() == QFileDevice::NoError;
}

bool TimeTextToSeconds(const QString& text, int format, double& seconds) {
    seconds = 0;
    const bool fromLeft = format == 2;
    if (!fromLeft && format != 1 && format != 3 && format != 11) return false;
    if (text.trimmed().isEmpty() || text.size() > kMaxTimeTextLength) return false;
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() > 3) return false;

    static constexpr double kWeights[] = {3600, 60, 1};
    double total = 0;
    // "1:30" in format 1 uses places 1 and 2, giving 60 + 30 = 90 seconds; in format 2 it uses
    // places 0 and 1, giving 3600 + 1800 = 5400.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // Reading from the right, the last field is seconds; from the left, the first is hours.
        const qsizetype place = fromLeft ? i : 3 - fields.size() + i;
        double value = 0;
        // The last field alone may have a fraction. Values are not held below 60, so "90:00" in
        // format 1 is 5400 seconds.
        if (!ReadTimeField(fields[i], i == fields.size() - 1, value)) return false;
        total += value * kWeights[place];
    }
    seconds = total;
    return true;
}

double TimeTextToSeconds(const QString& text, int format) {
    double seconds = 0;
    TimeTextToSeconds(text, format, seconds);
    return seconds;
}

// Positions count from 1, and an end of 0 means that no delimiter followed. In "a,,b" with "," and
// a start of 1 the token is "a", end is 2 and start becomes 3, so the next token is empty; with
// skipRepeated start becomes 4 and "b" comes next. Past the text, start stays at length + 1.
QString NextToken(const QString& text, int& start, const QString& delimiter, int& end, bool quoted,
                  bool skipRepeated) {
    const qsizetype length = text.size();
    const qsizetype from = start < 1 ? 0 : start - 1;
    end = 0;
    if (from >= length) {
        start = static_cast<int>(length + 1);
        return QString();
    }
    qsizetype searchFrom = from;
    // The search begins after the closing quote, so a delimiter between quotes does not split the
    // token. The quotes stay in it, and an unclosed one takes the rest of the text.
    if (quoted && text[from] == QLatin1Char('"')) {
        const qsizetype closing = text.indexOf(QLatin1Char('"'), from + 1);
        searchFrom = closing < 0 ? length : closing + 1;
    }
    const qsizetype at = delimiter.isEmpty() ? -1 : text.indexOf(delimiter, searchFrom);
    if (at < 0) {
        start = static_cast<int>(length + 1);
        return text.mid(from);
    }
    end = static_cast<int>(at + 1);
    qsizetype next = at + delimiter.size();
    // An empty delimiter would loop here for ever, but it has already returned above with at = -1.
    if (skipRepeated) {
        while (QStringView(text).mid(next).startsWith(delimiter)) next += delimiter.size();
    }
    start = static_cast<int>(next + 1);
    return text.mid(from, at - from);
}

QString PadLeft(const QString& text, int width, QChar fill) {
    if (width <= 0) return QString();
    // Longer text loses its right end here as in PadRight: "12345" at width 3 gives "123".
    if (text.size() >= width) return text.left(width);
    return QString(width - text.size(), fill) + text;
}

QString PadRight(const QString& text, int width, QChar fill) {
    if (width <= 0) return QString();
    if (text.size() >= width) return text.left(width);
    return text + QString(width - text.size(), fill);
}

QString UrlEncode(const QString& text, bool blankAsPercent20, bool keepUnreserved) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString encoded;
    // Works on UTF-8 bytes, so "é" becomes "%C3%A9".
    for (const char c : text.toUtf8()) {
        const uchar byte = static_cast<uchar>(c);
        if (byte < 0x80 && IsCharOfClass(QChar(byte), 2)) {
            encoded += QLatin1Char(c);
        } else if (byte == ' ') {
            encoded += blankAsPercent20 ? QStringLiteral("%20") : QStringLiteral("+");
        } else if (keepUnreserved && (c == '-' || c == '_' || c == '.' || c == '~')) {
            encoded += QLatin1Char(c);
        } else {
            encoded += QLatin1Char('%');
            encoded += QLatin1Char(kHex[byte >> 4]);
            encoded += QLatin1Char(kHex[byte & 0x0F]);
        }
    }
    return encoded;
}

QString HexText(qint64 value, int digits) {
    quint64 bits = static_cast<quint64>(value);
    // Negative values that fit 32 bits are shown as 32-bit numbers: -1 gives FFFFFFFF, not sixteen
    // digits. Lower values keep 64 bits.
    if (value < 0 && value >= INT32_MIN) bits &= 0xFFFFFFFFu;
    const int width = ClampLong(digits, 0, 32);
    return QString::number(bits, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

// ASCII alone counts; UrlEncode relies on this to leave just plain letters and digits unencoded.
bool IsCharOfClass(QChar ch, int charClass) {
    const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    switch (charClass) {
        case 1:
            return digit;
        case 2:
            return digit || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ||
                   (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'));
        default:
            return false;
    }
}

int NumericKeyFilter(int keyAscii, int charClass) {
    // Control codes such as Backspace (8) pass in each class, so editing keys keep working; a
    // refused key becomes 0.
    if (keyAscii >= 0 && keyAscii < 32) return keyAscii;
    if (keyAscii > 0 && keyAscii <= 0xFFFF && IsCharOfClass(QChar(keyAscii), charClass))
        return keyAscii;
    return 0;
}

int MaxLong(int a, int b) { return a > b ? a : b; }
int MinLong(int a, int b) { return a < b ? a : b; }
double MaxDouble(double a, double b) { return a > b ? a : b; }
double MinDouble(double a, double b) { return a < b ? a : b; }

// The minimum is applied last, so it wins when the bounds are crossed: 5 between 10 and 3 gives
// 10.
int ClampLong(int value, int minimum, int maximum) {
    if (value > maximum) value = maximum;
    if (value < minimum) value = minimum;
    return value;
}

double ClampDouble(double value, double minimum, double maximum) {
    // NaN fails both comparisons below and would come back unchanged.
    if (std::isnan(value)) return minimum;
    if (value > maximum) value = maximum;
    if (value < minimum) value = minimum;
    return value;
}

QString TextToWidth(const QString& text, double width, const TextMeasure& measure) {
    if (!measure || text.isEmpty()) return QString();
    if (measure(text) <= width) return text;
    // Cut only where a character ends; positions[0] (nothing) always fits, the whole text not.
    QList<qsizetype> positions{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        positions.append(at);
    if (positions.last() != text.size()) positions.append(text.size());
    qsizetype fits = 0;
    qsizetype tooWide = positions.size() - 1;
    // The piece up to positions[fits] fits and the one up to positions[tooWide] does not, until
    // the two are neighbours. This relies on a longer piece not measuring narrower. A text of 1000
    // characters takes about 10 measurements.
    while (tooWide - fits > 1) {
        const qsizetype middle = (fits + tooWide) / 2;
        if (measure(text.left(positions[middle])) <= width)
            fits = middle;
        else
            tooWide = middle;
    }
    return text.left(positions[fits]);
}

QString TrimToken(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsTrimmed(text[first])) ++first;
    while (last > first && IsTrimmed(text[last - 1])) --last;
    return text.mid(first, last - first);
}

QString UnquoteToken(const QString& text) {
    QString token = TrimToken(text);
    if (token.size() >= 2 && token.startsWith(QLatin1Char('"')) && token.endsWith(QLatin1Char('"')))
        token = token.mid(1, token.size() - 2);
    if (!token.contains(QLatin1Char('&'))) return token;

    static constexpr qsizetype kLongestReference = 10;  // "&#x10FFFF;"
    QString decoded;
    qsizetype i = 0;
    while (i < token.size()) {
        if (token[i] == QLatin1Char('&')) {
            const QStringView ahead = QStringView(token).mid(i + 1, kLongestReference);
            const qsizetype length = ahead.indexOf(QLatin1Char(';'));
            const char32_t ch = length > 0 ? ReferencedCharacter(ahead.left(length)) : 0;
            if (ch != 0) {
                decoded += QString::fromUcs4(&ch, 1);
                // Skips "&", the name and ";": for "&amp;" that is 3 + 2 = 5 characters.
                i += length + 2;
                continue;
            }
        }
        // An unknown reference is copied as it stands. Decoded characters are not read again, so
        // "&amp;lt;" gives "&lt;".
        decoded += token[i++];
    }
    return decoded;
}

// Tab and line ends become references through the table; the other control characters below 0x20
// are dropped.
QString XmlEscape(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar ch : text) {
        const auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                         [ch](const Escape& e) { return e.ch == ch.unicode(); });
        if (escape != std::end(kEscapes))
            escaped += QLatin1Char('&') + QLatin1StringView(escape->name) + QLatin1Char(';');
        else if (ch.unicode() >= 0x20)
            escaped += ch;
    }
    return escaped;
}

// Adding b with the value "x,y" to "a=1", quoted, with "=" and ",", gives a=1,b="x&#44;y", which
// can still be split at its commas. An unquoted value goes in unescaped.
QString AddNameValue(const QString& text, const QString& name, const QString& value,
                     const QString& joiner, bool quoted, const QString& separator) {
    if (name.isEmpty()) return text;
    QString result = text;
    if (!result.isEmpty()) result += separator;
    result += name + joiner;
    if (quoted)
        result += QLatin1Char('"') + XmlEscape(value) + QLatin1Char('"');
    else
        result += value;
    return result;
}

// Red is the lowest byte: 0x112233 has red 0x33, green 0x22 and blue 0x11. The top byte is
// ignored.
void SplitColour(int colour, int& red, int& green, int& blue) {
    const quint32 bits = static_cast<quint32>(colour);
    red = static_cast<int>(bits & 0xFF);
    green = static_cast<int>((bits >> 8) & 0xFF);
    blue = static_cast<int>((bits >> 16) & 0xFF);
}

int ContrastColour(int colour) {
    int red, green, blue;
    SplitColour(colour, red, green, blue);
    // The weights add up to 1000, so the result stays within 0-255. Pure red gives 76 and a white
    // contrast, pure green 149 and a black one.
    const int brightness = (299 * red + 587 * green + 114 * blue) / 1000;
    return brightness < 128 ? 0xFFFFFF : 0x000000;
}

int AdjustColour(int colour, int percent) {
    const int amount = ClampLong(percent, -100, 100);
    int parts[3];
    SplitColour(colour, parts[0], parts[1], parts[2]);
    // Adding 50 rounds to the nearest whole number. A part of 100 becomes 100 + 7800 / 100 = 178
    // at 50 percent and 100 - 5050 / 100 = 50 at -50. With amount held to 100 either way, a part
    // cannot leave 0-255 and spill into its neighbour.
    for (int& part : parts) {
        if (amount >= 0)
            part += ((255 - part) * amount + 50) / 100;
        else
            part -= (part * -amount + 50) / 100;
    }
    return parts[0] | (parts[1] << 8) | (parts[2] << 16);
}

bool WithinDistance(double x1, double y1, double x2, double y2, double distance) {
    // A point exactly at the distance counts as within it.
    return std::hypot(x2 - x1, y2 - y1) <= distance;
}

QString NewGuidText() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

}  // namespace GeneralUtilities
