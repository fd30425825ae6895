// The episode's tags written into files FFmpeg made, of every kind the podcast publishes:
// what a player reads afterwards is those tags alone, and the audio decodes as before.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tools/podcast/EpisodeTags.h"

using podcast::EpisodeTags;

namespace {

// True only when the program ran to a normal exit with code 0 within 60 seconds; one that is not
// installed gives false as well. The output is handed over only on success, so after a failure the
// caller's array keeps what it held.
bool Start(const QString& program, const QStringList& arguments, QByteArray* out = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (out) *out = process.readAllStandardOutput();
    return true;
}

// The decoded samples' digest, so that a rewritten file is seen to hold the same audio.
QByteArray DecodedDigest(const QString& file) {
    // Stays empty when ffmpeg fails, because the result of the run is not passed on. Two failed
    // decodes would therefore compare equal, so a caller has to check that one digest is not
    // empty.
    QByteArray out;
    // Only the audio streams are mapped and the hash is taken over decoded samples, so rewritten
    // tags or moved container bytes leave it unchanged.
    Start("ffmpeg", {"-v", "error", "-i", file, "-map", "0:a", "-f", "md5", "-"}, &out);
    return out.trimmed();
}

QString Tags(const QString& file) {
    QByteArray out;
    // Both levels are asked for because Ogg keeps its tags on the stream while MP3 keeps them on
    // the container. Without section wrappers each tag is one line, such as TAG:genre=Podcast.
    Start("ffprobe", {"-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "default=nw=1", file}, &out);
    return QString::fromUtf8(out);
}

TEST(EpisodeTagsTest, EveryKindCarriesTheEpisodesTagsAloneAndTheSameAudio) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString tone = folder.filePath("tone.wav");
    ASSERT_TRUE(Start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ac", "2", tone}));
    struct Case {
        const char* name;
        QStringList codec;
    };
    // The extension picks the container, except for MP2, where the format is also given outright.
    const Case cases[] = {
        {"episode.wav", {"-c:a", "pcm_s16le"}},
        {"episode.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"episode.mp2", {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}},
        {"episode.ogg", {"-c:a", "libvorbis"}},
        {"episode.wma", {"-c:a", "wmav2", "-b:a", "128k"}},
    };
    EpisodeTags tags;
    tags.title = "Morning Show - Guest & Friends";
    tags.artist = "Radio North";
    tags.copyright = "Radio North 2026";
    tags.genre = "Podcast";
    tags.year = 2026;
    tags.comment = "Notes <text> caf\u00e9";
    tags.url = "http://127.0.0.1/podcasts/episode";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder.filePath(c.name);
        // Made with tags of the station's, which must not survive.
        ASSERT_TRUE(Start("ffmpeg", QStringList{"-v", "error", "-y", "-i", tone, "-metadata", "title=Cart 100",
                                              "-metadata", "comment=AudioFile=/srv/Cartrix/100.wav"} +
                                      c.codec + QStringList{file}));
        // Taken before the tags are written, since WriteTo changes the file in place and nothing
        // else keeps the earlier audio.
        const QByteArray before = DecodedDigest(file);
        ASSERT_FALSE(before.isEmpty());
        QString why;
        ASSERT_TRUE(tags.WriteTo(file, why)) << why.toStdString();
        EXPECT_EQ(DecodedDigest(file), before);
        const QString read = Tags(file);
        for (const QString& tag : {QString("TAG:title=Morning Show - Guest & Friends"), QString("TAG:artist=Radio North"),
                                   QString("TAG:copyright=Radio North 2026"), QString("TAG:genre=Podcast"),
                                   QString("TAG:date=2026"), QString("TAG:comment=Notes <text> caf\u00e9")})
            EXPECT_TRUE(read.contains(tag)) << tag.toStdString() << " in\n" << read.toStdString();
        EXPECT_FALSE(read.contains("Cart 100") || read.contains("AudioFile")) << read.toStdString();
        QFile bytes(file);
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
        // The raw bytes are searched too, because ffprobe lists only tags it understands and a
        // path left in an unread chunk would not show above.
        EXPECT_FALSE(bytes.readAll().contains("/srv/Cartrix"));
    }
}

TEST(EpisodeTagsTest, AFileOfNoKnownKindIsLeftAsItWas) {
    QTemporaryDir folder;
    const QString file = folder.filePath("notes.txt");
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio");
    // Closing flushes the text to disk, so WriteTo meets the full file and the same object can be
    // opened again for reading.
    text.close();
    EpisodeTags tags;
    tags.title = "x";
    QString why;
    // Refusal has three parts: false is returned, a reason is given, and the bytes stay identical.
    EXPECT_FALSE(tags.WriteTo(file, why));
    EXPECT_FALSE(why.isEmpty());
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), "not audio");
}

}  // namespace
