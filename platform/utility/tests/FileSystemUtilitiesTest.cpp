/*
 * Exercises the path helpers on plain strings, then the file operations on real files below a
 * temporary directory. The file tests share a fixture that builds paths, writes input files and
 * reads results back, so each test sees only what it wrote itself. Input paths use either
 * separator, while results are expected with forward slashes. Failure shows in the return value,
 * as a negative length, an empty optional or a copy result code, and the copy tests also check
 * what is left on disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/WindowsConstants.h"

using namespace FileSystemUtilities;

namespace {

// GoogleTest builds a new fixture object for each test, so the directory starts empty and the same
// file names can be used again in another test. QTemporaryDir removes the directory and its
// contents when the object goes.
class Files : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so nothing is written to a path
    // built on a directory that was not created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Plain joining: a backslash in the name reaches the function under test unchanged.
    QString Path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    // Makes the parent folders first, because QFile does not create them. Opening with WriteOnly
    // truncates, so a second call for the same name replaces the contents, and the file is flushed
    // and closed on return. A failed open ends only this helper; the calling test goes on.
    void Write(const QString& name, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The marker text keeps a file that cannot be opened apart from one that is empty.
    QByteArray Read(const QString& name) const {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private:
    QTemporaryDir dir_;
};

}  // namespace

// Only the last dot of the last part starts an extension: c.tar.gz gives gz and the title c.tar,
// while the dot in the folder a.d is ignored. A path ending in a separator has an empty name, and
// its title is then the last folder name, b.d, dot included. The folder of a file directly below
// the root stays "/" instead of becoming empty.
TEST(PathParts, AcceptBothSeparatorsAndGiveForwardSlashes) {
    struct Case {
        const char* path;
        const char* extension;
        const char* name;
        const char* folder;
        const char* withoutExtension;
        const char* title;
    } cases[] = {
        {"a/b/c.txt", "txt", "c.txt", "a/b", "a/b/c", "c"},
        {"a\\b\\c.txt", "txt", "c.txt", "a/b", "a/b/c", "c"},
        {"a\\b/c.tar.gz", "gz", "c.tar.gz", "a/b", "a/b/c.tar", "c.tar"},
        {"a.d\\noext", "", "noext", "a.d", "a.d/noext", "noext"},
        {"a/file.", "", "file.", "a", "a/file", "file"},
        {"file.wav", "wav", "file.wav", "", "file", "file"},
        {"/root.ini", "ini", "root.ini", "/", "/root", "root"},
        {"a//b.x", "x", "b.x", "a", "a//b", "b"},
        {"a/b.d/", "", "", "a/b.d", "a/b.d/", "b.d"},
        {"", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(FileExtension(path), QString::fromLatin1(c.extension)) << c.path;
        EXPECT_EQ(FileNamePart(path), QString::fromLatin1(c.name)) << c.path;
        EXPECT_EQ(FolderPart(path), QString::fromLatin1(c.folder)) << c.path;
        EXPECT_EQ(PathWithoutExtension(path), QString::fromLatin1(c.withoutExtension)) << c.path;
        EXPECT_EQ(FileTitle(path), QString::fromLatin1(c.title)) << c.path;
    }
    // A trailing separator is not a level of its own here, so the result is one folder up.
    // FolderPart above only drops that separator: a/b.d/ gives a/b.d.
    EXPECT_EQ(ParentFolder("C:\\Data\\10001-20000\\"), "C:/Data");
    EXPECT_EQ(ParentFolder("/srv/carts/10001-20000"), "/srv/carts");
}

// The decision is made on whole path parts, not on dots in the text: "..a" and "a..b" are ordinary
// names, a part that is exactly ".." can climb out. Names that come down to the folder itself,
// such as "./", are refused too, as are absolute paths and drive letters. Accepted names lose "."
// parts and doubled separators.
TEST(JoinInFolder, KeepsNamesFromOutsideInsideTheFolder) {
    struct Case {
        const char* name;
        const char* joined;  // nullptr: refused
    } cases[] = {
        {"Split1.ini", "/data/profile/Split1.ini"},
        {"logs\\2024\\a.log", "/data/profile/logs/2024/a.log"},
        {"./logs//a.log", "/data/profile/logs/a.log"},
        {"..a", "/data/profile/..a"},
        {"a..b/c", "/data/profile/a..b/c"},
        {"", nullptr},
        {".", nullptr},
        {"./", nullptr},
        {"..", nullptr},
        {"../secret", nullptr},
        {"logs/../../secret", nullptr},
        {"logs\\..\\..\\secret", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc\\passwd", nullptr},
        {"C:\\Windows\\win.ini", nullptr},
        {"c:win.ini", nullptr},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that a refusal clears the result, so a caller that ignores the
        // return value does not go on with an older path.
        QString result = QStringLiteral("stale");
        const bool ok = JoinInFolder("/data/profile/", QString::fromLatin1(c.name), result);
        EXPECT_EQ(ok, c.joined != nullptr) << c.name;
        EXPECT_EQ(result, c.joined ? QString::fromLatin1(c.joined) : QString()) << c.name;
    }
    QString result;
    // A null character would end the path early in system calls that take C strings.
    EXPECT_FALSE(
        JoinInFolder("/data", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), result));
    // The name alone already has MaxPathLength characters, so with folder and separator the path
    // is longer still.
    EXPECT_FALSE(
        JoinInFolder("/data", QString(WindowsConstants::MaxPathLength, QLatin1Char('x')), result));
    // A drive letter is refused in the name but accepted in the folder.
    EXPECT_TRUE(JoinInFolder("C:\\data", "x.ini", result));
    EXPECT_EQ(result, "C:/data/x.ini");
}

// Zero is a valid length, that of an empty file, so a missing file, a folder and an empty path are
// reported by a negative number.
TEST_F(Files, ExistenceAndLength) {
    Write("sub/one.log", "12345");
    Write("sub/empty.log", "");
    EXPECT_TRUE(FileExists(Path("sub/one.log")));
    EXPECT_TRUE(FileExists(Path("sub\\one.log")));
    EXPECT_FALSE(FileExists(Path("sub")));
    EXPECT_FALSE(FileExists(QString()));
    EXPECT_TRUE(FolderExists(Path("sub")));
    EXPECT_FALSE(FolderExists(Path("sub/one.log")));
    EXPECT_EQ(FileLength(Path("sub/one.log")), 5.0);
    EXPECT_EQ(FileLength(Path("sub/empty.log")), 0.0);
    EXPECT_LT(FileLength(Path("sub/none.log")), 0.0);
    EXPECT_LT(FileLength(Path("sub")), 0.0);
    EXPECT_LT(FileLength(QString()), 0.0);
}

// The first match goes by name, not by order of creation: 002 is written before 001, yet the
// length is 1, that of 001. Each question mark stands for exactly one character, so 1000 is found
// only through the star.
TEST_F(Files, LengthOfAWildcardNameIsThatOfTheFirstMatch) {
    Write("logs/2014-03-07-STUDIO1-002.log", "22");
    Write("logs/2014-03-07-STUDIO1-001.log", "1");
    Write("logs/2014-03-07-STUDIO1-1000.log", "4444");
    Write("logs/2014-03-08-STUDIO1-001.log", "333");
    EXPECT_EQ(FileLength(Path("logs/2014-03-07-STUDIO1-???.log")), 1.0);
    EXPECT_EQ(FileLength(Path("logs\\2014-03-08-STUDIO1-???.log")), 3.0);
    EXPECT_EQ(FileLength(Path("logs/2014-03-07-STUDIO1-1*.log")), 4.0);
    EXPECT_LT(FileLength(Path("logs/2014-03-09-STUDIO1-???.log")), 0.0);
    // Matching respects case, so studio1 does not find STUDIO1.
    EXPECT_LT(FileLength(Path("logs/2014-03-07-studio1-???.log")), 0.0);
    EXPECT_LT(FileLength(Path("none/*.log")), 0.0);
}

// Backslashes make three nested folders here, not one folder with backslashes in its name. A
// folder that already exists counts as success; a file standing where a parent is needed does not.
TEST_F(Files, CreateFolderMakesParents) {
    EXPECT_TRUE(CreateFolder(Path("a\\b\\c")));
    EXPECT_TRUE(QFileInfo(Path("a/b/c")).isDir());
    EXPECT_TRUE(CreateFolder(Path("a/b/c")));
    Write("file", "x");
    EXPECT_FALSE(CreateFolder(Path("file/below")));
    EXPECT_FALSE(CreateFolder(QString()));
}

// The root does not exist yet when it is named in the environment, so asking for a folder has to
// create the root as well. A number without a folder gives an empty text.
TEST_F(Files, SpecialFoldersLieBelowTheRootAndAreCreated) {
    qputenv("ORVANE_ROOT", Path("root").toUtf8());
    EXPECT_EQ(SpecialFolder(35), Path("root/ProgramData"));
    EXPECT_EQ(SpecialFolder(36), Path("root/Windows"));
    EXPECT_TRUE(QFileInfo(Path("root/ProgramData")).isDir());
    EXPECT_TRUE(QFileInfo(Path("root/Windows")).isDir());
    EXPECT_EQ(SpecialFolder(5), QString());
    // The variable belongs to the whole process; left set, it would point later tests at a
    // directory that is removed with this fixture.
    qunsetenv("ORVANE_ROOT");
}

TEST_F(Files, FileTimeIsTheLastWriteTime) {
    Write("t.rtf", "x");
    const QDateTime when(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC);
    QFile file(Path("t.rtf"));
    // setFileTime works on an open file. It comes after the contents are written, since a later
    // write would move the time again.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(FileTime(Path("t.rtf")), when.toMSecsSinceEpoch());
    EXPECT_FALSE(FileTime(Path("missing.rtf")).has_value());
    // Goes through local time and back to UTC, so the check holds in any time zone; the tolerance
    // takes up floating-point rounding.
    EXPECT_NEAR(
        DateTimeUtilities::LocalToUtc(DateTimeUtilities::FileTimeToDate(*FileTime(Path("t.rtf")))),
        DateTimeUtilities::DateValueOf(when), 1e-8);
}

// The pattern picks files directly in v3 and does not descend into sub. The target v4 does not
// exist beforehand and is made as a folder.
TEST_F(Files, CopiesAPatternIntoAFolderWithProgress) {
    Write("v3/Settings.ini", "general");
    Write("v3/Split1.ini", "split");
    Write("v3/sub/ignored.ini", "folder");
    QStringList seen;
    int lastPercent = -1;
    const int result =
        CopyFilesWithProgress(Path("v3\\*.*"), Path("v4"), "Copying v3 settings", false,
                              [&](const QString& caption, const QString& file, int percent, bool&) {
                                  EXPECT_EQ(caption, "Copying v3 settings");
                                  EXPECT_GE(percent, lastPercent);
                                  lastPercent = percent;
                                  // A file may be reported more than once and a report may carry
                                  // no file name, so only new, non-empty names are collected.
                                  if (!file.isEmpty() && !seen.contains(file)) seen << file;
                              });
    EXPECT_EQ(result, CopyOk);
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(seen, QStringList({Path("v3/Settings.ini"), Path("v3/Split1.ini")}));
    EXPECT_EQ(Read("v4/Settings.ini"), "general");
    EXPECT_EQ(Read("v4/Split1.ini"), "split");
    EXPECT_FALSE(QFileInfo::exists(Path("v4/sub")));
    EXPECT_EQ(Read("v3/Settings.ini"), "general");
    // The copy takes over the modification time of its source.
    EXPECT_EQ(FileTime(Path("v4/Settings.ini")), FileTime(Path("v3/Settings.ini")));
}

// The last argument true removes the source after the copy. A target that is not an existing
// folder is the new name; an existing folder receives the file under its old name.
TEST_F(Files, MovesOneFileToANewNameOrIntoAFolder) {
    Write("cmd/old.wav", "audio");
    EXPECT_EQ(
        CopyFilesWithProgress(Path("cmd/old.wav"), Path("cmd/new.wav"), "Renaming File...", true),
        CopyOk);
    EXPECT_FALSE(QFileInfo::exists(Path("cmd/old.wav")));
    EXPECT_EQ(Read("cmd/new.wav"), "audio");

    QDir().mkpath(Path("block"));
    EXPECT_EQ(CopyFilesWithProgress(Path("cmd/new.*"), Path("block"), "Moving", true), CopyOk);
    EXPECT_EQ(Read("block/new.wav"), "audio");
    EXPECT_FALSE(QFileInfo::exists(Path("cmd/new.wav")));

    // The missing parents pub/deep are created, and the source stays.
    EXPECT_EQ(CopyFile(Path("block/new.wav"), Path("pub/deep/copy.wav")), CopyOk);
    EXPECT_EQ(Read("pub/deep/copy.wav"), "audio");
    EXPECT_EQ(Read("block/new.wav"), "audio");
}

// The cancel flag is raised at the first report above 0 percent, so the copy has begun by then.
// The old target must still be whole, which rules out writing straight over it.
TEST_F(Files, ACancelledOrFailedCopyLeavesTheOldFileWhole) {
    Write("src/big.wav", QByteArray(3 << 20, 'n'));
    Write("dst/big.wav", "old contents");
    const int result = CopyFilesWithProgress(
        Path("src/big.wav"), Path("dst"), "Copy", false,
        [](const QString&, const QString&, int percent, bool& cancel) { cancel = percent > 0; });
    EXPECT_EQ(result, CopyCancelled);
    EXPECT_EQ(Read("dst/big.wav"), "old contents");
    // The listing holds just the old file, with no partly written one beside it.
    EXPECT_EQ(QDir(Path("dst")).entryList(QDir::Files), QStringList{"big.wav"});

    EXPECT_EQ(CopyFilesWithProgress(Path("src/none.wav"), Path("dst"), "Copy", false),
              CopyNoSource);
    EXPECT_EQ(CopyFilesWithProgress(Path("src/*.mp3"), Path("dst"), "Copy", true), CopyNoSource);
    Write("blocker", "a file where a folder should be");
    // blocker is a file, so the folder for the target cannot be made. This is a failure, unlike
    // the missing sources above, and the source keeps its full size.
    EXPECT_EQ(CopyFilesWithProgress(Path("src/big.wav"), Path("blocker/big.wav"), "Copy", false),
              CopyFailed);
    EXPECT_EQ(QFileInfo(Path("src/big.wav")).size(), 3 << 20);
}

// The old contents are longer than the new ones, so a target that was not shortened would show a
// leftover tail.
TEST_F(Files, CopyReplacesAnExistingFile) {
    Write("a.txt", "new");
    Write("b.txt", "older and longer");
    EXPECT_EQ(CopyFile(Path("a.txt"), Path("b.txt")), CopyOk);
    EXPECT_EQ(Read("b.txt"), "new");
    // Copying a file onto itself must succeed without emptying it, as opening the target for
    // writing first would do.
    EXPECT_EQ(CopyFile(Path("a.txt"), Path("a.txt")), CopyOk);
    EXPECT_EQ(Read("a.txt"), "new");
}
