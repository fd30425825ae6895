#pragma once
// Keeps the screen from blanking while a program plays out. The desktop session's screen saver
// is asked first (org.freedesktop.ScreenSaver "Inhibit" on the session bus, given back with
// "UnInhibit"); where the session has none, the X server's own screen saver and its power
// saving (DPMS) are suspended for as long as the program's connection to the server lasts
// (the MIT-SCREEN-SAVER extension), or, on a server without that, its idle time is reset
// while the program runs. A program that dies ends its connections, and with them the hold.
#include <QString>
#include <memory>

class QTimer;

class ScreenSaverInhibitor {
public:
    enum class Way { NotHeld, Session, XSuspend, XReset };

    // The session bus's address (empty: the session's own) and the X display (empty: the
    // program's own, when its windows go to an X server).
    explicit ScreenSaverInhibitor(const QString& sessionBusAddress = QString(),
                                  const QString& xDisplay = QString());
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    // Holds the screen saver off for `who` (the program) and `why`; true when held one way or
    // the other. False with Error() saying why when neither the session nor an X server would.
    bool Take(const QString& who, const QString& why);
    // Lets the screen saver work again; nothing when nothing is held.
    void Release();
    Way Held() const { return way_; }
    QString Error() const { return error_; }

private:
    bool TakeSession(const QString& who, const QString& why);
    bool TakeXServer();

    QString busAddress_;
    QString xDisplay_;
    QString connectionName_;
    Way way_ = Way::NotHeld;
    quint32 cookie_ = 0;
    void* display_ = nullptr;  // the X connection, an Xlib Display
    std::unique_ptr<QTimer> resetTimer_;
    QString error_;
};
