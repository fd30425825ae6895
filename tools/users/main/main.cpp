// CXUsers4: the directory of users kept from the command line (UserManager.h).
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/directory/HVDirectory.h"
#include "tools/users/UserManager.h"

namespace {

// Flushing after each line keeps stdout and stderr in the order they were written when both go to
// one place.
void WriteLine(FILE* stream, const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// One line of the input, without its line end; false at its end.
bool ReadLine(std::string& line) {
    // A last line without a line end still counts; an empty line gives true with an empty string.
    if (!std::getline(std::cin, line)) return false;
    // Input with CR LF line ends would otherwise leave the CR as part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// A line typed on the terminal without showing it.
bool ReadHidden(const QString& prompt, std::string& line) {
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    termios before{};
    // tcgetattr fails when stdin is no terminal; the line is then read with no modes to change or
    // restore.
    const bool terminal = tcgetattr(STDIN_FILENO, &before) == 0;
    if (terminal) {
        termios hidden = before;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also drops what was typed ahead but not yet read, so stray keys do not become
        // part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    const bool read = ReadLine(line);
    // Runs after a failed read too: the terminal's modes outlive the program, and the shell would
    // be left without echo.
    if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    // The Enter key was not echoed, so the cursor is still on the prompt's line.
    std::fputs("\n", stderr);
    return read;
}

bool AskPassword(const QString& loginName, QString& password) {
    std::string first;
    if (!isatty(STDIN_FILENO)) {
        if (!ReadLine(first)) return false;
        password = QString::fromLocal8Bit(first.c_str());
        return true;
    }
    std::string again;
    if (!ReadHidden(QStringLiteral("Password for ") + loginName + QStringLiteral(": "), first) ||
        !ReadHidden(QStringLiteral("The same password again: "), again))
        return false;
    if (first != again) {
        WriteLine(stderr, QStringLiteral("The two passwords differ."));
        return false;
    }
    password = QString::fromLocal8Bit(first.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("CXUsers4"));
    UserManager::Console console;
    console.out = [](const QString& line) { WriteLine(stdout, line); };
    console.err = [](const QString& line) { WriteLine(stderr, line); };
    console.password = AskPassword;
    HVDirectory directory;
    return UserManager::Run(QCoreApplication::arguments().mid(1), directory, console);
}
