// cxprocessor4 started as a process with the batch of its command line.
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/utility/DateTimeUtilities.h"
#include "tools/processor/tests/ProcessorProgramFixture.h"

// Runs the full set of options over the 20 carts and compares three sources with each other: the
// record in the store, the audio as ffprobe measures it, and the log. A record changed without its
// audio, or the other way round, fails here.
TEST_F(ProcessorProgramTest, CommandLineBatchConvertsEveryCartAndItsRecordAlike) {
    QProcess program;
    program.start(QStringLiteral(CXPROCESSOR4_PROGRAM), Arguments());
    // False as well when the program could not be started, so a wrong path ends the test here.
    ASSERT_TRUE(program.waitForFinished(240000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    // Read after the program has ended, when its log is complete.
    const QString log = LogText();
    for (int c = kFirstCart; c < kFirstCart + kCarts; ++c) {
        // The return value matters: CheckCart also accepts a cart that was left as it was, and
        // returns false for it.
        EXPECT_TRUE(CheckCart(c, "after")) << c;
        const HDItemPtr item = store_->ReadItem(QString::number(c), HDItem::PartAll);
        QString codec;
        int channels = 0;
        // ffprobe looks at the file itself, so a record that merely claims the new format is
        // caught.
        const double seconds = ProbeSeconds(item->AudioFile(), &codec, &channels);
        EXPECT_EQ(codec, "mp3") << c;
        EXPECT_EQ(channels, 1) << c;
        // Wider than the tolerance for the record, because MP3 audio comes in whole frames of 1152
        // samples, about 0.026 s each, and encoders add padding.
        EXPECT_NEAR(seconds, kSeconds / 1.05, 0.1) << c;
        EXPECT_NEAR(item->AudioLength(1), kSeconds / 1.05, 0.01) << c;
        // Markers shrink with the audio: 1.0 becomes 0.952 and the hook's 1.5 becomes 1.429.
        EXPECT_NEAR(item->IntroEnd(1), 1.0 / 1.05, 0.01) << c;
        EXPECT_NEAR(item->HookStart(1), 1.5 / 1.05, 0.01) << c;
        // AudioPath with type 2 is the place of the old WAV file, which must be gone once the MP3
        // has taken over.
        EXPECT_FALSE(QFile::exists(store_->AudioPath(QString::number(c), 2))) << c;
        EXPECT_TRUE(log.contains(QStringLiteral("Processing Cart : %1:Tone %1\r\n").arg(c))) << c;
    }
    // The target goes through the same three decimals as in the CSV, so the text is made from
    // 9.048 and not from 9.047619.
    const QString target = DateTimeUtilities::SecondsToText(QString::number(kExtro / 1.05, 'f', 3).toDouble(), 2);
    // The log joins the batch's fragments as they come, so nothing stands between the target and
    // "Convert".
    const QString line = "-->Converting to MONO, Normalising to 90%, Time Stretch/Shrink to " + target +
                         "Convert audio format, Done.";
    // The application log sums up a line that repeats within seconds ("... 14 more <line>").
    int lines = int(log.count(line + "\r\n"));
    // The line holds dots, which would match any character unless escaped. The number may hold
    // commas, which are taken out before toInt, as that would give 0 for "1,014".
    const QRegularExpression summary("\\.\\.\\. ([0-9,]+) more " + QRegularExpression::escape(line) + "\r\n");
    for (auto it = summary.globalMatch(log); it.hasNext();) lines += it.next().captured(1).remove(',').toInt();
    EXPECT_GE(lines, kCarts) << log.toStdString();
    EXPECT_LE(lines, kCarts + 1) << "the summary may count the line it follows";
    EXPECT_TRUE(log.contains("Processing has completed, all carts processed.\r\n"));
    // Neither working files nor staged ones may stay beside the carts after a completed batch.
    EXPECT_TRUE(Leftovers(".cxtemp-").isEmpty());
    EXPECT_TRUE(Leftovers(".stage-").isEmpty());
}


// A cart listed several times (as a list of rows naming few carts may) is processed once a
// batch: one re-encoding, not one a row.
TEST_F(ProcessorProgramTest, ACartListedAgainIsProcessedOnceABatch) {
    // Replaces the list of SetUp: 1001 stands in it three times and 1002 twice.
    WriteList({1001, 1002, 1001, 1002, 1001});
    QProcess program;
    // Only the conversion is asked for, so the file type alone tells whether a cart was processed.
    program.start(QStringLiteral(CXPROCESSOR4_PROGRAM),
                  {"/UserGuid=" + guid_, "/CSV=" + csv_, "/CONVERT=" + kMp3, "/RUN"});
    ASSERT_TRUE(program.waitForFinished(240000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QString log = LogText();
    // The colon ends the number, so the count is for this cart alone.
    EXPECT_EQ(log.count("Processing Cart : 1001:"), 1) << log.toStdString();
    EXPECT_EQ(log.count("Processing Cart : 1002:"), 1) << log.toStdString();
    EXPECT_EQ(store_->ReadItem("1001", HDItem::PartAll)->FileType(), 4);
    // Cart 1003 is in the store but not in this list, so it keeps its WAV audio.
    EXPECT_EQ(store_->ReadItem("1003", HDItem::PartAll)->FileType(), 2);
}

// A cart whose stretch would be too large is skipped: the batch says so and ends with 1.
TEST_F(ProcessorProgramTest, ATooLargeStretchIsReportedAndEndsTheRunWithOne) {
    // Written by hand, because WriteList gives each cart the same target. 1001 gets 9.048, a
    // factor of 1.05, and 1002 gets 6.333, a factor of 1.5 and far over the limit of 10%.
    QFile csv(csv_);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly | QIODevice::Truncate));
    csv.write("cart,length\r\n1001," + QByteArray::number(kExtro / 1.05, 'f', 3) + "\r\n1002," +
              QByteArray::number(kExtro / 1.5, 'f', 3) + "\r\n");
    // Closing writes the buffered text out before the program opens the file.
    csv.close();
    QProcess program;
    program.start(QStringLiteral(CXPROCESSOR4_PROGRAM),
                  {"/UserGuid=" + guid_, "/CSV=" + csv_, "/MONO", "/STRETCH", "/RUN"});
    ASSERT_TRUE(program.waitForFinished(240000));
    EXPECT_EQ(program.exitCode(), 1) << program.readAllStandardError().toStdString();
    const QString log = LogText();
    EXPECT_TRUE(log.contains(" TOO LARGE Skipped, nothing changed.\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("Processing has completed, 1 carts not processed (1 skipped, stretch too large).\r\n"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("all carts processed"));
    // 1001 was made mono. 1002 keeps both channels: the skip covers the whole cart, its change to
    // mono included.
    EXPECT_EQ(store_->ReadItem("1001", HDItem::PartAll)->AudioFormat().Channels(), 1);
    EXPECT_EQ(store_->ReadItem("1002", HDItem::PartAll)->AudioFormat().Channels(), 2);
}

// A percentage the window would not take, or a switch the program does not know, ends the
// program before a cart is looked at: the reason on stderr and in the log, exit code 2, every
// cart's record and audio as they were.
TEST_F(ProcessorProgramTest, AMistypedSwitchIsRefusedBeforeAnyCartIsTouched) {
    const QString audio = store_->ReadItem(QString::number(kFirstCart), HDItem::PartAll)->AudioFile();
    // Reads raw bytes; ReadAll would decode them as UTF-8 and blur differences in audio data.
    const auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = bytes(audio);
    // A failed read gives empty bytes, and two failed reads would compare as equal at the end.
    ASSERT_FALSE(before.isEmpty());
    // The time shows a file that was written again with the same content, which the bytes alone
    // would not.
    const QDateTime written = QFileInfo(audio).lastModified();
    struct Case {
        const char* argument;
        const char* reason;
    };
    const Case cases[] = {
        {"/NORMALISE=90%", "\"/NORMALISE=90%\" is no percentage to normalise to"},
        {"/NORMALISE=abc", "\"/NORMALISE=abc\" is no percentage to normalise to"},
        {"/NORMALISE=-3", "\"/NORMALISE=-3\" is no percentage to normalise to"},
        {"/NORMALISE=0.5", "\"/NORMALISE=0.5\" is no percentage to normalise to"},
        {"/NORMALIZE=90", "\"/NORMALIZE=90\" is no switch of this program"},
        {"/FOO=1", "\"/FOO=1\" is no switch of this program"},
    };
    // The cases share one store and one log, so a cart changed by an earlier case still shows in
    // the checks after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        QProcess program;
        // The bad switch stands among good ones: if it were merely ignored, /MONO and /RUN would
        // start a batch.
        program.start(QStringLiteral(CXPROCESSOR4_PROGRAM),
                      {"/UserGuid=" + guid_, "/CSV=" + csv_, "/MONO", QString::fromLatin1(c.argument), "/RUN"});
        ASSERT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        // 2 stands for a refused command line, apart from the 1 of a batch that left carts
        // unprocessed.
        EXPECT_EQ(program.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("cxprocessor4: ") + QLatin1String(c.reason))) << err.toStdString();
        // The log grows from case to case, but each reason quotes its own argument and so cannot
        // be met by an earlier one.
        EXPECT_TRUE(LogText().contains(QLatin1String(c.reason)));
    }
    EXPECT_FALSE(LogText().contains("Processing Cart")) << LogText().toStdString();
    // False means unprocessed, and CheckCart itself then checks for the WAV file with its old
    // length and markers.
    for (int c = kFirstCart; c < kFirstCart + kCarts; ++c) EXPECT_FALSE(CheckCart(c, "after")) << c;
    EXPECT_EQ(bytes(audio), before);
    EXPECT_EQ(QFileInfo(audio).lastModified(), written);
}
