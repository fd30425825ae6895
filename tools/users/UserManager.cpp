/*
 * Carries out one cxusers4 command line against the directory of users and reports through the
 * callbacks of a Console. The switches are parsed into a map, exactly one command must be among
 * them, and options are accepted only beside a command that uses them. Only then is the directory
 * opened and a short-lived Command made, which finds the user where one is needed and does the
 * work. Each refusal sends its reason to the console's err and ends in kRefused; finished work
 * ends in kDone.
 */
#include "tools/users/UserManager.h"

#include <QMap>
#include <algorithm>

#include "platform/directory/HVDirectory.h"

namespace UserManager {

namespace {

// Parse turns names into upper case before it looks here, so entries must be upper case. Run
// collects the given commands in this order, which is also the order in which its message lists
// them. A new command needs a branch in Command::Run too, or it would print a GUID.
const QStringList kCommands = {QStringLiteral("LIST"),     QStringLiteral("ADD"),
                               QStringLiteral("SET"),      QStringLiteral("PASSWORD"),
                               QStringLiteral("REMOVE"),   QStringLiteral("GUID"),
                               QStringLiteral("HELP")};
const QStringList kOptions = {QStringLiteral("NAME"), QStringLiteral("CARTS"),
                              QStringLiteral("SETTINGS"), QStringLiteral("NOSETTINGS"),
                              QStringLiteral("LOGIN")};

// The switches of a command line: name (upper case) to value, and whether it had one.
struct Switches {
    // `withValue` tells "/ADD" from "/ADD=", which both read as an empty text through Value. The
    // short forms of help make no entry in it, and a lookup then gives false.
    QMap<QString, QString> values;
    QMap<QString, bool> withValue;
    bool Has(const QString& name) const { return values.contains(name); }
    QString Value(const QString& name) const { return values.value(name); }
};

// Stops at the first bad argument with the reason in `problem`. `switches` may then be half filled
// and must not be used.
bool Parse(const QStringList& arguments, Switches& switches, QString& problem) {
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("/?") || argument == QLatin1String("-h") ||
            argument == QLatin1String("--help")) {
            // Stored directly, past the check for duplicates, so "-h -h" is no error.
            switches.values.insert(QStringLiteral("HELP"), QString());
            continue;
        }
        if (!argument.startsWith(QLatin1Char('/')) || argument.size() < 2) {
            problem = QStringLiteral("\"") + argument +
                      QStringLiteral("\" is no switch; switches begin with \"/\".");
            return false;
        }
        // Only the first "=" divides, so "/NAME=a=b" has the value "a=b". For "/add=Ann" it stands
        // at 4: mid(1, 3) gives "add", made "ADD", and mid(5) gives "Ann" with its case kept.
        // Without "=", the length -1 takes all the rest as the name.
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = argument.mid(1, equals < 0 ? -1 : equals - 1).toUpper();
        if (!kCommands.contains(name) && !kOptions.contains(name)) {
            problem = QStringLiteral("\"/") + name + QStringLiteral("\" is no switch of cxusers4.");
            return false;
        }
        // The name is already in upper case here, so "/add=a /ADD=b" counts as given twice.
        if (switches.Has(name)) {
            problem = QStringLiteral("\"/") + name + QStringLiteral("\" is given twice.");
            return false;
        }
        switches.values.insert(name, equals < 0 ? QString() : argument.mid(equals + 1));
        switches.withValue.insert(name, equals >= 0);
    }
    return true;
}

// The text for one user in the list and in the messages after a change. A missing right to the
// carts is spelled out as "no carts", a missing right to the settings is simply left out.
QString Rights(const Contact& contact) {
    const QString carts = CartRights::Format(contact.CartRights().EditableRanges());
    return (carts.isEmpty() ? QStringLiteral("no carts") : QStringLiteral("carts ") + carts) +
           (contact.SettingsRights().CanEditSettings() ? QStringLiteral(", settings")
                                                       : QString());
}

// Keeps references only, so the directory, console and switches must outlive it; the Run at the
// end of the file uses it within a single statement.
class Command {
public:
    Command(HVDirectory& directory, const Console& console, const Switches& switches)
        : directory_(directory), console_(console), switches_(switches) {}

    int Run(const QString& command) {
        // LIST and ADD come before the lookup because they need no existing user. The others find
        // theirs by the value of their own switch: with "/SET=ann" the login name is Value("SET"),
        // "ann".
        if (command == QLatin1String("LIST")) return List();
        if (command == QLatin1String("ADD")) return Add();
        const QString login = switches_.Value(command);
        const ContactPtr contact = directory_.ContactByLoginName(login);
        if (!contact)
            return Refuse(QStringLiteral("The directory holds no user \"") + login +
                          QStringLiteral("\"; cxusers4 /LIST shows who it holds."));
        if (command == QLatin1String("SET")) return Set(*contact);
        if (command == QLatin1String("PASSWORD")) return Password(*contact);
        if (command == QLatin1String("REMOVE")) return Remove(*contact);
        // Only GUID is left at this point, as the caller deals with HELP itself. The GUID is put
        // out with nothing around it, so that a script can take the output as it is.
        console_.out(contact->Guid());
        return kDone;
    }

private:
    // Returns kRefused so that a method can report and leave in one statement.
    int Refuse(const QString& why) const {
        console_.err(why);
        return kRefused;
    }
    int Failed(int result) const { return Refuse(HVDirectory::ResultText(result) + '.'); }

    // The rights and name of the switches over those of `details`; false with a message for
    // a carts text that is no list.
    bool TakeOptions(HVDirectory::ContactDetails& details) const {
        // Touches only the fields whose switches were given: Add keeps the defaults of the others
        // and Set the user's present values. A refusal may come after some fields have changed, so
        // the callers drop `details` on false.
        if (switches_.Has(QStringLiteral("NAME"))) details.Name = switches_.Value(QStringLiteral("NAME"));
        if (switches_.Has(QStringLiteral("CARTS")) &&
            !CartRights::Parse(switches_.Value(QStringLiteral("CARTS")), details.EditableCarts)) {
            Refuse(QStringLiteral("/CARTS=") + switches_.Value(QStringLiteral("CARTS")) +
                   QStringLiteral(" is no list of carts: \"1-1000,5000-5999,7\", \"ALL\" or \"\"."));
            return false;
        }
        // With neither switch the right stays as it is in `details`, so both together would have
        // no clear meaning.
        if (switches_.Has(QStringLiteral("SETTINGS")) && switches_.Has(QStringLiteral("NOSETTINGS"))) {
            Refuse(QStringLiteral("/SETTINGS and /NOSETTINGS cannot both be given."));
            return false;
        }
        if (switches_.Has(QStringLiteral("SETTINGS"))) details.CanEditSettings = true;
        if (switches_.Has(QStringLiteral("NOSETTINGS"))) details.CanEditSettings = false;
        return true;
    }

    int List() const {
        QList<ContactPtr> contacts = directory_.Contacts();
        if (contacts.isEmpty()) {
            console_.out(QStringLiteral("The directory of users (") + directory_.Folder() +
                         QStringLiteral(") holds nobody yet; cxusers4 /ADD=<login name> adds a user."));
            return kDone;
        }
        // Sorts the local list by login name without regard to case, so "bob" comes between "Ann"
        // and "Carl".
        std::sort(contacts.begin(), contacts.end(), [](const ContactPtr& a, const ContactPtr& b) {
            return a->LoginName().compare(b->LoginName(), Qt::CaseInsensitive) < 0;
        });
        for (const ContactPtr& contact : contacts)
            console_.out(contact->LoginName() + QLatin1Char('\t') + contact->Name() +
                         QLatin1Char('\t') + Rights(*contact));
        return kDone;
    }

    // Everything that can be refused from the switches and the directory is checked before the
    // password is asked for, so nobody types one for a request that already fails.
    int Add() const {
        HVDirectory::ContactDetails details;
        details.LoginName = switches_.Value(QStringLiteral("ADD")).trimmed();
        // Catches "/ADD=" and a name of blanks only; "/ADD" without "=" has been refused before
        // the directory was opened.
        if (details.LoginName.isEmpty()) return Refuse(QStringLiteral("/ADD needs a login name: /ADD=<login name>."));
        if (switches_.Has(QStringLiteral("LOGIN")))
            return Refuse(QStringLiteral("/LOGIN renames a user with /SET; /ADD names the new one."));
        if (directory_.ContactByLoginName(details.LoginName))
            return Refuse(QStringLiteral("The directory already holds a user \"") + details.LoginName +
                          QStringLiteral("\"."));
        if (!TakeOptions(details)) return kRefused;
        QString password;
        if (!console_.password(details.LoginName, password))
            return Refuse(QStringLiteral("No password was given; the user was not added."));
        int result = HVDirectory::drOk;
        // A null contact means failure, and the reason is then in `result`.
        const ContactPtr contact = directory_.AddContact(details, password, &result);
        if (!contact) return Failed(result);
        console_.out(QStringLiteral("Added ") + contact->LoginName() + QStringLiteral(" (") +
                     Rights(*contact) + QStringLiteral(")."));
        return kDone;
    }

    int Set(const Contact& contact) const {
        // Starts from a copy of the user's present values, since UpdateContact is handed a full
        // set of details. With "/SET=ann /SETTINGS" the name and the carts go back unchanged and
        // only the right to the settings differs.
        HVDirectory::ContactDetails details;
        details.LoginName = contact.LoginName();
        details.Name = contact.Name();
        details.EditableCarts = contact.CartRights().EditableRanges();
        details.CanEditSettings = contact.SettingsRights().CanEditSettings();
        if (switches_.Has(QStringLiteral("LOGIN"))) details.LoginName = switches_.Value(QStringLiteral("LOGIN"));
        if (!TakeOptions(details)) return kRefused;
        const int result = directory_.UpdateContact(contact.Guid(), details);
        if (result != HVDirectory::drOk) return Failed(result);
        // Read again by GUID, because /LOGIN may have changed the login name. The message then
        // shows what the directory holds now.
        const ContactPtr changed = directory_.ContactByGuid(contact.Guid());
        console_.out(QStringLiteral("Changed ") + changed->LoginName() + QStringLiteral(" (") +
                     Rights(*changed) + QStringLiteral(")."));
        return kDone;
    }

    int Password(const Contact& contact) const {
        QString password;
        // Without a password the method leaves before SetPassword, so the old one stays valid.
        if (!console_.password(contact.LoginName(), password))
            return Refuse(QStringLiteral("No password was given; the password stays as it was."));
        const int result = directory_.SetPassword(contact.Guid(), password);
        if (result != HVDirectory::drOk) return Failed(result);
        console_.out(QStringLiteral("The password of ") + contact.LoginName() +
                     QStringLiteral(" was changed."));
        return kDone;
    }

    int Remove(const Contact& contact) const {
        const int result = directory_.RemoveContact(contact.Guid());
        if (result != HVDirectory::drOk) return Failed(result);
        console_.out(QStringLiteral("Removed ") + contact.LoginName() +
                     QStringLiteral("; the files in ") + contact.ContactFolder() +
                     QStringLiteral(" are kept."));
        return kDone;
    }

    HVDirectory& directory_;
    const Console& console_;
    const Switches& switches_;
};

}  // namespace

// Goes to out when help is asked for and to err when the command is missing or not the only one.
// It is written by hand, so a change to kCommands or kOptions must be made here too.
QString Usage() {
    return QStringLiteral(
        "cxusers4: the users of the directory that the cart tools log on.\n"
        "\n"
        "  cxusers4 /LIST\n"
        "  cxusers4 /ADD=<login name> [/NAME=<full name>] [/CARTS=<carts>] [/SETTINGS]\n"
        "  cxusers4 /SET=<login name> [/LOGIN=<new login name>] [/NAME=<full name>]\n"
        "                             [/CARTS=<carts>] [/SETTINGS | /NOSETTINGS]\n"
        "  cxusers4 /PASSWORD=<login name>\n"
        "  cxusers4 /REMOVE=<login name>\n"
        "  cxusers4 /GUID=<login name>     the GUID a scheduled tool logs on with (/UserGuid=)\n"
        "\n"
        "<carts>: the carts the user may edit, \"1-1000,5000-5999,7\", \"ALL\" or \"\".\n"
        "/SETTINGS: the user may change the playout system's settings.\n"
        "/ADD and /PASSWORD ask for the password twice, or read the first line of the input\n"
        "when that is no terminal.\n"
        "Exit code 0 when done, 2 when refused (the reason on stderr).");
}

int Run(const QStringList& arguments, HVDirectory& directory, const Console& console) {
    Switches switches;
    QString problem;
    if (!Parse(arguments, switches, problem)) {
        console.err(problem + QStringLiteral(" cxusers4 /HELP shows the switches."));
        return kRefused;
    }
    QStringList commands;
    for (const QString& name : kCommands)
        if (switches.Has(name)) commands << name;
    // Help alone is answered before the options are checked and without opening the directory.
    // Together with another command it counts as a second one and is refused below.
    if (commands == QStringList{QStringLiteral("HELP")}) {
        console.out(Usage());
        return kDone;
    }
    if (commands.size() != 1) {
        console.err(commands.isEmpty()
                        ? QStringLiteral("Say what to do: /LIST, /ADD, /SET, /PASSWORD, /REMOVE or /GUID.")
                        : QStringLiteral("One thing at a time: /") + commands.join(QStringLiteral(", /")) +
                              QStringLiteral(" were given."));
        console.err(Usage());
        return kRefused;
    }
    const QString command = commands.first();
    // `withValue` is asked and not the value, so "/SET" is refused here while "/SET=" goes on to
    // the lookup with an empty name. LIST needs no value, and one given to it is ignored.
    const bool takesLogin = command != QLatin1String("LIST");
    if (takesLogin && !switches.withValue.value(command))
        return console.err(QStringLiteral("/") + command + QStringLiteral(" needs a login name: /") +
                           command + QStringLiteral("=<login name>.")),
               kRefused;
    // An option beside another command is refused rather than ignored, so that "/PASSWORD=ann
    // /CARTS=ALL" does not seem to have changed the carts.
    if (command != QLatin1String("ADD") && command != QLatin1String("SET")) {
        for (const QString& option : kOptions)
            if (switches.Has(option))
                return console.err(QStringLiteral("/") + option +
                                   QStringLiteral(" goes with /ADD or /SET only.")),
                       kRefused;
    }
    // Opened only once the command line has passed the checks above, so help and a wrong command
    // line are answered even where the directory cannot be opened.
    const int opened = directory.OpenDirectory(true);
    if (opened != HVDirectory::drOk) {
        console.err(QStringLiteral("The directory of users (") + directory.Folder() +
                    QStringLiteral(") cannot be opened: ") + HVDirectory::ResultText(opened) +
                    QLatin1Char('.'));
        return kRefused;
    }
    return Command(directory, console, switches).Run(command);
}

}  // namespace UserManager
