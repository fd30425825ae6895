// This machine's report of the About window, read from a folder standing for "/": the
// system's name, processors, memory and ALSA's sound cards, and what a machine without them
// shows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/widgets/frmSystemInformation.h"

namespace {

// Creates the folders a file needs under root and then writes the file. A failing ASSERT here ends
// Put alone, so the calling test goes on and fails later on the report.
void Put(const QString& root, const QString& path, const QByteArray& text) {
    const QString file = QDir(root).filePath(path);
    // Taking the sections up to the second last drops the file name: "/tmp/r/etc/os-release"
    // leaves "/tmp/r/etc".
    ASSERT_TRUE(QDir().mkpath(file.section(u'/', 0, -2)));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The bytes may still be buffered here; the QFile closes and flushes at return, before Collect
    // reads the folder.
    out.write(text);
}

TEST(SystemInformation, ReadsReleaseProcessorsMemoryAndSoundCards) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    Put(root.path(), "etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    Put(root.path(), "proc/cpuinfo",
        "processor\t: 0\nmodel name\t: Test CPU @ 2.00GHz\n\nprocessor\t: 1\nmodel name\t: Test CPU @ 2.00GHz\n");
    // The report counts in MB: 8388608 / 1024 gives 8192 and 4194304 / 1024 gives 4096. MemFree
    // differs from MemAvailable, so a mix-up of the two would show.
    Put(root.path(), "proc/meminfo", "MemTotal:        8388608 kB\nMemFree: 1 kB\nMemAvailable:    4194304 kB\n");
    // A card takes two lines, and the report is expected to use only the first, without the
    // driver's address or port.
    Put(root.path(), "proc/asound/cards",
        " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0xf7f10000 irq 32\n"
        " 1 [USB            ]: USB-Audio - Studio Interface\n                      Maker Studio at usb-1\n");
    const QString report = frmSystemInformation::Collect(root.path());
    // The kernel is checked by its first words only, since the folder holds no kernel version to
    // compare with.
    for (const char* line : {"Operating system: Debian GNU/Linux 12 (bookworm)",
                             "Processor: 2 x Test CPU @ 2.00GHz", "Memory: 8192 MB (4096 MB available)",
                             "Sound cards:\n  Card 0: HDA-Intel - HDA Intel PCH\n  Card 1: USB-Audio - Studio Interface",
                             "Kernel: Linux "})
        EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << "\n" << report.toStdString();
}

TEST(SystemInformation, WhatCannotBeReadSaysSo) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The release only where the system keeps its own copy.
    Put(root.path(), "usr/lib/os-release", "NAME=Plain\n");
    // No proc folder exists here, so each of the three missing sources must give its own wording
    // instead of a blank.
    const QString report = frmSystemInformation::Collect(root.path());
    for (const char* line : {"Operating system: Plain", "Processor: not known", "Memory: not known",
                             "Sound cards: none found (ALSA lists no card)"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << "\n" << report.toStdString();
}

}  // namespace
