#pragma once
// Keeps the computer awake while a program plays out: the desktop session must neither suspend
// the machine nor blank it into idle. On Linux that is an inhibitor lock of systemd-logind
// ("sleep:idle", mode "block") asked for over the system bus; logind keeps it for as long as the
// file descriptor it hands out stays open.
#include <QString>

class SleepInhibitor {
public:
    // The address of the bus that logind is on; empty for the system bus. Tests hand in a bus
    // of their own.
    explicit SleepInhibitor(const QString& busAddress = QString());
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Takes the lock for `who` (the program) and `why`; true when held. False without a bus or
    // logind, or when logind refuses: Error() then says why.
    bool Take(const QString& who, const QString& why);
    // Gives the lock back; nothing when none is held.
    void Release();
    bool Held() const { return fd_ >= 0; }
    QString Error() const { return error_; }

private:
    QString busAddress_;
    int fd_ = -1;
    QString error_;
};
