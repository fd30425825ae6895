/*
 * Checks the CAudioFile2 component: its error codes, its starting values, what it refuses while a
 * file is open, and how it opens, reads and closes. Tests that need an open file hand the
 * constructor an OpenAnythingEngine, which touches no disk, so the results come from the
 * component's own logic. Calls answer with an HRESULT, and the state is then read through getters.
 * Those getters write through a pointer, so variables mostly start with a value that the right
 * answer cannot be.
 */
#include <gtest/gtest.h>

#include <functional>

#include "audiofile/AudioFile2Errors.h"
#include "audiofile/CAudioFile2.h"
#include "audiofile/CAudioFile2LameEnc.h"
#include "platform/component/model/ErrorInfo.h"
#include "platform/component/model/Text.h"

using namespace HlvAUDIOFILE2Lib;

namespace {

// Stands in for the format engine: opens and creates any name as 16-bit stereo at 44100 Hz and
// reads a fixed length of silence.
class OpenAnythingEngine final : public FileEngine {
public:
    explicit OpenAnythingEngine(int16_t closeResult = 0) : closeResult_(closeResult) {}
    int16_t Open(const std::string&, int16_t, int16_t access) override {
        // Reports success for any access value but opens the file just for 1 and 2. The test of
        // other open flags relies on this difference between a good result and an open file.
        open_ = access == 1 || access == 2;
        return 0;
    }
    int16_t Create(const std::string&, int16_t) override {
        open_ = true;
        return 0;
    }
    int32_t Read(uint8_t** buffer, int32_t bytes, bool) override {
        // Writes through the caller's pointer and leaves the pointer itself alone, so the buffer
        // must already hold the requested number of bytes.
        std::fill(*buffer, *buffer + bytes, 0);
        return bytes;
    }
    int32_t ReadRequestSize(int32_t bytes, bool) override { return bytes; }
    int32_t Write(const uint8_t*, int32_t bytes) override { return bytes; }
    int16_t Seek(int32_t, int16_t) override { return 0; }
    void SetArrayFormat(const mmsystem::WaveFormatEx& format) override { array_ = format; }
    void FinishOgg(const uint8_t*, int32_t) override {}
    int16_t Close() override {
        open_ = false;
        // The engine counts as closed even when it returns an error, as if the last write to the
        // file had failed.
        return closeResult_;
    }
    mmsystem::WaveFormatEx ArrayFormat() const override { return array_; }
    // The total is in bytes: 441000 frames of 4 bytes each, 16-bit stereo, or ten seconds at 44100
    // Hz. Without an open file it is 0.
    uint32_t ArrayTotal() const override { return open_ ? 441000 * 4 : 0; }
    uint32_t ArrayPosition() const override { return 0; }

private:
    int16_t closeResult_;
    bool open_ = false;
    mmsystem::WaveFormatEx array_ = mmsystem::MakePcmFormat(44100, 2, 16);
};

com::ComPtr<CAudioFile2> NewFile(std::unique_ptr<FileEngine> engine = MakeFileEngine()) {
    return com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2(std::move(engine)));
}

// Gives a component with "cart.wav" open for reading. The argument is what the engine will answer
// on Close, where 0 means success.
com::ComPtr<CAudioFile2> NewOpenFile(int16_t closeResult = 0) {
    auto file = NewFile(std::make_unique<OpenAnythingEngine>(closeResult));
    EXPECT_EQ(file->OpenFile(u"cart.wav", DEFAULT, READ), com::S_OK);
    return file;
}

}  // namespace

TEST(CAudioFile2, RaiseErrorMapsEveryCodeThroughOneTable) {
    auto file = NewFile();
    // The codes from -10 down to -24 have results of their own, counted upward from 0x80040300:
    // -10 gives 0x80040301 and -24 gives 0x8004030F. A new code needs a table entry in the same
    // order, or its result and message no longer belong together.
    for (int32_t code = -24; code <= -10; ++code) {
        SCOPED_TRACE(code);
        const ErrorEntry& entry = ErrorEntryFor(code);
        EXPECT_EQ(entry.code, code);
        EXPECT_EQ(uint32_t(file->RaiseError(code)), 0x80040300u + uint32_t(-9 - code));
        com::ErrorInfo info;
        ASSERT_TRUE(com::GetErrorInfo(info));
        EXPECT_EQ(info.description, com::FromUtf8(entry.message));
    }
    EXPECT_EQ(std::string(ErrorEntryFor(BUSY).message), "Busy error.");
    EXPECT_EQ(std::string(ErrorEntryFor(STREAM).message), "The stream is closed or unavailable.");
    // Codes on both sides of the table, -9 and -25 among them, share the general result and
    // message. The number itself is not lost, since LastErrorNum still returns it.
    for (int32_t code : {-9, -1, -40, 5, -25}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(uint32_t(file->RaiseError(code)), 0x80040300u);
        com::ErrorInfo info;
        ASSERT_TRUE(com::GetErrorInfo(info));
        EXPECT_EQ(info.description, u"Unexpected error.");
        int32_t last = 0;
        file->LastErrorNum(&last);
        EXPECT_EQ(last, code);
    }
    // Success leaves no error information behind.
    EXPECT_EQ(file->RaiseError(0), com::S_OK);
    com::ErrorInfo info;
    EXPECT_FALSE(com::GetErrorInfo(info));
}

TEST(CAudioFile2, StartsInTheConstructionState) {
    auto file = NewFile();
    struct Case {
        const char* name;
        HRESULT (IAudioFile2::*get)(int32_t*);
        int32_t expected;
    } cases[] = {
        {"nSamples", &IAudioFile2::nSamples, 0},
        {"Frequency", &IAudioFile2::Frequency, 44100},
        {"nChannels", &IAudioFile2::nChannels, 2},
        {"BitsPerSample", &IAudioFile2::BitsPerSample, 16},
        {"Bitrate", &IAudioFile2::Bitrate, 0},
        {"Duration", &IAudioFile2::Duration, 0},
        {"LastErrorNum", &IAudioFile2::LastErrorNum, 0},
        {"ArrayChannels", &IAudioFile2::ArrayChannels, 2},
        {"ArrayFrequency", &IAudioFile2::ArrayFrequency, 44100},
        {"FormatTag", &IAudioFile2::FormatTag, 1},
        {"Mp3EncoderType", &IAudioFile2::Mp3EncoderType, LAME},
        {"Mp3DecoderType", &IAudioFile2::Mp3DecoderType, X_AUDIO},
        {"G723BitsPerSample", &IAudioFile2::G723BitsPerSample, 3},
        {"G726BitsPerSample", &IAudioFile2::G726BitsPerSample, 4},
        {"RawTypeCompress", &IAudioFile2::RawTypeCompress, PCM},
    };
    for (const Case& c : cases) {
        // No getter is expected to return this number, so one that succeeds without writing its
        // result is caught.
        int32_t value = -12345;
        EXPECT_EQ((file.Get()->*c.get)(&value), com::S_OK) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
    }
    int16_t status = -1;
    file->Status(&status);
    EXPECT_EQ(status, 0);
    VariantBool wma = -1;
    file->WmaFormatEnabled(&wma);
    EXPECT_EQ(wma, 0);
    std::u16string text;
    file->FormatString(&text);
    EXPECT_EQ(text, u"PCM 44.100 kHz, 16 Bit, Stereo");
}

TEST(CAudioFile2, MembersOfTheBusyListRefuseWhileAFileIsOpen) {
    auto file = NewOpenFile();
    VariantBool result = 0;
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
    } busy[] = {
        {"OpenFile", [&] { return file->OpenFile(u"other.wav", DEFAULT, READ); }},
        {"CreateFile", [&] { return file->CreateFile(u"other.wav", DEFAULT); }},
        {"SetFormatFromMenu", [&] { return file->SetFormatFromMenu(&result); }},
        {"SetFormatLikeSample", [&] { return file->SetFormatLikeSample(u"sample.wav"); }},
        {"SetFormatPCM", [&] { return file->SetFormatPCM(8000, 1, 16); }},
        {"SetFormatRAW", [&] { return file->SetFormatRAW(PCM, 44100, 2, 16); }},
        {"SetFormatALAW", [&] { return file->SetFormatALAW(8000, 1); }},
        {"SetFormatULAW", [&] { return file->SetFormatULAW(8000, 1); }},
        {"SetFormatADPCM", [&] { return file->SetFormatADPCM(44100, 2); }},
        {"SetFormatGSM", [&] { return file->SetFormatGSM(8000); }},
        {"SetFormatVOX", [&] { return file->SetFormatVOX(8000); }},
        {"SetFormatDSP", [&] { return file->SetFormatDSP(); }},
        {"SetFormatMP2", [&] { return file->SetFormatMP2(44100, 128, 2); }},
        {"SetFormatMP3", [&] { return file->SetFormatMP3(44100, 128, 2); }},
        {"SetFormatOggVorbis", [&] { return file->SetFormatOggVorbis(44100, 2, 128, 0, 0, -1); }},
        {"SetFormatG721", [&] { return file->SetFormatG721(8000); }},
        {"SetFormatG723", [&] { return file->SetFormatG723(8000, 3); }},
        {"SetFormatG726", [&] { return file->SetFormatG726(8000, 4); }},
        {"WmaFormatEnabled put", [&] { return file->SetWmaFormatEnabled(com::VariantTrue); }},
    };
    // The result is the one for code -10. A refused call must also leave the open file alone, so
    // the status is read after each of them.
    for (const Case& c : busy) {
        EXPECT_EQ(uint32_t(c.call()), 0x80040301u) << c.name;
        int16_t status = 0;
        file->Status(&status);
        EXPECT_EQ(status, 1) << c.name << ": the open file stays open";
    }

    auto settings = com::ComPtr<CAudioFile2LameEnc>::Adopt(new CAudioFile2LameEnc());
    int32_t position = -1;
    // These calls do not touch the format of the open file in a way that has to be refused, so
    // they succeed. For the encoder type, success does not mean that the value was taken: the
    // getter below still answers LAME.
    Case anyState[] = {
        {"SetFormatArray", [&] { return file->SetFormatArray(22050, 1); }},
        {"SetFormatMP3Ex", [&] { return file->SetFormatMP3Ex(settings.Get()); }},
        {"SetFormatWMA", [&] { return file->SetFormatWMA(39); }},
        {"Mp3EncoderType put", [&] { return file->SetMp3EncoderType(ACM_DRIVER_IN); }},
        {"Mp3DecoderType put", [&] { return file->SetMp3DecoderType(MAD); }},
        {"SeekFile", [&] { return file->SeekFile(10, BEGIN_POS, &position); }},
    };
    for (const Case& c : anyState) EXPECT_EQ(c.call(), com::S_OK) << c.name;
    int32_t value = 0;
    file->ArrayFrequency(&value);
    EXPECT_EQ(value, 22050);
    file->Mp3EncoderType(&value);
    EXPECT_EQ(value, LAME);  // only the LAME encoder is offered
}

TEST(CAudioFile2, ReadsLengthsAndSamplesThroughTheEngine) {
    auto file = NewOpenFile();
    int32_t value = 0;
    file->nSamples(&value);
    EXPECT_EQ(value, 441000);
    file->Duration(&value);
    EXPECT_EQ(value, 10000);
    SafeArray samples;
    // The count is in frames: 1000 frames of two channels give 2000 values.
    EXPECT_EQ(file->ReadFile(1000, &samples), com::S_OK);
    EXPECT_EQ(samples.values.size(), 2000u);
    EXPECT_EQ(file->ReadFile(0, &samples), com::S_OK);
    // Reading no frames succeeds and clears what the array held before.
    EXPECT_TRUE(samples.values.empty());
    int32_t position = 0;
    // A position before the start is refused with the result for code -20.
    EXPECT_EQ(uint32_t(file->SeekFile(-1, BEGIN_POS, &position)), 0x8004030Bu);
    // Writing needs a created file.
    EXPECT_EQ(uint32_t(file->WriteFile(samples)), 0x80040309u);
}

TEST(CAudioFile2, ClosingReportsAFileThatCouldNotBeFinished) {
    auto file = NewOpenFile(FORMATFILE);
    // The engine's answer to Close is turned into an error result, here the one for code -12. The
    // file is nevertheless no longer open, so the caller cannot close it a second time to try
    // again.
    EXPECT_EQ(uint32_t(file->CloseFile()), 0x80040303u);
    int16_t status = -1;
    file->Status(&status);
    EXPECT_EQ(status, 0);
    // Closing again finds nothing open and succeeds.
    auto closed = NewOpenFile();
    EXPECT_EQ(closed->CloseFile(), com::S_OK);
    EXPECT_EQ(closed->CloseFile(), com::S_OK);
    int32_t bitrate = -1;
    closed->Bitrate(&bitrate);
    EXPECT_EQ(bitrate, 0);
}

TEST(CAudioFile2, OpenFlagsOtherThanReadOrReadWriteOpenNothing) {
    auto file = NewFile(std::make_unique<OpenAnythingEngine>());
    // A flag of 0 gives S_OK and leaves the status at 0, so callers have to ask for the status to
    // know whether a file is open. Since nothing is open, the next OpenFile is not refused as
    // busy.
    EXPECT_EQ(file->OpenFile(u"cart.mp3", DEFAULT, 0), com::S_OK);
    int16_t status = -1;
    file->Status(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(file->OpenFile(u"cart.mp3", DEFAULT, READWRITE), com::S_OK);
    file->Status(&status);
    EXPECT_EQ(status, 3);
    int32_t tag = 0;
    file->FormatTag(&tag);
    // The engine here ignores the file name and offers 16-bit PCM, so the MP3 tag 85 comes from
    // the component's own choice when it opens "cart.mp3" with DEFAULT.
    EXPECT_EQ(tag, 85);
}
