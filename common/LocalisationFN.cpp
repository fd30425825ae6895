/*
 * Turns the system locale into a font character set, and loads the language files into one table
 * from which a language is selected by country code. The locale runs through AnsiCodePage,
 * TextBeforeNull and CodePageToCharset. The files run through LanguageFiles and LoadFile into the
 * state behind S(), which the getters read. LoadLanguageFiles first has InitLocalisation read the
 * locale if that has not happened yet, and SelectLanguage selects nothing until files are loaded.
 */
#include "common/LocalisationFN.h"

#include <QDir>
#include <QFileInfo>

#include "platform/utility/Conversions.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/utility/TextFile.h"
#include "common/hvGeneral.h"

namespace LocalisationFN {

namespace {

struct State {
    qint16 localeCharset = 0;
    QList<LanguageInfo> languages;
    qint32 selectedCountry = 0;  // 0 until the locale was read
    qint16 selectedLanguage = 0;
    bool languagesLoaded = false;
};

State& S() {
    // Built at the first call, so it does not depend on the order in which static objects start.
    // No lock guards later access.
    static State state;
    return state;
}

struct CodePageCharset {
    const char* codePage;
    qint16 charset;
};
constexpr CodePageCharset kCharsets[] = {
    {"932", 128}, {"936", 134},  {"949", 129},  {"950", 136},  {"1250", 238}, {"1251", 204},
    {"1252", 0},  {"1253", 161}, {"1254", 162}, {"1255", 177}, {"1256", 178}, {"1257", 186},
};

// The leading whole number of the text; false without digits or when it does not fit 16 bits.
bool LeadingWhole16(QStringView text, int& value) {
    const auto number = Conversions::LeadingWholeNumber(text);
    // Refused here, 70000 cannot wrap to 4464 when CountryCode narrows the value to 16 bits.
    if (!number || *number < -32767 || *number > 32767) return false;
    value = static_cast<int>(*number);
    return true;
}

qint16 CountryCode(QStringView text) {
    int code = 0;
    if (!LeadingWhole16(text, code) || code < 1) return 1;
    return static_cast<qint16>(code);
}

// lang-44.txt and lang-44-English.txt: the number from the sixth character of the name.
qint16 CountryFromFileName(const QString& path) {
    const QString name = QFileInfo(path).completeBaseName();
    // For "lang-44-English" this starts as "44-English", and the cut at the dash leaves "44".
    // Without a second dash the whole rest is read.
    QStringView code = QStringView(name).mid(5);
    const qsizetype dash = code.indexOf(u'-');
    if (dash >= 0) code = code.left(dash);
    return CountryCode(code);
}

// English (44): the number between the parentheses of the header field.
qint16 CountryFromHeader(const QString& field) {
    const qsizetype open = field.indexOf(QLatin1Char('('));
    if (open < 0) return 1;
    const qsizetype close = field.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0) return 1;
    return CountryCode(QStringView(field).mid(open + 1, close - open - 1));
}

// A line feed, a carriage return or both end a line.
QStringList FileLines(const QByteArray& bytes) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char ch = bytes[at];
        if (ch != '\r' && ch != '\n') continue;
        lines.append(TextFile::DecodeLine(QByteArrayView(bytes).sliced(start, at - start)));
        // The pair "\r\n" is one line end, so the line feed is stepped over; otherwise an empty
        // line would follow each line of such a file.
        if (ch == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
        start = at + 1;
    }
    // A last line without a line end still counts, while a file that ends in a line break gets no
    // extra empty line.
    if (start < bytes.size())
        lines.append(TextFile::DecodeLine(QByteArrayView(bytes).sliced(start)));
    return lines;
}

// The row number of a text row; 0 for any other line.
int RowNumber(const QString& line) {
    int row = 0;
    // Blank lines and lines that start with other text give 0, which LoadFile skips.
    if (!LeadingWhole16(line, row) || row < 1) return 0;
    return row;
}

QStringList MatchingFiles(const QString& folder, const QString& pattern) {
    QDir dir(folder);
    dir.setNameFilters({pattern});
    dir.setFilter(QDir::Files | QDir::Readable | QDir::Hidden);
    // The order matters: FindLanguage takes the first language of a code, so the earlier file wins
    // when two share one.
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    QStringList paths;
    for (const QFileInfo& info : dir.entryInfoList()) paths.append(info.absoluteFilePath());
    return paths;
}

QStringList LanguageFiles(const QString& programFolder, bool& namedByCountry) {
    // Tells LoadFile where the country codes are: in the file name for the "lang-*.txt" files, in
    // the header fields for language.txt.
    namedByCountry = true;
    QStringList files =
        MatchingFiles(programFolder + QStringLiteral("/Languages"), QStringLiteral("lang-*.txt"));
    if (files.isEmpty()) files = MatchingFiles(programFolder, QStringLiteral("lang-*.txt"));
    if (!files.isEmpty()) return files;
    namedByCountry = false;
    return MatchingFiles(programFolder, QStringLiteral("language.txt"));
}

bool LoadFile(const QString& path, bool namedByCountry) {
    QByteArray bytes;
    if (!TextFile::ReadBytes(path, bytes)) return false;
    const QStringList lines = FileLines(bytes);
    // A file without lines, or whose header names no language, adds nothing but is no failure, so
    // loading goes on to the next file.
    if (lines.isEmpty()) return true;

    const QStringList header = lines.first().split(QLatin1Char('\t'));
    // The first header field stands above the row numbers and names no language: a header that
    // splits into three fields gives two languages.
    const qsizetype count = header.size() - 1;
    if (count < 1) return true;

    // A first pass finds the largest row, so the size can be checked before any table is made.
    // Starting at 1 gives even a file without rows a small table.
    int largestRow = 1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int row = RowNumber(lines[i]);
        if (row <= kMaxLanguageRow) largestRow = std::max(largestRow, row);
    }
    // Each language takes largestRow + 1 texts, as index 0 exists but is never filled. With rows
    // up to 32767, 32 languages need 32 * 32768 = 1048576 texts and just fit; 33 do not.
    if (count * (largestRow + 1) > kMaxLanguageTexts) return false;

    // Filled apart from the shared list and appended only at the end, so a file that runs out of
    // memory halfway leaves no half-filled languages behind.
    QList<LanguageInfo> added(count);
    for (qsizetype column = 0; column < count; ++column) {
        LanguageInfo& language = added[column];
        language.Name = header[column + 1];
        language.Country =
            namedByCountry ? CountryFromFileName(path) : CountryFromHeader(header[column + 1]);
        language.FileName = path;
        language.Texts = QStringList(largestRow + 1);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int row = RowNumber(lines[i]);
        if (row < 1 || row > kMaxLanguageRow) continue;
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        // A row with fewer fields than the header gives empty texts to the remaining languages.
        // When a row number occurs twice, the later line replaces all texts of the earlier one.
        for (qsizetype column = 0; column < count; ++column)
            added[column].Texts[row] = column + 1 < fields.size() ? fields[column + 1] : QString();
    }
    S().languages.append(added);
    return true;
}

}  // namespace

qint16 LocaleCharset() { return S().localeCharset; }
int LanguageCount() { return static_cast<int>(S().languages.size()); }

const LanguageInfo& Language(int index) {
    // Stands in for an index out of range, so SelectedLanguage() can be passed on even when it is
    // 0.
    static const LanguageInfo none;
    if (index < 1 || index > LanguageCount()) return none;
    // The reference points into the shared list; loading more files or ResetLocalisation can end
    // its life.
    return S().languages[index - 1];
}

qint32 SelectedCountry() { return S().selectedCountry; }
qint16 SelectedLanguage() { return S().selectedLanguage; }
bool LanguagesLoaded() { return S().languagesLoaded; }

void InitLocalisation(bool loadLanguages) {
    State& state = S();
    state.selectedCountry = 44;
    state.selectedLanguage = 0;
    state.localeCharset = CodePageToCharset(TextBeforeNull(AnsiCodePage(QLocale::system())));
    if (!loadLanguages) return;
    if (!LoadLanguageFiles()) return;
    // LoadLanguageFiles has already selected by SelectLanguage, which keeps 44 as the country even
    // when it falls back to 1. Searching again here makes the country follow the language found.
    // If neither code is loaded, the country is 1 and the language 0.
    state.selectedLanguage = FindLanguage(44);
    if (state.selectedLanguage == 0) {
        state.selectedCountry = 1;
        state.selectedLanguage = FindLanguage(1);
    }
}

bool LoadLanguageFiles() {
    State& state = S();
    // selectedCountry is 0 only before the first InitLocalisation. The call passes false, so it
    // returns before it would load files and cannot come back here.
    if (state.selectedCountry == 0) InitLocalisation(false);
    if (state.languagesLoaded) return true;
    // Set before reading, so the files are read once per process and a later call does not append
    // the same languages again.
    state.languagesLoaded = true;

    bool namedByCountry = true;
    const QStringList files = LanguageFiles(GeneralUtilities::App().Path, namedByCountry);
    for (const QString& file : files) {
        if (QFileInfo(file).size() == 0) continue;
        bool loaded = false;
        try {
            loaded = LoadFile(file, namedByCountry);
        } catch (...) {
            // Out of memory for the tables: the file counts as unreadable.
        }
        if (!loaded) {
            hvGeneral::DebugLog(QStringLiteral("Could not read language file ") + file);
            return false;
        }
    }
    // The country is passed by value, which matters because SelectLanguage overwrites
    // state.selectedCountry before it uses its argument.
    SelectLanguage(state.selectedCountry);
    return true;
}

void SelectLanguage(qint32 country) {
    State& state = S();
    // These values remain when no languages are loaded; the code asked for is then not kept.
    state.selectedCountry = 44;
    state.selectedLanguage = 0;
    if (!state.languagesLoaded || state.languages.isEmpty()) return;
    state.selectedCountry = country;
    state.selectedLanguage = FindLanguage(country);
    // Asked for 33 with only 44 loaded, the country stays 33 and the language is that of 44. With
    // neither loaded the language is 0.
    if (state.selectedLanguage == 0) state.selectedLanguage = FindLanguage(country == 44 ? 1 : 44);
}

qint16 FindLanguage(qint32 country) {
    const QList<LanguageInfo>& languages = S().languages;
    // The bound keeps i + 1 within 16 bits.
    for (qsizetype i = 0; i < languages.size() && i < 32767; ++i)
        if (languages[i].Country == country) return static_cast<qint16>(i + 1);
    return 0;
}

qint16 CodePageToCharset(const QString& codePage) {
    for (const CodePageCharset& entry : kCharsets)
        if (codePage == QLatin1StringView(entry.codePage)) return entry.charset;
    // A code page that is not in the table gets 0, the same as 1252.
    return 0;
}

QString TextBeforeNull(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

QString AnsiCodePage(const QLocale& locale) {
    // Some languages are written in more than one script, and for those the script decides the
    // code page.
    const QLocale::Script script = locale.script();
    switch (locale.language()) {
        case QLocale::Japanese:
            return QStringLiteral("932");
        case QLocale::Chinese:
            return script == QLocale::TraditionalChineseScript ? QStringLiteral("950")
                                                               : QStringLiteral("936");
        case QLocale::Korean:
            return QStringLiteral("949");
        case QLocale::Thai:
            return QStringLiteral("874");
        case QLocale::Polish:
        case QLocale::Czech:
        case QLocale::Slovak:
        case QLocale::Hungarian:
        case QLocale::Croatian:
        case QLocale::Slovenian:
        case QLocale::Romanian:
        case QLocale::Albanian:
        case QLocale::Bosnian:
            return QStringLiteral("1250");
        case QLocale::Serbian:
            // Only Latin script leads to 1250; any other script value counts as Cyrillic.
            return script == QLocale::LatinScript ? QStringLiteral("1250") : QStringLiteral("1251");
        case QLocale::Russian:
        case QLocale::Ukrainian:
        case QLocale::Belarusian:
        case QLocale::Bulgarian:
        case QLocale::Macedonian:
        case QLocale::Kazakh:
        case QLocale::Kyrgyz:
        case QLocale::Mongolian:
        case QLocale::Tatar:
        case QLocale::Bashkir:
        case QLocale::Tajik:
            return QStringLiteral("1251");
        case QLocale::Greek:
            return QStringLiteral("1253");
        case QLocale::Turkish:
            return QStringLiteral("1254");
        case QLocale::Azerbaijani:
        case QLocale::Uzbek:
            return script == QLocale::CyrillicScript ? QStringLiteral("1251")
                                                     : QStringLiteral("1254");
        case QLocale::Hebrew:
            return QStringLiteral("1255");
        case QLocale::Arabic:
        case QLocale::Persian:
        case QLocale::Urdu:
            return QStringLiteral("1256");
        case QLocale::Estonian:
        case QLocale::Latvian:
        case QLocale::Lithuanian:
            return QStringLiteral("1257");
        case QLocale::Vietnamese:
            return QStringLiteral("1258");
        default:
            return QStringLiteral("1252");
    }
}

void ResetLocalisation() { S() = State(); }

}  // namespace LocalisationFN
