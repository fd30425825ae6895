/*
 * Pins down how text files are decoded, split into lines, read within limits and replaced
 * atomically. The file tests work on real files in a temporary folder and use plain QFile helpers,
 * so the code under test does not vouch for itself. Permissions and folder listings are checked
 * too, as a replacement could change the one and leave traces in the other.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "platform/utility/TextFile.h"

namespace {

// A file that cannot be opened gives a marker text, so a lost file is not mistaken for an empty
// one.
QByteArray Slurp(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Keeps the permission bits only. If stat fails, the zeroed struct gives 0, which no test expects.
mode_t ModeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// Only the file itself may remain: a temporary file left behind would show here.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(TextFile, DecodesUtf8AndFallsBackToWindows1252PerLine) {
    // Bytes that are not valid UTF-8 are read as Windows-1252. The cut sequence has two bytes of a
    // three-byte character, so E2 82 becomes U+00E2 and U+201A; in the encoded surrogate the last
    // byte, 80, becomes the euro sign.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"ascii", "Plain", "Plain"},
        {"utf8", "Caf\xc3\xa9 \xe2\x82\xac", u"Café €"_qs},
        {"latin byte", "Caf\xe9", u"Café"_qs},
        {"euro and quotes", "\x80 \x93x\x94", u"€ “x”"_qs},
        {"undefined codes keep their number", "\x81\x8d\x8f\x90\x9d",
         u"\u0081\u008d\u008f\u0090\u009d"_qs},
        {"overlong slash", "\xc0\xaf", u"\u00c0\u00af"_qs},
        {"encoded surrogate", "\xed\xa0\x80", u"\u00ed\u00a0\u20ac"_qs},
        {"cut sequence", "ab\xe2\x82", u"ab\u00e2\u201a"_qs},
    };
    for (const auto& c : cases) EXPECT_EQ(TextFile::DecodeLine(c.bytes), c.text) << c.name;
}

TEST(TextFile, Windows1252DiffersFromLatin1OnlyBetween80And9F) {
    for (int byte = 0; byte < 256; ++byte) {
        if (byte < 0x80 || byte >= 0xA0) {
            EXPECT_EQ(TextFile::FromWindows1252(static_cast<uchar>(byte)).unicode(), byte);
        }
    }
    EXPECT_EQ(TextFile::FromWindows1252(0x8A), QChar(0x0160));
    EXPECT_EQ(TextFile::FromWindows1252(0x9F), QChar(0x0178));
}

TEST(TextFile, SplitsAtLineFeedsAndDropsCarriageReturns) {
    // A line feed ends a line and does not open another, so "a\r\nb\r\n" has two lines and an
    // empty file none.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"empty", "", {}},
        {"one line without end", "a", {"a"}},
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"lf and last line open", "a\nb", {"a", "b"}},
        {"cr anywhere", "a\rb\r\r\n", {"ab"}},
        {"empty lines", "\n\r\n", {"", ""}},
        {"encoding per line", "Caf\xc3\xa9\nCaf\xe9\n", {u"Café"_qs, u"Café"_qs}},
    };
    for (const auto& c : cases) EXPECT_EQ(TextFile::SplitLines(c.bytes), c.lines) << c.name;
    // Each line gets its own CR LF, so the empty second line adds just a line end.
    EXPECT_EQ(TextFile::EncodeLines({u"Café"_qs, ""}), QByteArray("Caf\xc3\xa9\r\n\r\n"));
}

TEST(TextFile, ReadLinesRefusesMissingAndOversizedFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.txt");
    // Old content must not survive a failed read.
    QStringList lines{"stale"};
    EXPECT_FALSE(TextFile::ReadLines(path, lines));
    EXPECT_TRUE(lines.isEmpty());
    Put(path, "12345\n789");
    // The file has nine bytes: a limit of 9 still takes it, a limit of 8 refuses it whole.
    EXPECT_TRUE(TextFile::ReadLines(path, lines, 9));
    EXPECT_EQ(lines, QStringList({"12345", "789"}));
    EXPECT_FALSE(TextFile::ReadLines(path, lines, 8));
}

TEST(TextFile, BoundedReaderSkipsOverlongLines) {
    QByteArray data("short\r\nthis line is too long\n12345678\r\nlast");
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QString line;
    EXPECT_EQ(TextFile::ReadLine(buffer, 8, line), TextFile::LineRead::Line);
    EXPECT_EQ(line, "short");
    // The overlong line is read to its end, so the next call starts on the line after it.
    EXPECT_EQ(TextFile::ReadLine(buffer, 8, line), TextFile::LineRead::TooLong);
    EXPECT_TRUE(line.isEmpty());
    EXPECT_EQ(TextFile::ReadLine(buffer, 8, line), TextFile::LineRead::Line);
    EXPECT_EQ(line, "12345678");  // the carriage return does not count
    EXPECT_EQ(TextFile::ReadLine(buffer, 8, line), TextFile::LineRead::Line);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(TextFile::ReadLine(buffer, 8, line), TextFile::LineRead::End);
}

TEST(TextFile, AtomicWriteCreatesPrivateFileAndKeepsAnOldFilesMode) {
    QTemporaryDir dir;
    const QString fresh = dir.filePath("fresh.ini");
    ASSERT_TRUE(TextFile::WriteFileAtomically(fresh, "new"));
    EXPECT_EQ(Slurp(fresh), "new");
    EXPECT_EQ(ModeOf(fresh), 0600u);

    const QString shared = dir.filePath("shared.ini");
    Put(shared, "old");
    ::chmod(QFile::encodeName(shared).constData(), 0644);
    ASSERT_TRUE(TextFile::WriteFileAtomically(shared, "replaced"));
    EXPECT_EQ(Slurp(shared), "replaced");
    EXPECT_EQ(ModeOf(shared), 0644u);
    EXPECT_EQ(Entries(dir.path()), QStringList({"fresh.ini", "shared.ini"}));
}

TEST(TextFile, FailedAtomicWriteLeavesOldFileAndNoTemporary) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    Put(path, "old content");

    // A file size limit makes the write itself fail after the temporary file exists.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit holds for a whole process, so it is set in a child and the test runner keeps its
    // own. With SIGXFSZ ignored, writing past 4 bytes fails with an error instead of killing the
    // child.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(TextFile::WriteFileAtomically(path, QByteArray(100, 'x')) ? 1 : 0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    // The child exits with 0 when the write reported its failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Slurp(path), "old content");
    EXPECT_EQ(Entries(dir.path()), QStringList({"settings.ini"}));

    // A folder in the way cannot be replaced; it stays as it was.
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
    EXPECT_FALSE(TextFile::WriteFileAtomically(folder, "x"));
    EXPECT_EQ(Entries(folder), QStringList({"inner"}));
    EXPECT_EQ(Entries(dir.path()), QStringList({"folder", "settings.ini"}));
    EXPECT_FALSE(TextFile::WriteFileAtomically(dir.filePath("missing/f.ini"), "x"));
}
