/*
 * Checks the ring that hands interleaved samples from one thread to another, then the output that
 * plays through PortAudio. The ring tests send numbered samples through small rings, so that a
 * wrong order at the wrap shows at once. The output tests run real PortAudio on ALSA's null sink,
 * which the fixture sets up through an environment variable. They write a sine, start the output
 * and poll TakePlayedMs until the expected milliseconds have come in. A replacement for
 * PortAudio's stop call lets one test see a stop that reports an error.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "platform/utility/Clock.h"
#include "platform/audioengine/PortAudioOutput.h"
#include "platform/audioengine/SampleRing.h"

// PortAudio's stop, standing in front of the library's own: while failStops is set the stream
// is stopped all the same, but the call answers with an error, as a sound server that went
// away in the middle of it may do.
namespace {
// Set around a single Pause call and cleared right after it; left true, later stops in this
// process would report an error too.
bool failStops = false;
}  // namespace

extern "C" int Pa_StopStream(void* stream) {
    using Stop = int (*)(void*);
    // RTLD_NEXT searches the libraries after the object holding this function. An ordinary lookup
    // could find this very function, which would then call itself without end. Being static, the
    // pointer is looked up once, at the first call.
    static const auto real = reinterpret_cast<Stop>(::dlsym(RTLD_NEXT, "Pa_StopStream"));
    const int result = real(stream);
    return failStops ? -9999 : result;  // paInternalError
}

namespace {

// ---- The ring ----------------------------------------------------------------------------------

// Frame k holds the samples 10k, 10k+1, ...: a reader sees at once whether any was lost,
// repeated or reordered.
class Counted {
public:
    // Writer and reader each use a counter of their own with the same channel count, so both
    // produce the same sequence independently.
    explicit Counted(int channels) : channels_(channels) {}
    // Hands out the next frames interleaved and moves the counter on. With two channels Next(2)
    // gives 0, 1, 10, 11, and the following call starts at 20.
    std::vector<float> Next(int frames) {
        std::vector<float> out;
        for (int f = 0; f < frames; ++f, ++frame_)
            for (int c = 0; c < channels_; ++c) out.push_back(static_cast<float>(frame_ * 10 + c));
        return out;
    }
    // Compares the first `frames` frames with the continuing sequence and moves on by as many.
    // ASSERT_EQ leaves just this function, so a caller that must stop has to ask for the failure
    // itself.
    void Check(const std::vector<float>& got, int frames) {
        for (int f = 0; f < frames; ++f, ++frame_)
            for (int c = 0; c < channels_; ++c)
                ASSERT_EQ(got[static_cast<size_t>(f * channels_ + c)],
                          static_cast<float>(frame_ * 10 + c))
                    << "frame " << frame_;
    }

private:
    int channels_;
    // Samples are floats, which hold whole numbers exactly up to 16777216. The largest one used
    // here, in the thread test, is 199999 * 10 + 1 = 1999991.
    long frame_ = 0;
};

// One call on the ring with its expected result. `frames` is what is asked for and `taken` what
// the ring grants, which is less when it is too full or too empty.
struct RingStep {
    char op;  // 'w' write, 'r' read
    int frames;
    int taken;      // what the call returns
    int available;  // frames in the ring afterwards
};

// The steps run in order on one ring, so each starts from the fill and positions the previous one
// left.
struct RingCase {
    const char* name;
    int channels;
    int capacity;
    std::vector<RingStep> steps;
};

// GoogleTest finds this function by the argument's type and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class SampleRingCases : public ::testing::TestWithParam<RingCase> {};

TEST_P(SampleRingCases, KeepsOrderAcrossTheEnd) {
    const RingCase& c = GetParam();
    SampleRing ring(c.channels, c.capacity);
    // The writer moves on by the frames the ring accepted, the reader by those it gave back, so
    // the two stay comparable after a call that was cut short.
    Counted writer(c.channels), reader(c.channels);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const RingStep& s = c.steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        if (s.op == 'w') {
            std::vector<float> frames = writer.Next(s.taken);
            // Frames the ring should refuse are filled with -1, a value Counted never makes:
            // writing 7 into 5 free places passes 5 numbered frames and 2 fillers. Taking at least
            // 1 keeps the buffer non-empty when 0 or -2 frames are asked for.
            frames.resize(static_cast<size_t>(std::max(s.frames, 1) * c.channels), -1.0f);
            ASSERT_EQ(ring.Write(frames.data(), s.frames), s.taken);
        } else {
            std::vector<float> got(static_cast<size_t>(std::max(s.frames, 1) * c.channels), -1.0f);
            ASSERT_EQ(ring.Read(got.data(), s.frames), s.taken);
            reader.Check(got, s.taken);
        }
        EXPECT_EQ(ring.Available(), s.available);
        // Free and available always add up to the full capacity: no place is held back to tell a
        // full ring from an empty one.
        EXPECT_EQ(ring.Free(), c.capacity - s.available);
    }
}

// The cases put the wrap at different places. In WriteWraps a ring of 5 takes 4 frames, gives 3
// back and takes 4 more, so the second write runs over the end of the storage and fills the ring.
// The names become part of the test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, SampleRingCases,
    ::testing::Values(
        RingCase{"ReadFromEmpty", 2, 5, {{'r', 3, 0, 0}}},
        RingCase{"WriteCutAtCapacity", 2, 5, {{'w', 7, 5, 5}, {'w', 1, 0, 5}, {'r', 9, 5, 0}}},
        RingCase{
            "WriteWraps", 2, 5, {{'w', 4, 4, 4}, {'r', 3, 3, 1}, {'w', 4, 4, 5}, {'r', 5, 5, 0}}},
        RingCase{"ReadWraps",
                 1,
                 4,
                 {{'w', 3, 3, 3}, {'r', 2, 2, 1}, {'w', 3, 3, 4}, {'r', 1, 1, 3}, {'r', 3, 3, 0}}},
        RingCase{"EndsExactlyAtTheEnd",
                 2,
                 4,
                 {{'w', 4, 4, 4}, {'r', 4, 4, 0}, {'w', 2, 2, 2}, {'r', 2, 2, 0}}},
        RingCase{"ManyLaps",
                 3,
                 3,
                 {{'w', 2, 2, 2},
                  {'r', 2, 2, 0},
                  {'w', 2, 2, 2},
                  {'r', 1, 1, 1},
                  {'w', 3, 2, 3},
                  {'r', 2, 2, 1},
                  {'w', 2, 2, 3},
                  {'r', 4, 3, 0}}},
        RingCase{"NothingAsked", 2, 4, {{'w', 0, 0, 0}, {'w', -2, 0, 0}, {'r', 0, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleRing, ClearEmptiesAndTheRingGoesOn) {
    SampleRing ring(2, 4);
    Counted writer(2), reader(2);
    // The temporary vector lives until the whole expression is done, so the pointer stays valid
    // during the call.
    ASSERT_EQ(ring.Write(writer.Next(3).data(), 3), 3);
    ring.Clear();
    EXPECT_EQ(ring.Available(), 0);
    EXPECT_EQ(ring.Free(), 4);
    reader.Next(3);  // the cleared frames are not expected
    // Four frames fill the ring completely, though the three cleared ones had already moved its
    // write position.
    ASSERT_EQ(ring.Write(writer.Next(4).data(), 4), 4);
    std::vector<float> got(8);
    ASSERT_EQ(ring.Read(got.data(), 4), 4);
    reader.Check(got, 4);
}

TEST(SampleRing, ThreadsHandFramesOverWithoutLoss) {
    constexpr int kFrames = 200000;
    // Seven places are few against 200000 frames, so the ring is full, empty and wrapped again and
    // again while both threads work on it.
    SampleRing ring(2, 7);
    std::thread producer([&] {
        Counted writer(2);
        for (int sent = 0; sent < kFrames;) {
            // Varies the size of the writes: with 0, 1, 3 and 7 frames sent the chunks are 1, 2, 4
            // and 3, then the pattern starts over at 10.
            const int chunk = std::min(1 + sent % 5, kFrames - sent);
            const std::vector<float> frames = writer.Next(chunk);
            int done = 0;
            while (done < chunk) {
                // A write may take just part of the chunk, so the rest is offered again from where
                // it stopped. The offset is doubled because a frame is two samples.
                done += ring.Write(frames.data() + done * 2, chunk - done);
                if (done < chunk) std::this_thread::yield();
            }
            sent += chunk;
        }
    });
    Counted reader(2);
    // Room for the largest read, 6 frames of two samples.
    std::vector<float> got(6 * 2);
    for (int received = 0; received < kFrames;) {
        const int n = ring.Read(got.data(), 1 + received % 6);
        // An empty ring is no error: the read returns 0, Check compares nothing and the loop tries
        // again.
        if (n == 0) std::this_thread::yield();
        reader.Check(got, n);
        if (testing::Test::HasFatalFailure()) break;
        received += n;
    }
    producer.join();
}

// ---- The sound card output ---------------------------------------------------------------------

constexpr int kRate = 44100;

// Gives the test process ALSA's null sink as its only sound card, so that real PortAudio plays
// here as on a computer with a card, silently and without one.
class PortAudioOutputTest : public ::testing::Test {
protected:
    // Runs once before the first test. The configuration defines two devices of the null type, the
    // default and orvane_null, which the tests tell apart by name.
    static void SetUpTestSuite() {
        config_ = new QTemporaryDir;
        const QString path = config_->filePath(QStringLiteral("asound.conf"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("pcm.!default { type null }\npcm.orvane_null { type null }\n");
            file.close();
        }
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(path));
    }
    // Unsets the variable before the directory goes, so that it never names a deleted file.
    static void TearDownTestSuite() {
        qunsetenv("ALSA_CONFIG_PATH");
        delete config_;
        config_ = nullptr;
    }

    // A device named in the environment of whoever runs the tests would override the choice by
    // number, so the variable is cleared first. Without an output device the tests are skipped,
    // not failed.
    void SetUp() override {
        qunsetenv("ORVANE_AUDIO_DEVICE");
        if (!PortAudioAvailable())
            GTEST_SKIP() << "PortAudio offers no output device here, not even ALSA's null sink";
    }
    // Runs after a failed assertion too, so a device named by one test does not reach the next.
    void TearDown() override { qunsetenv("ORVANE_AUDIO_DEVICE"); }

    // Gives null when Create made nothing or an output of another type; the tests therefore assert
    // the pointer before using it.
    static std::unique_ptr<PortAudioOutput> Open(int number) {
        auto made = PortAudioOutput::Create(number);
        return std::unique_ptr<PortAudioOutput>(dynamic_cast<PortAudioOutput*>(made.release()));
    }

    // A 440 Hz tone at half level with the same value in both channels: two floats for each frame.
    static std::vector<float> Sine(int frames) {
        std::vector<float> out;
        for (int i = 0; i < frames; ++i) {
            const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / kRate));
            out.push_back(v);
            out.push_back(v);
        }
        return out;
    }

    // Not a timing check: waits (at most 5 s) until the card has taken `atLeastMs` of sound.
    static void WaitForPlayed(PortAudioOutput& output, double atLeastMs, double& total) {
        QElapsedTimer waited;
        waited.start();
        // Adds to the caller's total without resetting it, so a test can go on counting over
        // several waits. The loop also ends on failure or timeout, so the caller has to check the
        // total.
        while (total < atLeastMs && waited.elapsed() < 5000 && !output.Failed()) {
            QThread::msleep(5);
            total += output.TakePlayedMs();
        }
    }

    // Writes `frames` of sound, starts and waits as above until the card has taken them all: the
    // milliseconds it counted.
    static double PlayAll(PortAudioOutput& output, int frames) {
        // EXPECT and not ASSERT, since a fatal assertion can stand only in a function returning
        // void.
        EXPECT_EQ(output.Write(Sine(frames).data(), frames), frames);
        output.Start();
        double total = 0;
        // Half a frame less absorbs rounding in the summed milliseconds: for 4410 frames the wait
        // ends at about 99.99 ms, which cannot be reached one whole frame early.
        WaitForPlayed(output, frames * kFrameMs - kFrameMs / 2, total);
        return total;
    }

    static constexpr double kFrameMs = 1000.0 / kRate;
    static QTemporaryDir* config_;
};

QTemporaryDir* PortAudioOutputTest::config_ = nullptr;

TEST_F(PortAudioOutputTest, NumbersChooseAmongTheDevicesAndElseTheDefault) {
    const struct {
        int number;
        // Numbers start at 1 in the order of the devices. 0, 3 and -1 name none of the two and
        // fall back to the default.
        const char* device;
    } cases[] = {
        {1, "orvane_null"}, {2, "default"}, {0, "default"}, {3, "default"}, {-1, "default"}};
    for (const auto& c : cases) {
        auto output = Open(c.number);
        ASSERT_TRUE(output) << c.number;
        EXPECT_EQ(output->DeviceName(), QString::fromLatin1(c.device)) << c.number;
    }
}

TEST_F(PortAudioOutputTest, NoDeviceGivesNoOutput) {
    // A configuration without any PCM makes PortAudio 19.6 abort, so it names a missing card.
    const QString nowhere = config_->filePath(QStringLiteral("nowhere.conf"));
    QFile file(nowhere);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pcm.nowhere { type hw card 99 }\n");
    file.close();
    // Kept so that the null sink can be put back for the tests that follow.
    const QByteArray nullSink = qgetenv("ALSA_CONFIG_PATH");
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(nowhere));
    // Both results are stored and judged later, because a skip or failure here would leave the
    // function before the path is restored.
    const bool available = PortAudioAvailable();
    const bool made = PortAudioOutput::Create(0) != nullptr;
    qputenv("ALSA_CONFIG_PATH", nullSink);
    if (available) GTEST_SKIP() << "a device outside ALSA's configuration is visible here";
    EXPECT_FALSE(made);
}

TEST_F(PortAudioOutputTest, EnvironmentNamesTheDevice) {
    const struct {
        const char* named;
        const char* device;
    } cases[] = {{"ORVANE_NULL", "orvane_null"}, {"vane_n", "orvane_null"}, {"no such", "default"}};
    // Part of a name is enough and case does not matter. Number 2 alone would give the default, so
    // getting orvane_null shows that the name goes before the number; a name that matches nothing
    // leaves the default.
    for (const auto& c : cases) {
        qputenv("ORVANE_AUDIO_DEVICE", c.named);
        auto output = Open(2);
        ASSERT_TRUE(output) << c.named;
        EXPECT_EQ(output->DeviceName(), QString::fromLatin1(c.device)) << c.named;
    }
}

TEST_F(PortAudioOutputTest, PlaysExactlyWhatWasWritten) {
    auto output = Open(0);
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->TakesSamples());
    EXPECT_EQ(output->SampleRate(), kRate);
    EXPECT_EQ(output->Channels(), 2);
    const int capacity = output->FramesWanted();
    // An empty output wants two seconds of sound, 88200 frames.
    EXPECT_EQ(capacity, kRate * 2);

    // 0.3 s, that is 13230 frames.
    const int frames = kRate * 3 / 10;
    ASSERT_EQ(output->Write(Sine(frames).data(), frames), frames);
    EXPECT_EQ(output->FramesWanted(), capacity - frames);
    output->Start();
    double total = 0;
    WaitForPlayed(*output, 250, total);
    ASSERT_FALSE(output->Failed());
    ASSERT_GE(total, 250);
    // Silence after the last frame is not counted as heard.
    WaitForPlayed(*output, 300 - kFrameMs / 2, total);
    EXPECT_NEAR(total, 300, kFrameMs / 2);
    EXPECT_EQ(output->FramesWanted(), capacity);
    // Taking the count resets it, so with nothing left to play the next call gives 0.
    EXPECT_EQ(output->TakePlayedMs(), 0);
}

TEST_F(PortAudioOutputTest, WriteTakesNoMoreThanFits) {
    auto output = Open(0);
    ASSERT_TRUE(output);
    const int capacity = output->FramesWanted();
    const std::vector<float> sound = Sine(capacity + 100);
    // Offers 100 frames more than fit: the write is cut at the capacity, and on the full ring
    // further writes return 0.
    EXPECT_EQ(output->Write(sound.data(), capacity + 100), capacity);
    EXPECT_EQ(output->FramesWanted(), 0);
    EXPECT_EQ(output->Write(sound.data(), 10), 0);
    EXPECT_EQ(output->Write(nullptr, 10), 0);
}

TEST_F(PortAudioOutputTest, PauseHoldsTheCountAndKeepsWhatWasWritten) {
    auto output = Open(0);
    ASSERT_TRUE(output);
    const int capacity = output->FramesWanted();
    const int tenth = kRate / 10;
    double total = PlayAll(*output, tenth);
    ASSERT_NEAR(total, 100, kFrameMs / 2);

    output->Pause();
    // Collects whatever was counted up to the pause, so that the readings below show the pause
    // alone.
    total += output->TakePlayedMs();
    output->Write(Sine(2 * tenth).data(), 2 * tenth);
    for (int i = 0; i < 10; ++i) {
        QThread::msleep(5);
        ASSERT_EQ(output->TakePlayedMs(), 0) << "paused, yet the card took sound";
        // 88200 - 8820 = 79380 frames must stay free while paused: the written sound is neither
        // played nor dropped.
        ASSERT_EQ(output->FramesWanted(), capacity - 2 * tenth);
    }
    EXPECT_FALSE(output->Failed());

    output->Start();
    // The total still holds the first 100 ms, so the 200 ms written during the pause bring it to
    // 300.
    WaitForPlayed(*output, 300 - kFrameMs / 2, total);
    EXPECT_NEAR(total, 300, kFrameMs / 2);
}

TEST_F(PortAudioOutputTest, StopDropsQueuedSoundAndTheUntakenCount) {
    auto output = Open(0);
    ASSERT_TRUE(output);
    const int capacity = output->FramesWanted();
    const int tenth = kRate / 10;
    PlayAll(*output, tenth);
    // The stream is still running here, so the card may take some of this before the pause. Stop
    // has to drop both what is still queued and what was taken but not yet counted.
    output->Write(Sine(3 * tenth).data(), 3 * tenth);
    output->Pause();
    output->Stop();
    EXPECT_EQ(output->FramesWanted(), capacity);
    EXPECT_EQ(output->TakePlayedMs(), 0);

    // The output plays on after a stop.
    EXPECT_NEAR(PlayAll(*output, tenth), 100, kFrameMs / 2);
    output->Stop();
    EXPECT_EQ(output->TakePlayedMs(), 0);
    EXPECT_FALSE(output->Failed());
}

TEST_F(PortAudioOutputTest, AStopThatFailedLeavesTheRingToTheCardsThread) {
    auto output = Open(0);
    ASSERT_TRUE(output);
    const int capacity = output->FramesWanted();
    const int tenth = kRate / 10;
    output->Start();
    failStops = true;
    output->Pause();
    failStops = false;
    EXPECT_TRUE(output->Failed());
    // The ring still accepts sound after the failure; these 4410 frames are what Stop must leave
    // alone below.
    ASSERT_EQ(output->Write(Sine(tenth).data(), tenth), tenth);

    // Whether the card's thread still reads is not known: emptying the ring under it would
    // race with it.
    output->Stop();
    EXPECT_EQ(output->FramesWanted(), capacity - tenth);
}

TEST_F(PortAudioOutputTest, GainIsHeldBetweenSilenceAndFullLevel) {
    auto output = Open(0);
    ASSERT_TRUE(output);
    const struct {
        float set;
        float held;
    } cases[] = {{0.5f, 0.5f}, {0, 0},    {1, 1},
                 {-0.2f, 0},   {1.7f, 1}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    // Values outside 0 to 1 go to the nearer end, so -0.2 becomes 0 and 1.7 becomes 1. NaN
    // compares false with everything, which makes it a case of its own; it is held as silence.
    for (const auto& c : cases) {
        output->SetGain(c.set);
        EXPECT_EQ(output->Gain(), c.held) << c.set;
    }
}

TEST_F(PortAudioOutputTest, WhatASinkTakesAheadIsCountedAsTheClockGoesBy) {
    // The null sink takes sound as fast as it comes; the program's clock stands still meanwhile.
    Clock::SetTestTime(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    auto output = Open(0);
    ASSERT_TRUE(output);
    const int frames = kRate * 3 / 10;
    ASSERT_EQ(output->Write(Sine(frames).data(), frames), frames);
    // Taken before Start, while nothing can have been played: the frames written plus those still
    // free make up the whole ring.
    const int capacity = frames + output->FramesWanted();
    output->Start();
    // Measures real time, so the timeout below works although the program's clock stands still.
    QElapsedTimer waited;
    waited.start();
    while (output->FramesWanted() < capacity && waited.elapsed() < 5000) QThread::msleep(5);
    ASSERT_EQ(output->FramesWanted(), capacity) << "the sink took nothing";

    // Nothing before the clock moves, then as the clock moves.
    const double first = output->TakePlayedMs();
    EXPECT_EQ(first, 0.0);
    Clock::Advance(100);
    EXPECT_DOUBLE_EQ(output->TakePlayedMs(), 100.0);
    Clock::Advance(1000);
    // The clock moved 1000 ms, but just 200 of the 300 ms written were left to count, so the sum
    // stops at 300.
    EXPECT_NEAR(first + 100 + output->TakePlayedMs(), 300.0, 1.0);
    // Stop forgets what was not counted yet.
    output->Stop();
    Clock::Advance(1000);
    EXPECT_EQ(output->TakePlayedMs(), 0);
    Clock::UseSystemClock();
}

}  // namespace
