// WMA files go through a component of their own: without one the switch stays off and WMA
// files are refused; with one (a fake here) every file member goes through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>

#include "audiofile/AudioFile2Errors.h"
#include "audiofile/CAudioFile2.h"
#include "platform/component/model/Text.h"

using namespace HlvAUDIOFILE2Lib;

namespace {

// A WMA file of `kFrames` mono frames at 22050 Hz whose sample n is n % 1000.
class FakeWma final : public IWmaFile {
public:
    static constexpr int32_t kFrames = 30000;

    com::HRESULT QueryInterface(const com::Guid& iid, void** object) override {
        if (iid != IWmaFile::IID && iid != com::IUnknown::IID) return com::E_NOINTERFACE;
        AddRef();
        *object = static_cast<IWmaFile*>(this);
        return com::S_OK;
    }
    uint32_t AddRef() override { return ++references; }
    // The new count is kept in `left` because the object may be gone by the time the value is
    // returned: after `delete this` no member may be read.
    uint32_t Release() override {
        const uint32_t left = --references;
        if (left == 0) delete this;
        return left;
    }

    // The call succeeds even for a name with "damaged" in it. The failure is told only through
    // ErrorCode, so the file object has to ask for it after opening. Setting `position` to 0 lets
    // one fake be opened several times, starting from its first frame each time.
    com::HRESULT OpenFile(const std::u16string& name) override {
        error = name.find(u"damaged") != std::u16string::npos ? FORMATFILE : 0;
        position = 0;
        return com::S_OK;
    }
    com::HRESULT CloseFile() override {
        ++closes;
        return com::S_OK;
    }
    com::HRESULT CreateFile(const std::u16string&) override {
        error = 0;
        return com::S_OK;
    }
    com::HRESULT WriteSamples(com::SafeArray& samples) override {
        written += int32_t(samples.values.size());
        return com::S_OK;
    }
    // The number handed out is the least of three: the frames asked for, the frames left and
    // `mostPerRead`. At position 29500 a request for 700 gives 500 and the next one gives none. An
    // empty array with S_OK is how the end is told.
    com::HRESULT ReadSamples(int32_t frames, com::SafeArray* samples) override {
        const int32_t n = std::min({frames, kFrames - position, mostPerRead});
        samples->values.clear();
        for (int32_t i = 0; i < n; ++i) samples->values.push_back(int16_t((position + i) % 1000));
        position += n;
        return com::S_OK;
    }
    com::HRESULT Seek(int32_t frames, int32_t, int32_t* at) override {
        position = std::min(frames, kFrames);
        *at = position;
        return com::S_OK;
    }
    com::HRESULT SetFormat(int32_t, int32_t) override { return com::S_OK; }
    com::HRESULT SetProfileText(const std::u16string& text) override {
        profile = text;
        return com::S_OK;
    }
    com::HRESULT SampleCount(int32_t* value) override { return *value = kFrames, com::S_OK; }
    com::HRESULT Channels(int32_t* value) override { return *value = 1, com::S_OK; }
    // 30000 frames at 22050 Hz last 1360.5 ms, given here in whole milliseconds.
    com::HRESULT DurationMs(int32_t* value) override { return *value = 1360, com::S_OK; }
    com::HRESULT SampleRate(int32_t* value) override { return *value = 22050, com::S_OK; }
    com::HRESULT Bitrate(int32_t* value) override { return *value = 32000, com::S_OK; }
    com::HRESULT FormatString(std::u16string* value) override {
        return *value = u"Windows Media Audio 32 kbps", com::S_OK;
    }
    com::HRESULT ErrorCode(int32_t* value) override { return *value = error, com::S_OK; }
    com::HRESULT SetProfileNumber(int32_t) override { return com::S_OK; }
    // The tag stays 0 until a profile text has arrived, so reading 0x161 in a test also proves
    // that SetProfileText was called.
    com::HRESULT FormatTag(int32_t* value) override {
        return *value = profile.empty() ? 0 : 0x161, com::S_OK;
    }
    com::HRESULT ProfileDescription(std::u16string* value) override {
        return *value = u"custom", com::S_OK;
    }

    // A new object is held by nobody yet: the first AddRef makes the count 1. A Release without
    // one would wrap the unsigned count instead of deleting.
    std::atomic<uint32_t> references{0};
    int32_t error = 0, position = 0, written = 0, closes = 0;
    int32_t mostPerRead = kFrames;  // a component may hand out less than asked before its end
    std::u16string profile;
};

com::ComPtr<CAudioFile2> NewFile() { return com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2()); }

// Installs a creator for the test's life; the one before comes back afterwards.
struct InstalledCreator {
    explicit InstalledCreator(WmaFileCreator creator)
        : previous(SetWmaFileCreator(std::move(creator))) {}
    ~InstalledCreator() { SetWmaFileCreator(previous); }
    WmaFileCreator previous;
};

// A fake component, made when a file object's switch is put on.
struct FakeInstalled {
    FakeWma* fake = nullptr;
    // The lambda holds `this`, so a FakeInstalled must stay where it was built; a copy's creator
    // would still write to the first one's `fake`. That pointer owns nothing: it is good only
    // while something holds the component, and a second creation overwrites it.
    InstalledCreator installed{[this](com::ComPtr<IWmaFile>& out) {
        fake = new FakeWma();
        out = com::ComPtr<IWmaFile>(fake);
        return com::S_OK;
    }};
};

}  // namespace

TEST(CAudioFile2Wma, WithoutTheComponentTheSwitchStaysOffAndWmaFilesAreRefused) {
    const auto failing = [](com::ComPtr<IWmaFile>&) { return com::REGDB_E_CLASSNOTREG; };
    for (const WmaFileCreator& creator : {WmaFileCreator{}, WmaFileCreator{failing}}) {
        InstalledCreator installed(creator);
        auto file = NewFile();
        EXPECT_EQ(file->SetWmaFormatEnabled(com::VariantTrue), com::S_OK);
        // The start value 5 is neither on nor off, so the 0 expected below must have been written
        // by the call. Putting the switch on returned S_OK although it had no effect, so a caller
        // learns the outcome only by reading it back.
        VariantBool enabled = 5;
        file->WmaFormatEnabled(&enabled);
        EXPECT_EQ(enabled, 0);
        EXPECT_EQ(file->OpenFile(u"cart.wma", DEFAULT, READ), ErrorEntryFor(FORMATNOTSUPPORT).status);
        EXPECT_EQ(file->CreateFile(u"cart.wma", DEFAULT), ErrorEntryFor(FORMATNOTSUPPORT).status);
        EXPECT_EQ(file->SetFormatWMA(39), com::S_OK);
    }
}

TEST(CAudioFile2Wma, EveryFileMemberGoesThroughTheComponent) {
    FakeInstalled installed;
    FakeWma*& fake = installed.fake;
    auto file = NewFile();
    ASSERT_EQ(file->SetWmaFormatEnabled(com::VariantTrue), com::S_OK);
    VariantBool enabled = 0;
    file->WmaFormatEnabled(&enabled);
    EXPECT_EQ(enabled, 1);
    ASSERT_NE(fake, nullptr);
    // Beside the library.
    const std::string profile = com::ToUtf8(fake->profile);
    EXPECT_TRUE(profile.ends_with("/HlvWMAProfiles.prx")) << profile;

    // The fake's own OpenFile returned S_OK here, so the refusal has to come from the error number
    // it reports afterwards.
    EXPECT_EQ(file->OpenFile(u"damaged.wma", DEFAULT, READ), ErrorEntryFor(FORMATFILE).status);
    int16_t status = -1;
    file->Status(&status);
    EXPECT_EQ(status, 0);

    ASSERT_EQ(file->OpenFile(u"cart.wma", DEFAULT, READ), com::S_OK);
    int32_t value = 0;
    file->nSamples(&value);
    EXPECT_EQ(value, FakeWma::kFrames);
    file->Duration(&value);
    EXPECT_EQ(value, 1360);
    file->Frequency(&value);
    EXPECT_EQ(value, 22050);
    file->Bitrate(&value);
    EXPECT_EQ(value, 32000);
    file->FormatTag(&value);
    EXPECT_EQ(value, 0x161);
    std::u16string text;
    file->FormatString(&text);
    EXPECT_EQ(text, u"Windows Media Audio 32 kbps");
    SafeArray block;
    ASSERT_EQ(file->ReadFile(700, &block), com::S_OK);
    ASSERT_EQ(block.values.size(), 700u);
    EXPECT_EQ(block.values[699], 699);
    int32_t at = 0;
    ASSERT_EQ(file->SeekFile(12345, BEGIN_POS, &at), com::S_OK);
    EXPECT_EQ(at, 12345);
    ASSERT_EQ(file->ReadFile(1, &block), com::S_OK);
    EXPECT_EQ(block.values.at(0), 345);

    // Arrays at twice the file's rate: converted, carried between reads, the length doubled.
    ASSERT_EQ(file->SetFormatArray(44100, 1), com::S_OK);
    // The two reads above left the position at 12346; the count below needs the file from its
    // first frame.
    ASSERT_EQ(file->SeekFile(0, BEGIN_POS, &at), com::S_OK);
    file->nSamples(&value);
    EXPECT_EQ(value, 2 * FakeWma::kFrames);
    size_t frames = 0;
    // 999 does not divide the 60000 frames: 60 full blocks give 59940 and a last one gives 60.
    // Being odd, it also ends a block halfway between two source frames, so the conversion must
    // continue across reads without losing or repeating any.
    for (;;) {
        SafeArray part;
        ASSERT_EQ(file->ReadFile(999, &part), com::S_OK);
        if (part.values.empty()) break;
        frames += part.values.size();
    }
    EXPECT_EQ(frames, size_t(2 * FakeWma::kFrames));
    ASSERT_EQ(file->CloseFile(), com::S_OK);
    // The refused open of the damaged file and the open after it must not have closed the
    // component: the count covers the whole test up to here.
    EXPECT_EQ(fake->closes, 1);

    ASSERT_EQ(file->CreateFile(u"out.wma", DEFAULT), com::S_OK);
    SafeArray samples;
    samples.values.assign(500, 7);
    ASSERT_EQ(file->WriteFile(samples), com::S_OK);
    EXPECT_EQ(fake->written, 500);
    ASSERT_EQ(file->CloseFile(), com::S_OK);
}

// A component that hands out fewer frames than asked before its end does not shorten a block:
// ReadFile is short only at the end, in the file's own format and converted, and the blocks
// come to the length told.
TEST(CAudioFile2Wma, BlocksAreShortOnlyAtTheEndWhateverTheComponentHandsOut) {
    FakeInstalled installed;
    FakeWma*& fake = installed.fake;
    auto file = NewFile();
    ASSERT_EQ(file->SetWmaFormatEnabled(com::VariantTrue), com::S_OK);
    ASSERT_NE(fake, nullptr);
    // With 1000 frames at most per component read, a block of 4096 in the file's own format takes
    // five reads, the last of them for 96 frames.
    fake->mostPerRead = 1000;
    constexpr int32_t kBlock = 4096;
    // The rows cover no conversion, a doubled rate, a second channel, and a lower rate together
    // with a second channel. Unconverted, the 30000 frames make seven full blocks and one of 1328.
    for (const auto& [rate, channels] : {std::pair{22050, 1}, std::pair{44100, 1}, std::pair{22050, 2},
                                         std::pair{8000, 2}}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz x" + std::to_string(channels));
        ASSERT_EQ(file->OpenFile(u"cart.wma", DEFAULT, READ), com::S_OK);
        ASSERT_EQ(file->SetFormatArray(rate, channels), com::S_OK);
        int32_t told = 0;
        file->nSamples(&told);
        std::vector<size_t> blocks;
        for (;;) {
            SafeArray block;
            ASSERT_EQ(file->ReadFile(kBlock, &block), com::S_OK);
            if (block.values.empty()) break;
            blocks.push_back(block.values.size() / size_t(channels));
        }
        ASSERT_FALSE(blocks.empty());
        // The last block is left out because it alone may be short; the sum below then checks its
        // length against the one told.
        for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i], size_t(kBlock)) << "block " << i;
        EXPECT_EQ(std::accumulate(blocks.begin(), blocks.end(), size_t(0)), size_t(told));
        ASSERT_EQ(file->CloseFile(), com::S_OK);
    }
}
