#pragma once
#include <QString>
#include <functional>
#include <memory>

class QWidget;

// Asks a person for a login name and a password. The directory's log-on goes through it, so
// that a program without a display never waits for one.
class ILogOnPrompt {
public:
    virtual ~ILogOnPrompt() = default;
    // False when the person cancelled. `message` is shown above the fields (empty on the
    // first attempt, the reason after a refused one); `loginName` comes in as the name to
    // offer and goes out as typed.
    virtual bool Ask(QWidget* owner, const QString& productName, const QString& message,
                     QString& loginName, QString& password) = 0;
    // Asked instead of Ask while the directory holds nobody: the login name, full name and
    // password of its first user, who gets every right. False when the person cancelled or
    // the prompt cannot ask (the default).
    virtual bool AskFirstContact(QWidget* owner, const QString& productName,
                                 const QString& message, QString& loginName, QString& name,
                                 QString& password) {
        (void)owner, (void)productName, (void)message, (void)loginName, (void)name,
            (void)password;
        return false;
    }
};

// The log-on dialog when a person can answer it; none when the program runs unattended
// (Attendance.h) or has no windows.
std::shared_ptr<ILogOnPrompt> DefaultLogOnPrompt();
// The dialog a program with windows offers (PlatformDialogs::Install sets it).
void SetDefaultLogOnPrompt(std::function<std::shared_ptr<ILogOnPrompt>()> factory);
