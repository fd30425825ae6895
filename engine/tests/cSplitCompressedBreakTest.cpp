// A break of compressed carts played by the split's players through the real cart decoder.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

#include "testsupport/SampleOutput.h"
#include "platform/audioengine/AudioBackend.h"
#include "common/cartdecoder/CartAudioDecoder.h"
#include "testsupport/cSplitFixture.h"

namespace {

constexpr float kTen = 36000;
constexpr int kRate = 48000;  // the carts' rate too, so that their samples pass untouched
constexpr int kChannels = 2;

// The header of a 16-bit PCM WAVE file of the output's rate and channels.
QByteArray WaveHeader(qint64 dataBytes) {
    QByteArray header;
    const auto put = [&header](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) header.append(char((value >> (8 * i)) & 0xff));
    };
    header += "RIFF";
    put(quint32(36 + dataBytes), 4);
    header += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(kChannels, 2);
    put(kRate, 4);
    put(kRate * kChannels * 2, 4);
    put(kChannels * 2, 2);
    put(16, 2);
    header += "data";
    put(quint32(dataBytes), 4);
    return header;
}

class SplitCompressedBreakTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        playout_ = OpenStore(false);
        ASSERT_TRUE(playout_);
        split_.SetPlayout(playout_);
        settings_.GenerateLogFiles = true;
        settings_.LogFilesRecInDestDirectory = 1;
        host_.settings = &settings_;
        Configure(split_);
        InstallCartDecoder(store_);
        AudioBackend::SetOutputFactory([this](int) {
            return std::make_unique<SampleOutput>(&heard_, kRate, kChannels, kRate / 4);
        });
        ASSERT_TRUE(split_.InitialiseAudio());
    }
    void TearDown() override {
        split_.TerminateAudio();
        AudioBackend::SetOutputFactory(nullptr);
        AudioBackend::SetDecoderFactory(nullptr);
        SplitFixture::TearDown();
    }

    // Cart `cart` made by `tool` from `seconds` of a 440 Hz tone at `level`, brought into the
    // store as the cart editor does.
    void SaveCodedCart(const QString& cart, int fileType, const QString& tool, double seconds,
                       double level) {
        const QString wave = Root() + "/" + cart + ".wav";
        const QString coded = Root() + "/" + cart + ".coded";
        QByteArray data;
        for (int i = 0; i < static_cast<int>(seconds * kRate); ++i) {
            const double value = level * std::sin(2 * M_PI * 440.0 * i / kRate);
            for (const double channel : {value, -value / 2}) {
                const auto sample = static_cast<qint16>(std::lrint(channel * 32767));
                data.append(char(sample & 0xff)).append(char((sample >> 8) & 0xff));
            }
        }
        ASSERT_TRUE(WriteFile(wave, WaveHeader(data.size()) + data));
        QStringList arguments = tool == "lame" ? QStringList{"--quiet", "-b", "128", wave, coded}
                                               : QStringList{"-Q", "-q", "3", "-o", coded, wave};
        ASSERT_EQ(QProcess::execute(tool, arguments), 0);
        HDItem item;
        item.SetTitle("Tone " + cart);
        item.SetFileType(fileType);
        item.SetAudioFile(coded);
        ASSERT_TRUE(store_->SaveItem(cart, item, HDItem::PartAll, 1));
        // The file's length, as the cart editor measures it when it brings the file in.
        const float length = float(Decoded(cart).size()) / kChannels / kRate;
        item.SetAudioLength(1, length);
        item.SetAudioEnd(1, length);
        ASSERT_TRUE(store_->SaveItem(cart, item, HDItem::PartAll, 1));
    }

    // The cart's whole audio as the decoder gives it, in output frames.
    std::vector<float> Decoded(const QString& cart) {
        CartAudioDecoder decoder(store_);
        HDItem item;
        item.SetHDReference(cart);
        EXPECT_TRUE(decoder.Open(item));
        EXPECT_EQ(decoder.SampleRate(), kRate);
        EXPECT_EQ(decoder.Channels(), kChannels);
        std::vector<float> all;
        std::vector<float> buffer(1000 * kChannels);
        while (const int got = decoder.Read(buffer.data(), 1000))
            all.insert(all.end(), buffer.begin(), buffer.begin() + got * kChannels);
        return all;
    }

    cSettings settings_;
    PlayingSplit split_;
    std::shared_ptr<PlaySysGeneral> playout_;
    std::vector<float> heard_;
};

TEST_F(SplitCompressedBreakTest, MP3AndOggCartsEachFillExactlyTheirClockTimeInOrder) {
    for (const char* tool : {"lame", "oggenc"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    SaveCodedCart("501", 4, "lame", 1.5, 0.4);
    SaveCodedCart("502", 8, "oggenc", 1.2, 0.2);

    // What each cart must put on the air: its decoded audio over its length in whole
    // milliseconds of the clock, then the next, then silence once the break is over.
    std::vector<float> expected;
    for (const QString cart : {"501", "502"}) {
        std::vector<float> audio = Decoded(cart);
        const double seconds = double(audio.size()) / kChannels / kRate;
        EXPECT_NEAR(seconds, cart == "501" ? 1.5 : 1.2, 0.1);
        audio.resize(size_t(std::llround(seconds * 1000)) * kRate / 1000 * kChannels, 0.0f);
        expected.insert(expected.end(), audio.begin(), audio.end());
    }
    ASSERT_FALSE(HasFailure());

    split_.OpenLogFileByDate(kToday);
    split_.AddBreak(MakeBreak(kTen, {{"501", 0}, {"502", 0}}));
    ASSERT_TRUE(split_.BreakCueSD(SDate{kToday, kTen}, true, false));
    ASSERT_TRUE(split_.BreakPlay(false));
    Player* player = split_.Players()->Item(1);
    for (int i = 0; i < 40 && player->Status() != Player::StatusClosed; ++i) {
        Clock::Advance(100);
        split_.Players()->Tick();
    }
    ASSERT_EQ(player->Status(), Player::StatusClosed);

    ASSERT_GE(heard_.size(), expected.size());
    const std::vector<float> carts(heard_.begin(), heard_.begin() + long(expected.size()));
    EXPECT_TRUE(carts == expected) << "the break's sound differs from its carts'";
    EXPECT_TRUE(std::all_of(heard_.begin() + long(expected.size()), heard_.end(),
                            [](float v) { return v == 0; }));
    EXPECT_EQ(ReconciledCarts(split_), QStringList({"501", "502"}));
}

}  // namespace
