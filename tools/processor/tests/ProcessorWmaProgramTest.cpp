// cxprocessor4 started as a process on WMA carts: processed like any other, and conversions
// that fail say why.
#include <cstdlib>

#include "tools/processor/tests/ProcessorProgramFixture.h"

namespace {

// Runs the processor program as a child process on carts, then judges it by its exit code, its log
// and the audio left in the store. The first test makes its own WMA carts by converting three of
// them, and only then puts each through one further process, so every later result starts from a
// WMA source. The second gives one cart four formats that cannot be written and compares its audio
// bytes before and after each run.
const QString kWma = QStringLiteral("Type=16;Tag=0;Rate=44100;Channels=2;Bits=16;Kbps=128");

// The peak of a file as FFmpeg decodes it, of full scale.
double DecodedPeak(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-"});
    ffmpeg.waitForFinished(60000);
    // If FFmpeg fails there are no samples and the peak stays 0, which is outside the tolerance of
    // every expected peak here.
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const qint16*>(raw.constData());
    int peak = 0;
    // Widening to int before abs matters for the lowest sample: -32768 becomes 32768, a peak of
    // exactly 1.0, which a 16-bit value could not hold.
    for (qsizetype i = 0; i < raw.size() / 2; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    return peak / 32768.0;
}

}  // namespace

// A WMA cart, one the processor wrote itself, is normalised and converted to MP3 and to WAVE
// like a cart of any other kind.
TEST_F(ProcessorProgramTest, WmaCartsAreNormalisedAndConvertedLikeAnyOther) {
    // Returns the program's exit code. The wait is checked with EXPECT because ASSERT returns
    // without a value and so cannot be used in a lambda that returns one.
    const auto run = [&](const QList<int>& carts, const QString& process) {
        WriteList(carts);
        QProcess program;
        program.start(QStringLiteral(CXPROCESSOR4_PROGRAM), {"/UserGuid=" + guid_, "/CSV=" + csv_, process, "/RUN"});
        EXPECT_TRUE(program.waitForFinished(240000));
        return program.exitCode();
    };
    // Fatal on failure, since the cases below mean nothing unless these carts are WMA first.
    ASSERT_EQ(run({1001, 1002, 1003}, "/CONVERT=" + kWma), 0) << LogText().toStdString();
    for (const int c : {1001, 1002, 1003}) {
        const HDItemPtr item = store_->ReadItem(QString::number(c), HDItem::PartAll);
        ASSERT_EQ(item->FileType(), 16) << c;
        QString codec;
        EXPECT_NEAR(ProbeSeconds(item->AudioFile(), &codec), kSeconds, 0.1) << c;
        EXPECT_EQ(codec, "wmav2") << c;
    }
    // A process that only converts must keep the level, so 1002 and 1003 stay at a peak of 0.5,
    // while normalising to 90 lifts 1001 to 0.9 and leaves its type, codec and two channels alone.
    struct Case {
        int cart;
        QString process;
        int fileType;
        const char* codec;
        int channels;
        double peak;  // of full scale
    } cases[] = {
        {1001, "/NORMALISE=90", 16, "wmav2", 2, 0.9},
        {1002, "/CONVERT=" + kMp3, 4, "mp3", 1, 0.5},
        {1003, "/CONVERT=Type=2;Tag=1;Rate=22050;Channels=1;Bits=16;Kbps=0", 2, "pcm_s16le", 1, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.process.toStdString());
        EXPECT_EQ(run({c.cart}, c.process), 0) << LogText().toStdString();
        const HDItemPtr item = store_->ReadItem(QString::number(c.cart), HDItem::PartAll);
        EXPECT_EQ(item->FileType(), c.fileType);
        QString codec;
        int channels = 0;
        EXPECT_NEAR(ProbeSeconds(item->AudioFile(), &codec, &channels), kSeconds, 0.15);
        EXPECT_EQ(codec, c.codec);
        EXPECT_EQ(channels, c.channels);
        EXPECT_NEAR(item->AudioLength(1), kSeconds, 0.1);
        // The margin of 0.03 allows for lossy coding yet still tells 0.5 from 0.9.
        EXPECT_NEAR(DecodedPeak(item->AudioFile()), c.peak, 0.03);
    }
    EXPECT_EQ(LogText().count(" FAILED!"), 0) << LogText().toStdString();
    EXPECT_TRUE(Leftovers(".cxtemp-").isEmpty());
}

// A conversion that fails says why in the log, and leaves the cart as it was.
TEST_F(ProcessorProgramTest, AFailedConversionLogsItsReason) {
    // The text is looked for anywhere in the log, so a case may give just the tail of its entry,
    // as the second does.
    const struct {
        QString format;
        QString logged;  // what the cart's log ends with
    } cases[] = {
        {"Type=16;Tag=0;Rate=44100;Channels=2;Bits=16;Kbps=8",
         "-->Convert audio format,Saving to interim conversion file,\r\n"
         "Convert to WMA file,The destination file could not be created\r\n FAILED!\r\n"},
        {"Type=16;Tag=0;Rate=44100;Channels=2;Bits=16;Kbps=999",
         "Convert to WMA file,The destination file could not be created\r\n FAILED!\r\n"},
        {"Type=8;Tag=0;Rate=44100;Channels=2;Bits=16;Kbps=999",
         "-->Convert audio format, The audio file cannot be written: FormatFile error, FAILED!\r\n"},
        {"Type=2;Tag=7;Rate=8000;Channels=1;Bits=8;Kbps=0",
         "-->Convert audio format, WAV format tag 7 cannot be written, FAILED!\r\n"},
    };
    const QString audio = store_->AudioPath(QString::number(kFirstCart), 2);
    const auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes(audio);
    // An unreadable file gives empty bytes, and two empty results would compare equal below.
    ASSERT_FALSE(before.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        WriteList({kFirstCart});
        QProcess program;
        program.start(QStringLiteral(CXPROCESSOR4_PROGRAM),
                      {"/UserGuid=" + guid_, "/CSV=" + csv_, "/CONVERT=" + c.format, "/RUN"});
        ASSERT_TRUE(program.waitForFinished(240000));
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_TRUE(LogText().contains(c.logged)) << LogText().toStdString();
        EXPECT_FALSE(CheckCart(kFirstCart, "after"));
        // Compared inside EXPECT_TRUE so that a mismatch does not print the whole audio file.
        EXPECT_TRUE(bytes(audio) == before);
        // Each case needs a fresh log. The second case's text is also the end of the first's, so
        // an entry left behind would satisfy it.
        QDir(store_->DataFolder() + "/Logs/Cartrix Processor").removeRecursively();
    }
    EXPECT_TRUE(Leftovers(".cxtemp-").isEmpty());
}
