#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "platform/registry/ScratchSpace.h"
#include "platform/registry/StaleFiles.h"
#include "platform/registry/tests/KillTest.h"
#include "testsupport/TempRoot.h"

namespace {

// Everything below `folder`, the folder too, made older than any sweep's age.
void Age(const QString& folder) {
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) ASSERT_TRUE(KillTest::SetAge(walk.next(), StaleFiles::MaxAgeSeconds + 3600));
    ASSERT_TRUE(KillTest::SetAge(folder, StaleFiles::MaxAgeSeconds + 3600));
}

// Another program's start-up sweep meets the scratch of a live process that has not touched it
// for longer than the sweep's age (an upload waiting on its server): it stays while its owner
// lives, and goes with the next sweep once the owner has died.
TEST(ScratchSpaceSweep, WhatALiveProcessHoldsStaysHoweverOldAndGoesWhenItDies) {
    TempRoot root;
    const QString scratch = ScratchSpace::Folder();
    const QString beside = root.filePath("cart.wav");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        // A working folder with a file in it, and a copy beside a file with its note.
        const auto folder = ScratchSpace::NewFolder(QStringLiteral("upload"));
        ScratchSpace::NotedCopy copy;
        const int fd = copy.Create(beside);
        QFile file(folder ? folder->filePath("episode.mp3") : QString());
        const bool made = folder && fd >= 0 && ::write(fd, "copy", 4) == 4 &&
                          file.open(QIODevice::WriteOnly) && file.write("audio") == 5;
        file.close();
        if (::write(ready[1], made ? "1" : "0", 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char made = 0;
    ASSERT_EQ(::read(ready[0], &made, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(made, '1');
    const auto held = [&] {
        QStringList found;
        QDirIterator walk(scratch, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext()) found << QFileInfo(walk.next()).fileName();
        for (const QString& name : QDir(root.path()).entryList({".cart.wav.*"}, QDir::Files | QDir::Hidden))
            found << name;
        return found.join(' ').toStdString();
    };
    const std::string before = held();
    // The folder and its file, the note and the copy.
    ASSERT_EQ(QString::fromStdString(before).split(' ').size(), 4) << before;
    Age(scratch);
    Age(root.path());
    EXPECT_EQ(ScratchSpace::Sweep(), 0);
    EXPECT_EQ(held(), before);
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    EXPECT_EQ(ScratchSpace::Sweep(), 2);  // the folder, and the note with its copy
    EXPECT_EQ(held(), "");
}

}  // namespace
