/*
 * Writes a cart's information into audio files of several formats, reads it back and holds that
 * the cart is equal and the decoded audio unchanged. The path is ConvertAudioForStore, then
 * WriteInfoToFile, then ReadInfoFromFile. A digest of the decoded audio is taken before the first
 * write and compared again after later ones. A file that is not audio must be refused and keep its
 * bytes.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "audiofile/CAudioFile2.h"
#include "common/cartdecoder/CartAudioImporter.h"
#include "platform/audioengine/HDItem.h"
#include "testsupport/TempRoot.h"

namespace {

// The audio as FFmpeg decodes it, as a digest.
QByteArray DecodedAudio(const QString& path) {
    QProcess ffmpeg;
    // Only the audio streams are mapped and they leave as raw samples, so tags and container
    // layout do not enter the digest. Rewritten information may change the file but not this
    // value.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"});
    ffmpeg.waitForFinished(60000);
    // The exit code means nothing after a crash, so the exit status is tested first. Failure gives
    // an empty array, which callers must rule out, as two failed decodes would compare equal.
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) return QByteArray();
    return QCryptographicHash::hash(ffmpeg.readAllStandardOutput(), QCryptographicHash::Sha256).toHex();
}

QString Probe(const QString& path, const QString& entry) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-show_entries", entry, "-of", "default=nw=1:nk=1", path});
    probe.waitForFinished(30000);
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

::AudioFormat Format(int type, int tag, int kbps) {
    ::AudioFormat format;
    format.SetTypeCode(type);
    format.SetFormatTag(tag);
    format.SetSampleRate(44100);
    format.SetChannels(2);
    format.SetBitsPerSample(type == 2 ? 16 : 0);
    format.SetBitrate(kbps);
    return format;
}

HDItem Cart(const QString& title, const QString& artist) {
    HDItem item;
    item.SetHDReference(QStringLiteral("1234"));
    item.SetTitle(title);
    item.SetArtist(1, artist);
    item.SetLength(2.5f);
    // A line break, quotes, an equals sign and letters beyond ASCII have to survive the round trip
    // unaltered.
    item.SetNotes(1, QStringLiteral("line one\nline two, with \"quotes\" = and ünïcödé"));
    item.SetCopyright(QStringLiteral("Radio Nörth"));
    item.SetCategory(QStringLiteral("Podcast"));
    item.SetWebAddress(QStringLiteral("http://podcasts.example.org/show 1.mp3"));
    item.SetYear(2026);
    return item;
}

}  // namespace

TEST(CartInfoFile, EveryKindOfExportedFileKeepsTheCartsInformationAndItsAudio) {
    TempRoot root;
    const QString source = root.filePath(QStringLiteral("tone.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                {"-v", "error", "-y", "-f", "lavfi", "-i",
                                 "aevalsrc=0.3*sin(2*PI*440*t):s=44100:d=2", "-ac", "2", source}),
              0);
    const struct {
        const char* name;
        ::AudioFormat format;
        const char* codec;
    } cases[] = {
        {"export.wav", Format(2, 1, 0), "pcm_s16le"},
        {"export.mp3", Format(4, 85, 128), "mp3"},
        {"export.mp2", Format(32, 80, 192), "mp2"},
        {"export.ogg", Format(8, 0, 128), "vorbis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = root.filePath(QString::fromLatin1(c.name));
        PlaySysAudio::AudioImport request;
        request.source = source;
        request.target = file;
        request.format = c.format;
        PlaySysAudio::AudioImported made;
        ASSERT_TRUE(ConvertAudioForStore(request, made));
        const QByteArray audio = DecodedAudio(file);
        // Without this check a file that cannot be decoded would pass the later comparisons, empty
        // against empty.
        ASSERT_FALSE(audio.isEmpty());

        HDItem none;
        EXPECT_FALSE(none.ReadInfoFromFile(file)) << "nothing written yet";
        const HDItem first = Cart(QStringLiteral("First title"), QStringLiteral("Someone"));
        // The first cart differs from the second in title and artist, so anything left of it after
        // the second write would show in the comparison.
        ASSERT_TRUE(first.WriteInfoToFile(file, 4099, true));
        // Written again, the new information replaces the old.
        const HDItem cart = Cart(QStringLiteral("Morning jingle"), QStringLiteral("The Band"));
        ASSERT_TRUE(cart.WriteInfoToFile(file, 4099, true));
        HDItem back;
        ASSERT_TRUE(back.ReadInfoFromFile(file));
        EXPECT_EQ(back, cart);

        EXPECT_EQ(Probe(file, "stream=codec_name"), QString::fromLatin1(c.codec));
        EXPECT_EQ(DecodedAudio(file), audio) << "the audio is unchanged";
        // Tags as ffprobe reports them are checked for the compressed kinds only. For WAV the
        // round trip above and the audio digest are the test.
        if (c.format.TypeCode() != 2) {
            // FFprobe reports the tags of some containers on the file and of others, such as Ogg,
            // on the stream. Both are asked for and the first line is taken.
            EXPECT_EQ(Probe(file, "format_tags=title:stream_tags=title").split('\n').first(),
                      QStringLiteral("Morning jingle"));
            EXPECT_EQ(Probe(file, "format_tags=artist:stream_tags=artist").split('\n').first(),
                      QStringLiteral("The Band"));
            // What players show of an episode besides.
            const struct { const char* tag; QString value; } shown[] = {
                {"copyright", "Radio Nörth"}, {"genre", "Podcast"}, {"date", "2026"}};
            for (const auto& t : shown)
                EXPECT_EQ(Probe(file, QStringLiteral("format_tags=%1:stream_tags=%1").arg(t.tag)).split('\n').first(),
                          t.value)
                    << t.tag;
        }

        // Information as large as a cart's text may be: more than one Ogg page holds.
        HDItem large = cart;
        // The notes take 64636 characters, which leaves 900 for the other fields. Those must add
        // at least 390 to pass 65025, and the two assertions below keep the total within both
        // bounds should Cart() change.
        large.SetNotes(1, QString(65536 - 900, QLatin1Char('n')));
        ASSERT_GT(large.Serialise().size(), 65025);
        ASSERT_LE(large.Serialise().size(), 65536);
        ASSERT_TRUE(large.WriteInfoToFile(file, 4099, true));
        HDItem largeBack;
        ASSERT_TRUE(largeBack.ReadInfoFromFile(file));
        EXPECT_EQ(largeBack, large);
        // Still the digest from before any writing, so growth of the information must not have
        // moved or cut the audio either.
        EXPECT_EQ(DecodedAudio(file), audio);
        // And the audio file library still reads it.
        auto reader = com::ComPtr<HlvAUDIOFILE2Lib::CAudioFile2>::Adopt(new HlvAUDIOFILE2Lib::CAudioFile2());
        ASSERT_EQ(reader->OpenFile(file.toStdU16String(), HlvAUDIOFILE2Lib::DEFAULT, HlvAUDIOFILE2Lib::READ), com::S_OK);
        com::SafeArray block;
        EXPECT_EQ(reader->ReadFile(4410, &block), com::S_OK);
        // The request counts frames and the block counts samples: 4410 frames of stereo, a tenth
        // of a second, give 8820 values.
        EXPECT_EQ(block.values.size(), 4410u * 2);
        reader->CloseFile();
    }
}

// The name ends in .mp3 but the content is text, so the kind must be judged by content. Reading
// information from such a file, or from one that does not exist, returns false.
TEST(CartInfoFile, FilesOfOtherKindsAreLeftAlone) {
    TempRoot root;
    const QString text = root.filePath(QStringLiteral("notes.mp3"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
    // Closing flushes the text to disk before WriteInfoToFile opens the same path, and lets the
    // same QFile be opened again for reading afterwards.
    file.close();
    const HDItem cart = Cart(QStringLiteral("x"), QString());
    EXPECT_FALSE(cart.WriteInfoToFile(text, 4099, true));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not audio at all"));
    HDItem back;
    EXPECT_FALSE(back.ReadInfoFromFile(text));
    EXPECT_FALSE(back.ReadInfoFromFile(root.filePath(QStringLiteral("missing.ogg"))));
}
