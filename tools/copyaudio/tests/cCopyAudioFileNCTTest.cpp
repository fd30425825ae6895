/*
 * Runs the copy engine on real audio and judges the results by return codes, exact file sizes, and
 * what ffprobe, ffmpeg and sox read back. Most tests make one CopyAudioFile call per case; the
 * tail tests drive the longer path of CreateDestinationFile, AddFile for each source, then
 * FinishDestAudioFile or AbandonDestAudioFile. Handlers connected to the engine's signals run
 * inside the copy, which lets a test cancel it or disturb the disk at a chosen moment. Failure
 * cases also look for leftovers, because a failed copy must leave neither a destination nor a
 * hidden working file.
 */
#include "tools/copyaudio/cCopyAudioFileNCT.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cmath>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/copyaudio/AudioToolFunctions.h"
#include "tools/copyaudio/tests/CopyAudioFixture.h"
#include "platform/audioengine/HDItem.h"
#include "platform/registry/ScratchSpace.h"

namespace {

class CopyEngineTest : public CopyAudioFixture {};

// The events a copy raises, in order, as short texts ("scan 0", "add end").
struct EventLog {
    QStringList events;
    QString sourceDuringCopy;
    // The handlers keep pointers to this log and to the engine, so both must be alive whenever the
    // engine raises an event.
    void Attach(cCopyAudioFileNCT& engine) {
        QObject::connect(&engine, &cCopyAudioFileNCT::ScanAudioStart, [this](bool&) { events << "scan start"; });
        QObject::connect(&engine, &cCopyAudioFileNCT::ScanAudioProgress,
                         [this](bool&, qint16 p) { events << QStringLiteral("scan %1").arg(p); });
        QObject::connect(&engine, &cCopyAudioFileNCT::ScanAudioEnd, [this] { events << "scan end"; });
        QObject::connect(&engine, &cCopyAudioFileNCT::AddAudioStart, [this, &engine](bool&) {
            events << "add start";
            // Read inside the handler because the point is what the engine reports while the copy
            // is running, not after it has returned.
            sourceDuringCopy = engine.SourceFilename();
        });
        QObject::connect(&engine, &cCopyAudioFileNCT::AddAudioProgress,
                         [this](bool&, qint16 p) { events << QStringLiteral("add %1").arg(p); });
        QObject::connect(&engine, &cCopyAudioFileNCT::AddAudioEnd, [this] { events << "add end"; });
    }
};

}  // namespace

TEST_F(CopyEngineTest, WholeAndRangeCopiesOfEveryFixtureKindIntoEveryWrittenKind) {
    const QString wav = Tone("source.wav", 4.0, 44100, 2, 0.5);
    const QString flac = Path("source.flac"), m4a = Path("source.m4a"), wma = Path("source.wma");
    ASSERT_TRUE(Ffmpeg({"-i", wav, flac}));
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "aac", "-b:a", "128k", m4a}));
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "wmav2", "-b:a", "128k", wma}));
    struct Kind { cCopyAudioFileNCT::FormatPtr format; const char* codec; const char* extension; double slack; };
    // The last column is the tolerance in seconds for the decoded length. PCM is nearly exact,
    // while the lossy kinds write whole codec frames and so may run longer than the range asked
    // for.
    const Kind kinds[] = {
        {Format(2, 1, 44100, 2), "pcm_s16le", "wav", 0.001},
        {Format(2, 17, 22050, 1), "adpcm_ima_wav", "wav", 0.05},
        {Format(4, 0, 44100, 2, 128), "mp3", "mp3", 0.08},
        {Format(8, 0, 48000, 2, 128), "vorbis", "ogg", 0.03},
        {Format(32, 0, 48000, 1, 192), "mp2", "mp2", 0.08},
        {Format(16, 0, 22050, 1, 48), "wmav2", "wma", 0.1},
    };
    const QString sources[] = {wav, flac, m4a, wma};
    // Every source kind copied whole and as a range, every written kind reached both ways.
    struct Copy { int source, kind; bool range; };
    // These rows are a selection from the 48 combinations of 4 sources, 6 kinds and whole or
    // range; a new source or kind needs a row of each sort to keep the coverage.
    const Copy copies[] = {{0, 0, false}, {0, 1, true}, {1, 1, false}, {1, 2, true}, {2, 2, false},
                           {2, 3, true}, {3, 3, false}, {3, 4, true}, {0, 4, false}, {0, 0, true},
                           {3, 5, false}, {0, 5, true}};
    int made = 0;
    for (const Copy& copy : copies) {
        const QString& source = sources[copy.source];
        const Kind& kind = kinds[copy.kind];
        const bool range = copy.range;
        SCOPED_TRACE(QStringLiteral("%1 -> %2 %3").arg(source, kind.codec, range ? "range" : "whole").toStdString());
        cCopyAudioFileNCT engine;
        const QString dest = Path(QStringLiteral("out%1.%2").arg(++made).arg(kind.extension));
        // Each copy gets its own format object, because the engine takes the pointer by reference
        // and may fill in the format, which would otherwise change the shared table.
        auto format = std::make_shared<::AudioFormat>(*kind.format);
        // A bound of -1 means open. Both variables are also results: after a whole copy they hold
        // 0 and the length of the source, which the checks below rely on.
        float start = range ? 1.5f : -1, end = range ? 3.0f : -1;
        ASSERT_EQ(engine.CopyAudioFile(source, dest, format, start, end), 0) << engine.GetLastErrorDescription().toStdString();
        EXPECT_EQ(start, range ? 1.5f : 0.0f);
        EXPECT_NEAR(end, range ? 3.0 : 4.0, 0.03);
        EXPECT_EQ(Probe(dest, "stream=codec_name,sample_rate,channels").split('\n'),
                  (QStringList{kind.codec, QString::number(format->SampleRate()), QString::number(format->Channels())}));
        // m4a decoders add their priming; the lossy writers their frames.
        const double slack = kind.slack + (source == m4a ? 0.05 : 0);
        // The tolerances add up: an m4a source copied whole to MP3 may differ by 0.08 + 0.05 +
        // 0.03 = 0.16 s.
        EXPECT_NEAR(DecodedSeconds(dest), range ? 1.5 : end, slack + 0.03);
        // The engine's own figure is held to the same limits as the decoded length, so the two
        // cannot drift apart unnoticed.
        EXPECT_NEAR(engine.DestinationDuration(), range ? 1.5 : end, slack + 0.03);
    }
    // The temporary WAVE files of the pre-conversions are gone.
    EXPECT_TRUE(QDir(ScratchSpace::Folder()).entryList({"*.wav", "*.WAV"}, QDir::Files).isEmpty());
}

TEST_F(CopyEngineTest, RangeBoundsFollowTheSourceFrames) {
    const QString source = Tone("ten.wav", 10.0, 44100, 1);
    struct Case { float start, end; int code; qint64 frames; };
    // The source has 10 x 44100 = 441000 frames, and 1.5 s of it is 66150. A bad start gives -6
    // and a bad end -8. Only -1 counts as open: -0.5 is refused on either side, as are a start
    // past the end of the file and an end before the start.
    const Case cases[] = {
        {1.5f, 3.0f, 0, 66150},
        {-1, 10.0004f, 0, 441000},  // 10.000 at three decimals: to the end
        {2.0f, -0.5f, -8, -1},
        {-0.5f, -1, -6, -1},
        {10.5f, -1, -6, -1},
        {4.0f, 3.0f, -8, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1..%2").arg(c.start).arg(c.end).toStdString());
        cCopyAudioFileNCT engine;
        auto format = Format(2, 1, 44100, 1);
        float start = c.start, end = c.end;
        // All cases share this name, so the first failing case finds the file of the successful
        // copy before it, and the check below expects that older file to be gone as well.
        const QString dest = Path("range.wav");
        EXPECT_EQ(engine.CopyAudioFile(source, dest, format, start, end), c.code);
        if (c.code == 0) {
            // Mono 16-bit audio takes 2 bytes a frame, so the size gives an exact frame count:
            // 66150 frames make 132300 bytes after the header.
            EXPECT_EQ(QFileInfo(dest).size() - kWaveHeader, c.frames * 2);
        } else {
            EXPECT_FALSE(QFile::exists(dest)) << "a failed copy leaves no destination";
        }
    }
}

TEST_F(CopyEngineTest, ResultCodesOfTheChecks) {
    const QString good = Tone("good.wav", 1.0, 44100, 2);
    const QString text = Path("text.wav");
    {
        // The inner block closes the file, so its 1200 bytes are on disk before the engine opens
        // it.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("no audio in here at all ").repeated(50));
    }
    const QString empty = Path("empty.wav");
    // Opening for writing creates the file, and the temporary closes it at once, leaving zero
    // bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString busy = Path("busy.wav");
    ASSERT_TRUE(QDir().mkpath(busy + "/inside"));  // a destination that cannot be deleted

    struct Case { const char* name; QString source, dest; cCopyAudioFileNCT::FormatPtr format; int code; const char* text; };
    // Each row has one fault and is otherwise valid, so the code can be traced to that fault. A
    // file with no bytes counts as invalid, -1, while one with bytes but no audio gets as far as
    // opening and gives -5. The MP2 row shows that 11025 Hz passes the general rate check, which
    // would give -3, and is turned down only when the writer is created.
    const Case cases[] = {
        {"missing source", Path("none.wav"), Path("a.wav"), Format(2, 1, 44100, 2), -1, "The source file was invalid"},
        {"empty source", empty, Path("a.wav"), Format(2, 1, 44100, 2), -1, "The source file was invalid"},
        {"no audio", text, Path("a.wav"), Format(2, 1, 44100, 2), -5, "The source file could not be opened"},
        {"empty destination name", good, "", Format(2, 1, 44100, 2), -2, "The destination file was invalid"},
        {"16000 Hz", good, Path("a.wav"), Format(2, 1, 16000, 2), -3, "The sample rate was invalid"},
        {"24000 Hz", good, Path("a.wav"), Format(2, 1, 24000, 2), -3, "The sample rate was invalid"},
        {"three channels", good, Path("a.wav"), Format(2, 1, 44100, 3), -4, "The number of channels was invalid"},
        {"type 0", good, Path("a.wav"), Format(0, 1, 44100, 2), -12, "The Destination Audio Format Type was invalid"},
        {"MP2 below 22050 Hz is refused", good, Path("a.mp2"), Format(32, 0, 11025, 1, 64), -10,
         "The destination file could not be created"},
        {"WMA at a bit rate no profile takes", good, Path("a.wma"), Format(16, 0, 44100, 2, 8), -10,
         "The destination file could not be created"},
        {"undeletable destination", good, busy, Format(2, 1, 44100, 2), -15,
         "The existing destination file could not be deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cCopyAudioFileNCT engine;
        auto format = c.format;
        float start = -1, end = -1;
        EXPECT_EQ(engine.CopyAudioFile(c.source, c.dest, format, start, end), c.code);
        EXPECT_EQ(engine.LastErrorCode(), c.code);
        EXPECT_EQ(engine.GetLastErrorDescription(), c.text);
        // The busy destination is a folder that has to survive, and the empty name gives nothing
        // to look for.
        if (c.dest != busy && !c.dest.isEmpty()) {
            EXPECT_FALSE(QFile::exists(c.dest));
        }
        EXPECT_TRUE(QDir(root_.path()).entryList({".*.*"}, QDir::Files | QDir::Hidden).isEmpty())
            << "no hidden part left behind";
    }
    cCopyAudioFileNCT engine;
    // The null format is tested on CreateDestinationFile directly, because CopyAudioFile accepts a
    // null format and clones that of the source instead.
    EXPECT_EQ(engine.CreateDestinationFile(Path("x.wav"), nullptr, 128, true), -11);
    EXPECT_EQ(engine.GetLastErrorDescription(), "No Destination Audio Format was supplied");
    EXPECT_EQ(cCopyAudioFileNCT::ErrorDescription(-14), "Unknown problem, the code was -14");
    float start = -1, end = -1;
    // The creation above failed, so no destination is open and AddFile has nowhere to write, which
    // gives -2.
    EXPECT_EQ(engine.AddFile(good, start, end, 0), -2);
}

TEST_F(CopyEngineTest, FormatsLeftOpenAreTakenFromTheSource) {
    const QString source = Tone("src.wav", 1.0, 22050, 1);
    cCopyAudioFileNCT engine;
    cCopyAudioFileNCT::FormatPtr none;
    float start = -1, end = -1;
    ASSERT_EQ(engine.CopyAudioFile(source, Path("clone.wav"), none, start, end), 0);
    ASSERT_TRUE(none) << "the caller's variable holds the clone";
    EXPECT_EQ(none->SampleRate(), 22050);
    EXPECT_EQ(none->Channels(), 1);
    EXPECT_EQ(none->TypeCode(), 2);
    // Zero for the rate and channels leaves them open. The engine fills the rate into this same
    // object, while type 4 and the 64 kbps stay as asked.
    auto zero = Format(4, 0, 0, 0, 64);
    // The previous copy wrote the real bounds into these variables; without the reset the next
    // call would ask for that fixed range instead of the whole file.
    start = end = -1;
    ASSERT_EQ(engine.CopyAudioFile(source, Path("zero.mp3"), zero, start, end), 0);
    EXPECT_EQ(zero->SampleRate(), 22050);
    EXPECT_EQ(Probe(Path("zero.mp3"), "stream=sample_rate"), "22050");
}

TEST_F(CopyEngineTest, PeakAndRmsNormalisationReachTheirTargets) {
    const QString quiet = Tone("quiet.wav", 3.0, 44100, 2, 0.3, 2000);
    cCopyAudioFileNCT engine;
    engine.SetNormalise(true);
    engine.SetNormalisePercentage(90);
    auto format = Format(2, 1, 44100, 2);
    float start = -1, end = -1;
    ASSERT_EQ(engine.CopyAudioFile(quiet, Path("peak.wav"), format, start, end), 0);
    // 90 percent of full scale is 20 x log10(0.9) = -0.92 dB.
    EXPECT_NEAR(SoxStat(Path("peak.wav"), "Pk lev dB"), -0.92, 0.01);
    // The scale factor is itself a percentage: the tone peaks at 30 percent and the target is 90,
    // so the gain is 90 / 30 x 100 = 300.
    EXPECT_NEAR(engine.CurrentItemScaleFactor(), 300, 0.2);
    EXPECT_NEAR(engine.CurrentItemMaxPercentage(), 30, 0.01);

    engine.SetNormalisationMode(1);
    engine.SetNormalisePercentage(25);
    start = end = -1;
    ASSERT_EQ(engine.CopyAudioFile(quiet, Path("rms.wav"), format, start, end), 0);
    // In mode 1 the target is the RMS level. A sine of peak 0.3 has an RMS of about 0.212, so
    // reaching 0.25 takes a gain near 118 and lifts the peak only to about 35 percent, far from
    // the cap.
    EXPECT_NEAR(SoxStat(Path("rms.wav"), "RMS lev dB"), 20 * std::log10(0.25), 0.5);

    // A target the peak cannot take is capped at full scale.
    engine.SetNormalisePercentage(90);
    start = end = -1;
    ASSERT_EQ(engine.CopyAudioFile(quiet, Path("capped.wav"), format, start, end), 0);
    // An RMS of 90 percent would need a gain near 424 and push the peak to about 127 percent. The
    // gain therefore stops where the peak of 30 reaches 100, at about 333.
    EXPECT_NEAR(engine.CurrentItemScaleFactor(), 100.0 / 30 * 100, 0.5);
    EXPECT_GT(SoxStat(Path("capped.wav"), "Pk lev dB"), -0.05);

    // Silence keeps a gain of 100.
    ASSERT_TRUE(Sox({"-D", "-n", "-r", "44100", "-c", "2", "-b", "16", Path("silence.wav"), "trim", "0", "1"}));
    start = end = -1;
    // The mode stays set on the engine from one copy to the next, so it has to be put back to peak
    // here.
    engine.SetNormalisationMode(0);
    ASSERT_EQ(engine.CopyAudioFile(Path("silence.wav"), Path("silent.wav"), format, start, end), 0);
    // A peak of 0 gives no ratio to work from, so the gain must stay neutral instead of coming
    // from a division by zero.
    EXPECT_EQ(engine.CurrentItemScaleFactor(), 100);
}

TEST_F(CopyEngineTest, EventsComeInOrderAndCancelStops) {
    const QString source = Tone("events.wav", 3.0, 44100, 1);
    {
        cCopyAudioFileNCT engine;
        EventLog log;
        log.Attach(engine);
        engine.SetNormalise(true);
        engine.SetNormalisePercentage(50);
        auto format = Format(2, 1, 44100, 1);
        float start = -1, end = -1;
        ASSERT_EQ(engine.CopyAudioFile(source, Path("e.wav"), format, start, end), 0);
        // The scan covers the whole range before the first add event, because the gain depends on
        // the highest peak. Progress comes once per second of this 3 s file and is rounded, not
        // cut off: two thirds reads 67.
        EXPECT_EQ(log.events, (QStringList{"scan start", "scan 0", "scan 33", "scan 67", "scan 100", "scan end",
                                           "add start", "add 0", "add 33", "add 67", "add 100", "add end"}));
        EXPECT_EQ(log.sourceDuringCopy, source);
    }
    struct Case { const char* event; bool fileKept; };
    // AddAudioEnd carries no cancel flag, so "add end" stands for the last add progress, at 100
    // percent. Even a cancel that late must fail the copy and remove the file.
    for (const Case& c : {Case{"add start", false}, Case{"add end", false}, Case{"scan 33", false}}) {
        SCOPED_TRACE(c.event);
        cCopyAudioFileNCT engine;
        engine.SetNormalise(true);
        const QString stop = QString::fromLatin1(c.event);
        // Sets the flag only at the chosen event and otherwise leaves it alone, so one set of
        // handlers serves every case.
        auto check = [&](const QString& name, bool& cancel) {
            if (name == stop) cancel = true;
        };
        QObject::connect(&engine, &cCopyAudioFileNCT::AddAudioStart, [&](bool& x) { check("add start", x); });
        QObject::connect(&engine, &cCopyAudioFileNCT::AddAudioEnd, [&] {});
        QObject::connect(&engine, &cCopyAudioFileNCT::ScanAudioProgress,
                         [&](bool& x, qint16 p) { check(QStringLiteral("scan %1").arg(p), x); });
        QObject::connect(&engine, &cCopyAudioFileNCT::AddAudioProgress, [&](bool& x, qint16 p) {
            if (p == 100) check("add end", x);
        });
        auto format = Format(2, 1, 44100, 1);
        float start = -1, end = -1;
        EXPECT_EQ(engine.CopyAudioFile(source, Path("c.wav"), format, start, end), -14);
        EXPECT_EQ(engine.GetLastErrorDescription(), "Unknown problem, the code was -14");
        EXPECT_EQ(QFile::exists(Path("c.wav")), c.fileKept);
    }
}

TEST_F(CopyEngineTest, TailsAreHeldBackMixedIntoTheNextFileAndWrittenAtTheEnd) {
    const QString three = Tone("three.wav", 3.0, 44100, 2, 0.4, 500);
    const QString one = Tone("one.wav", 1.0, 44100, 2, 0.4, 700);
    const QString mono = Tone("mono.wav", 1.0, 22050, 1, 0.4, 300);
    struct Step { QString file; float retain; };
    struct Case { const char* name; std::vector<Step> steps; double seconds; };
    // In the first case 1 s of the 3 s file is written and 2 s held back; the next file uses up 1
    // s of that tail, and finishing writes the last second: 1 + 1 + 1 = 3. In the second, the 5 s
    // asked for shrink to the 1 s there is, all of it mixed into the 3 s file. In the last, 0.5 s
    // is written, then 1 s with the tail mixed in.
    const Case cases[] = {
        {"a 2 s tail over a 1 s file leaves a second for the end", {{three, 2}, {one, 0}}, 3.0},
        {"a tail longer than the range keeps it all", {{one, 5}, {three, 0}}, 3.0},
        {"no tail", {{one, 0}, {three, 0}}, 4.0},
        {"mono 22050 Hz into stereo 48000 Hz", {{mono, 0.5f}, {mono, 0}}, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cCopyAudioFileNCT engine;
        const QString dest = Path("tail.wav");
        auto format = Format(2, 1, 48000, 2);
        // The destination stays open across the AddFile calls, and its format decides the rate and
        // channels each source is converted to.
        ASSERT_EQ(engine.CreateDestinationFile(dest, format, 128, true), 0);
        EXPECT_FALSE(QFile::exists(dest)) << "the name appears only when the file is whole";
        double written = 0;
        for (const Step& s : c.steps) {
            float start = -1, end = -1;
            ASSERT_EQ(engine.AddFile(s.file, start, end, s.retain), 0);
            written = engine.DestinationDuration();
        }
        engine.FinishDestAudioFile();
        // Only an upper limit holds before finishing, since some audio may still be held back as a
        // tail; the exact length is checked on the finished file.
        EXPECT_LE(written, c.seconds + 0.01);
        EXPECT_NEAR(DecodedSeconds(dest), c.seconds, 0.01);
        EXPECT_NEAR(engine.DestinationDuration(), c.seconds, 0.01);
        // Finishing also clears the destination name, which shows that the engine has let go of
        // the file.
        EXPECT_EQ(engine.DestFileName(), "");
    }
    // Abandoning removes what was written; abandoning nothing does nothing.
    cCopyAudioFileNCT engine;
    engine.AbandonDestAudioFile();
    auto format = Format(2, 1, 44100, 2);
    ASSERT_EQ(engine.CreateDestinationFile(Path("gone.wav"), format, 128, true), 0);
    float start = -1, end = -1;
    // Audio is added first so that abandoning has a file with content to remove, not just an empty
    // one.
    ASSERT_EQ(engine.AddFile(one, start, end, 0), 0);
    engine.AbandonDestAudioFile();
    EXPECT_FALSE(QFile::exists(Path("gone.wav")));
    EXPECT_TRUE(QDir(root_.path()).entryList({".gone*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(CopyEngineTest, AutoTopDropsTheQuietStart) {
    // One second of silence, then a tone: with auto top the copy starts at the tone.
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", Path("gap.wav"), "synth", "2", "sine", "1000",
                     "vol", "0.5", "pad", "1", "0"}));
    cCopyAudioFileNCT engine;
    engine.SetAutoTop(true);
    engine.SetAutoTopThreshold(10);
    auto format = Format(2, 1, 44100, 1);
    float start = -1, end = -1;
    ASSERT_EQ(engine.CopyAudioFile(Path("gap.wav"), Path("top.wav"), format, start, end), 0);
    // The file lasts 3 s, 1 s of padding and 2 s of tone, so a length of 2 s means that just the
    // padding was dropped.
    EXPECT_NEAR(DecodedSeconds(Path("top.wav")), 2.0, 0.01);
    engine.SetAutoTopThreshold(99);  // never reached: an empty destination
    start = end = -1;
    ASSERT_EQ(engine.CopyAudioFile(Path("gap.wav"), Path("none.wav"), format, start, end), 0);
    // The tone peaks at 50 percent, so a threshold of 99 drops everything. That still counts as
    // success and leaves a WAVE file that is nothing but its header.
    EXPECT_EQ(QFileInfo(Path("none.wav")).size(), kWaveHeader);
}

TEST_F(CopyEngineTest, PreConversionCanBeCancelled) {
    const QString wav = Tone("long.wav", 30.0, 44100, 2);
    const QString m4a = Path("long.m4a");
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "aac", m4a}));
    cCopyAudioFileNCT engine;
    bool sawProgress = false;
    QObject::connect(&engine, &cCopyAudioFileNCT::ScanAudioProgress, [&](bool& cancel, qint16) {
        sawProgress = true;
        cancel = true;
    });
    auto format = Format(2, 1, 44100, 2);
    float start = -1, end = -1;
    // The conversion of the m4a file to a temporary WAVE file reports through the scan progress
    // event and can be cancelled there. The copy then fails with -1, as for an invalid source,
    // where a cancel during the copy itself gives -14.
    EXPECT_EQ(engine.CopyAudioFile(m4a, Path("m.wav"), format, start, end), -1);
    EXPECT_TRUE(sawProgress);
    EXPECT_FALSE(QFile::exists(Path("m.wav")));
    // The scratch folder must be completely empty, so the half-written temporary file has to be
    // removed on this path too.
    EXPECT_TRUE(QDir(ScratchSpace::Folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(CopyEngineTest, AKilledCopyNeverLeavesADestinationThatLooksWhole) {
    const QString source = Tone("kill.wav", 60.0, 44100, 2);
    // Stereo 16-bit audio takes 4 bytes a frame: 60 x 44100 x 4 = 10584000 bytes, plus 58 for the
    // header.
    const qint64 whole = kWaveHeader + qint64(60 * 44100) * 2 * 2;
    // The fixed seed repeats the same delays on each run, though where a kill lands in the copy
    // still depends on the machine.
    std::mt19937 random(53);
    std::uniform_int_distribution<int> delay(0, 400);
    int killedMidway = 0;
    for (int round = 0; round < 25; ++round) {
        const QString dest = Path(QStringLiteral("killed%1.wav").arg(round));
        // Killed copies can leave their hidden working files behind. This list, taken before the
        // fork, keeps leftovers of earlier rounds from being taken for the new child's file.
        const QStringList before =
            QDir(QFileInfo(dest).absolutePath()).entryList({".*"}, QDir::Files | QDir::Hidden);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so it neither goes on with the parent's test loop nor
        // runs exit handlers inherited from the parent. Its engine is not destroyed either, so the
        // finished file must already be in place when CopyAudioFile returns.
        if (child == 0) {
            cCopyAudioFileNCT engine;
            engine.SetNormalise(true);
            engine.SetNormalisePercentage(80);
            auto format = Format(2, 1, 44100, 2);
            float start = -1, end = -1;
            ::_exit(engine.CopyAudioFile(source, dest, format, start, end) == 0 ? 0 : 1);
        }
        // Every other copy is killed once its working copy has appeared, so that kills land
        // inside copies on any machine; the others at a random moment.
        const int wait = delay(random);
        // Records that waitpid has already collected the child. Its process number may then be
        // given to another process, so it must not be sent a signal any more.
        bool ended = false;
        if (round % 2 == 0) {
            // Polls until the child has ended or the list of hidden files changes; without the
            // first test, a copy that finished between two looks would keep the loop waiting for
            // ever.
            while (!(ended = ::waitpid(child, nullptr, WNOHANG) == child) &&
                   QDir(QFileInfo(dest).absolutePath()).entryList({".*"}, QDir::Files | QDir::Hidden) == before)
                ::usleep(200);
        } else {
            ::usleep(useconds_t(wait) * 1000);
        }
        // In the timed rounds the child may have finished already, but until it is waited for its
        // number stays reserved and the signal does no harm. The waitpid also makes sure the child
        // is gone before the file is looked at.
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        // Two outcomes are right: no file under the name, or one of full size. Anything in between
        // would be a partial copy that looks whole.
        if (QFile::exists(dest)) {
            EXPECT_EQ(QFileInfo(dest).size(), whole) << "round " << round;
        } else {
            ++killedMidway;
        }
    }
    // Keeps the test from passing without proof: if every copy had finished before its kill, the
    // rounds would have shown nothing.
    EXPECT_GT(killedMidway, 0) << "some kills landed during the copy";
}

// A damaged Ogg file gives less audio than it states, or none: the copy reports what it
// wrote, and a source that gives no audio at all is refused.
TEST_F(CopyEngineTest, ADamagedSourceReportsWhatWasWrittenOrFails) {
    const QString ogg = Path("whole.ogg");
    ASSERT_TRUE(Sox({Tone("eight.wav", 8.0, 44100, 2), ogg}));
    QFile file(ogg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    ASSERT_GT(whole.size(), 1000);
    // The first page: 27 header bytes, the segment table, the segments.
    const int segments = uchar(whole[26]);
    // The page length is the fixed header, the table with one byte per segment, and the sum of the
    // lengths in that table. A page with a single segment of 30 bytes, for example, is 27 + 1 + 30
    // = 58 bytes long.
    int firstPage = 27 + segments;
    for (int i = 0; i < segments; ++i) firstPage += uchar(whole[27 + i]);
    QByteArray zeroed = whole;
    // Overwrites a tenth of the file from its middle with zeros of equal length, so the size and
    // the undamaged end stay where they were.
    zeroed.replace(whole.size() / 2, whole.size() / 10, QByteArray(whole.size() / 10, '\0'));
    struct Case { const char* name; QByteArray bytes; bool audio; };
    // The first file keeps one intact page so that it still begins as Ogg, followed by 4 MiB of
    // 0xFF with no audio. The second loses its last hundredth, and the third has a hole with good
    // audio on both sides.
    for (const Case& c : {Case{"ff.ogg", whole.left(firstPage) + QByteArray(4 << 20, char(0xFF)), false},
                          Case{"cut.ogg", whole.left(whole.size() * 99 / 100), true},
                          Case{"zeroed.ogg", zeroed, true}}) {
        SCOPED_TRACE(c.name);
        const QString source = Path(c.name), dest = Path(QString(c.name) + ".wav");
        QFile out(source);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        cCopyAudioFileNCT engine;
        auto format = Format(2, 1, 44100, 2);
        float start = -1, end = -1;
        const int code = engine.CopyAudioFile(source, dest, format, start, end);
        if (!c.audio) {
            // Any failure code will do here; what matters is that a source without audio does not
            // pass as an empty success.
            EXPECT_NE(code, 0);
            EXPECT_FALSE(QFile::exists(dest));
            continue;
        }
        ASSERT_EQ(code, 0);
        const double written = DecodedSeconds(dest);
        EXPECT_GT(written, 0.5);
        // The source held 8 s, so a result below 7.95 shows that the damage really cost audio and
        // that the next two checks compare something.
        EXPECT_LT(written, 7.95);
        // The end bound comes back corrected to what was written, not to the length the damaged
        // file states, and the destination duration has to agree with it.
        EXPECT_NEAR(end - start, written, 0.03);
        EXPECT_NEAR(engine.DestinationDuration(), written, 0.03);
    }
}

TEST_F(CopyEngineTest, TagsAndAttributesReachTheDestination) {
    const QString source = Tone("tagged.wav", 1.0, 44100, 2);
    HDItem info;
    info.SetTitle("Morning jingle");
    ASSERT_TRUE(info.WriteInfoToFile(source));
    struct Case { const char* dest; int attributes; bool copyTags; int expectedAttributes; };
    // The default of 128 leaves no attribute behind, while the hidden bit is carried over to the
    // finished file. Tags are copied only on request, and the Ogg row checks that they also cross
    // into another kind of file.
    for (const Case& c : {Case{"plain.mp3", 128, false, 0}, Case{"hidden.mp3", FileAttributeHidden, true, FileAttributeHidden},
                          Case{"kept.ogg", 128, true, 0}}) {
        SCOPED_TRACE(c.dest);
        cCopyAudioFileNCT engine;
        cCopyAudioFileNCT::FormatPtr format = Format(QString(c.dest).endsWith(".ogg") ? 8 : 4, 0, 44100, 2, 128);
        float start = -1, end = -1;
        ASSERT_EQ(engine.CopyAudioFile(source, Path(c.dest), format, start, end, c.copyTags, c.attributes, true), 0);
        EXPECT_EQ(GetFileAttributesOf(Path(c.dest)), c.expectedAttributes);
        // A new HDItem makes sure the title comes from the destination and not from the object
        // that wrote the source.
        HDItem read;
        EXPECT_EQ(read.ReadInfoFromFile(Path(c.dest)), c.copyTags);
        if (c.copyTags) {
            EXPECT_EQ(read.Title(), "Morning jingle");
        }
    }
}

// The last step, putting the finished file under its name, can fail too (the name taken by a
// folder meanwhile): the copy and the finished destination then report failure, and nothing
// of theirs is left behind.
TEST_F(CopyEngineTest, AFinishedFileThatCannotTakeItsNameIsAFailure) {
    const QString source = Tone("named.wav", 2.0, 44100, 2);
    // Puts a folder with a file in it at the destination's name, which a finished file can neither
    // replace nor easily have removed. It may be called again and again, as the folder and file
    // are simply reused.
    const auto takeName = [](const QString& dest) {
        QDir().mkpath(dest);
        QFile inside(dest + "/held");
        inside.open(QIODevice::WriteOnly);
    };
    {
        cCopyAudioFileNCT engine;
        const QString dest = Path("copy.wav");
        // The name is taken during the copy, after the check of the existing destination. A folder
        // there from the start would be refused earlier, with -15, and the last step would not be
        // reached.
        QObject::connect(&engine, &cCopyAudioFileNCT::AddAudioProgress, [&](bool&, qint16) { takeName(dest); });
        auto format = Format(2, 1, 44100, 2);
        float start = -1, end = -1;
        EXPECT_EQ(engine.CopyAudioFile(source, dest, format, start, end), -10);
        EXPECT_EQ(engine.LastErrorCode(), -10);
        // The folder that took the name belongs to someone else, so the failing copy must leave it
        // in place.
        EXPECT_TRUE(QFileInfo(dest).isDir());
    }
    {
        cCopyAudioFileNCT engine;
        const QString dest = Path("built.wav");
        auto format = Format(2, 1, 44100, 2);
        ASSERT_EQ(engine.CreateDestinationFile(dest, format, 128, true), 0);
        float start = -1, end = -1;
        ASSERT_EQ(engine.AddFile(source, start, end, 0), 0);
        // Here the name is taken between the last AddFile and the finish, so every earlier call
        // succeeds and only FinishDestAudioFile can report the failure.
        takeName(dest);
        EXPECT_EQ(engine.FinishDestAudioFile(), -10);
    }
    // Looks for the hidden working files of both parts at once, since their finished audio must be
    // removed when it cannot take its name.
    EXPECT_TRUE(QDir(Path(".")).entryList({".*.wav*"}, QDir::Files | QDir::Hidden).isEmpty())
        << QDir(Path(".")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}
