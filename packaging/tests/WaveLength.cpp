// A program of its own that reads a WAVE file through the installed audio library, as another
// station tool would: built against the installed headers and pkg-config file only.
#include <cstdio>

#include "IAudioFile2.h"
#include "Text.h"

extern "C" com::HRESULT DllGetClassObject(const com::Guid*, const com::Guid*, void**);

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    com::ComPtr<com::IClassFactory> factory;
    if (DllGetClassObject(&HlvAUDIOFILE2Lib::CLSID_AudioFile2, &com::IClassFactory::IID,
                          factory.ReleaseAndGetAddressOf()) != com::S_OK)
        return 3;
    com::ComPtr<HlvAUDIOFILE2Lib::IAudioFile2> file;
    if (factory->CreateInstance(nullptr, HlvAUDIOFILE2Lib::IAudioFile2::IID,
                                file.ReleaseAndGetAddressOf()) != com::S_OK)
        return 4;
    if (file->OpenFile(com::FromUtf8(argv[1]), HlvAUDIOFILE2Lib::DEFAULT,
                       HlvAUDIOFILE2Lib::READ) != com::S_OK)
        return 5;
    int32_t duration = 0, frames = 0, rate = 0;
    file->Duration(&duration);
    file->nSamples(&frames);
    file->Frequency(&rate);
    file->CloseFile();
    std::printf("%d ms %d frames %d Hz\n", duration, frames, rate);
    return 0;
}
