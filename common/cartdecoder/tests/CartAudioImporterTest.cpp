/*
 * Runs imports into a fixture's cart store and checks the result from two sides: what the store
 * says of the cart, and what ffprobe and FFmpeg find in its audio file. Each test makes its
 * sources under root_, sets the store's default format, calls ImportAudioFile or ImportArchive and
 * reads the cart back with ReadItem. The settings must be in place before the import, and they
 * stay in force for later imports of the same test. Both command line programs have to be on the
 * path, since sources and measurements come from them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/cartdecoder/CartAudioDecoder.h"
#include "common/cartdecoder/CartAudioImporter.h"
#include "testsupport/StoreFixture.h"

namespace {

// A sine of peak `level` (of full scale) made by FFmpeg in the file's own kind.
bool MakeSource(const QString& path, double level, int rate, int channels, double seconds) {
    // The rate is set in the source expression and the channel count by -ac. No codec is named, so
    // FFmpeg picks encoder and container from the extension of the path.
    const QString expression = QStringLiteral("aevalsrc=%1*sin(2*PI*440*t):s=%2:d=%3")
                                   .arg(level).arg(rate).arg(seconds);
    // QProcess::execute gives -2 when the program cannot be started and -1 when it crashes, so the
    // comparison with 0 also turns a missing ffmpeg into a false return.
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             {"-v", "error", "-y", "-f", "lavfi", "-i", expression, "-ac",
                              QString::number(channels), path}) == 0;
}

// Asks ffprobe for one entry of the first audio stream and returns its bare value, as nw=1 and
// nk=1 drop the section lines and the key. A failed probe gives an empty string, which toInt()
// makes 0, so it matches none of the expected values.
QString Probe(const QString& path, const QString& entry) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                            entry, "-of", "default=nw=1:nk=1", path});
    probe.waitForFinished(30000);
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

// The file as FFmpeg decodes it: its peak (of full scale) and its length in seconds.
struct Decoded {
    // The -1 defaults stay when decoding fails. They lie outside the tolerance of every expected
    // peak and length, so a failed decode shows up as a failed comparison.
    double peak = -1;
    double seconds = -1;
};
Decoded Decode(const QString& path, int rate, int channels) {
    QProcess ffmpeg;
    // Raw interleaved 16-bit samples go to standard output. Callers pass the rate and channels the
    // file should have, so that FFmpeg has nothing to resample or mix and the measured peak is the
    // file's own.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "s16le", "-ac",
                                            QString::number(channels), "-ar", QString::number(rate), "-"});
    ffmpeg.waitForFinished(60000);
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    Decoded decoded;
    if (ffmpeg.exitCode() != 0) return decoded;
    const auto* samples = reinterpret_cast<const int16_t*>(raw.constData());
    int peak = 0;
    // The loop runs over the samples of all channels, so the loudest channel counts. Widening to
    // int before std::abs lets -32768 become 32768, which a 16-bit value could not hold.
    for (qsizetype i = 0; i < raw.size() / 2; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    decoded.peak = peak / 32768.0;
    // Bytes become samples, then frames, then seconds: 529200 bytes of 44100 Hz stereo are 264600
    // samples, 132300 frames and 3.0 s.
    decoded.seconds = double(raw.size() / 2 / channels) / rate;
    return decoded;
}

::AudioFormat Format(int type, int tag, int rate, int channels, int kbps) {
    ::AudioFormat format;
    format.SetTypeCode(type);
    format.SetFormatTag(tag);
    format.SetSampleRate(rate);
    format.SetChannels(channels);
    // Only type 2 with tag 1 carries a sample width; the others get 0. It matters because the
    // imported cart's format is compared with this one as a whole.
    format.SetBitsPerSample(type == 2 && tag == 1 ? 16 : 0);
    format.SetBitrate(kbps);
    return format;
}

class CartAudioImporterTest : public StoreFixture {
protected:
    // The base set-up runs before store_ is used. A failed ASSERT here keeps the test body from
    // running, so no test goes on with a store that has no converter.
    void SetUp() override {
        StoreFixture::SetUp();
        InstallCartDecoder(store_);
        ASSERT_TRUE(store_->HasAudioConverter());
    }
    QString Source(const QString& name) const { return root_.filePath(name); }
};

}  // namespace

// Every case starts from the same quiet three-second tone, so the expected peak and length follow
// from the case's percent, mode and range alone.
TEST_F(CartAudioImporterTest, ImportsAreConvertedToTheStoreFormatNormalisedAndCut) {
    struct Case {
        const char* name;
        const char* source;  // made at 0.25 of full scale, 3 s, 22050 Hz mono
        ::AudioFormat store;
        int mode;            // the store's normalise mode
        // A positive value is the level to reach, 0 leaves the level alone and -1 leaves the
        // choice to the store. With mode 0, 50 lifts the peak from 0.25 to 0.5 and -1 gives 1.0;
        // with mode 2, -1 keeps 0.25.
        int percent;         // asked of the import
        // A length of -1 means up to the end of the source. 500 and 1000 take the stretch from 0.5
        // s to 1.5 s, hence an expected length of 1.0 s.
        int startMs, lengthMs;
        const char* codec;
        // Tolerances are tightest from WAV to WAV. Lossy codecs shift the peak a little and can
        // pad the audio, so the cases with one of them on either side get more room.
        double peak, peakTolerance, seconds, secondsTolerance;
    } cases[] = {
        {"MP3 into WAV at 50%", "a.mp3", Format(2, 1, 44100, 2, 0), 0, 50, 0, -1, "pcm_s16le",
         0.5, 0.01, 3.0, 0.06},
        {"WAV into MP3 at the store's 100%", "b.wav", Format(4, 85, 44100, 2, 128), 0, -1, 0, -1, "mp3",
         1.0, 0.06, 3.0, 0.1},
        {"no normalisation, one second from 0.5 s, into Ogg", "c.ogg", Format(8, 0, 44100, 1, 96), 0, 0,
         500, 1000, "vorbis", 0.25, 0.02, 1.0, 0.05},
        {"two seconds into MP2 at 80%", "d.wav", Format(32, 80, 48000, 2, 192), 0, 80, 0, 2000, "mp2",
         0.8, 0.05, 2.0, 0.1},
        // RMS of the sine to 20%: its peak then lies at 0.2 * sqrt(2).
        {"RMS to 20% into mono WAV", "e.wav", Format(2, 1, 22050, 1, 0), 1, 20, 0, -1, "pcm_s16le",
         0.2 * std::sqrt(2.0), 0.01, 3.0, 0.01},
        {"a store that does not normalise leaves -1 alone", "f.wav", Format(2, 1, 44100, 1, 0), 2, -1,
         0, -1, "pcm_s16le", 0.25, 0.01, 3.0, 0.01},
    };
    // Raised before each use, so the first case imports into cart 101 and no case can read back
    // the cart of another.
    int cart = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(QString::fromLatin1(c.source));
        ASSERT_TRUE(MakeSource(source, 0.25, 22050, 1, 3.0));
        store_->Settings()->SetDefaultFormat(c.store);
        store_->Settings()->SetNormaliseMode(c.mode);
        const QString target = QString::number(++cart);
        // Starting from -1 makes the later check for 0 prove that the import wrote the value
        // itself.
        qint16 error = -1;
        ASSERT_TRUE(store_->ImportAudioFile(nullptr, target, source, 4, c.percent, &error, c.startMs,
                                            c.lengthMs, true));
        EXPECT_EQ(error, 0);

        const HDItemPtr item = store_->ReadItem(target, 3);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->FileType(), c.store.TypeCode());
        // The whole format is compared, so rate, channels, sample width and bitrate must match the
        // store's setting and not the source's.
        EXPECT_EQ(item->AudioFormat(), c.store);
        EXPECT_TRUE(item->Exists());
        EXPECT_NEAR(item->Length(), c.seconds, c.secondsTolerance);
        // These two are compared exactly, although the length itself has a tolerance: the import
        // has to record the same figure for the cart and for its first audio.
        EXPECT_EQ(item->AudioLength(1), item->Length());
        const QString audio = item->AudioFile();
        EXPECT_EQ(Probe(audio, "stream=codec_name"), QString::fromLatin1(c.codec));
        EXPECT_EQ(Probe(audio, "stream=sample_rate").toInt(), c.store.SampleRate());
        EXPECT_EQ(Probe(audio, "stream=channels").toInt(), c.store.Channels());
        // The cart's own data could be right while the audio is wrong, so level and length are
        // measured once more from the decoded file.
        const Decoded decoded = Decode(audio, c.store.SampleRate(), c.store.Channels());
        EXPECT_NEAR(decoded.peak, c.peak, c.peakTolerance);
        EXPECT_NEAR(decoded.seconds, c.seconds, c.secondsTolerance);
        EXPECT_TRUE(QFile::exists(source)) << "the imported file stays";
    }
}

// Each case must be refused with its error value and leave neither a cart nor a file behind.
TEST_F(CartAudioImporterTest, WhatCannotBeConvertedLeavesTheStoreAsItWas) {
    const QString good = Source("good.wav");
    ASSERT_TRUE(MakeSource(good, 0.25, 22050, 1, 1.0));
    const QString fake = Source("fake.wav");
    // The extension claims WAV while the content is 680 bytes of text, so the refusal has to come
    // from the content.
    ASSERT_TRUE(WriteFile(fake, QByteArray("this is no audio at all, only text").repeated(20)));
    struct Case {
        const char* name;
        QString file;
        ::AudioFormat store;
        // The good file lasts 1 s, so a start of 5000 ms lies past its end. A length of 0 asks for
        // nothing and is refused, unlike -1, which takes the rest.
        int startMs, lengthMs;
        // A negative start is reported as 1; unreadable audio, an unwritable format and a range
        // without audio are reported as 2.
        qint16 error;
    } cases[] = {
        {"a file that is no audio", fake, Format(2, 1, 44100, 2, 0), 0, -1, 2},
        {"a format the library does not write", good, Format(16, 0, 44100, 2, 128), 0, -1, 2},
        {"a start beyond the audio", good, Format(2, 1, 44100, 2, 0), 5000, -1, 2},
        {"an empty length", good, Format(2, 1, 44100, 2, 0), 0, 0, 2},
        {"a negative start", good, Format(2, 1, 44100, 2, 0), -1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_->Settings()->SetDefaultFormat(c.store);
        qint16 error = -1;
        EXPECT_FALSE(store_->ImportAudioFile(nullptr, "200", c.file, 4, 100, &error, c.startMs, c.lengthMs));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(store_->ReadItem("200", 3));
        // The pattern takes any extension, so a partly written file counts as a leftover whatever
        // format the case asked for.
        EXPECT_TRUE(QDir(StoreRoot()).entryList({"200.*"}, QDir::Files).isEmpty());
    }
}

#include <QFileInfo>

#include "platform/playout/ZipWriter.h"

namespace {

// A cart archive as another program writes it: the cart's information and its audio under
// the cart's number with the audio's own extension.
bool WriteArchive(const QString& path, const HDItem& item, const QString& audio) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    ZipWriter zip(out);
    // The chain stops at the first failure, so Finish runs only when both entries went in, and its
    // own result counts too. For cart 1234 and archived.flac the audio entry is named 1234.flac.
    return zip.AddBytes("Cart.txt", item.Serialise().toUtf8(), QDateTime::currentDateTime()) &&
           zip.AddFile(item.HDReference() + "." + QFileInfo(audio).suffix(), audio) && zip.Finish();
}

}  // namespace

// The importer reads what the copy engine reads, whatever the extension says: the audio
// library's own kinds, and through FFmpeg the rest.
TEST_F(CartAudioImporterTest, EveryKindTheCopyEngineReadsBecomesACart) {
    struct Case {
        const char* name;
        // Empty where the extension is enough for FFmpeg to choose the kind. "tone.audio" needs
        // -f, because no container can be derived from that name.
        QStringList encoder;  // FFmpeg's arguments for the kind
    } cases[] = {
        {"tone.flac", {}},
        {"tone.m4a", {"-c:a", "aac", "-b:a", "96k"}},
        {"tone.opus", {"-c:a", "libopus", "-b:a", "64k"}},
        {"tone.aiff", {}},
        {"tone.oga", {"-c:a", "libvorbis"}},
        {"tone.wma", {"-c:a", "wmav2", "-b:a", "96k"}},
        {"tone.AIF", {"-f", "aiff"}},
        // A WAVE file whose name says nothing of its kind.
        {"tone.audio", {"-f", "wav"}},
    };
    store_->Settings()->SetDefaultFormat(Format(2, 1, 44100, 2, 0));
    store_->Settings()->SetNormaliseMode(0);
    int cart = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(QString::fromLatin1(c.name));
        // The source is mono and the store stereo, so each import also changes the channel count.
        // The Opus case changes the rate as well: libopus does not take 44100 Hz, so FFmpeg
        // encodes at 48000 Hz.
        QStringList arguments = {"-v", "error", "-y", "-f", "lavfi", "-i",
                                 "aevalsrc=0.25*sin(2*PI*440*t):s=44100:d=3", "-ac", "1"};
        // FFmpeg applies options to the file named after them, so the encoder arguments must stand
        // between the input and the output path.
        ASSERT_EQ(QProcess::execute("ffmpeg", arguments + c.encoder + QStringList{source}), 0);
        const QString target = QString::number(++cart);
        qint16 error = -1;
        ASSERT_TRUE(store_->ImportAudioFile(nullptr, target, source, 4, 90, &error, 0, -1, true));
        EXPECT_EQ(error, 0);
        const HDItemPtr item = store_->ReadItem(target, 3);
        ASSERT_TRUE(item);
        // No title is passed in, so the cart takes the file name without its extension: "tone" in
        // each case.
        EXPECT_EQ(item->Title(), QFileInfo(source).completeBaseName());
        EXPECT_EQ(item->FileType(), 2);
        EXPECT_EQ(Probe(item->AudioFile(), "stream=codec_name"), "pcm_s16le");
        EXPECT_EQ(Probe(item->AudioFile(), "stream=channels").toInt(), 2);
        EXPECT_NEAR(item->Length(), 3.0, 0.1);
        const Decoded decoded = Decode(item->AudioFile(), 44100, 2);
        // The 90 passed to the import lifts the peak from 0.25 to 0.9, which also shows that the
        // level is applied for each kind of decoder input.
        EXPECT_NEAR(decoded.peak, 0.9, 0.03);
        EXPECT_NEAR(decoded.seconds, 3.0, 0.1);
    }
    // Nothing of the decoding is left in the scratch space.
    EXPECT_TRUE(QDir(root_.filePath("Scratch")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// An archive's audio that the players cannot read as it stands (FLAC from another program,
// WMA) becomes the store's format; the cart's information comes along.
TEST_F(CartAudioImporterTest, AnArchivesAudioOfAnyKindBecomesTheStoresFormat) {
    store_->Settings()->SetDefaultFormat(Format(4, 85, 44100, 1, 128));
    struct Case {
        const char* audio;
        // Neither value is the store's type 4, so the check of FileType() below passes only if the
        // import replaces the type it read from the archive.
        int fileType;  // as the archive's information names it
        QStringList encoder;
    } cases[] = {
        {"archived.flac", 2, {}},
        {"archived.wma", 16, {"-c:a", "wmav2", "-b:a", "96k"}},
    };
    int cart = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio);
        const QString audio = Source(QString::fromLatin1(c.audio));
        ASSERT_EQ(QProcess::execute("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                                          "aevalsrc=0.25*sin(2*PI*440*t):s=44100:d=2"} +
                                                  c.encoder + QStringList{audio}),
                  0);
        HDItem info;
        // This number names the audio entry inside the archive. The import goes to 401 or 402, so
        // the audio must be found under the archive's number and stored under the target's.
        info.SetHDReference("1234");
        info.SetTitle("Archived Advert");
        info.SetFileType(c.fileType);
        info.SetLength(2);
        info.SetAudioLength(1, 2);
        info.SetExtro(1, 1.5f);
        const QString archive = Source(QString::fromLatin1(c.audio) + ".zip");
        ASSERT_TRUE(WriteArchive(archive, info, audio));
        const QString target = QString::number(++cart);

        ASSERT_TRUE(store_->ImportArchive(nullptr, target, archive, -1, true));

        const HDItemPtr item = store_->ReadItem(target, 3);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->Title(), "Archived Advert");
        EXPECT_FLOAT_EQ(item->Extro(1), 1.5f);
        EXPECT_EQ(item->FileType(), 4);
        EXPECT_TRUE(item->Exists());
        EXPECT_EQ(Probe(item->AudioFile(), "stream=codec_name"), "mp3");
        const Decoded decoded = Decode(item->AudioFile(), 44100, 1);
        EXPECT_NEAR(decoded.peak, 0.25, 0.03) << "an archive keeps its level";
        EXPECT_NEAR(decoded.seconds, 2.0, 0.15);
    }
}

// An entry of the cart's name that only looks like its audio, and is none, does not cost the
// archive its cart.
TEST_F(CartAudioImporterTest, AnArchiveEntryThatIsNoAudioLeavesTheCartWithoutAudio) {
    const QString notes = Source("notes.txt");
    ASSERT_TRUE(WriteFile(notes, QByteArray("notes of the advert, no audio").repeated(10)));
    HDItem info;
    info.SetHDReference("1234");
    info.SetTitle("Notes Only");
    // The notes go in as the entry 1234.txt, which has the cart's number but no audio in it. The
    // import must still succeed and keep the title, while Exists() is false.
    info.SetFileType(0);
    const QString archive = Source("notes.zip");
    ASSERT_TRUE(WriteArchive(archive, info, notes));

    ASSERT_TRUE(store_->ImportArchive(nullptr, "450", archive, -1, true));

    const HDItemPtr item = store_->ReadItem("450", 3);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Title(), "Notes Only");
    EXPECT_FALSE(item->Exists());
}

// FFmpeg's WMA at 22.05, 44.1 and 48 kHz imported into a store of each other rate: the cart
// holds the whole of it, as long as FFmpeg's decode converted to the store's rate.
TEST_F(CartAudioImporterTest, WmaAtAnotherRateThanTheStoresIsImportedWhole) {
    constexpr double kSeconds = 29.0;
    int cart = 500;
    for (const int from : {22050, 44100, 48000}) {
        const QString source = Source(QStringLiteral("tone%1.wma").arg(from));
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                               QStringLiteral("aevalsrc=0.25*sin(2*PI*440*t):s=%1:d=%2")
                                                   .arg(from)
                                                   .arg(kSeconds),
                                               "-ac", "2", "-c:a", "wmav2", "-b:a", "128k", source}),
                  0);
        // The encoder may pad the tone, so the file's real length is taken from FFmpeg's own
        // decode and not from the 29 s asked for. The check after it makes sure that the reference
        // is not itself cut short.
        const Decoded own = Decode(source, from, 2);
        ASSERT_GT(own.seconds, kSeconds - 0.2);
        for (const int to : {22050, 44100, 48000}) {
            if (to == from) continue;
            SCOPED_TRACE(QStringLiteral("%1 Hz into %2 Hz").arg(from).arg(to).toStdString());
            store_->Settings()->SetDefaultFormat(Format(2, 1, to, 2, 0));
            store_->Settings()->SetNormaliseMode(0);
            const QString target = QString::number(++cart);
            qint16 error = -1;
            ASSERT_TRUE(store_->ImportAudioFile(nullptr, target, source, 4, -1, &error, 0, -1, true));
            EXPECT_EQ(error, 0);
            const HDItemPtr item = store_->ReadItem(target, 3);
            ASSERT_TRUE(item);
            EXPECT_EQ(Probe(item->AudioFile(), "stream=sample_rate").toInt(), to);
            // Rounding recovers the whole number of source frames from the seconds before it is
            // scaled. At 22050 Hz, 29 s are 639450 frames, which become 1392000 at 48000 Hz.
            const double frames = std::round(own.seconds * from) * to / from;
            // One frame of tolerance is left because the scaled count need not be a whole number.
            // Anything lost at the start or end of the conversion would exceed it.
            EXPECT_NEAR(Decode(item->AudioFile(), to, 2).seconds * to, frames, 1.0);
            EXPECT_NEAR(item->Length(), own.seconds, 0.001);
        }
    }
}
