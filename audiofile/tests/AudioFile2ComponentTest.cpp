// The library as its callers meet it: registered into a store of its own, created by class
// identifier, failing with the fixed status codes and messages.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AudioFile2Errors.h"
#include "Component.h"
#include "ComponentServer.h"
#include "ErrorInfo.h"
#include "IAudioFile2.h"
#include "Registry.h"

using namespace HlvAUDIOFILE2Lib;
using Registry::Hive;

extern "C" com::HRESULT DllGetClassObject(const com::Guid*, const com::Guid*, void**);

namespace {

QString LibraryPath() {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info);
    return QString::fromLocal8Bit(info.dli_fname);
}

QString ReadClassesValue(const QString& key, const QString& value = "") {
    QString data;
    Registry::ReadString(Hive::LocalMachine, "Software\\Classes\\" + key, value, data);
    return data;
}

class AudioFile2Component : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        qputenv("ORVANE_ROOT", root_.path().toUtf8());
        ASSERT_EQ(Component::RegisterServer(LibraryPath()), com::S_OK);
    }
    void TearDown() override { qunsetenv("ORVANE_ROOT"); }

    QTemporaryDir root_;
};

}  // namespace

TEST_F(AudioFile2Component, RegistrationMapsBothClassesToTheLibrary) {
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
    EXPECT_EQ(ReadClassesValue("HlvAudioFile2.AudioFile2\\CurVer"), "HlvAudioFile2.AudioFile2.2");
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine,
                                     "Software\\Classes\\HlvAudioFile2.AudioFile2LameEnc\\CurVer"));
    EXPECT_EQ(ReadClassesValue("TypeLib\\{93245608-8604-4583-9C00-0536263150A9}\\2.0"),
              "HlvAudioFile 2.0 Type Library");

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
    EXPECT_NE(byClassId.Get(), byProgId.Get());
    com::ComPtr<IAudioFile2LameEnc> settings;
    ASSERT_EQ(Component::CreateObject("HlvAudioFile2.AudioFile2LameEnc.1", settings), com::S_OK);
    int32_t vbrBitrate = 0;
    EXPECT_EQ(settings->VbrBitrate(&vbrBitrate), com::S_OK);
    EXPECT_EQ(vbrBitrate, 192);

    // Each answers for its own interface, IDispatch and ISupportErrorInfo, not the other's.
    EXPECT_FALSE(byClassId.As<IAudioFile2LameEnc>());
    EXPECT_FALSE(settings.As<IAudioFile2>());
    auto errors = byClassId.As<com::ISupportErrorInfo>();
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IAudioFile2), com::S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(com::IDispatch::IID), com::S_FALSE);
    EXPECT_TRUE(settings.As<com::IDispatch>());
    void* none = nullptr;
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
    EXPECT_EQ(canUnloadNow(), com::S_OK);
}

TEST_F(AudioFile2Component, FailuresCarryTheirFixedStatusAndMessage) {
    com::ComPtr<IAudioFile2> file;
    ASSERT_EQ(Component::CreateObject("{496B9F14-7BDD-4C65-AA46-86D77D24C390}", file), com::S_OK);
    SafeArray samples;
    samples.values = {1, 2, 3, 4};
    SafeArray out;
    int32_t position = 0;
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
        com::ClearErrorInfo();
        EXPECT_EQ(c.call(), c.status);
        com::ErrorInfo info;
        ASSERT_TRUE(com::GetErrorInfo(info));
        EXPECT_EQ(info.description, c.message);
        EXPECT_EQ(info.source, u"HlvAudioFile2.AudioFile2.2");
        EXPECT_EQ(info.interfaceId, IID_IAudioFile2);
        int32_t code = 0;
        EXPECT_EQ(file->LastErrorNum(&code), com::S_OK);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(file->LastErrorNum(&code), com::S_OK);
        EXPECT_EQ(code, 0);  // each code is seen once
        int16_t status = -1;
        file->Status(&status);
        EXPECT_EQ(status, 0);
    }
}
