#pragma once
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

// The font character set the windows draw their texts in, chosen from the computer's locale,
// and the table of languages read from the language files beside the program.
//
// Language files lie in the program's folder (GeneralUtilities::App().Path): every
// "lang-*.txt" of its "Languages" subfolder, else every "lang-*.txt" of the folder itself,
// else its "language.txt" (names matched without case, files read in name order, empty files
// skipped). Each is tab separated: a header whose fields 1..n name the file's languages, then
// rows "<row number>\t<text 1>\t<text 2>...". A lang-<code>[-...].txt file gives all its
// languages the code of its name; in language.txt each header field carries its code in
// parentheses ("English (44)"). A code that is no number, or below 1, becomes 1.
//
// A file is read whole, at most TextFile::DefaultMaxFileBytes. Row numbers above
// kMaxLanguageRow are ignored, and a file whose languages would hold more than
// kMaxLanguageTexts texts in all counts as unreadable, so no file sizes the tables at will.
//
// The state is one set per process, used from the thread of the windows.
namespace LocalisationFN {

inline constexpr int kMaxLanguageRow = 32767;
inline constexpr qsizetype kMaxLanguageTexts = 1 << 20;

struct LanguageInfo {
    QString Name;
    qint16 Country = 1;
    QString FileName;
    // Indexed 0 to the file's largest row number; rows the file does not give are empty.
    QStringList Texts;
};

// Character set of the system's ANSI code page; read again by every InitLocalisation.
qint16 LocaleCharset();
// The loaded languages; Language(i) counts from 1, as SelectedLanguage does.
int LanguageCount();
const LanguageInfo& Language(int index);
qint32 SelectedCountry();
// 0 when no language is selected.
qint16 SelectedLanguage();
bool LanguagesLoaded();

// Reads the locale and sets LocaleCharset; with `loadLanguages` also loads the language files
// (once per process) and selects country 44, else country 1.
void InitLocalisation(bool loadLanguages);
// Loads the language files unless already done, then selects SelectedCountry(). False when a
// file could not be read: loading stops there, the languages of earlier files stay and
// nothing is selected.
bool LoadLanguageFiles();
// Selects the first language of the code, falling back from 44 to 1 and from any other code
// to 44; SelectedCountry keeps the code asked for.
void SelectLanguage(qint32 country);
// Index (from 1) of the first loaded language of the code; 0 when none.
qint16 FindLanguage(qint32 country);
qint16 CodePageToCharset(const QString& codePage);
QString TextBeforeNull(const QString& text);

// The Windows ANSI code page that a computer set to this locale would run with ("1251" for
// Russian, "1252" for English): the Linux stand-in for the system's default code page.
QString AnsiCodePage(const QLocale& locale);

// Back to the state at process start; for tests.
void ResetLocalisation();

}  // namespace LocalisationFN
