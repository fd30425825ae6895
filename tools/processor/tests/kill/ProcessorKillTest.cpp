// cxprocessor4's batch killed at random moments, again and again: every cart keeps its old
// audio and record or has its new ones. An executable of its own, for its longer time limit.
#include <signal.h>

#include <QElapsedTimer>
#include <QRandomGenerator>

#include "../ProcessorProgramFixture.h"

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
