// cxprocessor4's batch killed at random moments, again and again: every cart keeps its old
// audio and record or has its new ones. An executable of its own, for its longer time limit.
#include <signal.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <sys/time.h>

#include <algorithm>

#include "platform/registry/ScratchSpace.h"
#include "tools/copyaudio/cCopyAudioFileNCT.h"

#include "tools/processor/tests/ProcessorProgramFixture.h"

TEST_F(ProcessorProgramTest, KilledAtRandomMomentsEveryCartKeepsOldOrNewAudioWithItsRecord) {
    QRandomGenerator random(20261217);
    int kills = 0;
    int runs = 0;
    int mostStaged = 0;
    QElapsedTimer clock;
    while (kills < 100 && runs < 400) {
        ++runs;
        QList<int> remaining;
        for (int c = kFirstCart; c < kFirstCart + kCarts; ++c)
            if (store_->ReadItem(QString::number(c), HDItem::PartAll)->FileType() != 4) remaining << c;
        // A finished batch starts again on fresh carts.
        if (remaining.isEmpty())
            for (int c = kFirstCart; c < kFirstCart + kCarts; ++c) {
                MakeCart(c, tone_, kSeconds);
                remaining << c;
            }
        WriteList(remaining);
        QProcess program;
        program.start(QStringLiteral(CXPROCESSOR4_PROGRAM), Arguments());
        ASSERT_TRUE(program.waitForStarted());
        clock.start();
        const int delay = 30 + int(random.bounded(1500));
        if (!program.waitForFinished(delay)) {
            ::kill(pid_t(program.processId()), SIGKILL);
            program.waitForFinished();
            ++kills;
        }
        for (int c = kFirstCart; c < kFirstCart + kCarts; ++c) CheckCart(c, "after a kill");
        if (HasFailure()) {
            ADD_FAILURE() << "kill " << kills << " after " << delay << " ms";
            return;
        }
        // What killed runs leave: at most the working file of the last one, and the store's
        // own staging copies, which it removes once they are old.
        EXPECT_LE(Leftovers(".cxtemp-").size(), 1);
        mostStaged = std::max(mostStaged, int(Leftovers(".stage-").size()));
    }
    EXPECT_GE(kills, 100);
    // A run to the end afterwards finishes every cart and sweeps the working files.
    QList<int> remaining;
    for (int c = kFirstCart; c < kFirstCart + kCarts; ++c)
        if (store_->ReadItem(QString::number(c), HDItem::PartAll)->FileType() != 4) remaining << c;
    WriteList(remaining);
    QProcess last;
    last.start(QStringLiteral(CXPROCESSOR4_PROGRAM), Arguments());
    ASSERT_TRUE(last.waitForFinished(240000));
    EXPECT_EQ(last.exitCode(), remaining.isEmpty() ? 2 : 0);
    for (int c = kFirstCart; c < kFirstCart + kCarts; ++c) {
        EXPECT_TRUE(CheckCart(c, "at the end"));
        QString codec;
        EXPECT_NEAR(ProbeSeconds(store_->ReadItem(QString::number(c), HDItem::PartAll)->AudioFile(), &codec),
                    kSeconds / 1.05, 0.15);
        EXPECT_EQ(codec, "mp3");
    }
    EXPECT_TRUE(Leftovers(".cxtemp-").isEmpty());
    std::printf("%d runs, %d kills, at most %d staging copies left at once\n", runs, kills, mostStaged);
}

namespace {

// Every file below `folder`, hidden ones too, and the folders themselves.
QStringList Everything(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

// Makes what is below `folder` look an hour old.
void Age(const QString& folder) {
    for (const QString& path : Everything(folder)) {
        const QByteArray native = QFile::encodeName(path);
        struct timeval times[2];
        ::gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        ::lutimes(native.constData(), times);
    }
}

}  // namespace

// The copy engine's conversion of a file the audio library cannot read, in a process of its
// own that the test below kills: this executable started again with the source and the
// destination in ORVANE_CONVERSION_CHILD.
TEST(ConversionChild, CopiesTheFileItIsGiven) {
    const QStringList paths = qEnvironmentVariable("ORVANE_CONVERSION_CHILD").split('|');
    if (paths.size() != 2) GTEST_SKIP() << "run by the test below only";
    cCopyAudioFileNCT engine;
    cCopyAudioFileNCT::FormatPtr format;
    float start = -1, end = -1;
    EXPECT_EQ(engine.CopyAudioFile(paths[0], paths[1], format, start, end), 0);
}

// RMS normalising goes through the copy engine, whose working copies live beside the cart and
// (for a kind the audio library cannot read) in the scratch space: killed anywhere, whatever
// the runs left is gone once it is old and the program starts again.
TEST_F(ProcessorProgramTest, WhatKilledRunsLeaveIsSweptWhenTheProgramStartsAgain) {
    store_->Settings()->SetNormaliseMode(1);
    ASSERT_TRUE(general_->SaveSettings(QStringLiteral("Profile1"), PlaySysGeneral::GroupCartStore));
    const QString scratch = ScratchSpace::Folder();
    const QString folder = CartFolder(kFirstCart);
    // Three long carts, so that the kills fall into the copies as well as between them.
    const QString longTone = MakeTone("long.wav", 90, 2);
    for (int c = kFirstCart; c < kFirstCart + 3; ++c) MakeCart(c, longTone, 90);
    const auto working = [&] {
        QStringList left = Everything(scratch);
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            // The store's own journal, lock and staging copies are its business.
            if (name.startsWith('.') && !name.startsWith(".stage-") && !name.startsWith(".cartstore."))
                left << folder + "/" + name;
        return left;
    };
    // Every other kill waits for a working copy of the run to appear and falls inside it, so
    // that there is something to sweep on any machine; the others fall at random moments.
    QRandomGenerator random(20261218);
    int kills = 0;
    const auto kill = [&](QProcess& program) {
        ::kill(pid_t(program.processId()), SIGKILL);
        program.waitForFinished();
        ++kills;
    };
    const auto killInsideAWorkingCopy = [&](QProcess& program, const QStringList& before) {
        const QDeadlineTimer deadline(120000);
        while (!program.waitForFinished(5)) {
            const QStringList now = working();
            if (deadline.hasExpired() || std::any_of(now.cbegin(), now.cend(), [&](const QString& path) {
                    return !before.contains(path);
                }))
                return kill(program);
        }
    };
    const auto killAtRandom = [&](QProcess& program, int leastMs, int spanMs) {
        if (!program.waitForFinished(leastMs + int(random.bounded(spanMs)))) kill(program);
    };
    for (int run = 0; run < 40 && kills < 12; ++run) {
        WriteList({kFirstCart, kFirstCart + 1, kFirstCart + 2});
        const QStringList before = working();
        QProcess program;
        program.start(QStringLiteral(CXPROCESSOR4_PROGRAM),
                      {"/UserGuid=" + guid_, "/CSV=" + csv_, "/NORMALISE=70", "/CONVERT=" + kMp3, "/RUN"});
        ASSERT_TRUE(program.waitForStarted());
        if (run % 2 == 0) {
            killInsideAWorkingCopy(program, before);
        } else {
            killAtRandom(program, 800, 5000);
        }
    }
    const QString m4a = root_.path() + "/long.m4a";
    ASSERT_TRUE(Run("ffmpeg", {"-v", "error", "-y", "-i", longTone, "-c:a", "aac", m4a}));
    for (int round = 0; round < 6; ++round) {
        const QStringList before = working();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVANE_CONVERSION_CHILD", m4a + "|" + folder + "/converted.wav");
        child.setProcessEnvironment(environment);
        child.start(QFileInfo("/proc/self/exe").symLinkTarget(), {"--gtest_filter=ConversionChild.*"});
        ASSERT_TRUE(child.waitForStarted());
        if (round % 2 == 0) {
            killInsideAWorkingCopy(child, before);
        } else {
            killAtRandom(child, 100, 1200);
        }
    }
    QFile::remove(folder + "/converted.wav");
    EXPECT_GT(working().size(), 0) << "the kills left working files to sweep";
    Age(scratch);
    Age(folder);
    // A run of one cart: the program's start sweeps the scratch space and the working copies
    // noted there, the cart's processing the cart folder's working files.
    WriteList({kFirstCart});
    QProcess fresh;
    fresh.start(QStringLiteral(CXPROCESSOR4_PROGRAM),
                {"/UserGuid=" + guid_, "/CSV=" + csv_, "/NORMALISE=70", "/CONVERT=" + kMp3, "/RUN"});
    ASSERT_TRUE(fresh.waitForFinished(120000));
    EXPECT_EQ(fresh.exitCode(), 0);
    EXPECT_EQ(working().join(' ').toStdString(), "") << kills << " kills";
}
