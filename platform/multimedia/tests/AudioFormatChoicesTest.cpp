/*
 * Checks which output formats a type mask selects, which single formats are accepted, and how a
 * format is put into words. Format builds the values under test, and the cases pair them with the
 * expected answer, so a change to the engine's lists shows up here.
 */
#include "platform/multimedia/AudioFormatChoices.h"

#include <gtest/gtest.h>

namespace {

AudioFormat Format(int type, int tag, int rate, int channels, int kbps) {
    AudioFormat format;
    format.SetTypeCode(type);
    format.SetFormatTag(tag);
    format.SetSampleRate(rate);
    format.SetChannels(channels);
    format.SetBitrate(kbps);
    return format;
}

}  // namespace

TEST(AudioFormatChoicesTest, MaskSelectsKinds) {
    EXPECT_EQ(AudioFormatChoices(0x7FFF).size(), 6u);
    // The mask is 34: bit 2 brings two WAV kinds and bit 32 brings MP2, three entries in all. The
    // indexes below also fix their order.
    const auto wavAndMp2 = AudioFormatChoices(2 | 32);
    // A wrong size has to end the test here, because the next lines index the list.
    ASSERT_EQ(wavAndMp2.size(), 3u);
    EXPECT_EQ(wavAndMp2[1].name, "WAV IMA ADPCM");
    EXPECT_EQ(wavAndMp2[2].extension, "mp2");
}

TEST(AudioFormatChoicesTest, OffersOnlyWhatTheWritersTake) {
    struct Case { AudioFormat format; bool offered; const char* why; };
    const Case cases[] = {
        {Format(2, 1, 44100, 2, 0), true, "WAV PCM"},
        {Format(2, 17, 33075, 1, 0), true, "IMA ADPCM at the odd rate"},
        {Format(2, 1, 16000, 2, 0), false, "16000 Hz is not in the engine's list"},
        {Format(32, 0, 11025, 1, 128), false, "MP2 below 22050 Hz"},
        {Format(32, 0, 22050, 1, 64), true, "MP2 at 22050 Hz"},
        {Format(4, 0, 96000, 2, 128), false, "MP3 above 48000 Hz"},
        {Format(4, 0, 44100, 2, 129), false, "no such MP3 bit rate"},
        {Format(8, 0, 44100, 3, 128), false, "three channels"},
        {Format(64, 0, 44100, 2, 128), false, "unknown type"},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOfferedFormat(c.format), c.offered) << c.why;
}

TEST(AudioFormatChoicesTest, DescriptionCloneAndWmaProfile) {
    EXPECT_EQ(Format(2, 1, 44100, 2, 0).Description(), "WAV PCM 16 bit, 44100 Hz, Stereo");
    EXPECT_EQ(Format(2, 17, 22050, 1, 0).Description(), "WAV IMA ADPCM, 22050 Hz, Mono");
    EXPECT_EQ(Format(4, 0, 48000, 1, 128).Description(), "MP3 128 kbit/s, 48000 Hz, Mono");
    AudioFormat wma = Format(16, 0, 44100, 2, 96);
    // The clone must be independent: picking a profile on the copy leaves the source at 0.
    AudioFormat copy = wma.Clone();
    copy.PickWmaProfile(96, 44100, 2);
    EXPECT_EQ(wma.WmaProfile(), 0);
    EXPECT_EQ(copy.WmaProfile(), 96);
    EXPECT_EQ(copy.WmaProfileText(), "96 kbps, 44100 Hz, stereo");
    // The profile is not part of the text form.
    EXPECT_EQ(copy.FormatString(), wma.FormatString());
}
