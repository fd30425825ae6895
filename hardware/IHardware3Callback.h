#pragma once
#include <QtGlobal>

// The receiver of hardware line changes; the main window implements it and registers itself as
// Service<IHardware3Callback>. Cards are numbered 1 to 3, lines 1 to 100.
class IHardware3Callback {
public:
    virtual ~IHardware3Callback() = default;
    // After SetHardware set a line, and when the hardware manager's poll saw an input change.
    virtual void ProcessHardware(qint16 CardNumber, qint16 LineNumber) = 0;
    // Before SetHardware changes a line. The receiver may change the value that is applied, or
    // set Cancel (false on entry) to leave the line alone.
    virtual void PreSetHardware(qint16 CardNumber, qint16 LineNumber, qint32& NewValue,
                                bool& Cancel) = 0;
    // After SetHardware changed a line, with the value applied.
    virtual void PostSetHardware(qint16 CardNumber, qint16 LineNumber, qint32 LineValue) = 0;
};
