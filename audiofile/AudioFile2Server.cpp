// The library's entry points as a component server: class objects, unloading, and the
// registration of its classes, program identifiers and type library.

#include <string>

#include "audiofile/AudioFile2TypeLib.h"
#include "audiofile/CAudioFile2.h"
#include "audiofile/CAudioFile2LameEnc.h"
#include "platform/component/model/ComponentServer.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// Class object for one creatable type. It holds no data, so a single static instance can serve
// every request, and its reference counts are constants because nothing ever deletes it.
template <class Object>
class ClassFactory final : public com::IClassFactory {
public:
    HRESULT QueryInterface(const com::Guid& iid, void** object) override {
        if (object == nullptr) return com::E_POINTER;
        *object = nullptr;
        // A factory answers to just these two interfaces. The pointer was cleared above, so a
        // refused request leaves null behind.
        if (iid != com::IClassFactory::IID && iid != com::IUnknown::IID) return com::E_NOINTERFACE;
        *object = static_cast<com::IClassFactory*>(this);
        return com::S_OK;
    }
    // The factories live as long as the library.
    uint32_t AddRef() override { return 2; }
    // Returns a constant non-zero count, since the static object must outlast any number of
    // releases.
    uint32_t Release() override { return 1; }

    // Makes an object and hands out the requested interface on it. Aggregation is refused.
    HRESULT CreateInstance(com::IUnknown* outer, const com::Guid& iid, void** object) override {
        if (object == nullptr) return com::E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return com::CLASS_E_NOAGGREGATION;
        try {
            auto* created = new Object();
            const HRESULT hr = created->QueryInterface(iid, object);
            // Gives up the reference held by this method. After a successful query the caller's
            // own reference keeps the object alive; after a failed one nothing else holds it.
            created->Release();
            return hr;
        } catch (...) {
            // Exceptions must not cross a COM call, so whatever the constructor or the query
            // throws becomes a status code.
            return com::E_OUTOFMEMORY;
        }
    }
    HRESULT LockServer(bool lock) override {
        ServerObject::LockServer(lock);
        return com::S_OK;
    }
};

ClassFactory<CAudioFile2> audioFile2Factory;
ClassFactory<CAudioFile2LameEnc> lameEncFactory;

// Wraps the host's registry callbacks, turning their zero-for-success results into bool. It keeps
// a reference to the registrar, which must outlive it.
class Registration {
public:
    explicit Registration(const ComponentRegistrar& registrar) : r_(registrar) {}

    bool Set(const std::string& key, const char* value, const std::string& data) {
        return r_.setValue(r_.context, key.c_str(), value, data.c_str()) == 0;
    }
    bool Delete(const std::string& key) { return r_.deleteKey(r_.context, key.c_str()) == 0; }
    const char* ServerPath() const { return r_.serverPath; }

private:
    const ComponentRegistrar& r_;
};

// Builds the versioned key, the library's identifier followed by major and minor number, here
// ending in "2.0".
std::string TypeLibraryKey() {
    return "TypeLib\\" + kTypeLibrary.id.ToString() + "\\" +
           std::to_string(kTypeLibrary.majorVersion) + "." +
           std::to_string(kTypeLibrary.minorVersion);
}

// Writes one class's entries, stopping at the first that fails because each step is joined with
// &&. Entries already written stay in place. The links run both ways: the class key names its
// program identifiers, and each of those names the class.
bool RegisterClass(Registration& reg, const ClassInfo& c) {
    const std::string clsid = c.clsid.ToString();
    const std::string key = "CLSID\\" + clsid;
    bool ok = reg.Set(key, "", c.description) &&
              reg.Set(key + "\\InprocServer32", "", reg.ServerPath()) &&
              reg.Set(key + "\\InprocServer32", "ThreadingModel", c.threadingModel) &&
              reg.Set(key + "\\ProgID", "", c.progId) &&
              reg.Set(key + "\\VersionIndependentProgID", "", c.versionIndependentProgId);
    // Set for AudioFile2 and clear for AudioFile2LameEnc in the class table, so the settings class
    // gets no type library link.
    if (ok && c.programmable) {
        ok = reg.Set(key + "\\Programmable", "", "") &&
             reg.Set(key + "\\TypeLib", "", kTypeLibrary.id.ToString());
    }
    ok = ok && reg.Set(c.progId, "", c.description) &&
         reg.Set(std::string(c.progId) + "\\CLSID", "", clsid) &&
         reg.Set(c.versionIndependentProgId, "", c.description) &&
         reg.Set(std::string(c.versionIndependentProgId) + "\\CLSID", "", clsid);
    // Points the unversioned name at the current versioned one, for example
    // HlvAudioFile2.AudioFile2 at HlvAudioFile2.AudioFile2.2.
    if (ok && c.currentVersionEntry)
        ok = reg.Set(std::string(c.versionIndependentProgId) + "\\CurVer", "", c.progId);
    return ok;
}

// Results are ignored so that a key which cannot be deleted does not keep the others from being
// tried.
void UnregisterClass(Registration& reg, const ClassInfo& c) {
    reg.Delete("CLSID\\" + c.clsid.ToString());
    reg.Delete(c.progId);
    reg.Delete(c.versionIndependentProgId);
}

}  // namespace

}  // namespace HlvAUDIOFILE2Lib

using namespace HlvAUDIOFILE2Lib;

extern "C" {

// Matches the class identifier to its static factory, which then checks the interface. A class
// added to the class table also needs a factory and a branch here.
com::HRESULT DllGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** object) {
    if (clsid == nullptr || iid == nullptr || object == nullptr) return com::E_POINTER;
    *object = nullptr;
    if (*clsid == CLSID_AudioFile2) return audioFile2Factory.QueryInterface(*iid, object);
    if (*clsid == CLSID_AudioFile2LameEnc) return lameEncFactory.QueryInterface(*iid, object);
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

// Answers S_OK once no live objects are counted, which tells the host it may unload the library.
com::HRESULT DllCanUnloadNow() { return ServerObject::LiveCount() == 0 ? com::S_OK : com::S_FALSE; }

// Registers the classes first and the type library last, and gives up at the first failure. The
// delete callback is not needed here and is not checked.
com::HRESULT DllRegisterServer(const ComponentRegistrar* registrar) {
    if (registrar == nullptr || registrar->setValue == nullptr || registrar->serverPath == nullptr)
        return com::E_POINTER;
    // Building the key strings can allocate and throw, and no exception may leave an extern "C"
    // entry point.
    try {
        Registration reg(*registrar);
        for (const ClassInfo& c : kClasses) {
            if (!RegisterClass(reg, c)) return com::SELFREG_E_CLASS;
        }
        const std::string typeLib = TypeLibraryKey();
        // The server path goes under the version, locale and platform, so the key ends in
        // "2.0\1033\linux".
        if (!reg.Set(typeLib, "", kTypeLibrary.helpString) ||
            !reg.Set(typeLib + "\\" + std::to_string(kTypeLibrary.locale) + "\\linux", "",
                     reg.ServerPath()))
            return com::SELFREG_E_CLASS;
        return com::S_OK;
    } catch (...) {
        return com::E_OUTOFMEMORY;
    }
}

com::HRESULT DllUnregisterServer(const ComponentRegistrar* registrar) {
    if (registrar == nullptr || registrar->deleteKey == nullptr) return com::E_POINTER;
    try {
        Registration reg(*registrar);
        for (const ClassInfo& c : kClasses) UnregisterClass(reg, c);
        // Removes the identifier's key above the version, one level higher than the key that
        // registration writes to.
        reg.Delete("TypeLib\\" + kTypeLibrary.id.ToString());
        return com::S_OK;
    } catch (...) {
        return com::E_OUTOFMEMORY;
    }
}

}  // extern "C"
