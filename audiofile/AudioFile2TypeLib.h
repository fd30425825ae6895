#pragma once
#include <span>

#include "platform/component/model/Dispatch.h"

// The type library as data: the library's attributes, its classes with their registration,
// both interfaces member by member, and the enumerations.
namespace HlvAUDIOFILE2Lib {

struct TypeLibraryInfo {
    const char* name;
    com::Guid id;
    int majorVersion;
    int minorVersion;
    int locale;
    const char* helpString;
    int resource;
};
extern const TypeLibraryInfo kTypeLibrary;

struct ClassInfo {
    const char* name;
    com::Guid clsid;
    com::Guid defaultInterface;
    const char* description;  // the class key's registry description
    const char* helpString;   // the class's help string in the type library
    const char* progId;
    const char* versionIndependentProgId;
    bool currentVersionEntry;  // the version-independent key names the current one
    bool programmable;         // "Programmable" marker and type library identifier
    const char* threadingModel;
};
extern const std::span<const ClassInfo> kClasses;

struct StringResource {
    int id;
    const char* text;
};
extern const std::span<const StringResource> kStringTable;

extern const com::InterfaceInfo kIAudioFile2Info;
extern const com::InterfaceInfo kIAudioFile2LameEncInfo;

struct EnumMember {
    const char* name;
    int32_t value;
};
struct EnumInfo {
    const char* name;
    std::span<const EnumMember> members;  // in the library's order
};
extern const std::span<const EnumInfo> kEnumerations;

}  // namespace HlvAUDIOFILE2Lib
