#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include "testsupport/LogFixture.h"
#include "common/cCSVFile.h"

namespace {

using Records = QList<QStringList>;

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

Records ReadAll(cCSVFile& csv) {
    Records records;
    QStringList record;
    for (int guard = 0; guard < 1000 && csv.ReadRecord(record) == cCSVFile::NoError; ++guard)
        records.append(record);
    return records;
}

std::string Show(const Records& records) {
    QStringList lines;
    for (const QStringList& r : records) lines << "[" + r.join("|") + "]";
    return lines.join(" ").toStdString();
}

}  // namespace

class cCSVFileTest : public LogFixture {
protected:
    QString Path(const QString& name) const { return Root() + u'/' + name; }
};

TEST_F(cCSVFileTest, ReadsHeadersFieldsAndRecords) {
    struct Case {
        const char* name;
        const char* file;  // name of the file, its extension chooses a separator
        QByteArray content;
        QString sep;
        QString separator;
        QStringList fields;
        Records records;
    };
    const Case cases[] = {
        {"fields header, trailing separator keeps an empty last field", "a.csv",
         "#Fields: A,B,C\r\n1,2,\r\n,x,,\r\n", "", ",", {"A", "B", "C"},
         {{"1", "2", ""}, {"", "x", "", ""}}},
        {"no fields header: the first line names the fields", "a.csv", "#Version: 2\nN,M\n1,2\n",
         "", ",", {"N", "M"}, {{"1", "2"}}},
        {"quoted fields, doubled quotes, a quote before the separator", "a.csv",
         "#Fields: A,B\n\"a\"\",b\",\"last\"\n\"x,y\",\"\"\"\"\n", "", ",", {"A", "B"},
         {{"a\",b", "last"}, {"x,y", "\""}}},
        {"a quoted field goes on over the line end", "a.csv",
         "#Fields: A,B\r\n\"one\r\ntwo\",3\r\n4,5\r\n", "", ",", {"A", "B"},
         {{"one\ntwo", "3"}, {"4", "5"}}},
        {"separator header wins over the argument", "a.txt",
         "#Separator: ;\n#Fields: A;B\n1;2,3\n", ",", ";", {"A", "B"}, {{"1", "2,3"}}},
        {"argument wins over the extension", "a.tsv", "#Fields: A|B\n1|2\n", "|", "|",
         {"A", "B"}, {{"1", "2"}}},
        {"TSV extension", "a.tsv", "A\tB,C\n1\t2,3\n", "", "\t", {"A", "B,C"}, {{"1", "2,3"}}},
        {"a tab in the first data line chooses the tab", "a.txt", "#Version: 1\nA\tB\n1\t2\n", "",
         "\t", {"A", "B"}, {{"1", "2"}}},
        {"no tab: comma", "a.txt", "A,B\n1,2\n", "", ",", {"A", "B"}, {{"1", "2"}}},
        {"separator of several characters", "a.txt", "#Separator: ::\n#Fields: A::B\n1::2:3\n",
         "", "::", {"A", "B"}, {{"1", "2:3"}}},
        {"form feeds dropped, empty line has no fields", "a.csv",
         "#Fields: A\n\f1\f\n\n2\n", "", ",", {"A"}, {{"1"}, {}, {"2"}}},
        {"Windows-1252 line", "a.csv", "#Fields: A\n\xe9t\xe9\n", "", ",", {"A"},
         {{QString::fromUtf8("été")}}},
        {"a field name beginning with a quote loses its quotes", "a.csv",
         "#Fields: \"A\",B\"\n", "", ",", {"A", "B\""}, {}},
        {"a lone quote at the end is an ordinary field", "a.csv", "#Fields: A,B\nx,\"\n", "",
         ",", {"A", "B"}, {{"x", "\""}}},
        {"headers only", "a.csv", "#Version: 3\n", "", ",", {""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(Path(c.file), c.content));
        cCSVFile csv;
        ASSERT_EQ(csv.OpenFile(Path(c.file), c.sep), 0);
        EXPECT_EQ(csv.FileMode(), cCSVFile::ModeRead);
        EXPECT_EQ(csv.Separator(), c.separator);
        EXPECT_EQ(csv.Fields(), c.fields);
        const Records records = ReadAll(csv);
        EXPECT_EQ(records, c.records) << Show(records);
        QStringList record{"left over"};
        EXPECT_EQ(csv.ReadRecord(record), cCSVFile::EndOfFile);
        EXPECT_TRUE(record.isEmpty());
    }
}

TEST_F(cCSVFileTest, ReadsHeaderValues) {
    ASSERT_TRUE(WriteBytes(Path("h.csv"), "#Software:  Tool v1.2.3 \r\n#VERSION: 7\r\n"
                                          "#Date: 07/03/2024 14:05:09\r\n#Station: Radio One\r\n"
                                          "#no colon\r\n#Fields: A\r\n1\r\n"));
    cCSVFile csv;
    ASSERT_EQ(csv.OpenFile(Path("h.csv"), ""), 0);
    EXPECT_EQ(csv.Software(), "Tool v1.2.3");
    EXPECT_EQ(csv.FormatVersion(), "7");
    EXPECT_EQ(csv.DateCreated(), "07/03/2024 14:05:09");
    EXPECT_EQ(csv.UnknownHeaders(), (QStringList{"Station: Radio One", "no colon"}));
    EXPECT_EQ(csv.NumberFields(), 1);
    EXPECT_EQ(csv.ReadRecordAsString(), "1");
    EXPECT_EQ(csv.ReadRecordAsString(), "");
    csv.CloseFile();
    EXPECT_EQ(csv.FileMode(), cCSVFile::ModeNone);
    EXPECT_EQ(csv.NumberFields(), 0);
    EXPECT_TRUE(csv.Software().isEmpty());
}

TEST_F(cCSVFileTest, WritesHeadersAndQuotesFields) {
    GeneralUtilities::AppInfo app;
    app.ProductName = "CXPodcastCreator4";
    app.Major = 4;
    app.Minor = 1;
    app.Revision = 27;
    cCSVFile csv;
    ASSERT_EQ(csv.CreateFile(Path("w.csv"), false, "2.0", ""), 0);
    EXPECT_EQ(csv.WriteHeader(&app), 0);
    EXPECT_EQ(csv.Software(), "CXPodcastCreator4 v4.1.27");
    EXPECT_EQ(csv.WriteCustomHeader("Station", "Radio\r\nOne"), 0);
    EXPECT_EQ(csv.WriteFields({"Cart", "Title"}), 0);
    EXPECT_EQ(csv.NumberFields(), 2);
    const std::pair<QString, const char*> fields[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"a\"b", "\"a\"\"b\""},
        {"\"\"", ""},  // exactly two quotes: written empty
        {"\"", "\"\"\"\""},
        {"\"quoted\"", "quoted"},
        {"\"a,b\"", "\"a,b\""},
        {"two\r\nlines\nand\rCR", "two lines and\rCR"},
        {"", ""},
    };
    QByteArray expected;
    const QLocale locale = QLocale::system();
    const QDateTime now = Clock::Now();
    expected += "#Software: CXPodcastCreator4 v4.1.27\r\n#Version: 2.0\r\n#Separator: ,\r\n#Date: " +
                (locale.toString(now.date(), QLocale::ShortFormat) + " " +
                 now.time().toString("HH:mm:ss"))
                    .toUtf8() +
                "\r\n#Station: Radio  One\r\n#Fields: Cart,Title\r\n";
    for (const auto& [value, written] : fields) {
        EXPECT_EQ(csv.WriteRecord(QStringList{value, "x"}), 0);
        expected += QByteArray(written) + ",x\r\n";
    }
    EXPECT_EQ(csv.WriteRecord(QVariantList{1, 2.5, QString::fromUtf8("é")}), 0);
    expected += "1,2.5,\xc3\xa9\r\n";
    csv.CloseFile();
    EXPECT_EQ(Read(Path("w.csv")).toStdString(), expected.toStdString());
}

TEST_F(cCSVFileTest, WhatIsWrittenReadsBackFieldForField) {
    const Records records{
        {"a\",b", "c"},  {"", "x", ""}, {",", "\"x", "tab\there"},
        {"  spaced  "},  {"é,ü", "1"}, {"a\"\"", "\"b"},
    };
    for (const QString& sep : {QStringLiteral(","), QStringLiteral("\t"), QStringLiteral("||")}) {
        SCOPED_TRACE(sep.toStdString());
        cCSVFile out;
        ASSERT_EQ(out.CreateFile(Path("r.txt"), true, "1", sep), 0);
        ASSERT_EQ(out.WriteFields({"A", "B", "C"}), 0);
        for (const QStringList& r : records) ASSERT_EQ(out.WriteRecord(r), 0);
        out.CloseFile();
        cCSVFile in;
        ASSERT_EQ(in.OpenFile(Path("r.txt"), sep == "\t" ? "" : sep), 0);
        EXPECT_EQ(in.Separator(), sep);
        const Records back = ReadAll(in);
        EXPECT_EQ(back, records) << Show(back);
    }
}

TEST_F(cCSVFileTest, ReadsFilesWrittenByPythonsCsvModule) {
    // Python writes the records and a JSON copy of them; both dialects, every quoting case.
    const char* script = R"(
import csv, json, sys
records = [["plain", "with,comma", 'with"quote', ""],
           ["multi\nline", "crlf\r\ninside", " lead", "trail "],
           ["", "", "", ""],
           ["\u00e9t\u00e9", "\u20ac", '""', '"'],
           ["tab\there", "semi;colon", "a" * 3000, "end"],
           ["only"]]
for name, dialect in (("py.csv", "excel"), ("py.tsv", "excel-tab")):
    with open(sys.argv[1] + "/" + name, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, dialect=dialect)
        w.writerow(["A", "B", "C", "D"])
        w.writerows(records)
json.dump(records, open(sys.argv[1] + "/py.json", "w"))
)";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script, Root()});
    ASSERT_TRUE(python.waitForFinished(30000) && python.exitCode() == 0)
        << python.readAllStandardError().toStdString();
    Records expected;
    for (const QJsonValue& r : QJsonDocument::fromJson(Read(Path("py.json"))).array()) {
        QStringList record;
        for (const QJsonValue& f : r.toArray()) record << f.toString();
        expected << record;
    }
    ASSERT_EQ(expected.size(), 6);
    // Carriage returns are dropped wherever they stand when a line is read.
    expected[1][1] = "crlf\ninside";
    for (const char* name : {"py.csv", "py.tsv"}) {
        SCOPED_TRACE(name);
        cCSVFile csv;
        ASSERT_EQ(csv.OpenFile(Path(name), ""), 0);
        EXPECT_EQ(csv.Fields(), (QStringList{"A", "B", "C", "D"}));
        const Records back = ReadAll(csv);
        EXPECT_EQ(back, expected) << Show(back);
    }
}

TEST_F(cCSVFileTest, ResultCodesAndTheirTexts) {
    cCSVFile csv;
    QStringList record;
    EXPECT_EQ(csv.ReadRecord(record), 4);
    EXPECT_EQ(csv.GetErrorSring(4), "There is no file open to read or write from");
    EXPECT_EQ(csv.WriteRecord(QStringList{"a"}), 4);
    EXPECT_EQ(csv.WriteHeader(nullptr), 4);
    EXPECT_EQ(csv.CreateFile("", false, "1", ""), 2);
    EXPECT_EQ(csv.OpenFile("", ""), 2);
    EXPECT_EQ(csv.OpenFile(Path("missing.csv"), ""), 102);
    EXPECT_EQ(csv.CreateFile(Path("no/such/folder/x.csv"), false, "1", ""), 3);
    EXPECT_EQ(csv.FileMode(), 0);

    ASSERT_EQ(csv.CreateFile(Path("x.csv"), false, "1", ""), 0);
    EXPECT_EQ(csv.CreateFile(Path("y.csv"), false, "1", ""), 1);
    EXPECT_EQ(csv.OpenFile(Path("x.csv"), ""), 1);
    EXPECT_EQ(csv.ReadRecord(record), 4);
    EXPECT_EQ(csv.GetErrorSring(4), "You tried to read from a file open for writing");
    EXPECT_EQ(csv.ReadRecordAsString(), "");
    EXPECT_EQ(csv.WriteRecord(QStringList{}), 2);
    EXPECT_EQ(csv.WriteHeader(nullptr), 2);
    EXPECT_EQ(csv.WriteRecord(QStringList{"kept"}), 0);
    csv.CloseFile();

    EXPECT_EQ(csv.CreateFile(Path("x.csv"), false, "1", ""), 101);
    ASSERT_EQ(csv.OpenFile(Path("x.csv"), ""), 0);
    EXPECT_EQ(csv.WriteRecord(QStringList{"a"}), 4);
    EXPECT_EQ(csv.WriteFields({"a"}), 4);
    EXPECT_EQ(csv.GetErrorSring(4), "You tried to write to file open for reading");
    EXPECT_EQ(csv.ReadRecord(record), 106);
    csv.CloseFile();
    ASSERT_EQ(csv.CreateFile(Path("x.csv"), true, "1", ""), 0);
    csv.CloseFile();
    EXPECT_EQ(Read(Path("x.csv")), "");

    const std::pair<qint32, const char*> texts[] = {
        {0, "No Error"},
        {1, "You already have a CSV file open."},
        {2, "Invalid Parameter"},
        {3, ""},
        {100, "The file you are overwriting could not be deleted."},
        {101, "The file you are opening already exists"},
        {102, "The file does not exist"},
        {103, "Error writing data to the file"},
        {105, "Error reading data from the file"},
        {106, "Unknown Error Code"},
        {7, "Unknown Error Code"},
    };
    for (const auto& [code, text] : texts) EXPECT_EQ(csv.GetErrorSring(code), QString(text));
}

TEST_F(cCSVFileTest, AppendingSkipsHeadersOnlyForAFileWithContent) {
    GeneralUtilities::AppInfo app;
    app.ProductName = "T";
    const std::pair<QByteArray, bool> cases[] = {
        {QByteArray(20, 'x'), true},   // 20 bytes or fewer: headers written
        {QByteArray(21, 'x'), false},  // more: skipped, reported as success
    };
    for (const auto& [before, headers] : cases) {
        SCOPED_TRACE(before.size());
        ASSERT_TRUE(WriteBytes(Path("app.csv"), before));
        cCSVFile csv;
        ASSERT_EQ(csv.AppendFile(Path("app.csv"), "1", ","), 0);
        EXPECT_EQ(csv.WriteHeader(&app), 0);
        EXPECT_EQ(csv.WriteFields({"A"}), 0);
        EXPECT_EQ(csv.WriteCustomHeader("N", "V"), 0);
        EXPECT_EQ(csv.WriteRecord(QStringList{"r"}), 0);
        csv.CloseFile();
        const QByteArray after = Read(Path("app.csv"));
        EXPECT_TRUE(after.startsWith(before));
        EXPECT_EQ(after.contains("#Fields: A\r\n"), headers);
        EXPECT_TRUE(after.endsWith("r\r\n"));
    }
}

TEST_F(cCSVFileTest, FindsFieldsByNameAndReadsTimes) {
    ASSERT_TRUE(WriteBytes(Path("t.csv"), "#Fields: Title-,Title,Length\n"));
    cCSVFile csv;
    ASSERT_EQ(csv.OpenFile(Path("t.csv"), ""), 0);
    bool suffix = false;
    EXPECT_EQ(csv.GetFieldIndex("title", suffix), 1);
    EXPECT_FALSE(suffix);
    EXPECT_EQ(csv.GetFieldIndex("", suffix), -1);
    EXPECT_EQ(csv.GetFieldIndex("Artist", suffix), -1);
    csv.SetOptionalFieldSuffix("on");
    EXPECT_EQ(csv.GetFieldIndex("Title", suffix), 0);
    EXPECT_TRUE(suffix);
    EXPECT_EQ(csv.FieldName(2), "Length");
    EXPECT_EQ(csv.FieldName(3), "");
    EXPECT_EQ(csv.FieldName(-1), "");
    EXPECT_EQ(csv.GetFieldFromRecordData("Length", {"a", "b"}, suffix), "");
    EXPECT_EQ(csv.GetFieldFromRecordData("Length", {}, suffix), "");

    const std::pair<const char*, float> times[] = {
        {"1:23", 83.0f},        {"5'30.5", 330.5f},   {"90", 90.0f},   {"1.5", 1.5f},
        {"01:02:03.5", 3723.5f}, {"12:34", 754.0f},   {"", 0.0f},      {"abc", 0.0f},
        {"1:", 60.0f},          {":", 0.0f},          {"7", 7.0f},
    };
    for (const auto& [text, seconds] : times)
        EXPECT_FLOAT_EQ(csv.GetFieldAsTimeFromRecordData("Length", {"", "", text}, suffix), seconds)
            << text;
}
