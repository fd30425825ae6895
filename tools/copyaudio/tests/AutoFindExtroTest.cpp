/*
 * Runs the search for the last loud moment of a file on signals made by sox, where the right
 * answer is known from the lengths joined together. Position, return code and number of progress
 * events are checked together, since the event count shows how much of the file was read. The
 * expected counts fit a search that goes backwards from the end in blocks of 10 seconds and stops
 * at the first block with loud audio.
 */
#include "tools/copyaudio/tests/CopyAudioFixture.h"

namespace {

class AutoFindExtroTest : public CopyAudioFixture {};

}  // namespace

TEST_F(AutoFindExtroTest, FindsTheEndOfLoudAudio) {
    // Loud to the end; loud then 12 s of silence; short; silent.
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", Path("loud.wav"), "synth", "30", "square", "100", "vol", "0.5"}));
    // 18 s of tone and 12 s of padding make 30 s. The last block, 20 to 30 s, is silent, so a
    // second one, 10 to 20 s, must be read to find 18.
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", Path("quietend.wav"), "synth", "18", "square", "100",
                     "vol", "0.5", "pad", "0", "12"}));
    ASSERT_TRUE(Sox({"-n", "-r", "22050", "-c", "1", "-b", "16", Path("short.wav"), "synth", "4", "square", "100",
                     "vol", "0.5", "pad", "0", "1.5"}));
    // The -D switch turns off dither, which would otherwise put faint noise into the silence.
    ASSERT_TRUE(Sox({"-D", "-n", "-r", "44100", "-c", "1", "-b", "16", Path("silent.wav"), "trim", "0", "25"}));
    struct Case { const char* file; float position; int progressEvents; };
    const Case cases[] = {
        {"loud.wav", 30.0f, 2},     // one block read: 0, then 100
        {"quietend.wav", 18.0f, 3}, // two blocks: 0, 33, then 100
        {"short.wav", 4.0f, 2},
        {"silent.wav", -1.0f, 4},   // every block read: 0, 40, 80, then 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        cCopyAudioFileNCT engine;
        int progress = 0;
        QObject::connect(&engine, &cCopyAudioFileNCT::ScanAudioProgress, [&](bool&, qint16) { ++progress; });
        float position = 0;
        bool cancelled = false;
        // The tone peaks at 50 percent, well above the threshold of 25. Finding nothing is no
        // failure: the silent file also returns 0, and only the position of -1 tells it apart.
        EXPECT_EQ(engine.AutoFindExtro(Path(c.file), 25, position, cancelled), 0);
        EXPECT_NEAR(position, c.position, 0.001);
        EXPECT_EQ(progress, c.progressEvents);
    }
}

TEST_F(AutoFindExtroTest, FindsTheEndOfSpeech) {
    // espeak is not installed here: a speech-like signal instead, syllables of band-limited
    // noise at a 4 Hz rhythm with pitch-like tone bursts, then room noise 40 dB down.
    ASSERT_TRUE(Sox({"-n", "-r", "22050", "-c", "1", "-b", "16", Path("voice.wav"), "synth", "6.3", "pinknoise",
                     "synth", "6.3", "sine", "amod", "4", "100", "bandpass", "1200", "1.5q", "tremolo", "4", "90",
                     "norm", "-3"}));
    ASSERT_TRUE(Sox({"-n", "-r", "22050", "-c", "1", "-b", "16", Path("room.wav"), "synth", "3", "pinknoise",
                     "vol", "0.01"}));
    ASSERT_TRUE(Sox({Path("voice.wav"), Path("room.wav"), Path("speech.wav")}));
    cCopyAudioFileNCT engine;
    float position = 0;
    bool cancelled = false;
    ASSERT_EQ(engine.AutoFindExtro(Path("speech.wav"), 10, position, cancelled), 0);
    // The 4 Hz tremolo makes the level dip every 0.25 s, so the last loud sample can lie before
    // the join at 6.3 s. The lower bound leaves two such periods; the upper one keeps the room
    // noise out.
    EXPECT_GT(position, 5.8);
    EXPECT_LE(position, 6.31);
}

TEST_F(AutoFindExtroTest, MissingFilesAndCancel) {
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", Path("a.wav"), "synth", "12", "sine", "300"}));
    cCopyAudioFileNCT engine;
    int events = 0;
    bool cancelAtStart = false;
    QObject::connect(&engine, &cCopyAudioFileNCT::ScanAudioStart, [&](bool& cancel) {
        ++events;
        cancel = cancelAtStart;
    });
    QObject::connect(&engine, &cCopyAudioFileNCT::ScanAudioProgress, [&](bool&, qint16) { ++events; });
    float position = 0;
    bool cancelled = false;
    // A missing file is refused before any event is raised, and the position is still set to -1.
    EXPECT_EQ(engine.AutoFindExtro(Path("missing.wav"), 10, position, cancelled), -1);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(events, 0);
    // The handler holds this flag by reference, so changing it here takes effect in the next
    // search without connecting again.
    cancelAtStart = true;
    EXPECT_EQ(engine.AutoFindExtro(Path("a.wav"), 10, position, cancelled), -14);
    EXPECT_EQ(events, 1) << "no progress after a cancel at the start";
    EXPECT_EQ(engine.GetLastErrorDescription(), "Unknown problem, the code was -14");
}
