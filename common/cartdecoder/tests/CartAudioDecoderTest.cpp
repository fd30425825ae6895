/*
 * Tests the cart decoder through a real store: a computed tone is written to a file, saved as a
 * cart, opened by its number and read back as floats. Because each sample follows from its frame
 * number, channel and rate, audio can be checked from whatever frame a seek reached, without a
 * stored reference. Files come from the library's own engine or from the programs sox, lame,
 * twolame and oggenc, which must be installed for their cases to pass. Other tests cover refused
 * seeks, carts without audio, damaged files and the installed factory.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/audioengine/AudioBackend.h"
#include "common/cartdecoder/CartAudioDecoder.h"
#include "audiofile/FileMMIO.h"
#include "testsupport/StoreFixture.h"

namespace {

constexpr double kTone = 440.0;

// The signal every file holds: a sine on the left (or only) channel and the same sine
// inverted at half level on the right, so that swapped channels show.
double Expected(int64_t frame, int channel, int rate) {
    // The peak is about 0.37 of full scale on the left and half that on the right, so the tone
    // never clips.
    const double left = 12000.0 / 32768.0 * std::sin(2 * M_PI * kTone * double(frame) / rate);
    return channel == 0 ? left : -left / 2;
}

// Interleaved 16-bit samples of the signal. Rounding to the nearest step errs by at most half of
// 1/32768, which leaves room within the one-step tolerance the PCM tests use.
std::vector<int16_t> Tone(int frames, int channels, int rate) {
    std::vector<int16_t> out;
    // Channels past the second repeat the right one, which lets the four-channel file be made from
    // the same signal.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(int16_t(std::lrint(Expected(i, std::min(c, 1), rate) * 32768.0)));
    return out;
}

// Only the tag is changed: the remaining fields keep their 16-bit PCM values even when the tag
// names another codec.
mmsystem::WaveFormatRecord Record(uint16_t tag, uint16_t channels, uint32_t rate) {
    mmsystem::WaveFormatRecord record;
    record.format = mmsystem::MakePcmFormat(rate, channels, 16);
    record.format.formatTag = tag;
    return record;
}

// Writes the samples through the audio file library's format engine, in the pieces a
// recorder would hand it.
bool WriteWithLibrary(const QString& path, const mmsystem::WaveFormatRecord& format,
                      const std::vector<int16_t>& samples) {
    // The engine may take fewer bytes than it is offered, so the rest waits in `held` and goes in
    // front of the next piece. If 8000 of 8192 bytes are taken, 192 stay and the next offer is
    // 8384.
    HlvAUDIOFILE2Lib::FileMMIO engine;
    engine.SetFileFormat(format);
    if (engine.Create(path.toStdString(), 1) < 0) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    const size_t total = samples.size() * 2;
    std::vector<uint8_t> held;
    for (size_t at = 0; at < total; at += 8192) {
        // The last piece is cut at the total: 44100 stereo frames are 176400 bytes, which makes 21
        // full pieces and one of 4368.
        held.insert(held.end(), bytes + at, bytes + std::min(total, at + 8192));
        const int32_t taken = engine.Write(held.data(), int32_t(held.size()));
        if (taken < 0) return false;
        held.erase(held.begin(), held.begin() + taken);
    }
    // Bytes still held after the last piece are handed over here, which has to happen before the
    // file is closed.
    engine.FinishOgg(held.data(), int32_t(held.size()));
    return engine.Close() >= 0;
}

// Converts raw 16-bit samples to a WAVE file with SoX; `options` give the output's encoding.
bool WriteWithSox(const QString& path, int rate, int channels, const std::vector<int16_t>& samples,
                  const QStringList& options) {
    const QString raw = path + QStringLiteral(".raw");
    QFile file(raw);
    const auto size = qint64(samples.size() * 2);
    // A short write counts as a failure too, since SoX would otherwise encode a shorter tone
    // without complaint.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(samples.data()), size) != size)
        return false;
    // Closing flushes the samples to disk before the other process reads them.
    file.close();
    // Raw data has no header, so its rate, encoding, width and channels are spelled out. SoX
    // applies options to the file name that follows them, hence input options, input, output
    // options, output.
    QStringList arguments = {"-t", "raw", "-r", QString::number(rate),     "-e", "signed",
                             "-b", "16",  "-c", QString::number(channels), raw};
    arguments << options << path;
    const int result = QProcess::execute(QStringLiteral("sox"), arguments);
    // The raw file goes whether or not SoX succeeded. A program that cannot be started gives a
    // negative result, which also counts as failure below.
    QFile::remove(raw);
    return result == 0;
}

// Everything from the present position, read `chunk` frames at a time.
std::vector<float> ReadToEnd(AudioDecoder& decoder, int chunk = 1000) {
    std::vector<float> all;
    std::vector<float> buffer(size_t(chunk * decoder.Channels()));
    // Read counts frames while the buffer counts floats, so 1000 stereo frames append 2000 values.
    // A short read does not end the loop, only a read of 0 does.
    while (const int got = decoder.Read(buffer.data(), chunk))
        all.insert(all.end(), buffer.begin(), buffer.begin() + got * decoder.Channels());
    return all;
}

// The largest distance of the frames, the first being file frame `first`, from the tone.
double Deviation(const std::vector<float>& frames, int64_t first, int channels, int rate) {
    // No frames at all give a deviation of 0, so callers check the number of samples before they
    // rely on this.
    double worst = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        // With `first` 100 and two channels, index 5 is the right channel of frame 102.
        const int64_t frame = first + int64_t(i) / channels;
        worst = std::max(worst, std::abs(frames[i] - Expected(frame, int(i) % channels, rate)));
    }
    return worst;
}

}  // namespace

// Adds cart helpers to the store fixture. An ASSERT that fails inside one of them ends that helper
// only; the calling test records the failure and goes on.
class CartAudioDecoderTest : public StoreFixture {
protected:
    // Brings the file at `source` into the store as cart `cart`, as the cart editor does.
    void SaveCart(const QString& cart, const QString& source, int fileType = 2) {
        HDItem item;
        item.SetTitle(QStringLiteral("Tone"));
        item.SetFileType(fileType);
        item.SetAudioFile(source);
        int error = -1;
        ASSERT_TRUE(store_->SaveItem(cart, item, HDItem::PartAll, -1, 0, &error)) << error;
    }
    // Carries nothing but the number, which is enough because the decoder asks the store for the
    // path by that number.
    HDItem Cart(const QString& cart) {
        HDItem item;
        item.SetHDReference(cart);
        return item;
    }
    QString Source(const char* name) const { return root_.filePath(QString::fromUtf8(name)); }
    // Cart `cart` holding `frames` of the tone as 16-bit PCM.
    void SaveTone(const QString& cart, int rate, int channels, int frames) {
        const QString source = Source("tone.wav");
        ASSERT_TRUE(WriteWithLibrary(source, Record(1, uint16_t(channels), uint32_t(rate)),
                                     Tone(frames, channels, rate)));
        SaveCart(cart, source);
    }
};

TEST_F(CartAudioDecoderTest, EveryFormatGivesItsLengthRateChannelsAndSignal) {
    // The wavpcm type keeps SoX to the plain PCM header for 24 bits as well. In the 8-bit options,
    // -D turns off dither, whose noise would add to the rounding error.
    const QStringList sox24 = {"-t", "wavpcm", "-b", "24"};
    const QStringList sox8 = {"-t", "wavpcm", "-b", "8", "-e", "unsigned", "-D"};
    struct Case {
        const char* name;
        int rate;
        int channels;
        int frames;
        // Written by the library with this record, or by SoX with these options when none.
        uint16_t tag;
        QStringList soxOptions;
        // The PCM rows allow one step of their resolution, 1/32768 or for 8 bits 1/128; the A-law
        // and ADPCM rows get 0.01 because their coding loses detail.
        double tolerance;  // of a sample, full scale being 1
        // Silent frames a block coder may add to complete its last block.
        int padding;
        // Frames an adaptive coder takes to find the signal's level.
        int settling;
    } cases[] = {
        {"PCM 16-bit stereo 44100 Hz", 44100, 2, 44100, 1, {}, 1.0 / 32768, 0, 0},
        {"PCM 16-bit mono 22050 Hz", 22050, 1, 11025, 1, {}, 1.0 / 32768, 0, 0},
        {"IMA ADPCM stereo 22050 Hz", 22050, 2, 22050, 17, {}, 0.01, 1016, 20},
        {"A-law mono 8000 Hz", 8000, 1, 8000, 6, {}, 0.01, 0, 0},
        {"PCM 24-bit stereo 48000 Hz by SoX", 48000, 2, 24000, 0, sox24, 1.0 / 32768, 0, 0},
        {"PCM 8-bit mono 11025 Hz by SoX", 11025, 1, 11025, 0, sox8, 1.0 / 128, 0, 0},
    };
    // Counted up before use, so each case gets a cart of its own, starting at 101.
    int cart = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name) + QStringLiteral(".wav");
        const std::vector<int16_t> samples = Tone(c.frames, c.channels, c.rate);
        if (c.tag != 0) {
            ASSERT_TRUE(
                WriteWithLibrary(source, Record(c.tag, uint16_t(c.channels), c.rate), samples));
        } else {
            ASSERT_TRUE(WriteWithSox(source, c.rate, c.channels, samples, c.soxOptions));
        }
        const QString reference = QString::number(++cart);
        SaveCart(reference, source);

        CartAudioDecoder decoder(store_);
        ASSERT_TRUE(decoder.Open(*store_->ReadItem(reference, HDItem::PartAll)));
        EXPECT_EQ(decoder.SampleRate(), c.rate);
        EXPECT_EQ(decoder.Channels(), c.channels);
        // Rounds rather than truncates, as the division in Length may land just below a whole
        // frame. The next check then confirms that the length is a whole number of frames.
        const auto total = int(std::lround(decoder.Length() * c.rate));
        EXPECT_NEAR(decoder.Length(), double(total) / c.rate, 1e-9);
        // With a padding of 0 these two bounds demand the exact frame count.
        EXPECT_GE(total, c.frames);
        EXPECT_LE(total, c.frames + c.padding);

        std::vector<float> all = ReadToEnd(decoder);
        ASSERT_EQ(all.size(), size_t(total * c.channels));
        // Reading again at the end keeps returning 0.
        EXPECT_EQ(decoder.Read(std::vector<float>(8).data(), 4), 0);
        for (size_t i = size_t(c.frames * c.channels); i < all.size(); ++i)
            EXPECT_LE(std::abs(all[i]), c.tolerance) << "padding at " << i;
        // The padding comes off the end first, then the settling frames off the front. The
        // comparison therefore starts at frame `settling`: the IMA ADPCM row compares 22030 frames
        // from frame 20 on.
        all.resize(size_t(c.frames * c.channels));
        all.erase(all.begin(), all.begin() + c.settling * c.channels);
        EXPECT_LE(Deviation(all, c.settling, c.channels, c.rate), c.tolerance);

        // Backwards from the end, then forwards past a block or two.
        for (const int64_t frame : {int64_t(c.frames / 4), int64_t(c.frames / 2 + 1)}) {
            SCOPED_TRACE(frame);
            // Seek multiplies by the rate and rounds, which brings the quotient back to the same
            // frame.
            ASSERT_TRUE(decoder.Seek(double(frame) / c.rate));
            std::vector<float> some(size_t(10 * c.channels));
            ASSERT_EQ(decoder.Read(some.data(), 10), 10);
            EXPECT_LE(Deviation(some, frame, c.channels, c.rate), c.tolerance);
        }
        // Three frames from the end, a request for ten returns the three that remain, and the next
        // one returns 0.
        ASSERT_TRUE(decoder.Seek(double(total - 3) / c.rate));
        EXPECT_EQ(decoder.Read(std::vector<float>(size_t(10 * c.channels)).data(), 10), 3);
        EXPECT_EQ(decoder.Read(std::vector<float>(size_t(10 * c.channels)).data(), 10), 0);
    }
}

// MP3 and Ogg Vorbis carts as lame and oggenc make them: the length the player is given is
// exactly what the decoder then delivers, so that each cart fills its time in a break.
TEST_F(CartAudioDecoderTest, CompressedCartsDeliverExactlyTheirLength) {
    struct Case {
        const char* name;
        int fileType;
        int rate;
        int channels;
        QString tool;
        QStringList options;
    } cases[] = {
        {"MP3 CBR stereo", 4, 44100, 2, "lame", {"--quiet", "-b", "128"}},
        {"MP3 VBR mono", 4, 22050, 1, "lame", {"--quiet", "-V", "5"}},
        {"MP2 stereo", 32, 48000, 2, "twolame", {"--quiet", "-b", "192"}},
        {"Ogg Vorbis stereo", 8, 44100, 2, "oggenc", {"-Q", "-q", "3", "-o"}},
        {"Ogg Vorbis mono", 8, 32000, 1, "oggenc", {"-Q", "-q", "1", "-o"}},
    };
    int cart = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wave = Source(c.name) + QStringLiteral(".wav");
        // One and a half seconds is a whole number of frames at each rate used here, such as 33075
        // at 22050 Hz.
        ASSERT_TRUE(WriteWithLibrary(wave, Record(1, uint16_t(c.channels), uint32_t(c.rate)),
                                     Tone(c.rate * 3 / 2, c.channels, c.rate)));
        // The ending names no audio kind; the store is told the kind through `fileType`.
        const QString coded = Source(c.name) + QStringLiteral(".coded");
        // The oggenc options end in -o, so the coded name has to be the very next argument.
        QStringList arguments = c.options;
        // oggenc names its output before its input; the others after.
        if (c.tool == QLatin1String("oggenc"))
            arguments << coded << wave;
        else
            arguments << wave << coded;
        ASSERT_EQ(QProcess::execute(c.tool, arguments), 0);
        const QString reference = QString::number(++cart);
        SaveCart(reference, coded, c.fileType);

        CartAudioDecoder decoder(store_);
        ASSERT_TRUE(decoder.Open(Cart(reference)));
        EXPECT_EQ(decoder.SampleRate(), c.rate);
        EXPECT_EQ(decoder.Channels(), c.channels);
        const auto total = std::lround(decoder.Length() * c.rate);
        // Encoders may add delay and padding, so the length is only held near 1.5 seconds. What
        // must match exactly is the number of samples delivered against the length reported; the
        // lossy samples themselves are not compared with the tone.
        EXPECT_NEAR(decoder.Length(), 1.5, 0.1);
        EXPECT_EQ(ReadToEnd(decoder).size(), size_t(total * c.channels));
    }
}

TEST_F(CartAudioDecoderTest, SeekHoldsToTheFile) {
    SaveTone("5", 8000, 2, 8000);
    CartAudioDecoder decoder(store_);
    ASSERT_TRUE(decoder.Open(Cart("5")));
    std::vector<float> start(20), again(20);
    ASSERT_EQ(decoder.Read(start.data(), 10), 10);
    // Moves on to frame 20 and fills `again` with other samples, so that the match after the seek
    // cannot come from leftovers.
    ASSERT_EQ(decoder.Read(again.data(), 10), 10);

    // Before the start is the start.
    ASSERT_TRUE(decoder.Seek(-3));
    ASSERT_EQ(decoder.Read(again.data(), 10), 10);
    EXPECT_EQ(again, start);

    // Beyond the end, or no time at all, is refused and the position stays.
    ASSERT_TRUE(decoder.Seek(0.5));
    // At 8000 frames, 1.01 seconds is frame 8080, already too far. NaN fails the decoder's
    // comparison as well, so none of these values reaches the library's seek.
    for (const double seconds : {1.01, 1e12, std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(decoder.Seek(seconds)) << seconds;
    // Half a second is frame 4000, where the last accepted seek left the position.
    ASSERT_EQ(decoder.Read(again.data(), 1), 1);
    EXPECT_NEAR(again[0], Expected(4000, 0, 8000), 1.0 / 32768);
    EXPECT_NEAR(again[1], Expected(4000, 1, 8000), 1.0 / 32768);

    // The very end holds nothing more; the start is still there after it.
    ASSERT_TRUE(decoder.Seek(decoder.Length()));
    EXPECT_EQ(decoder.Read(again.data(), 10), 0);
    ASSERT_TRUE(decoder.Seek(0));
    ASSERT_EQ(decoder.Read(again.data(), 10), 10);
    EXPECT_EQ(again, start);
}

TEST_F(CartAudioDecoderTest, CartsWithoutPlayableAudioDoNotOpen) {
    SaveTone("5", 8000, 1, 800);
    // Saved without an audio file, so cart 7 exists but has nothing to play.
    HDItem silent;
    ASSERT_TRUE(store_->SaveItem("7", silent, HDItem::PartAll));
    CartAudioDecoder decoder(store_);
    for (const char* reference : {"555", "7", "../5", "5/../5", "", "0", "100001"}) {
        SCOPED_TRACE(reference);
        // A decoder that played a cart before is left with nothing, not the old file.
        ASSERT_TRUE(decoder.Open(Cart("5")));
        // Open closes the previous file before it looks up the new one, which is why a refusal
        // leaves length, rate and channels at 0.
        EXPECT_FALSE(decoder.Open(Cart(QString::fromUtf8(reference))));
        EXPECT_EQ(decoder.Length(), 0);
        EXPECT_EQ(decoder.SampleRate(), 0);
        EXPECT_EQ(decoder.Channels(), 0);
        float buffer[4] = {};
        EXPECT_EQ(decoder.Read(buffer, 2), 0);
        EXPECT_FALSE(decoder.Seek(0));
    }
    // Without a store, Open returns false before any lookup.
    CartAudioDecoder withoutStore(nullptr);
    EXPECT_FALSE(withoutStore.Open(Cart("5")));
}

TEST_F(CartAudioDecoderTest, DamagedAndUnsupportedFilesAreRefused) {
    const QString good = Source("good.wav");
    ASSERT_TRUE(WriteWithLibrary(good, Record(1, 2, 44100), Tone(4410, 2, 44100)));
    const QByteArray wave = ReadFile(good);
    // A well-formed file that is refused for its channel count alone, as the decoder takes one or
    // two.
    const QString four = Source("four.wav");
    ASSERT_TRUE(WriteWithSox(four, 44100, 4, Tone(4410, 4, 44100), {"-t", "wavpcm", "-b", "16"}));
    struct Case {
        const char* name;
        // The row with zero bytes in it states its length of 20, because a C string would end at
        // the first zero.
        QByteArray bytes;
        int fileType;
    } cases[] = {
        {"empty", QByteArray(), 2},
        {"header cut in its format", wave.left(30), 2},
        {"header cut before its data", wave.left(12), 2},
        {"not a WAVE file", QByteArray("RIFF\x10\0\0\0AVI LIST\0\0\0\0", 20), 2},
        {"text", QByteArray("Not audio at all\r\n"), 2},
        {"four channels", ReadFile(four), 2},
        {"MPEG file of noise", QByteArray(4096, '\x5A'), 4},
    };
    int cart = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name) + (c.fileType == 4 ? ".mp3" : ".wav");
        ASSERT_TRUE(WriteFile(source, c.bytes));
        const QString reference = QString::number(++cart);
        // Saving has to succeed even with these bytes; the refusal is expected from the decoder.
        SaveCart(reference, source, c.fileType);
        CartAudioDecoder decoder(store_);
        EXPECT_FALSE(decoder.Open(Cart(reference)));
        float buffer[4] = {};
        EXPECT_EQ(decoder.Read(buffer, 2), 0);
    }
}

TEST_F(CartAudioDecoderTest, FileCutInItsDataPlaysWhatItHolds) {
    const QString source = Source("cut.wav");
    ASSERT_TRUE(WriteWithLibrary(source, Record(1, 1, 8000), Tone(8000, 1, 8000)));
    const QByteArray whole = ReadFile(source);
    // Cuts 8000 bytes, or 4000 mono 16-bit frames, off the end while the header still announces
    // all 8000 frames. The length must follow the bytes present: 4000 frames, half a second.
    ASSERT_TRUE(WriteFile(source, whole.left(whole.size() - 8000)));
    SaveCart("9", source);
    CartAudioDecoder decoder(store_);
    ASSERT_TRUE(decoder.Open(Cart("9")));
    EXPECT_NEAR(decoder.Length(), 0.5, 1e-9);
    const std::vector<float> all = ReadToEnd(decoder);
    ASSERT_EQ(all.size(), 4000u);
    EXPECT_LE(Deviation(all, 0, 1, 8000), 1.0 / 32768);
    // Frame 7200 lies within the announced length but past the audio that is there.
    EXPECT_FALSE(decoder.Seek(0.9));
    EXPECT_TRUE(decoder.Seek(0.25));
}

TEST_F(CartAudioDecoderTest, InstalledDecoderReadsTheStore) {
    SaveTone("5", 22050, 1, 2205);
    InstallCartDecoder(store_);
    const std::unique_ptr<AudioDecoder> decoder = AudioBackend::CreateDecoder();
    // The factory is shared by the whole process, so it is cleared before an ASSERT can end the
    // test early. The decoder already made holds its own pointer to the store and goes on working.
    AudioBackend::SetDecoderFactory({});
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->Open(Cart("5")));
    EXPECT_NEAR(decoder->Length(), 0.1, 1e-9);
    // With the factory cleared, no decoder is made.
    EXPECT_FALSE(AudioBackend::CreateDecoder());
}
