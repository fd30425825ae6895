// The command library's files: a command written is read back as it was, of every type; a
// rename moves the file whole and never over another command; a delete takes it away.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/playout/CommandLibrary.h"

namespace {

TEST(CommandLibrary, EveryTypeIsReadBackAsWritten) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The texts end in a newline, a bare carriage return or nothing, so a store that tidied line
    // ends would fail here.
    const struct {
        qint32 type;
        const char* parameters;
        const char* text;
    } cases[] = {{1, "", "DEBUG LOUD\nLOG PLAY\n"},
                 {2, "", "PLAY 1\r"},
                 {3, "", "GET STATUS"},
                 {4, "WaitToEnd=1 WindowStyle=2", "/usr/bin/true"}};
    for (const auto& c : cases) {
        CommandRecord record;
        record.CommandType = c.type;
        record.Description = QStringLiteral("Type %1").arg(c.type);
        record.Flags = 3;
        record.Parameters = QString::fromLatin1(c.parameters);
        record.CommandText = QString::fromLatin1(c.text);
        const QString reference = QStringLiteral("Command %1").arg(c.type);
        ASSERT_TRUE(CommandLibrary::Write(folder.path(), reference, record));
        // A fresh record, so a field that Read leaves unset shows up as a difference.
        CommandRecord read;
        ASSERT_TRUE(CommandLibrary::Read(folder.path(), reference, read));
        EXPECT_EQ(read.CommandType, c.type);
        EXPECT_EQ(read.Description, record.Description);
        EXPECT_EQ(read.Flags, 3);
        EXPECT_EQ(read.Parameters, record.Parameters);
        EXPECT_EQ(read.CommandText, record.CommandText);
    }
    // Each type was written under its own reference, so all four must still stand side by side.
    EXPECT_EQ(CommandLibrary::List(folder.path()).size(), 4);
}

TEST(CommandLibrary, RenameMovesTheCommandWholeAndNeverOverAnother) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CommandRecord record;
    record.CommandType = 1;
    record.CommandText = QStringLiteral("LOG PLAY");
    ASSERT_TRUE(CommandLibrary::Write(folder.path(), QStringLiteral("Start"), record));
    // The two commands differ in text, which shows later whose content ended up under which name.
    record.CommandText = QStringLiteral("LOG DUMP");
    ASSERT_TRUE(CommandLibrary::Write(folder.path(), QStringLiteral("Stop"), record));

    // The cases run in order on one folder and build on each other: the last one needs the Begin
    // that the case before it made. Refused renames must leave the list as it was, so Start and
    // Stop stay through the first four.
    const struct {
        const char* from;
        const char* to;
        bool done;
        const char* listed;  // the references afterwards
    } cases[] = {{"Start", "Stop", false, "Start,Stop"},     // taken by another
                 {"Start", "STOP", false, "Start,Stop"},     // taken, in other letters
                 {"Start", "../Start", false, "Start,Stop"}, // not a plain name
                 {"Missing", "Other", false, "Start,Stop"},
                 {"Start", "Begin", true, "Begin,Stop"},
                 {"begin", "BEGIN", true, "BEGIN,Stop"}};  // letter case alone
    // The list is compared after each case, refused or not, so a rename that reports failure but
    // still moves something is caught.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(CommandLibrary::Rename(folder.path(), QString::fromLatin1(c.from), QString::fromLatin1(c.to)),
                  c.done);
        EXPECT_EQ(CommandLibrary::List(folder.path()).join(u','), QString::fromLatin1(c.listed));
    }
    CommandRecord read;
    // The last case left the command listed as BEGIN; reading it as Begin shows that references
    // are found whatever their letter case. Its text is still the one written under Start, so two
    // renames carried the content along.
    ASSERT_TRUE(CommandLibrary::Read(folder.path(), QStringLiteral("Begin"), read));
    EXPECT_EQ(read.CommandText, QStringLiteral("LOG PLAY"));
    // Two renames aimed at this command were refused, and its own text must have survived both.
    ASSERT_TRUE(CommandLibrary::Read(folder.path(), QStringLiteral("Stop"), read));
    EXPECT_EQ(read.CommandText, QStringLiteral("LOG DUMP"));
    // Nothing left half way: only the commands' own files.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);

    // Removal ignores letter case as well, so stop takes away Stop. The second call then finds
    // nothing to delete and must return false.
    EXPECT_TRUE(CommandLibrary::Remove(folder.path(), QStringLiteral("stop")));
    EXPECT_FALSE(CommandLibrary::Remove(folder.path(), QStringLiteral("Stop")));
    // Removing one command leaves the other listed, in the letters its last rename gave it.
    EXPECT_EQ(CommandLibrary::List(folder.path()), QStringList{QStringLiteral("BEGIN")});
}

}  // namespace
