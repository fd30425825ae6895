/*
 * Turns option strings, token texts and other configured text into the values the programs use,
 * together with small helpers for case, width, byte and line handling. Option lookups share one
 * reader, and the public calls differ in when they demand a whole word and in how they clean the
 * value. Token expansion runs from the text to a member name with typed arguments, through the
 * object's own reading method, and back to text that is spliced in. No state is kept between
 * calls, and a failed lookup comes back as an empty text instead of an error.
 */
#include "common/hvGeneral.h"

#include <QFileDevice>
#include <QLocale>
#include <cmath>

#include "platform/utility/TextFile.h"

extern char** environ;

using GeneralUtilities::NextToken;

void TokenMemberTable::Add(const QString& name, int argumentCount, Getter getter) {
    members_.push_back({name, argumentCount, std::move(getter)});
}

// The first entry whose name matches decides the outcome. A second entry of the same name with
// another argument count is therefore never reached.
bool TokenMemberTable::ReadMember(const QString& name, const QVariantList& args,
                                  QVariant& value) const {
    for (const Member& member : members_) {
        if (member.name.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (args.size() != member.argumentCount || !member.getter) return false;
        value = member.getter(args);
        return value.isValid();
    }
    return false;
}

namespace hvGeneral {

namespace {

// Both texts are taken by value because the whole-word rule edits them. Putting the terminator
// before each lets one search match an option at the very start as well as a later one.
QString ReadOption(QString parameters, QString name, const QString& separator,
                   const QString& terminator, bool wholeWord) {
    if (wholeWord) {
        if (!parameters.startsWith(terminator, Qt::CaseInsensitive)) parameters.prepend(terminator);
        if (!name.startsWith(terminator, Qt::CaseInsensitive)) name.prepend(terminator);
    }
    const QString key = name + separator;
    const qsizetype at = parameters.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0) return QString();
    // NextToken counts positions from 1, hence the extra 1. For option B in ";A=1;B=2" the key
    // ";B=" is found at 4, so start is 4 + 3 + 1 = 8, the "2" at index 7. An option with nothing
    // after its separator gives a start past the end, which the size test below catches before
    // indexing.
    int start = static_cast<int>(at + key.size() + 1);
    int end = 0;
    if (start <= parameters.size() && parameters[start - 1] == QLatin1Char('"')) {
        ++start;
        return NextToken(parameters, start, QStringLiteral("\""), end, false, false);
    }
    return NextToken(parameters, start, terminator, end, true, true);
}

// Upper case only, and used for the first digit of an escape; the second digit goes through
// HexDigitValue, which takes both cases.
bool IsEscapeDigit(QChar ch) {
    return (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ||
           (ch >= QLatin1Char('A') && ch <= QLatin1Char('F'));
}

int HexDigitValue(QChar ch) {
    const char16_t c = ch.unicode();
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The decimal text the number would be written as; whole numbers without exponent.
QString NumberText(double value) {
    // Below 1e15 a whole double is exact and fits a qint64, so the cast loses nothing. NaN and
    // infinity fail the first test and never reach the cast.
    if (std::abs(value) < 1e15 && value == std::trunc(value))
        return QString::number(static_cast<qint64>(value));
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

// A token argument goes as a number only when it is exactly the number's own text.
QVariant TokenArgument(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    // "7" goes as a number, but "007" and "1.50" stay texts because they would be written back as
    // "7" and "1.5".
    if (ok && std::isfinite(value) && NumberText(value) == text) return value;
    return text;
}

QString ValueText(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString:
        case QMetaType::QChar:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return value.toString();
        case QMetaType::Double:
        case QMetaType::Float:
            return NumberText(value.toDouble());
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        default:
            // Types without a text form here read as empty, which makes ExpandObjectTokens use its
            // default text.
            return QString();
    }
}

// The body "Name_3_abc" reads member "Name" with the arguments 3.0 and "abc". "Name_" still passes
// one argument, an empty text, so it differs from "Name".
QString ReadToken(const ITokenObject& object, const QString& body) {
    QString member = body;
    QVariantList args;
    const qsizetype underscore = body.indexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        member = body.left(underscore);
        for (const QString& part : body.mid(underscore + 1).split(QLatin1Char('_')))
            args.append(TokenArgument(part));
    }
    if (args.size() > 4) return QString();
    QVariant value;
    if (!object.ReadMember(member, args, value)) return QString();
    return ValueText(value);
}

uchar ToWindows1252(QChar ch) {
    const char16_t code = ch.unicode();
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<uchar>(code);
    // Codes 0x80 to 0x9F do not follow Unicode order, so they are found by trying the decoder on
    // each.
    for (int byte = 0x80; byte <= 0x9F; ++byte)
        if (TextFile::FromWindows1252(static_cast<uchar>(byte)) == ch)
            return static_cast<uchar>(byte);
    return '?';
}

}  // namespace

QString GetParameter(const QString& parameters, const QString& name, const QString& separator,
                     bool trim, const QString& terminator) {
    const bool wholeWord = !terminator.isEmpty() && !name.startsWith(QLatin1Char('<')) &&
                           separator != QStringLiteral(">");
    const QString value = ReadOption(parameters, name, separator, terminator, wholeWord);
    return trim ? GeneralUtilities::TrimToken(value) : value;
}

QString GetParameterEx(const QString& parameters, const QString& name, const QString& separator,
                       bool unquote, const QString& terminator, bool wholeWord) {
    const QString value =
        ReadOption(parameters, name, separator, terminator, wholeWord && !terminator.isEmpty());
    return unquote ? GeneralUtilities::UnquoteToken(value) : value;
}

QString ExpandEnvVariables(const QString& text) {
    if (!text.contains(QLatin1Char('%'))) return text;
    QString expanded = text;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QString variable = QString::fromLocal8Bit(*entry);
        const qsizetype equals = variable.indexOf(QLatin1Char('='));
        // Entries without "=" or with an empty name are skipped; the latter would otherwise
        // replace every "%%".
        if (equals <= 0) continue;
        const QString reference = QLatin1Char('%') + variable.left(equals) + QLatin1Char('%');
        // A value that itself contains %OTHER% is expanded further only if OTHER comes later in
        // the environment.
        expanded.replace(reference, variable.mid(equals + 1), Qt::CaseInsensitive);
    }
    return expanded;
}

QString DecodeHexEscapes(const QString& text) {
    QString decoded = text;
    qsizetype at = decoded.indexOf(QLatin1Char('{'));
    while (at >= 0) {
        if (at + 3 < decoded.size() && IsEscapeDigit(decoded[at + 1]) &&
            decoded[at + 3] == QLatin1Char('}')) {
            int code = HexDigitValue(decoded[at + 1]);
            const QChar second = decoded[at + 2];
            if (HexDigitValue(second) >= 0) code = code * 16 + HexDigitValue(second);
            // "{7B}41}" first becomes "{41}", as 7 * 16 + 11 = 123 is "{", and then "A".
            decoded.replace(at, 4, TextFile::FromWindows1252(static_cast<uchar>(code)));
        } else {
            // A "{" that starts no escape is dropped with up to three characters after it, so
            // "{Hello}" becomes "lo}". Each pass shortens the text, which ends the loop.
            decoded.remove(at, 4);
        }
        // Nothing before `at` holds a "{", so searching on from there is searching from the
        // start; a "{" just decoded begins the next escape.
        at = decoded.indexOf(QLatin1Char('{'), at);
    }
    return decoded;
}

QString ExpandObjectTokens(const ITokenObject* object, const QString& text, const QString& prefix,
                           const QString& defaultText) {
    if (!object || text.isEmpty() || prefix.isEmpty()) return QString();
    QString tokenPrefix = prefix;
    if (!tokenPrefix.startsWith(QLatin1Char('<'))) tokenPrefix.prepend(QLatin1Char('<'));
    if (!tokenPrefix.endsWith(QLatin1Char('_'))) tokenPrefix.append(QLatin1Char('_'));

    QString expanded = text;
    for (int replacements = 0; replacements < kMaxTokenReplacements; ++replacements) {
        const qsizetype at = expanded.indexOf(tokenPrefix, 0, Qt::CaseInsensitive);
        if (at < 0) break;
        // The token is read from its "<" on, so the prefix is cut off again before ReadToken:
        // "<Obj_Name>" with prefix "<Obj_" leaves "Name".
        int start = static_cast<int>(at + 1);
        int end = 0;
        const QString token = NextToken(expanded, start, QStringLiteral(">"), end, false, false);
        const QString rest = end > 0 ? expanded.mid(end) : QString();
        QString replacement = ReadToken(*object, token.mid(tokenPrefix.size()));
        if (replacement.isEmpty()) replacement = defaultText;
        // Tested before the splice, so on stopping the text still holds this token unreplaced.
        if (at + replacement.size() + rest.size() > kMaxExpandedLength) break;
        expanded = expanded.left(at) + replacement + rest;
    }
    return expanded;
}

QString ProperCase(const QString& text) {
    if (text.isEmpty()) return QString();
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (word.isEmpty()) continue;
        // A surrogate pair is kept whole so that toUpper sees the complete character.
        const qsizetype first = word.size() > 1 && word[0].isHighSurrogate() ? 2 : 1;
        word = word.left(first).toUpper() + word.mid(first).toLower();
    }
    return words.join(QLatin1Char(' '));
}

QString FitTextToWidth(const GeneralUtilities::TextMeasure& measure, const QString& text,
                       double width) {
    if (!measure || text.isEmpty()) return QString();
    qsizetype lastBlank = -1;
    qsizetype kept = 0;
    while (kept < text.size()) {
        const qsizetype length = text[kept].isHighSurrogate() && kept + 1 < text.size() ? 2 : 1;
        if (text[kept] == QLatin1Char(' ')) lastBlank = kept;
        // With one unit per character and width 4, "ab cd" gives "ab" and "abcdef" gives "abcd".
        // The negated comparison also treats a NaN measurement as not fitting.
        if (!(measure(text.left(kept + length)) <= width))
            return text.left(lastBlank >= 0 ? lastBlank : kept);
        kept += length;
    }
    return text;
}

// Works per UTF-16 unit, so a character outside the basic plane fills two bytes with "?".
void StringToByteArray(std::span<uchar> bytes, const QString& text) {
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<qsizetype>(i) < text.size() ? ToWindows1252(text[i]) : 0;
}

void StringToByteArray(QByteArray& bytes, const QString& text) {
    StringToByteArray(
        std::span<uchar>(reinterpret_cast<uchar*>(bytes.data()), static_cast<size_t>(bytes.size())),
        text);
}

// A blank line, an overlong line and the end of the file all give an empty text, so a reading loop
// has to test atEnd itself.
QString ReadTextLine(QIODevice* file) {
    if (!file || !file->isReadable() || file->atEnd()) return QString();
    QString line;
    const TextFile::LineRead read = TextFile::ReadLine(*file, kMaxTextLineBytes, line);
    const auto* device = qobject_cast<QFileDevice*>(file);
    if (device && device->error() != QFileDevice::NoError) return QString();
    return read == TextFile::LineRead::Line ? line : QString();
}

}  // namespace hvGeneral
