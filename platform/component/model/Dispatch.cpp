/*
 * Carries out late-bound calls by table lookup. A caller turns a member name into a dispatch id
 * with DispIdOfName, then hands that id and its arguments to InvokeMember. There the matching
 * table entry is found, a full argument vector is built from given and default values, and the
 * entry's direct call runs on it. Arguments are checked before the call, so one that is missing,
 * surplus or not convertible returns a status without the member having run. Exceptions end in
 * InvokeMember as a status too.
 */
#include "platform/component/model/Dispatch.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "platform/component/model/Text.h"

namespace com {

namespace {

// Folds the ASCII capitals alone, so names compare the same whatever the locale; other characters
// must match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool SameName(const char* a, const std::u16string& b) {
    size_t i = 0;
    for (; a[i] != 0; ++i) {
        // The cast through uint8_t keeps a byte of 0x80 or more from being sign-extended into a
        // different character.
        if (i >= b.size() || Lower(char16_t(uint8_t(a[i]))) != Lower(b[i])) return false;
    }
    // The loop ends with `a`, so a longer `b` must still be refused: "Play" does not match
    // "Player".
    return i == b.size();
}

bool ParseInteger(const std::u16string& text, int64_t& value) {
    const std::string narrow = ToUtf8(text);
    // strtoll reports no error for empty text and would leave it reading as 0.
    if (narrow.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long long parsed = std::strtoll(narrow.c_str(), &end, 10);
    // Text left after the digits fails the parse: "12" gives 12, "12x" is refused. Leading white
    // space is accepted, because strtoll skips it.
    if (errno != 0 || *end != 0) return false;
    value = parsed;
    return true;
}

// Brings an argument to the type of its parameter, as automation's coercion does for the types
// the interfaces use.
HRESULT Coerce(Variant& v, ParamType type) {
    using T = Variant::Type;
    switch (type) {
        case ParamType::Int16:
        case ParamType::Int32:
        case ParamType::Bool: {
            int64_t value = 0;
            if (v.type == T::Int16 || v.type == T::Int32 || v.type == T::Bool) {
                value = v.integer;
            } else if (v.type == T::String) {
                if (!ParseInteger(v.text, value)) return DISP_E_TYPEMISMATCH;
            } else {
                return DISP_E_TYPEMISMATCH;
            }
            if (type == ParamType::Bool) {
                // Any nonzero number becomes the automation true, so 5 is stored as -1.
                v = Variant::Bool(value != 0);
                return S_OK;
            }
            if (type == ParamType::Int16) {
                // The range is tested before narrowing: 40000 fits Int32 but returns an overflow
                // here instead of wrapping to -25536.
                if (value < std::numeric_limits<int16_t>::min() ||
                    value > std::numeric_limits<int16_t>::max())
                    return DISP_E_OVERFLOW;
                v = Variant::Int16(int16_t(value));
                return S_OK;
            }
            if (value < std::numeric_limits<int32_t>::min() ||
                value > std::numeric_limits<int32_t>::max())
                return DISP_E_OVERFLOW;
            v = Variant::Int32(int32_t(value));
            return S_OK;
        }
        case ParamType::String:
            return v.type == T::String ? S_OK : DISP_E_TYPEMISMATCH;
        case ParamType::Int16Array:
            // Just the variant's type is compared; element kind, dimensions and lower bound reach
            // the member as the caller set them.
            return v.type == T::Array ? S_OK : DISP_E_TYPEMISMATCH;
        case ParamType::Object:
            return v.type == T::Object ? S_OK : DISP_E_TYPEMISMATCH;
        case ParamType::None:
            break;
    }
    return DISP_E_TYPEMISMATCH;
}

Variant DefaultOf(const ParamInfo& param) {
    switch (param.type) {
        case ParamType::Int16:
            return Variant::Int16(int16_t(param.defaultValue));
        case ParamType::Bool:
            return Variant::Bool(param.defaultValue != 0);
        default:
            // Other types share this branch. An optional string thus arrives as an Int32 variant
            // whose text is empty, which works because the argument slots read the field they need
            // and not the type.
            return Variant::Int32(param.defaultValue);
    }
}

const MemberInfo* FindMember(const InterfaceInfo& info, DispId id, InvokeKind kind) {
    for (const MemberInfo& member : info.members) {
        if (member.id != id) continue;
        // Separates puts from everything else, so a getter and a setter can share one dispatch id.
        // A Method call may reach a PropertyGet entry and the reverse.
        const bool fits =
            (kind == InvokeKind::PropertyPut) == (member.kind == MemberKind::PropertyPut);
        if (fits) return &member;
    }
    return nullptr;
}

Variant::Type ResultType(ParamType type) {
    switch (type) {
        case ParamType::Int16:
            return Variant::Type::Int16;
        case ParamType::Int32:
            return Variant::Type::Int32;
        case ParamType::Bool:
            return Variant::Type::Bool;
        case ParamType::String:
            return Variant::Type::String;
        case ParamType::Int16Array:
            return Variant::Type::Array;
        case ParamType::Object:
            return Variant::Type::Object;
        case ParamType::None:
            break;
    }
    return Variant::Type::Empty;
}

}  // namespace

size_t MemberInfo::ParamCount() const {
    // Parameters are counted up to the first unnamed entry, so named ones must stand together at
    // the front of the array.
    size_t n = 0;
    while (n < params.size() && params[n].name != nullptr) ++n;
    return n;
}

std::string MemberInfo::HelpString() const {
    // Getters and setters both read as "property".
    return std::string(kind == MemberKind::Method ? "method " : "property ") +
           (helpName != nullptr ? helpName : name);
}

HRESULT DispIdOfName(const InterfaceInfo& info, const std::u16string& name, DispId* id) {
    if (id == nullptr) return E_POINTER;
    for (const MemberInfo& member : info.members) {
        if (SameName(member.name, name)) {
            *id = member.id;
            return S_OK;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT InvokeMember(const InterfaceInfo& info, void* object, DispId id, InvokeKind kind,
                     std::vector<Variant>& args, Variant* result) {
    try {
        const MemberInfo* member = FindMember(info, id, kind);
        if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
        const size_t count = member->ParamCount();
        // Surplus arguments are refused even when they are empty.
        if (args.size() > count) return DISP_E_BADPARAMCOUNT;
        // The direct call builds a slot from one variant per C++ parameter, the out parameter
        // included. Two in parameters and a result therefore need three entries.
        std::vector<Variant> arguments(count + (member->result != ParamType::None ? 1 : 0));
        for (size_t i = 0; i < count; ++i) {
            const ParamInfo& param = member->params[i];
            // An empty variant counts as omitted, which lets a caller skip an argument in the
            // middle and still give later ones.
            if (i < args.size() && args[i].type != Variant::Type::Empty) {
                // Coercion works on a copy, leaving the caller's variant unchanged.
                arguments[i] = args[i];
                const HRESULT hr = Coerce(arguments[i], param.type);
                if (Failed(hr)) return hr;
            } else if (param.optional) {
                arguments[i] = DefaultOf(param);
            } else {
                return DISP_E_PARAMNOTOPTIONAL;
            }
        }
        Variant value;
        const HRESULT hr = member->call(object, arguments.data(), &value);
        if (result != nullptr && member->result != ParamType::None) {
            // The call fills in the payload but not the type, so the type comes from the table.
            // This happens whatever status the call returned.
            value.type = ResultType(member->result);
            *result = std::move(value);
        }
        return hr;
    } catch (...) {
        return DISP_E_EXCEPTION;
    }
}

}  // namespace com
