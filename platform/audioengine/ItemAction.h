#pragma once
#include <QString>

// What a cart does at one of its points (start, markers 31, 32, 41, 42, extro): run a stored
// command, set a hardware output line, or both.
class ItemAction {
public:
    // The reference of a stored command; empty for none.
    QString CommandText() const { return commandText_; }
    void SetCommandText(const QString& text) { commandText_ = text; }
    // Hardware line 1 to 300; 0 for none.
    int HardwareNumber() const { return hardwareNumber_; }
    void SetHardwareNumber(int number) { hardwareNumber_ = number; }
    // 0 off, 1 on, 2 flash, 3 pulse.
    int HardwareValue() const { return hardwareValue_; }
    void SetHardwareValue(int value) { hardwareValue_ = value; }

    bool operator==(const ItemAction&) const = default;

private:
    QString commandText_;
    int hardwareNumber_ = 0;
    int hardwareValue_ = 0;
};
