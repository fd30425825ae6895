#pragma once
// The handler guard, one for every layer.
#include <QObject>
#include <QString>
#include <concepts>
#include <exception>
#include <functional>
#include <source_location>
#include <type_traits>
#include <utility>

namespace hvGeneral {

// Every handler (a timer's, socket's, window's, an engine event's, a call into outside code)
// runs inside the guard, so that nothing it throws ends the program: the problem goes to the
// debug log through the silent error report, naming the handler's place in the source
//   There was a problem in frmMain::cmdPlayBreak_Click (frmMain.cpp:541) and the error's ...
// and the handler's fallback result stands in for the result it did not give.
//   hvGeneral::Guarded([&] { TileDisplays(); });
//   return hvGeneral::Guarded(false, [&] { return network->ReadSettings(name); });
//   hvGeneral::ConnectGuarded(&timer, &QTimer::timeout, this, &frmMain::Timer_Timer);

// "in <function> (<file>:<line>)" for a place in the source.
QString GuardContext(const std::source_location& where);
// The silent report of something a guard caught.
void ReportUnexpected(const std::source_location& where, const QString& description);

template <class Result, std::invocable Body>
Result Guarded(Result fallback, Body&& body,
               const std::source_location& where = std::source_location::current()) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        ReportUnexpected(where, QString::fromUtf8(error.what()));
    } catch (...) {
        ReportUnexpected(where, QStringLiteral("Unknown error"));
    }
    return fallback;
}

template <std::invocable Body>
void Guarded(Body&& body, const std::source_location& where = std::source_location::current()) {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        ReportUnexpected(where, QString::fromUtf8(error.what()));
    } catch (...) {
        ReportUnexpected(where, QStringLiteral("Unknown error"));
    }
}

// A slot (a member function of `receiver` or a function object) wrapped in the guard; the
// report names `where`. It takes as many of the signal's arguments as the slot does.
template <class Receiver, class Slot>
auto GuardedSlot(Receiver* receiver, Slot slot,
                 const std::source_location& where = std::source_location::current()) {
    // clang-format off
    if constexpr (std::is_member_function_pointer_v<Slot>) {
        return [receiver, slot, where](auto&&... args) -> void
                   requires std::invocable<Slot, Receiver*, decltype(args)...> {
            Guarded([&] { std::invoke(slot, receiver, std::forward<decltype(args)>(args)...); },
                    where);
        };
    } else {
        return [slot = std::move(slot), where](auto&&... args) mutable -> void
                   requires std::invocable<Slot&, decltype(args)...> {
            Guarded([&] { std::invoke(slot, std::forward<decltype(args)>(args)...); }, where);
        };
    }
    // clang-format on
}

// Connects the signal to the slot run inside the guard; the report names the place of this
// connection. `receiver` is also the connection's context: the connection ends with it.
template <class Sender, class Signal, class Receiver, class Slot>
QMetaObject::Connection ConnectGuarded(
    const Sender* sender, Signal signal, Receiver* receiver, Slot slot,
    Qt::ConnectionType type = Qt::AutoConnection,
    const std::source_location& where = std::source_location::current()) {
    return QObject::connect(sender, signal, receiver, GuardedSlot(receiver, std::move(slot), where),
                            type);
}

// Where the guards' reports go. The common library hands over its silent error report; until
// then (a program of the platform alone) a report is a Qt warning.
using UnexpectedReporter = void (*)(const QString& context, const QString& description);
void SetUnexpectedReporter(UnexpectedReporter reporter);

}  // namespace hvGeneral
