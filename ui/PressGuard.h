#pragma once
// An operator's press of a break or cart-group command. A double-click, a held key's repeat or
// a bouncing contact of a hardware button presses the same command again a moment later; the
// station must act on the press once, not play a break and then dump it.
#include <QString>
#include <QtGlobal>

class PressGuard {
public:
    // Long enough for a slow double-click and a contact's bounce, short enough that an
    // operator's second press on purpose still counts.
    static constexpr qint64 kMinimumGuardMs = 500;

    explicit PressGuard(qint64 guardMs = kMinimumGuardMs) : guardMs_(guardMs) {}

    // Whether the press of `command` (the same text for the same command, whatever route it
    // came by) is to be carried out: false when it repeats the press before it within the guard
    // time, counted from that press, so a burst of bounces is one press however long it lasts.
    bool Take(const QString& command);

private:
    qint64 guardMs_;
    QString last_;
    qint64 lastMs_ = 0;
    bool any_ = false;
};
