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
};

// The log-on dialog when a person can answer it; none when the program runs unattended
// (Attendance.h) or has no windows.
std::shared_ptr<ILogOnPrompt> DefaultLogOnPrompt();
// The dialog a program with windows offers (PlatformDialogs::Install sets it).
void SetDefaultLogOnPrompt(std::function<std::shared_ptr<ILogOnPrompt>()> factory);
