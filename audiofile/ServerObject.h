#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/component/model/Dispatch.h"

namespace HlvAUDIOFILE2Lib {

// The reference count of this library's objects, and the count of live objects and locks
// that tells whether the library may be unloaded.
class ServerObject {
public:
    ServerObject(const ServerObject&) = delete;
    ServerObject& operator=(const ServerObject&) = delete;

    // Objects and server locks alive in the process.
    static int32_t LiveCount();
    static void LockServer(bool lock);

protected:
    ServerObject();  // starts with one reference, the creator's
    virtual ~ServerObject();
    uint32_t AddReference();
    // Deletes the object when the last reference goes.
    uint32_t ReleaseReference();

private:
    std::atomic<uint32_t> references_{1};
};

// What both classes answer besides their own members: IUnknown, IDispatch through the
// interface's member table, and ISupportErrorInfo for the default interface only.
template <class Interface, const com::InterfaceInfo& Info>
class DispatchObject : public Interface, public com::ISupportErrorInfo, private ServerObject {
public:
    com::HRESULT QueryInterface(const com::Guid& iid, void** object) override {
        if (object == nullptr) return com::E_POINTER;
        *object = nullptr;
        if (iid == Interface::IID || iid == com::IDispatch::IID || iid == com::IUnknown::IID)
            *object = static_cast<Interface*>(this);
        else if (iid == com::ISupportErrorInfo::IID)
            *object = static_cast<com::ISupportErrorInfo*>(this);
        else
            return com::E_NOINTERFACE;
        AddRef();
        return com::S_OK;
    }
    uint32_t AddRef() override { return AddReference(); }
    uint32_t Release() override { return ReleaseReference(); }

    com::HRESULT InterfaceSupportsErrorInfo(const com::Guid& iid) override {
        return iid == Interface::IID ? com::S_OK : com::S_FALSE;
    }
    com::HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (count == nullptr) return com::E_POINTER;
        *count = 1;
        return com::S_OK;
    }
    com::HRESULT GetTypeInfo(uint32_t index, const com::InterfaceInfo** info) override {
        if (info == nullptr) return com::E_POINTER;
        if (index != 0) return com::E_INVALIDARG;
        *info = &Info;
        return com::S_OK;
    }
    com::HRESULT GetIDsOfNames(const std::u16string& name, com::DispId* id) override {
        return com::DispIdOfName(Info, name, id);
    }
    com::HRESULT Invoke(com::DispId id, com::InvokeKind kind, std::vector<com::Variant>& args,
                        com::Variant* result) override {
        return com::InvokeMember(Info, static_cast<Interface*>(this), id, kind, args, result);
    }

protected:
    DispatchObject() = default;
    ~DispatchObject() override = default;
};

}  // namespace HlvAUDIOFILE2Lib
