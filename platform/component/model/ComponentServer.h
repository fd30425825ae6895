#pragma once
#include "ComBase.h"

// What a component library exports so that the component layer can register it and create its
// objects: the four entry points of a self-registering server, by these names, with C linkage.
extern "C" {

// Handed to a library's registration entry points: they describe their classes through it.
// Keys are paths below the classes root, separated by "\"; an empty value name stands for
// the key's default value. Each callback returns 0 on success.
struct ComponentRegistrar {
    void* context;
    const char* serverPath;  // the library being registered, as the component layer loads it
    int (*setValue)(void* context, const char* key, const char* valueName, const char* data);
    int (*deleteKey)(void* context, const char* key);
};

using DllGetClassObjectFunction = com::HRESULT (*)(const com::Guid* clsid, const com::Guid* iid,
                                                   void** object);
using DllCanUnloadNowFunction = com::HRESULT (*)();
using DllRegisterServerFunction = com::HRESULT (*)(const ComponentRegistrar* registrar);
using DllUnregisterServerFunction = com::HRESULT (*)(const ComponentRegistrar* registrar);

}  // extern "C"

namespace com {
constexpr const char* kGetClassObjectEntry = "DllGetClassObject";
constexpr const char* kCanUnloadNowEntry = "DllCanUnloadNow";
constexpr const char* kRegisterServerEntry = "DllRegisterServer";
constexpr const char* kUnregisterServerEntry = "DllUnregisterServer";
}  // namespace com
