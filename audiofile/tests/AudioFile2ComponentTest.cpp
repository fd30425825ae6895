// The library as its callers meet it: registered into a store of its own, created by class
// identifier, failing with the fixed status codes and messages.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <random>

#include "audiofile/AudioFile2Errors.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "platform/component/Component.h"
#include "platform/component/model/ComponentServer.h"
#include "platform/component/model/ErrorInfo.h"
#include "audiofile/IAudioFile2.h"
#include "audiofile/tests/ComponentReading.h"
#include "platform/registry/Registry.h"
#include "testsupport/TempRoot.h"
#include "platform/component/model/Text.h"

using namespace HlvAUDIOFILE2Lib;
using Registry::Hive;

// Runs the library through registration, object creation, error reporting and real audio files.
// This declaration gives LibraryPath an address inside the library, from which the path to
// register is found. The fixture registers that path before each test, and the tests then create
// objects by class identifier or ProgID instead of constructing them. The last test has sox and
// ffmpeg write WAVE files, compares what the component reads with what those tools decode, and
// writes a copy back through the same object.
extern "C" com::HRESULT DllGetClassObject(const com::Guid*, const com::Guid*, void**);

namespace {

// dladdr names the module that contains the given address, so the path follows wherever the
// library was loaded from and no build path is fixed here.
QString LibraryPath() {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info);
    return QString::fromLocal8Bit(info.dli_fname);
}

// Keys are given relative to Software\Classes in the LocalMachine hive. Registry::KeyExists has no
// such prefix added, so its callers below spell out the full key.
QString ReadClassesValue(const QString& key, const QString& value = "") {
    QString data;
    Registry::ReadString(Hive::LocalMachine, "Software\\Classes\\" + key, value, data);
    return data;
}

// GoogleTest constructs a new fixture for each test, so each one gets its own root_ and registers
// again. That is why the first test can unregister the library without affecting the others.
class AudioFile2Component : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs against an invalid
    // root or an unregistered library.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_EQ(Component::RegisterServer(LibraryPath()), com::S_OK);
    }

    TempRoot root_;
};

}  // namespace

TEST_F(AudioFile2Component, RegistrationMapsBothClassesToTheLibrary) {
    // dladdr may report a relative name or one that goes through a symbolic link, so the expected
    // path is made canonical before it is compared with the registered one.
    const QString path = QFileInfo(LibraryPath()).canonicalFilePath();
    const QString audioFile2 = "CLSID\\{496B9F14-7BDD-4C65-AA46-86D77D24C390}";
    const QString lameEnc = "CLSID\\{AF4A6676-2A89-4F78-9B76-5DFDAD8B297A}";
    EXPECT_EQ(Component::ServerPath(CLSID_AudioFile2), path);
    EXPECT_EQ(Component::ServerPath(CLSID_AudioFile2LameEnc), path);
    EXPECT_EQ(ReadClassesValue(audioFile2), "HlvAudioFile2 Class");
    EXPECT_EQ(ReadClassesValue(lameEnc), "AudioFile2LameEnc Class");
    EXPECT_EQ(ReadClassesValue(audioFile2 + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(ReadClassesValue(audioFile2 + "\\ProgID"), "HlvAudioFile2.AudioFile2.2");
    EXPECT_EQ(ReadClassesValue(lameEnc + "\\VersionIndependentProgID"),
              "HlvAudioFile2.AudioFile2LameEnc");
    EXPECT_EQ(ReadClassesValue(audioFile2 + "\\TypeLib"), "{93245608-8604-4583-9C00-0536263150A9}");
    // Only AudioFile2 is programmable and names a current version.
    EXPECT_TRUE(Registry::KeyExists(Hive::LocalMachine,
                                    "Software\\Classes\\" + audioFile2 + "\\Programmable"));
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine,
                                     "Software\\Classes\\" + lameEnc + "\\Programmable"));
    // The name without a version leads to the versioned ProgID, the same string the class key
    // holds under ProgID above.
    EXPECT_EQ(ReadClassesValue("HlvAudioFile2.AudioFile2\\CurVer"), "HlvAudioFile2.AudioFile2.2");
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine,
                                     "Software\\Classes\\HlvAudioFile2.AudioFile2LameEnc\\CurVer"));
    EXPECT_EQ(ReadClassesValue("TypeLib\\{93245608-8604-4583-9C00-0536263150A9}\\2.0"),
              "HlvAudioFile 2.0 Type Library");

    // The library stays loaded in this process after unregistering, so the failed creation below
    // shows that CreateObject depends on the registration and not on code already in memory.
    EXPECT_EQ(Component::UnregisterServer(LibraryPath()), com::S_OK);
    EXPECT_TRUE(Component::ServerPath(CLSID_AudioFile2).isEmpty());
    com::ComPtr<IAudioFile2> file;
    EXPECT_EQ(Component::CreateObject("HlvAudioFile2.AudioFile2", file), com::REGDB_E_CLASSNOTREG);
}

TEST_F(AudioFile2Component, BothClassesAreCreatedByIdentifier) {
    com::ComPtr<IAudioFile2> byClassId;
    ASSERT_EQ(Component::CreateObject("{496B9F14-7BDD-4C65-AA46-86D77D24C390}", byClassId),
              com::S_OK);
    com::ComPtr<IAudioFile2> byProgId;
    ASSERT_EQ(Component::CreateObject("HlvAudioFile2.AudioFile2", byProgId), com::S_OK);
    // Two creations give two objects, not one shared instance, whichever kind of name was used.
    EXPECT_NE(byClassId.Get(), byProgId.Get());
    com::ComPtr<IAudioFile2LameEnc> settings;
    ASSERT_EQ(Component::CreateObject("HlvAudioFile2.AudioFile2LameEnc.1", settings), com::S_OK);
    // Starts at 0 so that the 192 expected below can only come from the call.
    int32_t vbrBitrate = 0;
    EXPECT_EQ(settings->VbrBitrate(&vbrBitrate), com::S_OK);
    EXPECT_EQ(vbrBitrate, 192);

    // Each answers for its own interface, IDispatch and ISupportErrorInfo, not the other's.
    EXPECT_FALSE(byClassId.As<IAudioFile2LameEnc>());
    EXPECT_FALSE(settings.As<IAudioFile2>());
    // This pointer is a further reference to the object behind byClassId, so it too must be
    // released before the library can report itself unused.
    auto errors = byClassId.As<com::ISupportErrorInfo>();
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IAudioFile2), com::S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(com::IDispatch::IID), com::S_FALSE);
    EXPECT_TRUE(settings.As<com::IDispatch>());
    void* none = nullptr;
    // The class exists but its object does not offer IClassFactory, so the failure is
    // E_NOINTERFACE and not the class-not-registered status.
    EXPECT_EQ(Component::CreateObject("HlvAudioFile2.AudioFile2", com::IClassFactory::IID, &none),
              com::E_NOINTERFACE);

    // An object of the library in use keeps it loaded.
    const auto canUnloadNow =
        reinterpret_cast<DllCanUnloadNowFunction>(dlsym(RTLD_DEFAULT, "DllCanUnloadNow"));
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), com::S_FALSE);
    byClassId.Reset();
    errors.Reset();
    byProgId.Reset();
    settings.Reset();
    // S_OK needs every object of the library in this process to be gone. It therefore also shows
    // that the failed request for IClassFactory left none behind, and an object leaked by an
    // earlier test would make it fail.
    EXPECT_EQ(canUnloadNow(), com::S_OK);
}

TEST_F(AudioFile2Component, FailuresCarryTheirFixedStatusAndMessage) {
    com::ComPtr<IAudioFile2> file;
    ASSERT_EQ(Component::CreateObject("{496B9F14-7BDD-4C65-AA46-86D77D24C390}", file), com::S_OK);
    SafeArray samples;
    samples.values = {1, 2, 3, 4};
    SafeArray out;
    int32_t position = 0;
    // Each call is a lambda so that it runs inside the loop, just after the error information is
    // cleared. The lambdas capture by reference and share one file object, so a case that left
    // something open or pending would disturb those after it. In a status such as 0x80040309 the
    // top bit marks failure, 4 is the interface-specific facility and 0x309 the code.
    struct Case {
        const char* name;
        std::function<com::HRESULT()> call;
        int32_t code;
        com::HRESULT status;
        const char16_t* message;
    } cases[] = {
        {"open without a name", [&] { return file->OpenFile(u"", DEFAULT, READ); }, FILEACCESS,
         com::HRESULT(0x80040309), u"File Access error."},
        {"unknown extension", [&] { return file->OpenFile(u"cart.xyz", DEFAULT, READ); },
         FORMATNOTSUPPORT, com::HRESULT(0x80040304), u"Format is not supported."},
        {"no extension", [&] { return file->OpenFile(u"/carts.d/cart", DEFAULT, READ); },
         FORMATNOTSUPPORT, com::HRESULT(0x80040304), u"Format is not supported."},
        {"WMA while disabled", [&] { return file->OpenFile(u"cart.WMA", DEFAULT, READ); },
         FORMATNOTSUPPORT, com::HRESULT(0x80040304), u"Format is not supported."},
        {"negative type", [&] { return file->OpenFile(u"cart.wav", -1, READ); }, FORMATNOTSUPPORT,
         com::HRESULT(0x80040304), u"Format is not supported."},
        {"create an AU by .snd", [&] { return file->CreateFile(u"cart.snd", DEFAULT); },
         FORMATNOTSUPPORT, com::HRESULT(0x80040304), u"Format is not supported."},
        {"read with nothing open", [&] { return file->ReadFile(10, &out); }, FILEACCESS,
         com::HRESULT(0x80040309), u"File Access error."},
        {"write with nothing created", [&] { return file->WriteFile(samples); }, FILEACCESS,
         com::HRESULT(0x80040309), u"File Access error."},
        {"seek with nothing open", [&] { return file->SeekFile(0, BEGIN_POS, &position); },
         FILEACCESS, com::HRESULT(0x80040309), u"File Access error."},
        {"settings that are none", [&] { return file->SetFormatMP3Ex(nullptr); }, INVALIDPARAM,
         com::HRESULT(0x8004030B), u"Invalid parameter(argument)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, error information left by the previous case could satisfy the check below,
        // since several cases share the same message.
        com::ClearErrorInfo();
        EXPECT_EQ(c.call(), c.status);
        com::ErrorInfo info;
        ASSERT_TRUE(com::GetErrorInfo(info));
        EXPECT_EQ(info.description, c.message);
        EXPECT_EQ(info.source, u"HlvAudioFile2.AudioFile2.2");
        EXPECT_EQ(info.interfaceId, IID_IAudioFile2);
        int32_t code = 0;
        // LastErrorNum itself succeeds while reporting the failure of the earlier call, and
        // reading the code resets it, as the second call confirms.
        EXPECT_EQ(file->LastErrorNum(&code), com::S_OK);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(file->LastErrorNum(&code), com::S_OK);
        EXPECT_EQ(code, 0);  // each code is seen once
        // Starts at -1 so that the 0 must have been written by Status.
        int16_t status = -1;
        file->Status(&status);
        EXPECT_EQ(status, 0);
    }
}

namespace {

using namespace codec_test;

// One field of the first audio stream as ffprobe reports it; empty when it cannot read the file.
std::string Probe(const std::filesystem::path& file, const std::string& field) {
    // The output goes beside the probed file, as in copy.wav.probe, and a later probe of the same
    // file reuses that name.
    const std::filesystem::path out = file.string() + ".probe";
    // a:0 selects the first audio stream; nw=1 and nk=1 drop ffprobe's section wrappers and the
    // key, leaving the bare value on the first line.
    if (RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                 "stream=" + field, "-of", "default=nw=1:nk=1", file.string()},
                {}, out.string()) != 0)
        return {};
    std::ifstream in(out);
    std::string value;
    std::getline(in, value);
    return value;
}

}  // namespace

// Files as sox and ffmpeg write them, each codec the engine reads from WAVE: the properties,
// the samples ffmpeg decodes, seeks, and a copy written back that ffprobe reads.
TEST_F(AudioFile2Component, ReferenceToolFilesReadSeekAndWriteBack) {
    // A missing tool fails the test instead of skipping it.
    ASSERT_TRUE(HaveTool("sox") && HaveTool("ffmpeg") && HaveTool("ffprobe"));
    struct Case {
        const char* name;
        bool bySox;
        std::vector<std::string> options;  // sox output options, or ffmpeg's codec
        int rate, channels;
        // The expected WAVE format tag. The extensible files are expected to report 1, the PCM tag
        // of their content, not the extensible tag itself.
        int32_t tag;
        const char* text;  // empty: only that there is one
        // 1017 is what a 512-byte mono IMA ADPCM block holds: one sample in its 4-byte header and
        // two in each of the other 508 bytes. For MS ADPCM a 7-byte header holds two samples, so
        // 505 * 2 + 2 = 1012. A GSM block holds two frames of 160.
        int32_t blockFrames;  // a seek lands at the start of the block holding its target
    } cases[] = {
        {"sox 8-bit", true, {"-e", "unsigned", "-b", "8"}, 22050, 1, 1, "", 1},
        {"ffmpeg 16-bit stereo", false, {"pcm_s16le"}, 44100, 2, 1, "", 1},
        {"sox 24-bit extensible", true, {"-b", "24"}, 48000, 2, 1, "", 1},
        {"ffmpeg 24-bit extensible", false, {"pcm_s24le"}, 44100, 2, 1, "", 1},
        {"ffmpeg float", false, {"pcm_f32le"}, 44100, 1, 3, "", 1},
        {"sox float", true, {"-e", "floating-point", "-b", "32"}, 32000, 2, 3, "", 1},
        {"sox A-law", true, {"-e", "a-law"}, 8000, 1, 6, "CCUIT A-law 2:1  8000 Hz; Mono; ", 1},
        {"ffmpeg u-law", false, {"pcm_mulaw"}, 8000, 2, 7, "CCUIT u-law 2:1  8000 Hz; Stereo; ",
         1},
        {"sox IMA ADPCM", true, {"-e", "ima-adpcm"}, 22050, 1, 17,
         "IMA ADPCM 4:1  22050 Hz; 4bit; Mono; ", 1017},
        {"ffmpeg IMA ADPCM", false, {"adpcm_ima_wav"}, 22050, 2, 17,
         "IMA ADPCM 4:1  22050 Hz; 4bit; Stereo; ", 1017},
        {"sox MS ADPCM", true, {"-e", "ms-adpcm"}, 22050, 1, 2,
         "MS ADPCM 4:1  22050 Hz; 4bit; Mono; ", 1012},
        {"ffmpeg MS ADPCM", false, {"adpcm_ms"}, 22050, 2, 2,
         "MS ADPCM 4:1  22050 Hz; 4bit; Stereo; ", 1012},
        {"sox GSM", true, {"-e", "gsm-full-rate"}, 8000, 1, 49, "MS GSM 6.10  8000 Hz; Mono", 320},
    };
    TempDir dir;
    // The fixed seed repeats the same seek targets on each run. The generator carries on from case
    // to case, so adding a case shifts the targets of those after it.
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 68545 frames: no block of any codec divides it.
        const int frames = 68545;
        WriteSamples(dir / "source.raw", TestSignal(frames, c.channels));
        const std::filesystem::path wav = dir / (std::string(c.name) + ".wav");
        const std::string rate = std::to_string(c.rate);
        const std::string channels = std::to_string(c.channels);
        if (c.bySox) {
            // Raw samples have no header, so the tool must be told their rate, encoding, width and
            // channel count.
            std::vector<std::string> in = {"-t", "raw", "-r", rate, "-e", "signed", "-b", "16",
                                           "-c", channels};
            ASSERT_EQ(Sox(in, dir / "source.raw", c.options, wav), 0);
        } else {
            ASSERT_EQ(RunTool({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "s16le",
                               "-ar", rate, "-ac", channels, "-i", (dir / "source.raw").string(),
                               "-c:a", c.options[0], wav.string()}),
                      0);
        }
        // The two tools decode IMA ADPCM differently by a step now and then; sox adds the
        // quantiser's parts as the format's reference coder does, and so does this library.
        const std::vector<int16_t> reference =
            c.tag == 17 ? DecodeWithSox(wav) : DecodeWithFfmpeg(wav);
        ASSERT_FALSE(reference.empty());

        com::ComPtr<IAudioFile2> file;
        ASSERT_EQ(Component::CreateObject("HlvAudioFile2.AudioFile2", file), com::S_OK);
        ASSERT_EQ(file->OpenFile(com::FromUtf8(wav.string()), DEFAULT, READ), com::S_OK);
        const Opened o = Properties(*file.Get());
        EXPECT_EQ(o.tag, c.tag);
        if (*c.text != 0) {
            EXPECT_EQ(o.text, c.text);
        } else {
            EXPECT_FALSE(o.text.empty());
        }
        EXPECT_EQ(o.rate, c.rate);
        EXPECT_EQ(o.channels, c.channels);
        EXPECT_EQ(std::to_string(o.bitrate), Probe(wav, "bit_rate"));
        // The count is held against the decoded reference and not against 68545, because a block
        // codec may pad its last block.
        EXPECT_EQ(size_t(o.frames) * size_t(c.channels), reference.size());
        // Whole milliseconds, rounded down: 68545 frames at 22050 Hz give 3108.
        EXPECT_EQ(o.duration, int32_t(int64_t(o.frames) * 1000 / c.rate));

        // Blocks of an odd size, so that carried bytes join every read.
        const std::vector<int16_t> samples = ReadAllThrough(*file.Get(), 1001);
        EXPECT_EQ(Difference(samples, reference), "");

        for (int i = 0; i < 10; ++i) {
            // Staying below frames - 10 keeps the eight frames read after the seek inside the
            // reference, as the landing point is never past the target.
            const auto target = int32_t(random() % uint32_t(o.frames - 10));
            int32_t at = -1;
            ASSERT_EQ(file->SeekFile(target, BEGIN_POS, &at), com::S_OK);
            // For blocks of 1017 a target of 2500 should land at 2034, the start of the third
            // block, 466 frames early. With blockFrames at 1 the two checks together demand an
            // exact landing.
            EXPECT_LE(at, target);
            EXPECT_LT(target - at, c.blockFrames);
            SafeArray out;
            // Eight frames are less than an ADPCM or GSM block, so the read must hand out part of
            // a decoded block.
            ASSERT_EQ(file->ReadFile(8, &out), com::S_OK);
            const std::vector<int16_t> expected(
                reference.begin() + long(at) * c.channels,
                reference.begin() + long(at + 8) * c.channels);
            // GSM carries its predictor across blocks, so a seek starts from another state.
            if (c.tag == 49) {
                ASSERT_EQ(out.values.size(), expected.size());
            } else {
                EXPECT_EQ(Difference(out.values, expected), "") << "at " << at;
            }
        }
        // The same object goes on to create the copy, so the source must be closed first.
        ASSERT_EQ(file->CloseFile(), com::S_OK);

        const std::filesystem::path copy = dir / "copy.wav";
        // Takes the format of the new file from the case's own WAVE file; it has to be set before
        // CreateFile.
        ASSERT_EQ(file->SetFormatLikeSample(com::FromUtf8(wav.string())), com::S_OK);
        ASSERT_EQ(file->CreateFile(com::FromUtf8(copy.string()), DEFAULT), com::S_OK);
        SafeArray all;
        all.values = samples;
        ASSERT_EQ(file->WriteFile(all), com::S_OK);
        // The copy has to be closed before ffprobe and ffmpeg open it by path.
        ASSERT_EQ(file->CloseFile(), com::S_OK);
        EXPECT_EQ(Probe(copy, "sample_rate"), rate);
        EXPECT_EQ(Probe(copy, "channels"), channels);
        EXPECT_FALSE(Probe(copy, "codec_name").empty());
        const std::vector<int16_t> back = DecodeWithFfmpeg(copy);
        // Only the length is checked, since coding the samples again can change them. The copy may
        // be longer than what was written, because a block codec fills up its last block.
        EXPECT_GE(back.size(), samples.size());
    }
}
