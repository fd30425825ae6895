#pragma once
// One way to register and find what a program installs for the code below it to reach: a
// service (an object behind an interface) or a hook (a function or a value). The program or a
// test sets it; code asks for it and gets the registered one or its own fallback. Nothing is
// owned: an object that goes away first sets none.
//
//   inline ILinkManager& LinkManager() {
//       static ILinkManager none;
//       return Service<ILinkManager>::GetOr(none);
//   }
//
// Every service and hook ever set goes back to empty with ServiceRegistry::ResetAll, the
// start-up state for a test that plays several program runs in one.
#include <utility>

namespace ServiceRegistry {
// Notes how to empty one slot; each slot notes itself once, at its first setting.
void AddReset(void (*reset)());
// Every noted slot back to empty.
void ResetAll();
}  // namespace ServiceRegistry

template <class Interface>
class Service {
public:
    static Interface* Registered() { return Slot(); }
    static Interface& GetOr(Interface& fallback) {
        Interface* registered = Slot();
        return registered ? *registered : fallback;
    }
    static void Set(Interface* service) {
        Track();
        Slot() = service;
    }
    // Sets none, but only while `service` is the one registered.
    static void Unset(const Interface* service) {
        if (Slot() == service) Slot() = nullptr;
    }

private:
    static Interface*& Slot() {
        static Interface* registered = nullptr;
        return registered;
    }
    static void Track() {
        static const bool tracked = (ServiceRegistry::AddReset([] { Slot() = nullptr; }), true);
        (void)tracked;
    }
};

// A hook of type Value, told apart by Tag (a type declared for it): empty (Value{}) until set.
template <class Tag, class Value>
class Hook {
public:
    static const Value& Get() { return Slot(); }
    static void Set(Value value) {
        Track();
        Slot() = std::move(value);
    }

private:
    static Value& Slot() {
        static Value value{};
        return value;
    }
    static void Track() {
        static const bool tracked = (ServiceRegistry::AddReset([] { Slot() = Value{}; }), true);
        (void)tracked;
    }
};
