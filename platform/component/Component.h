#pragma once
#include <QString>
#include <optional>

#include "platform/component/model/ComBase.h"

// Objects created by class identifier. The machine hive's classes key maps a class identifier
// (directly, or through a program identifier) to the component library that serves it; the
// library is loaded once and asked for the object through its class factory. A library
// registers itself: its own entry point writes that map through the registrar handed to it.
namespace Component {

// Where the map lives below the machine hive.
inline constexpr const char* kClassesRoot = "Software\\Classes";

// Creates an object of `classId` ("{...}", or a program identifier such as
// "HlvAudioFile2.AudioFile2") and puts its interface `iid` in *object. Fails with
// REGDB_E_CLASSNOTREG for a class nobody registered, CO_E_DLLNOTFOUND when its library
// cannot be loaded, CO_E_ERRORINDLL when the library is no component server, or with the
// factory's own status.
com::HRESULT CreateObject(const QString& classId, const com::Guid& iid, void** object);

template <class T>
com::HRESULT CreateObject(const QString& classId, com::ComPtr<T>& object) {
    return CreateObject(classId, T::IID, object.ReleaseAndGetAddressOf());
}

// Loads the library and runs its registration (or unregistration) entry point.
com::HRESULT RegisterServer(const QString& libraryPath);
com::HRESULT UnregisterServer(const QString& libraryPath);

// The library registered for a class; empty when there is none.
QString ServerPath(const com::Guid& clsid);
std::optional<com::Guid> ClassIdFromProgId(const QString& progId);

}  // namespace Component
