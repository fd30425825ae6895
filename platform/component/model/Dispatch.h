#pragma once
#include <array>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ComBase.h"

// Late binding: an interface describes its members (name, kind, dispatch id, parameters with
// their defaults) in a table, and calls by dispatch id go through that table to the member's
// direct call.
namespace com {

using DispId = int32_t;

// The 16-bit Boolean of automation: true is -1.
using VariantBool = int16_t;
constexpr VariantBool VariantTrue = -1;
constexpr VariantBool VariantFalse = 0;

// A one-dimensional array as automation passes it.
struct SafeArray {
    enum class Element { Int16, Int8, UInt8 };
    Element element = Element::Int16;
    uint32_t dimensions = 1;
    int32_t lowerBound = 0;
    std::vector<int16_t> values;  // Int16 elements
    std::vector<uint8_t> bytes;   // Int8 and UInt8 elements

    size_t Count() const { return element == Element::Int16 ? values.size() : bytes.size(); }
};

struct Variant {
    enum class Type { Empty, Int16, Int32, Bool, String, Array, Object };
    Type type = Type::Empty;
    int32_t integer = 0;  // Int16, Int32 and Bool (0 or -1)
    std::u16string text;
    SafeArray array;
    ComPtr<IUnknown> object;

    static Variant Int16(int16_t v) { return Of(Type::Int16, v); }
    static Variant Int32(int32_t v) { return Of(Type::Int32, v); }
    static Variant Bool(bool v) { return Of(Type::Bool, v ? VariantTrue : VariantFalse); }
    static Variant String(std::u16string v) {
        Variant r = Of(Type::String, 0);
        r.text = std::move(v);
        return r;
    }
    static Variant Array(SafeArray v) {
        Variant r = Of(Type::Array, 0);
        r.array = std::move(v);
        return r;
    }
    static Variant Object(IUnknown* v) {
        Variant r = Of(Type::Object, 0);
        r.object = ComPtr<IUnknown>(v);
        return r;
    }

private:
    static Variant Of(Type type, int32_t integer) {
        Variant r;
        r.type = type;
        r.integer = integer;
        return r;
    }
};

enum class MemberKind { Method, PropertyGet, PropertyPut };
enum class ParamType { None, Int16, Int32, Bool, String, Int16Array, Object };

struct ParamInfo {
    const char* name = nullptr;
    ParamType type = ParamType::None;
    bool optional = false;
    int32_t defaultValue = 0;
};

// Calls the member's direct form with `arguments` (one per in parameter, already of the
// parameter's type, and room for the out parameter) and leaves the out parameter in `result`.
using MemberCall = HRESULT (*)(void* object, Variant* arguments, Variant* result);

struct MemberInfo {
    const char* name;
    MemberKind kind;
    DispId id;
    std::array<ParamInfo, 6> params;  // in parameters, unused entries without a name
    ParamType result;                 // the out parameter that is the member's value, or None
    MemberCall call;
    const char* helpName = nullptr;  // the name the help string uses, when it differs

    size_t ParamCount() const;
    // "method <name>" or "property <name>".
    std::string HelpString() const;
};

struct InterfaceInfo {
    const char* name;
    Guid iid;
    const char* helpString;
    std::span<const MemberInfo> members;  // in the order of the interface's operations
};

enum class InvokeKind { Method, PropertyGet, PropertyPut };

class IDispatch : public IUnknown {
public:
    static constexpr Guid IID = MakeGuid("{00020400-0000-0000-C000-000000000046}");
    // 1: the object describes its interface.
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, const InterfaceInfo** info) = 0;
    // The dispatch id of a member, its name compared without case.
    virtual HRESULT GetIDsOfNames(const std::u16string& name, DispId* id) = 0;
    // `args` in the order of the parameters; a missing or empty optional one takes its default.
    virtual HRESULT Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args,
                           Variant* result) = 0;

protected:
    ~IDispatch() = default;
};

// The table-driven halves of IDispatch for an interface `object` that `info` describes.
HRESULT DispIdOfName(const InterfaceInfo& info, const std::u16string& name, DispId* id);
HRESULT InvokeMember(const InterfaceInfo& info, void* object, DispId id, InvokeKind kind,
                     std::vector<Variant>& args, Variant* result);

namespace detail {

template <class T>
struct Slot;

template <>
struct Slot<int16_t> {
    explicit Slot(Variant& v) : value(int16_t(v.integer)) {}
    int16_t Get() { return value; }
    void Emit(Variant*) {}
    int16_t value;
};
template <>
struct Slot<int32_t> {
    explicit Slot(Variant& v) : value(v.integer) {}
    int32_t Get() { return value; }
    void Emit(Variant*) {}
    int32_t value;
};
template <>
struct Slot<const std::u16string&> {
    explicit Slot(Variant& v) : value(v.text) {}
    const std::u16string& Get() { return value; }
    void Emit(Variant*) {}
    const std::u16string& value;
};
template <>
struct Slot<SafeArray&> {
    explicit Slot(Variant& v) : value(v.array) {}
    SafeArray& Get() { return value; }
    void Emit(Variant*) {}
    SafeArray& value;
};
// An interface argument, or an out parameter.
template <class T>
struct Slot<T*> {
    explicit Slot(Variant& v) {
        if constexpr (std::is_base_of_v<IUnknown, T>) {
            if (v.object) v.object->QueryInterface(T::IID, held.ReleaseAndGetAddressOf());
        }
    }
    T* Get() {
        if constexpr (std::is_base_of_v<IUnknown, T>)
            return held.Get();
        else
            return &value;
    }
    void Emit(Variant* result) {
        if constexpr (std::is_integral_v<T>)
            result->integer = value;
        else if constexpr (std::is_same_v<T, std::u16string>)
            result->text = std::move(value);
        else if constexpr (std::is_same_v<T, SafeArray>)
            result->array = std::move(value);
    }
    std::conditional_t<std::is_base_of_v<IUnknown, T>, ComPtr<T>, int> held{};
    std::conditional_t<std::is_base_of_v<IUnknown, T>, int, T> value{};
};

template <class C, class... A, size_t... I>
HRESULT CallWith(HRESULT (C::*member)(A...), C* object, [[maybe_unused]] Variant* arguments,
                 [[maybe_unused]] Variant* result, std::index_sequence<I...>) {
    [[maybe_unused]] std::tuple<Slot<A>...> held(arguments[I]...);
    const HRESULT hr = (object->*member)(std::get<I>(held).Get()...);
    (std::get<I>(held).Emit(result), ...);
    return hr;
}

}  // namespace detail

// The MemberCall of a member function of an interface.
template <auto Member>
HRESULT CallMember(void* object, Variant* arguments, Variant* result) {
    return [&]<class C, class... A>(HRESULT (C::*member)(A...)) {
        return detail::CallWith(member, static_cast<C*>(object), arguments, result,
                                std::index_sequence_for<A...>{});
    }(Member);
}

}  // namespace com
