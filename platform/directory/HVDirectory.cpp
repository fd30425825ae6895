/*
 * Manages users in two ini files: one section per contact, named by its GUID, in the contacts
 * file, and one password hash per GUID in the passwords file. Nothing is cached but the logged-in
 * contact: lookups read the file again, and changes go through LockedFile::Modify, which hands
 * over the lines to edit. OpenDirectory must succeed first, as the public calls that read or
 * change contacts check open_. Log-ons find a contact, check its password and end in LogInContact;
 * log-ons and most changes are also written to the history.
 */
#include "platform/directory/HVDirectory.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include "platform/registry/IniDocument.h"
#include "platform/registry/LockedFile.h"
#include "platform/utility/OrvaneRoot.h"
#include "platform/directory/PasswordHash.h"
#include "platform/utility/TextFile.h"

namespace {

const QString kPasswordsSection = QStringLiteral("Passwords");
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// "{...}" upper case; empty for a text that is no GUID.
QString NormalGuid(const QString& text) {
    // Different spellings of one GUID, such as lower case, become the same text, so GUIDs can be
    // compared and used as keys directly.
    const QUuid uuid = QUuid::fromString(text.trimmed());
    if (uuid.isNull()) return {};
    return uuid.toString(QUuid::WithBraces).toUpper();
}

// Values that go into the ini files are checked with this, as a line break inside one would split
// its entry.
bool HasControlCharacter(const QString& text) {
    for (const QChar ch : text) {
        if (ch.category() == QChar::Other_Control) return true;
    }
    return false;
}

// Values are written in quotes so that blanks and quotes at their ends survive the read,
// which trims blanks and drops one pair of quotes.
QString Quoted(const QString& value) { return '"' + value + '"'; }

QString Text(const IniDocument& document, const QString& section, const QString& key) {
    const std::optional<QString> value = document.Value(section, key);
    // A missing entry and an empty one look the same to callers.
    return value ? IniDocument::Unquote(*value) : QString();
}

bool ReadDocument(const QString& path, IniDocument& document) {
    QStringList lines;
    if (!TextFile::ReadLines(path, lines)) return false;
    document = IniDocument(lines);
    return true;
}

bool MakeOwnerFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) return false;
    // Set on each opening, so a folder that was already there is restricted too. The execute right
    // is what lets the owner enter it.
    return QFile::setPermissions(folder, kOwnerFolder);
}

// An existing file is made owner-only; a missing one is created empty.
bool MakeOwnerFile(const QString& path) {
    if (!QFile::exists(path) && !TextFile::WriteFileAtomically(path, QByteArray())) return false;
    return QFile::setPermissions(path, kOwnerFile);
}

// Whether a contact other than `except` has the login name (letter case aside).
bool LoginTaken(const IniDocument& document, const QString& loginName, const QString& except) {
    for (const QString& section : document.SectionNames()) {
        // The contact's own section is passed over, so that an update can keep its login name or
        // change only its letter case.
        if (section.compare(except, Qt::CaseInsensitive) != 0 &&
            Text(document, section, QStringLiteral("LoginName"))
                    .compare(loginName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void SetDetails(IniDocument& document, const QString& guid, const QString& loginName,
                const QString& name, const HVDirectory::ContactDetails& details) {
    // Only these four entries are written. The contact's folder and current cart are set
    // elsewhere, so an update of the details does not touch them.
    document.Set(guid, QStringLiteral("LoginName"), Quoted(loginName));
    document.Set(guid, QStringLiteral("Name"), Quoted(name));
    document.Set(guid, QStringLiteral("EditCarts"), CartRights::Format(details.EditableCarts));
    document.Set(guid, QStringLiteral("EditSettings"),
                 details.CanEditSettings ? QStringLiteral("1") : QStringLiteral("0"));
}

bool ValidPassword(const QString& password) {
    return !password.isEmpty() && password.size() <= HVDirectory::kMaxPasswordChars &&
           !password.contains(QChar(0));
}

}  // namespace

HVDirectory::HVDirectory(const QString& folder)
    : folder_(folder.isEmpty() ? DefaultFolder() : QDir::cleanPath(folder)), history_(*this) {}

HVDirectory::~HVDirectory() = default;

QString HVDirectory::DefaultFolder() {
    return OrvaneRoot::CommonAppData() + QStringLiteral("/Halvane/Directory");
}

QString HVDirectory::ContactsFile() const { return folder_ + QStringLiteral("/Contacts.ini"); }
QString HVDirectory::PasswordsFile() const { return folder_ + QStringLiteral("/Passwords.ini"); }

int HVDirectory::OpenDirectory(bool /*useDefault*/) {
    // The chain stops at the first step that fails, and the folders come before the files they
    // hold. Opening again is harmless to existing contacts, as only missing files are created.
    open_ = MakeOwnerFolder(folder_) && MakeOwnerFolder(folder_ + QStringLiteral("/History")) &&
            MakeOwnerFolder(folder_ + QStringLiteral("/Contacts")) &&
            MakeOwnerFile(ContactsFile()) && MakeOwnerFile(PasswordsFile());
    return open_ ? drOk : drCannotOpen;
}

int HVDirectory::CloseDirectory() {
    open_ = false;
    // No "Logged Out" record is written here, and none can be once open_ is false; LogOut has to
    // be called before closing to get one.
    current_.reset();
    return drOk;
}

ContactPtr HVDirectory::ReadContact(const QString& guid) const {
    IniDocument document;
    // The GUID must already be in NormalGuid's form. An empty one, which is what NormalGuid gives
    // for a text that is no GUID, finds nobody.
    if (!open_ || guid.isEmpty() || !ReadDocument(ContactsFile(), document)) return nullptr;
    if (!document.SectionNames().contains(guid, Qt::CaseInsensitive)) return nullptr;
    auto contact = std::make_shared<Contact>();
    contact->guid_ = guid;
    contact->loginName_ = Text(document, guid, QStringLiteral("LoginName"));
    contact->name_ = Text(document, guid, QStringLiteral("Name"));
    contact->contactFolder_ = Text(document, guid, QStringLiteral("ContactFolder"));
    if (contact->contactFolder_.isEmpty()) {
        // The default folder is named by the GUID without its braces: mid(1, 36) skips the opening
        // one and stops before the closing one. AddContact creates the folder by the same rule, so
        // the two must change together.
        contact->contactFolder_ = folder_ + QStringLiteral("/Contacts/") + guid.mid(1, 36);
    }
    QList<CartRange> ranges;
    // A damaged rights entry grants nothing.
    if (CartRights::Parse(Text(document, guid, QStringLiteral("EditCarts")), ranges)) {
        contact->cartRights_ = ::CartRights(ranges);
    }
    contact->settingsRights_ = ::SettingsRights(
        IniDocument::LeadingInt(Text(document, guid, QStringLiteral("EditSettings"))) != 0);
    contact->preferences_.SetCurrentCart(Text(document, guid, QStringLiteral("CurrentCart")));
    return contact;
}

ContactPtr HVDirectory::ContactByGuid(const QString& guid) const {
    return ReadContact(NormalGuid(guid));
}

ContactPtr HVDirectory::ContactByLoginName(const QString& loginName) const {
    IniDocument document;
    if (!open_ || loginName.isEmpty() || !ReadDocument(ContactsFile(), document)) return nullptr;
    for (const QString& section : document.SectionNames()) {
        const QString guid = NormalGuid(section);
        // Sections whose name is no GUID are not contacts and cannot log on, even with a matching
        // login name.
        if (guid.isEmpty()) continue;
        if (Text(document, section, QStringLiteral("LoginName"))
                .compare(loginName, Qt::CaseInsensitive) == 0) {
            // The file is read a second time here, so the result is null if the contact was
            // removed in between.
            return ReadContact(guid);
        }
    }
    return nullptr;
}

QList<ContactPtr> HVDirectory::Contacts() const {
    QList<ContactPtr> contacts;
    IniDocument document;
    if (!open_ || !ReadDocument(ContactsFile(), document)) return contacts;
    for (const QString& section : document.SectionNames()) {
        // ReadContact gives null for a section that is no contact, which leaves it out of the
        // list. The file is read once more for each section.
        if (ContactPtr contact = ReadContact(NormalGuid(section))) contacts.append(contact);
    }
    return contacts;
}

int HVDirectory::LogInContact(const ContactPtr& contact, int appKind, const QString& productName) {
    if (!open_) return drNotOpen;
    // Only a contact this directory holds, as it holds it now, is logged in.
    ContactPtr stored = contact ? ReadContact(contact->Guid()) : nullptr;
    if (!stored) return drNoSuchContact;
    // Set before the record is written, because the history takes the login name, program kind and
    // product from these members. No password is checked here; the log-on methods do that before
    // they call.
    current_ = stored;
    currentKind_ = appKind;
    currentProduct_ = productName;
    Record(DirectoryHistory::stLoggedIn, QStringLiteral("Logged In"), productName, 1);
    return drOk;
}

bool HVDirectory::CheckPassword(const QString& guid, const QString& password) const {
    IniDocument document;
    if (!ReadDocument(PasswordsFile(), document)) return false;
    // Latin-1 matches the way StorePassword turns the hash into text.
    return PasswordHash::Verify(password, Text(document, kPasswordsSection, guid).toLatin1());
}

int HVDirectory::LogOnWithPassword(const QString& loginName, const QString& password) {
    if (!open_) return drNotOpen;
    const ContactPtr contact = ContactByLoginName(loginName);
    // An unknown name and a wrong password give the same result and the same record, so the caller
    // cannot tell which names exist.
    if (!contact || !CheckPassword(contact->Guid(), password)) {
        Record(DirectoryHistory::stLogOnFailed, QStringLiteral("Log On Failed"),
               loginName.left(kMaxLoginNameChars), 0);
        return drWrongPassword;
    }
    return LogInContact(contact, appKind_, productName_);
}

int HVDirectory::LogOn(QWidget* owner, const QString& productName, bool shown, int /*flags*/) {
    if (!open_) return drNotOpen;
    // promptSet_ tells "never set" from "set to null": the first uses the default prompt, the
    // second means that nobody can be asked. The local pointer keeps the prompt alive while it is
    // in use, even if another is set meanwhile.
    const std::shared_ptr<ILogOnPrompt> prompt = promptSet_ ? prompt_ : DefaultLogOnPrompt();
    const bool empty = Contacts().isEmpty();
    // Without a dialog the caller still learns whether a log-on is needed or there is nobody who
    // could log on.
    if (!shown || !prompt) return empty ? drNoContacts : drUnattended;
    if (empty) return LogOnFirstContact(*prompt, owner, productName);
    // The name and the message live across attempts, so the prompt gets back what was typed and
    // why it failed; the password starts empty each time.
    QString loginName;
    QString message;
    for (int attempt = 0; attempt < kLogOnAttempts; ++attempt) {
        QString password;
        if (!prompt->Ask(owner, productName, message, loginName, password)) return drCancelled;
        const ContactPtr contact = ContactByLoginName(loginName);
        if (contact && CheckPassword(contact->Guid(), password)) {
            // The product given by the caller is recorded, where LogOnWithPassword uses the
            // directory's own.
            return LogInContact(contact, appKind_, productName);
        }
        Record(DirectoryHistory::stLogOnFailed, QStringLiteral("Log On Failed"),
               loginName.left(kMaxLoginNameChars), 0);
        message = QStringLiteral("The login name or password is not correct.");
    }
    return drWrongPassword;
}

int HVDirectory::LogOnFirstContact(ILogOnPrompt& prompt, QWidget* owner,
                                   const QString& productName) {
    QString loginName, name, message;
    for (int attempt = 0; attempt < kLogOnAttempts; ++attempt) {
        QString password;
        if (!prompt.AskFirstContact(owner, productName, message, loginName, name, password))
            return drCancelled;
        int result = drOk;
        // AddContact does the checking, so its result decides what comes next: log in, switch to a
        // normal log-on, or ask again with the reason as the message.
        const ContactPtr contact =
            AddContact(FirstContactDetails(loginName, name), password, &result);
        if (contact) return LogInContact(contact, appKind_, productName);
        // Another program may have added the first user meanwhile: then it is a log-on.
        if (result == drDuplicateLogin || !Contacts().isEmpty()) return LogOn(owner, productName);
        message = ResultText(result);
    }
    return drInvalidDetails;
}

HVDirectory::ContactDetails HVDirectory::FirstContactDetails(const QString& loginName,
                                                             const QString& name) {
    ContactDetails details;
    details.LoginName = loginName;
    details.Name = name;
    // The first contact may edit every cart and the settings; with lesser rights there would be no
    // contact at all who could.
    details.EditableCarts = {kEveryCart};
    details.CanEditSettings = true;
    return details;
}

QString HVDirectory::ResultText(int result) {
    switch (result) {
        case drOk: return QStringLiteral("Done");
        case drNotOpen: return QStringLiteral("The directory of users is not open");
        case drCannotOpen: return QStringLiteral("The directory of users cannot be opened");
        case drNoSuchContact: return QStringLiteral("The directory holds no such user");
        case drWrongPassword: return QStringLiteral("The login name or password is not correct");
        case drCancelled: return QStringLiteral("The log-on was cancelled");
        case drUnattended:
            return QStringLiteral("A log-on was needed but nobody can answer its dialog");
        case drInvalidDetails:
            return QStringLiteral("The login name (1 to %1 characters), name or password (1 to %2 "
                                  "characters) cannot be used")
                .arg(kMaxLoginNameChars)
                .arg(kMaxPasswordChars);
        case drDuplicateLogin: return QStringLiteral("Another user has that login name");
        case drWriteFailed: return QStringLiteral("A file of the directory could not be written");
        case drNoContacts: return QStringLiteral("The directory of users holds nobody");
        default: return QStringLiteral("Unknown result %1").arg(result);
    }
}

void HVDirectory::LogOut() {
    if (!current_) return;
    // Recorded while current_ is still set, so that the line carries the name of the contact who
    // leaves.
    Record(DirectoryHistory::stLoggedOut, QStringLiteral("Logged Out"), currentProduct_, 1);
    current_.reset();
}

void HVDirectory::SetLogOnPrompt(std::shared_ptr<ILogOnPrompt> prompt) {
    prompt_ = std::move(prompt);
    promptSet_ = true;
}

void HVDirectory::Record(int subType, const QString& action, const QString& details, int result) {
    // The outcome of the record is dropped: a history file that cannot be written does not make a
    // log-on or a change fail.
    history_.AddRecord(DirectoryHistory::rtDirectory, subType, action, details, result);
}

ContactPtr HVDirectory::AddContact(const ContactDetails& details, const QString& password,
                                   int* result) {
    // Lets each early return set the caller's result, which may be null, and give back an empty
    // contact in one step.
    auto fail = [result](int code) {
        if (result) *result = code;
        return ContactPtr();
    };
    if (!open_) return fail(drNotOpen);
    // Trimmed before the checks, so a login name of blanks counts as empty and the length limits
    // apply to what is stored.
    const QString loginName = details.LoginName.trimmed();
    const QString name = details.Name.trimmed();
    if (CheckDetails(loginName, name) != drOk || HasControlCharacter(details.ContactFolder) ||
        !ValidPassword(password)) {
        return fail(drInvalidDetails);
    }
    // Hashed before anything is created, so a failure here leaves no trace on disk.
    const QByteArray hash = PasswordHash::Hash(password);
    if (hash.isEmpty()) return fail(drWriteFailed);

    // Written in the form NormalGuid gives, as the section name and the password key are later
    // looked up by that text.
    const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    const QString folder = details.ContactFolder.isEmpty()
                               ? folder_ + QStringLiteral("/Contacts/") + guid.mid(1, 36)
                               : QDir::cleanPath(details.ContactFolder);
    if (!QDir().mkpath(folder)) return fail(drWriteFailed);

    bool duplicate = false;
    const bool written = LockedFile::Modify(ContactsFile(), [&](QStringList& lines) {
        IniDocument document(lines);
        // Checked on the lines about to be changed, not on an earlier read, so a login name added
        // by another program in the meantime is noticed.
        if ((duplicate = LoginTaken(document, loginName, QString()))) return false;
        SetDetails(document, guid, loginName, name, details);
        // Only a folder chosen by the caller is stored. A default one is worked out at each read,
        // and so follows the directory if its folder is moved.
        if (!details.ContactFolder.isEmpty()) {
            document.Set(guid, QStringLiteral("ContactFolder"), Quoted(folder));
        }
        lines = document.Lines();
        return true;
    });
    // Tested before the write result, since a taken name also ends the change without writing and
    // would otherwise be reported as a write failure.
    if (duplicate) return fail(drDuplicateLogin);
    // The password is stored only once the contact is written; the || skips it after a failed
    // write.
    if (!written || StorePassword(guid, password) != drOk) {
        // A contact without its password would be one that only its GUID logs in.
        LockedFile::Modify(ContactsFile(), [&](QStringList& lines) {
            IniDocument document(lines);
            document.RemoveSection(guid);
            lines = document.Lines();
            return true;
        });
        return fail(drWriteFailed);
    }
    if (result) *result = drOk;
    Record(DirectoryHistory::stContactAdded, QStringLiteral("Contact Added"), loginName, 1);
    return ReadContact(guid);
}

int HVDirectory::CheckDetails(const QString& loginName, const QString& name) {
    // The login name is required, while the display name may be empty. Callers pass both already
    // trimmed.
    return loginName.isEmpty() || loginName.size() > kMaxLoginNameChars ||
                   HasControlCharacter(loginName) || name.size() > kMaxNameChars ||
                   HasControlCharacter(name)
               ? drInvalidDetails
               : drOk;
}

int HVDirectory::UpdateContact(const QString& guid, const ContactDetails& details) {
    if (!open_) return drNotOpen;
    const QString key = NormalGuid(guid);
    // An early answer for an unknown GUID. The contact can still vanish before the change starts,
    // which is why the section is looked for again among the lines being edited.
    if (!ReadContact(key)) return drNoSuchContact;
    const QString loginName = details.LoginName.trimmed();
    const QString name = details.Name.trimmed();
    if (CheckDetails(loginName, name) != drOk) return drInvalidDetails;
    bool duplicate = false, gone = false;
    const bool written = LockedFile::Modify(ContactsFile(), [&](QStringList& lines) {
        IniDocument document(lines);
        gone = !document.SectionNames().contains(key, Qt::CaseInsensitive);
        if (gone || (duplicate = LoginTaken(document, loginName, key))) return false;
        SetDetails(document, key, loginName, name, details);
        lines = document.Lines();
        return true;
    });
    if (gone) return drNoSuchContact;
    if (duplicate) return drDuplicateLogin;
    if (!written) return drWriteFailed;
    // Contacts are read-only snapshots, so the logged-in one is replaced by a fresh read. Pointers
    // handed out earlier keep the old details.
    if (current_ && current_->Guid() == key) current_ = ReadContact(key);
    Record(DirectoryHistory::stContactChanged, QStringLiteral("Contact Changed"), loginName, 1);
    return drOk;
}

int HVDirectory::RemoveContact(const QString& guid) {
    if (!open_) return drNotOpen;
    const QString key = NormalGuid(guid);
    // Kept until the end, because the last record needs the login name after the entry is gone.
    const ContactPtr contact = ReadContact(key);
    if (!contact) return drNoSuchContact;
    // Logged out while the contact still exists. It stays logged out even if the removal below
    // then fails.
    if (current_ && current_->Guid() == key) LogOut();
    const auto remove = [&](const QString& file, const QString& section, const QString& entry) {
        return LockedFile::Modify(file, [&](QStringList& lines) {
            IniDocument document(lines);
            // With an entry name one key is removed, without one the whole section: the passwords
            // share a section, while a contact has its own.
            if (entry.isEmpty())
                document.RemoveSection(section);
            else
                document.RemoveKey(section, entry);
            lines = document.Lines();
            return true;
        });
    };
    // The password first: a contact without one can no longer log on with it.
    if (!remove(PasswordsFile(), kPasswordsSection, key) || !remove(ContactsFile(), key, QString()))
        return drWriteFailed;
    Record(DirectoryHistory::stContactRemoved, QStringLiteral("Contact Removed"),
           contact->LoginName(), 1);
    return drOk;
}

int HVDirectory::SetPassword(const QString& guid, const QString& password) {
    if (!open_) return drNotOpen;
    if (!ValidPassword(password)) return drInvalidDetails;
    const QString key = NormalGuid(guid);
    const ContactPtr contact = ReadContact(key);
    // Without this check a hash could be stored under a GUID that has no contact.
    if (!contact) return drNoSuchContact;
    const int result = StorePassword(key, password);
    if (result == drOk)
        Record(DirectoryHistory::stPasswordChanged, QStringLiteral("Password Changed"),
               contact->LoginName(), 1);
    // The history gets a record only for a change that was stored, and it names the contact, not
    // the password.
    return result;
}

int HVDirectory::StorePassword(const QString& key, const QString& password) {
    const QByteArray hash = PasswordHash::Hash(password);
    // Nothing has been touched at this point, so the earlier password stays valid.
    if (hash.isEmpty()) return drWriteFailed;
    const bool written = LockedFile::Modify(PasswordsFile(), [&](QStringList& lines) {
        IniDocument document(lines);
        // The key must be in NormalGuid's form, and the callers must have checked the password, as
        // neither is done here. An existing hash is replaced.
        document.Set(kPasswordsSection, key, QString::fromLatin1(hash));
        lines = document.Lines();
        return true;
    });
    return written ? drOk : drWriteFailed;
}

int HVDirectory::SetCurrentCart(const QString& guid, const QString& cart) {
    if (!open_) return drNotOpen;
    const QString key = NormalGuid(guid);
    if (!ReadContact(key)) return drNoSuchContact;
    // The cart shares the length limit of names. An empty text is allowed and reads back as no
    // stored cart.
    if (cart.size() > kMaxNameChars || HasControlCharacter(cart)) return drInvalidDetails;
    const bool written = LockedFile::Modify(ContactsFile(), [&](QStringList& lines) {
        IniDocument document(lines);
        document.Set(key, QStringLiteral("CurrentCart"), Quoted(cart));
        lines = document.Lines();
        return true;
    });
    if (!written) return drWriteFailed;
    // Refreshed so that the logged-in contact shows the new cart at once. Unlike the other
    // changes, this one leaves no history record.
    if (current_ && current_->Guid() == key) current_ = ReadContact(key);
    return drOk;
}
