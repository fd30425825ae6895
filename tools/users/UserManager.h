#pragma once
// CXUsers4: the directory of users (HVDirectory) kept from the command line. The cart tools
// log a user of the directory on; this is where the station's engineer adds those users, sets
// their rights and passwords, removes them and reads the GUID a scheduled run logs on with
// (/UserGuid=).
//
//   cxusers4 /LIST
//   cxusers4 /ADD=<login name> [/NAME=<full name>] [/CARTS=<carts>] [/SETTINGS]
//   cxusers4 /SET=<login name> [/LOGIN=<new login name>] [/NAME=<full name>] [/CARTS=<carts>]
//                              [/SETTINGS | /NOSETTINGS]
//   cxusers4 /PASSWORD=<login name>
//   cxusers4 /REMOVE=<login name>
//   cxusers4 /GUID=<login name>
//
// <carts> are the carts the user may edit: "1-1000,5000-5999,7", "ALL" for every cart, or ""
// for none. /SETTINGS gives the right to change the playout system's settings (the cart
// tools' Settings menu, the migration tool). /ADD and /PASSWORD ask for the password twice
// on the terminal, or read it from the first line of the input when that is no terminal.
// Switch names are read without regard to letter case; login names too.
//
// The directory's files are readable by their owner only, so whoever runs this as that owner
// may change everything: it asks for no password of its own. Exit code 0 when done, 2 when
// refused, the reason on stderr.
#include <QString>
#include <QStringList>
#include <functional>

class HVDirectory;

namespace UserManager {

inline constexpr int kDone = 0;
inline constexpr int kRefused = 2;

struct Console {
    std::function<void(const QString&)> out;  // a line for stdout
    std::function<void(const QString&)> err;  // a line for stderr
    // The new password of `loginName`; false when none was given (input ended, the two
    // answers differ).
    std::function<bool(const QString& loginName, QString& password)> password;
};

// Runs the command of `arguments` (the program's arguments without its name) on `directory`,
// which it opens.
int Run(const QStringList& arguments, HVDirectory& directory, const Console& console);

// The text of /HELP.
QString Usage();

}  // namespace UserManager
