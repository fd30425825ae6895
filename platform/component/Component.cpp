/*
 * Turns a class identifier into a live object by way of the registry and a shared library.
 * CreateObject resolves the identifier, reads the library path with ServerPath, loads the file
 * through LoadServer and asks the factory found there for the object. RegisterServer and
 * UnregisterServer load the same way, but run an entry point that edits the registry through the
 * SetValue and DeleteKey callbacks. Failures, exceptions included, reach the caller as status
 * codes.
 */
#include "platform/component/Component.h"

#include <dlfcn.h>

#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include "platform/component/model/ComponentServer.h"
#include "platform/registry/Registry.h"

namespace Component {

namespace {

using Registry::Hive;

QString ClassesKey(const QString& key) { return QString(kClassesRoot) + u'\\' + key; }

QString ClassKey(const com::Guid& clsid) {
    return ClassesKey(QStringLiteral("CLSID\\") + QString::fromStdString(clsid.ToString()));
}

// Libraries stay loaded for the life of the process: their objects may be anywhere.
void* LoadLibrary(const QString& path) {
    static QMutex mutex;
    static QHash<QString, void*> loaded;
    // Held across dlopen as well, so two threads asking for one path cannot both load it.
    const QMutexLocker lock(&mutex);
    if (void* handle = loaded.value(path)) return handle;
    // RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call;
    // RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // A failure is not remembered, so a later call tries again.
    if (handle != nullptr) loaded.insert(path, handle);
    return handle;
}

// Only a library named by its full path is loaded, never one found by a search.
void* LoadServer(const QString& path, com::HRESULT& error) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.isFile()) {
        error = com::CO_E_DLLNOTFOUND;
        return nullptr;
    }
    // The canonical path makes links to one file share a single entry in the table of loaded
    // libraries.
    void* handle = LoadLibrary(info.canonicalFilePath());
    if (handle == nullptr) error = com::CO_E_DLLNOTFOUND;
    return handle;
}

// Called by the library through a C function pointer, hence the null checks and the plain result:
// 0 for success, 1 for failure. The key is taken relative to the classes root.
int SetValue(void*, const char* key, const char* value, const char* data) {
    if (key == nullptr || value == nullptr || data == nullptr) return 1;
    return Registry::WriteString(Hive::LocalMachine, ClassesKey(QString::fromUtf8(key)),
                                 QString::fromUtf8(value), QString::fromUtf8(data))
               ? 0
               : 1;
}

int DeleteKey(void*, const char* key) {
    if (key == nullptr) return 1;
    const QString path = ClassesKey(QString::fromUtf8(key));
    // A key that is already absent counts as deleted, so unregistering twice succeeds.
    if (!Registry::KeyExists(Hive::LocalMachine, path)) return 0;
    return Registry::DeleteKey(Hive::LocalMachine, path) ? 0 : 1;
}

template <class Entry>
com::HRESULT RunRegistration(const QString& libraryPath, const char* entryName) {
    try {
        com::HRESULT error = com::S_OK;
        void* handle = LoadServer(libraryPath, error);
        if (handle == nullptr) return error;
        const auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
        if (entry == nullptr) return com::CO_E_ERRORINDLL;
        // The registrar holds a bare pointer into this array, so it must live until the entry
        // point returns.
        const QByteArray path = QFileInfo(libraryPath).canonicalFilePath().toUtf8();
        const ComponentRegistrar registrar{nullptr, path.constData(), SetValue, DeleteKey};
        return entry(&registrar);
    } catch (...) {
        return com::E_UNEXPECTED;
    }
}

}  // namespace

QString ServerPath(const com::Guid& clsid) {
    QString path;
    Registry::ReadString(Hive::LocalMachine, ClassKey(clsid) + QStringLiteral("\\InprocServer32"),
                         QString(), path);
    return path;
}

// An empty identifier is turned away before a key is built from it.
std::optional<com::Guid> ClassIdFromProgId(const QString& progId) {
    QString text;
    if (progId.isEmpty() ||
        !Registry::ReadString(Hive::LocalMachine, ClassesKey(progId + QStringLiteral("\\CLSID")),
                              QString(), text))
        return std::nullopt;
    return com::ParseGuid(text.toStdString());
}

com::HRESULT CreateObject(const QString& classId, const com::Guid& iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    try {
        // A leading brace means the identifier is parsed directly. Otherwise
        // "HlvAudioFile2.AudioFile2" is looked up under
        // Software\Classes\HlvAudioFile2.AudioFile2\CLSID and the text found there is parsed.
        const std::optional<com::Guid> clsid = classId.startsWith(u'{')
                                                   ? com::ParseGuid(classId.toStdString())
                                                   : ClassIdFromProgId(classId);
        if (!clsid) return com::REGDB_E_CLASSNOTREG;
        const QString path = ServerPath(*clsid);
        if (path.isEmpty()) return com::REGDB_E_CLASSNOTREG;
        com::HRESULT error = com::S_OK;
        void* handle = LoadServer(path, error);
        if (handle == nullptr) return error;
        const auto getClassObject =
            reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handle, com::kGetClassObjectEntry));
        if (getClassObject == nullptr) return com::CO_E_ERRORINDLL;
        com::ComPtr<com::IClassFactory> factory;
        const com::HRESULT hr =
            getClassObject(&*clsid, &com::IClassFactory::IID, factory.ReleaseAndGetAddressOf());
        if (com::Failed(hr)) return hr;
        // Covers a library that reports success without handing over a factory.
        if (!factory) return com::CO_E_ERRORINDLL;
        // The null argument means the object is not aggregated into an outer one. The factory
        // itself is released when this scope ends.
        return factory->CreateInstance(nullptr, iid, object);
    } catch (...) {
        return com::E_UNEXPECTED;
    }
}

com::HRESULT RegisterServer(const QString& libraryPath) {
    return RunRegistration<DllRegisterServerFunction>(libraryPath, com::kRegisterServerEntry);
}

// The library is loaded for this too, so its file must still be in place when it is unregistered.
com::HRESULT UnregisterServer(const QString& libraryPath) {
    return RunRegistration<DllUnregisterServerFunction>(libraryPath, com::kUnregisterServerEntry);
}

}  // namespace Component
