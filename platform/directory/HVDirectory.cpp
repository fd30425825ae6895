#include "HVDirectory.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include "IniDocument.h"
#include "LockedFile.h"
#include "OrvaneRoot.h"
#include "PasswordHash.h"
#include "TextFile.h"

namespace {

const QString kPasswordsSection = QStringLiteral("Passwords");
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// "{...}" upper case; empty for a text that is no GUID.
QString NormalGuid(const QString& text) {
    const QUuid uuid = QUuid::fromString(text.trimmed());
    if (uuid.isNull()) return {};
    return uuid.toString(QUuid::WithBraces).toUpper();
}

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
    return QFile::setPermissions(folder, kOwnerFolder);
}

// An existing file is made owner-only; a missing one is created empty.
bool MakeOwnerFile(const QString& path) {
    if (!QFile::exists(path) && !TextFile::WriteFileAtomically(path, QByteArray())) return false;
    return QFile::setPermissions(path, kOwnerFile);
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
    open_ = MakeOwnerFolder(folder_) && MakeOwnerFolder(folder_ + QStringLiteral("/History")) &&
            MakeOwnerFolder(folder_ + QStringLiteral("/Contacts")) &&
            MakeOwnerFile(ContactsFile()) && MakeOwnerFile(PasswordsFile());
    return open_ ? drOk : drCannotOpen;
}

int HVDirectory::CloseDirectory() {
    open_ = false;
    current_.reset();
    return drOk;
}

ContactPtr HVDirectory::ReadContact(const QString& guid) const {
    IniDocument document;
    if (!open_ || guid.isEmpty() || !ReadDocument(ContactsFile(), document)) return nullptr;
    if (!document.SectionNames().contains(guid, Qt::CaseInsensitive)) return nullptr;
    auto contact = std::make_shared<Contact>();
    contact->guid_ = guid;
    contact->loginName_ = Text(document, guid, QStringLiteral("LoginName"));
    contact->name_ = Text(document, guid, QStringLiteral("Name"));
    contact->contactFolder_ = Text(document, guid, QStringLiteral("ContactFolder"));
    if (contact->contactFolder_.isEmpty()) {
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
        if (guid.isEmpty()) continue;
        if (Text(document, section, QStringLiteral("LoginName"))
                .compare(loginName, Qt::CaseInsensitive) == 0) {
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
        if (ContactPtr contact = ReadContact(NormalGuid(section))) contacts.append(contact);
    }
    return contacts;
}

int HVDirectory::LogInContact(const ContactPtr& contact, int appKind, const QString& productName) {
    if (!open_) return drNotOpen;
    // Only a contact this directory holds, as it holds it now, is logged in.
    ContactPtr stored = contact ? ReadContact(contact->Guid()) : nullptr;
    if (!stored) return drNoSuchContact;
    current_ = stored;
    currentKind_ = appKind;
    currentProduct_ = productName;
    Record(DirectoryHistory::stLoggedIn, QStringLiteral("Logged In"), productName, 1);
    return drOk;
}

bool HVDirectory::CheckPassword(const QString& guid, const QString& password) const {
    IniDocument document;
    if (!ReadDocument(PasswordsFile(), document)) return false;
    return PasswordHash::Verify(password, Text(document, kPasswordsSection, guid).toLatin1());
}

int HVDirectory::LogOnWithPassword(const QString& loginName, const QString& password) {
    if (!open_) return drNotOpen;
    const ContactPtr contact = ContactByLoginName(loginName);
    if (!contact || !CheckPassword(contact->Guid(), password)) {
        Record(DirectoryHistory::stLogOnFailed, QStringLiteral("Log On Failed"),
               loginName.left(kMaxLoginNameChars), 0);
        return drWrongPassword;
    }
    return LogInContact(contact, appKind_, productName_);
}

int HVDirectory::LogOn(QWidget* owner, const QString& productName, bool shown, int /*flags*/) {
    if (!open_) return drNotOpen;
    const std::shared_ptr<ILogOnPrompt> prompt = promptSet_ ? prompt_ : DefaultLogOnPrompt();
    if (!shown || !prompt) return drUnattended;
    QString loginName;
    QString message;
    for (int attempt = 0; attempt < kLogOnAttempts; ++attempt) {
        QString password;
        if (!prompt->Ask(owner, productName, message, loginName, password)) return drCancelled;
        const ContactPtr contact = ContactByLoginName(loginName);
        if (contact && CheckPassword(contact->Guid(), password)) {
            return LogInContact(contact, appKind_, productName);
        }
        Record(DirectoryHistory::stLogOnFailed, QStringLiteral("Log On Failed"),
               loginName.left(kMaxLoginNameChars), 0);
        message = QStringLiteral("The login name or password is not correct.");
    }
    return drWrongPassword;
}

void HVDirectory::LogOut() {
    if (!current_) return;
    Record(DirectoryHistory::stLoggedOut, QStringLiteral("Logged Out"), currentProduct_, 1);
    current_.reset();
}

void HVDirectory::SetLogOnPrompt(std::shared_ptr<ILogOnPrompt> prompt) {
    prompt_ = std::move(prompt);
    promptSet_ = true;
}

void HVDirectory::Record(int subType, const QString& action, const QString& details, int result) {
    history_.AddRecord(DirectoryHistory::rtDirectory, subType, action, details, result);
}

ContactPtr HVDirectory::AddContact(const ContactDetails& details, const QString& password,
                                   int* result) {
    auto fail = [result](int code) {
        if (result) *result = code;
        return ContactPtr();
    };
    if (!open_) return fail(drNotOpen);
    const QString loginName = details.LoginName.trimmed();
    const QString name = details.Name.trimmed();
    if (loginName.isEmpty() || loginName.size() > kMaxLoginNameChars ||
        HasControlCharacter(loginName) || name.size() > kMaxNameChars ||
        HasControlCharacter(name) || HasControlCharacter(details.ContactFolder) ||
        !ValidPassword(password)) {
        return fail(drInvalidDetails);
    }
    const QByteArray hash = PasswordHash::Hash(password);
    if (hash.isEmpty()) return fail(drWriteFailed);

    const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    const QString folder = details.ContactFolder.isEmpty()
                               ? folder_ + QStringLiteral("/Contacts/") + guid.mid(1, 36)
                               : QDir::cleanPath(details.ContactFolder);
    if (!QDir().mkpath(folder)) return fail(drWriteFailed);

    bool duplicate = false;
    const bool written = LockedFile::Modify(ContactsFile(), [&](QStringList& lines) {
        IniDocument document(lines);
        for (const QString& section : document.SectionNames()) {
            if (Text(document, section, QStringLiteral("LoginName"))
                    .compare(loginName, Qt::CaseInsensitive) == 0) {
                duplicate = true;
                return false;
            }
        }
        document.Set(guid, QStringLiteral("LoginName"), Quoted(loginName));
        document.Set(guid, QStringLiteral("Name"), Quoted(name));
        if (!details.ContactFolder.isEmpty()) {
            document.Set(guid, QStringLiteral("ContactFolder"), Quoted(folder));
        }
        document.Set(guid, QStringLiteral("EditCarts"), CartRights::Format(details.EditableCarts));
        document.Set(guid, QStringLiteral("EditSettings"),
                     details.CanEditSettings ? QStringLiteral("1") : QStringLiteral("0"));
        lines = document.Lines();
        return true;
    });
    if (duplicate) return fail(drDuplicateLogin);
    if (!written || SetPassword(guid, password) != drOk) {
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
    return ReadContact(guid);
}

int HVDirectory::SetPassword(const QString& guid, const QString& password) {
    if (!open_) return drNotOpen;
    if (!ValidPassword(password)) return drInvalidDetails;
    const QString key = NormalGuid(guid);
    if (!ReadContact(key)) return drNoSuchContact;
    const QByteArray hash = PasswordHash::Hash(password);
    if (hash.isEmpty()) return drWriteFailed;
    const bool written = LockedFile::Modify(PasswordsFile(), [&](QStringList& lines) {
        IniDocument document(lines);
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
    if (cart.size() > kMaxNameChars || HasControlCharacter(cart)) return drInvalidDetails;
    const bool written = LockedFile::Modify(ContactsFile(), [&](QStringList& lines) {
        IniDocument document(lines);
        document.Set(key, QStringLiteral("CurrentCart"), Quoted(cart));
        lines = document.Lines();
        return true;
    });
    if (!written) return drWriteFailed;
    if (current_ && current_->Guid() == key) current_ = ReadContact(key);
    return drOk;
}
