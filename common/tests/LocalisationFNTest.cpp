/*
 * Writes small tab-separated language files into a temporary program folder, loads them with
 * InitLocalisation and checks the language table, numbered from 1, together with the selected
 * language and country. The loaded state is global, so it is reset before and after a test. The
 * files have to be on disk before InitLocalisation(true), because a later call reads nothing more
 * until ResetLocalisation. The first three tests need no files: they check the mapping from locale
 * to code page to character set, and the cutting of text at a NUL.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/LocalisationFN.h"
#include "testsupport/LogFixture.h"

using namespace LocalisationFN;

// Language files beside a program whose folder is <root>/bin.
class LocalisationTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        // Languages left by an earlier test in the same process would count as loaded, and
        // InitLocalisation would then pass over this test's files.
        ResetLocalisation();
        ASSERT_TRUE(QDir().mkpath(ProgramFolder()));
    }
    void TearDown() override {
        ResetLocalisation();
        LogFixture::TearDown();
    }

    QString ProgramFolder() const { return Root() + "/bin"; }

    // The name may contain a subfolder, which is created first. The bytes go out unchanged, so a
    // test decides on line ends and encoding itself. A failed ASSERT returns from Write alone; the
    // calling test runs on without the file.
    void Write(const QString& name, const QByteArray& bytes) const {
        const QString path = ProgramFolder() + "/" + name;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // LanguageCount() is itself a valid number, since counting starts at 1; 0 is kept for "no
    // language".
    static QStringList Names() {
        QStringList names;
        for (int i = 1; i <= LanguageCount(); ++i) names << Language(i).Name;
        return names;
    }
    static QList<int> Countries() {
        QList<int> countries;
        for (int i = 1; i <= LanguageCount(); ++i) countries << Language(i).Country;
        return countries;
    }
};

TEST_F(LocalisationTest, CodePagesGiveTheirCharacterSets) {
    // The match is on the text as written, not on its value: "01251" gives 0 although 1251 gives
    // 204. Code page 874, 1252 and the empty text share the result 0 as well.
    const std::pair<const char*, int> cases[] = {
        {"932", 128},  {"936", 134},  {"949", 129},  {"950", 136},  {"1250", 238},
        {"1251", 204}, {"1252", 0},   {"1253", 161}, {"1254", 162}, {"1255", 177},
        {"1256", 178}, {"1257", 186}, {"874", 0},    {"", 0},       {"01251", 0},
    };
    for (const auto& [codePage, charset] : cases)
        EXPECT_EQ(CodePageToCharset(codePage), charset) << codePage;
}

TEST_F(LocalisationTest, TheLocaleNamesTheCodePageOfItsWindowsCounterpart) {
    const std::tuple<QLocale, const char*, int> cases[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), "1251", 204},
        {QLocale(QLocale::Thai, QLocale::Thailand), "874", 0},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "1252", 0},
        {QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan), "950", 136},
        {QLocale(QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia), "1250", 238},
    };
    for (const auto& [locale, codePage, charset] : cases) {
        EXPECT_EQ(AnsiCodePage(locale), codePage) << locale.name().toStdString();
        EXPECT_EQ(CodePageToCharset(AnsiCodePage(locale)), charset);
    }
    // The expected value is worked out from the system locale too, so the check holds on a machine
    // with any locale.
    InitLocalisation(false);
    EXPECT_EQ(LocaleCharset(), CodePageToCharset(AnsiCodePage(QLocale::system())));
}

TEST_F(LocalisationTest, TextBeforeNullCutsAtTheFirstNul) {
    // The NUL is appended as a QChar because a QString built from a plain char literal would
    // already end there.
    EXPECT_EQ(TextBeforeNull(QString("1251") + QChar(0) + "junk"), "1251");
    EXPECT_EQ(TextBeforeNull("1252"), "1252");
    EXPECT_EQ(TextBeforeNull(QString(QChar(0))), "");
}

// Each header field after ID is a language, and all of a file's languages take the country from
// its name. Numbering runs on across files: lang-44 gives 1, lang-49 gives 2 and 3, so text 1 of
// language 3 is "Jo", the last field of its row.
TEST_F(LocalisationTest, LanguagesFolderFilesAddEveryColumnAndCountry44IsSelected) {
    Write("Languages/lang-44.txt", "ID\tEnglish\r\n1\tYes\r\n");
    Write("Languages/lang-49.txt", "ID\tDeutsch\tBairisch\r\n1\tJa\tJo\r\n");
    Write("lang-33.txt", "ID\tFrancais\r\n");  // beside the subfolder's files: not read

    InitLocalisation(true);

    EXPECT_EQ(Names(), QStringList({"English", "Deutsch", "Bairisch"}));
    EXPECT_EQ(Countries(), QList<int>({44, 49, 49}));
    EXPECT_EQ(SelectedLanguage(), 1);
    EXPECT_EQ(SelectedCountry(), 44);
    EXPECT_EQ(Language(3).Texts.value(1), "Jo");
    EXPECT_EQ(QFileInfo(Language(2).FileName).fileName(), "lang-49.txt");
}

// Here the country stands in the header, after each name. With no 44 present the language of
// country 1 is selected, although Deutsch comes first, and the selected country becomes 1 with it.
TEST_F(LocalisationTest, LanguageFileCodesInParenthesesFallBackToCountry1) {
    Write("language.txt", "ID\tDeutsch (49)\tEnglish (1)\r\n1\tJa\tYes\r\n");

    InitLocalisation(true);

    EXPECT_EQ(Countries(), QList<int>({49, 1}));
    EXPECT_EQ(SelectedLanguage(), 2);
    EXPECT_EQ(SelectedCountry(), 1);
}

TEST_F(LocalisationTest, CountryCodesThatAreNoPositiveNumberBecome1) {
    // No parentheses, a letter, a zero and a missing closing parenthesis each give 1; Dansk alone
    // is well formed and keeps 45.
    Write("language.txt", "ID\tEnglish\tFrancais (x)\tNorsk (0)\tSvenska (46\tDansk (45)\r\n");
    InitLocalisation(true);
    EXPECT_EQ(Countries(), QList<int>({1, 1, 1, 1, 45}));

    // Without this reset the next InitLocalisation would keep the five languages of the first
    // load.
    ResetLocalisation();
    QDir(ProgramFolder()).remove("language.txt");
    // Text after the number does no harm, so lang-44-English.txt still gives 44.
    for (const char* name : {"lang-44-English.txt", "lang-abc.txt", "lang-0.txt", "lang--7.txt"})
        Write(name, "ID\tX\r\n");
    InitLocalisation(true);
    // Files in name order: lang--7, lang-0, lang-44-English, lang-abc.
    EXPECT_EQ(Countries(), QList<int>({1, 1, 44, 1}));
}

TEST_F(LocalisationTest, TextRowsFillTablesUpToTheLargestRowNumber) {
    Write("lang-44.txt",
          "ID\tEnglish\tCymraeg\r\n"
          "1\tOne\tUn\r\n"
          "; a comment\r\n"
          "\r\n"
          "0\tZero\r\n"
          "-3\tMinus\r\n"
          "20\tTwenty\r"              // a carriage return alone ends the line too
          "250\tLast\tOlaf\tExtra\n"  // fields beyond the languages are ignored
          "2\tTwo\r\n"
          "1\tUno\r\n"        // a later row replaces the earlier one
          "7\tCaf\xe9\r\n");  // Windows-1252 text

    InitLocalisation(true);

    ASSERT_EQ(LanguageCount(), 2);
    const QStringList& english = Language(1).Texts;
    // The largest row number is 250, so both tables run from 0 to 250, and numbers without a row
    // stay empty. Row 0 is ignored, which leaves english[0] empty.
    ASSERT_EQ(english.size(), 251);
    EXPECT_EQ(english[0], "");
    EXPECT_EQ(english[1], "Uno");
    EXPECT_EQ(english[2], "Two");
    // Byte E9 before a carriage return is malformed as UTF-8, so getting the accented letter shows
    // which decoding was used.
    EXPECT_EQ(english[7], QString::fromUtf8("Caf\u00e9"));
    EXPECT_EQ(english[20], "Twenty");
    EXPECT_EQ(english[250], "Last");
    const QStringList& welsh = Language(2).Texts;
    ASSERT_EQ(welsh.size(), 251);
    EXPECT_EQ(welsh[1], "");  // the replacing row gives no second text
    EXPECT_EQ(welsh[20], "");
    EXPECT_EQ(welsh[250], "Olaf");
}

TEST_F(LocalisationTest, EmptyFilesAndHeadersWithoutLanguagesAddNothing) {
    // An empty file and a header without a tab both yield no language, so 44 is not available
    // although a file carries that number.
    Write("lang-44.txt", "");
    Write("lang-45.txt", "ID only\r\n1\tx\r\n");
    Write("lang-49.txt", "ID\tDeutsch\r\n");

    InitLocalisation(true);

    EXPECT_EQ(Names(), QStringList({"Deutsch"}));
    EXPECT_EQ(Language(1).Texts.size(), 2);  // rows 0 and 1 at least
    EXPECT_EQ(SelectedLanguage(), 0);        // neither 44 nor 1 is there
}

TEST_F(LocalisationTest, WithoutLanguageFilesNothingIsSelected) {
    InitLocalisation(true);

    // Finding no file still counts as loaded. Language 0 means none, while the country falls to 1.
    EXPECT_TRUE(LanguagesLoaded());
    EXPECT_EQ(LanguageCount(), 0);
    EXPECT_EQ(SelectedLanguage(), 0);
    EXPECT_EQ(SelectedCountry(), 1);
    EXPECT_EQ(FindLanguage(44), 0);
}

TEST_F(LocalisationTest, ASecondRunReadsNoFilesAgainAndSelectsTheSameLanguage) {
    Write("lang-1.txt", "ID\tEnglish\r\n");
    Write("lang-44.txt", "ID\tBritish\r\n");
    InitLocalisation(true);
    ASSERT_EQ(SelectedLanguage(), 2);

    // Had the second call read the folder again, "More" would be among the names and the numbers
    // could shift.
    Write("lang-2.txt", "ID\tMore\r\n");
    InitLocalisation(true);

    EXPECT_EQ(Names(), QStringList({"English", "British"}));
    EXPECT_EQ(SelectedLanguage(), 2);
    EXPECT_EQ(SelectedCountry(), 44);
}

TEST_F(LocalisationTest, SelectLanguageFallsBackBetween44And1) {
    Write("lang-1.txt", "ID\tAmerican\r\n");
    Write("lang-44.txt", "ID\tBritish\r\n");
    Write("lang-49.txt", "ID\tDeutsch\r\n");
    InitLocalisation(true);

    // Country 33 has no language, so number 2, that of country 44, stands in, yet the selected
    // country stays 33 as asked.
    const std::tuple<int, int, int> cases[] = {
        // asked, selected language, selected country
        {49, 3, 49},
        {33, 2, 33},
        {1, 1, 1},
    };
    for (const auto& [asked, language, country] : cases) {
        SelectLanguage(asked);
        EXPECT_EQ(SelectedLanguage(), language) << asked;
        EXPECT_EQ(SelectedCountry(), country) << asked;
    }

    // The same fallback the other way round: with 44 gone, asking for it selects the language of
    // country 1 but keeps country 44. InitLocalisation, by contrast, takes over the country of the
    // language it falls back to.
    ResetLocalisation();
    QDir(ProgramFolder()).remove("lang-44.txt");
    InitLocalisation(true);
    SelectLanguage(44);
    EXPECT_EQ(SelectedLanguage(), 1);
    EXPECT_EQ(SelectedCountry(), 44);
}

TEST_F(LocalisationTest, AFileTooLargeForTheTablesEndsTheLoadingWithoutASelection) {
    Write("lang-1.txt", "ID\tEnglish\r\n");
    // Forty languages with rows 0 to 32767 would need 40 x 32,768 = 1,310,720 texts. None of the
    // forty is added, and lang-44.txt, next in name order, is not reached. English, loaded before,
    // stays but is not selected, although country 1 would normally be the fallback.
    QByteArray header = "ID";
    for (int i = 0; i < 40; ++i) header += "\tL" + QByteArray::number(i);
    Write("lang-2.txt", header + "\r\n32767\tfar\r\n");
    Write("lang-44.txt", "ID\tBritish\r\n");

    InitLocalisation(true);

    EXPECT_TRUE(LanguagesLoaded());
    EXPECT_EQ(Names(), QStringList({"English"}));
    EXPECT_EQ(SelectedLanguage(), 0);
    EXPECT_EQ(SelectedCountry(), 44);
}
