#pragma once
#include <QList>
#include <QString>
#include <memory>

#include "platform/directory/Contact.h"
#include "platform/directory/DirectoryHistory.h"
#include "platform/directory/LogOnPrompt.h"

class QWidget;

// The directory of users: contacts with their rights, who is logged in, and the history log.
//
// It lives in one folder (by default "Halvane/Directory" below the common application data
// folder):
//   Contacts.ini   one section per contact, named by its GUID: LoginName, Name, ContactFolder,
//                  EditCarts (CartRights::Format), EditSettings (0/1), CurrentCart
//   Passwords.ini  section "Passwords": GUID = the password's yescrypt hash (salted, slow);
//                  no password is ever stored, logged or shown
//   History/       the history log (DirectoryHistory.h)
//   Contacts/      one folder per contact (its ContactFolder unless the contact names another)
// Every file is readable and writable by its owner only. Several programs may use the
// directory at once; each change is written atomically under the file's lock.
//
// Results of the operations that report one: 0 success, otherwise a DirectoryResult.
class HVDirectory {
public:
    enum DirectoryResult {
        drOk = 0,
        drNotOpen = 1,         // OpenDirectory not called, or it failed
        drCannotOpen = 2,      // the folder or its files cannot be made or read
        drNoSuchContact = 3,   // no contact, or one this directory does not hold
        drWrongPassword = 4,   // unknown login name or wrong password (never told apart)
        drCancelled = 5,       // the person cancelled the log-on dialog
        drUnattended = 6,      // a log-on dialog was needed but nobody can answer it
        drInvalidDetails = 7,  // AddContact/SetPassword: a name, folder or password refused
        drDuplicateLogin = 8,  // AddContact: the login name is taken
        drWriteFailed = 9,     // a directory file could not be written
        drNoContacts = 10,     // LogOn: the directory holds nobody and nobody could be asked
                               // for its first user
    };

    // Attempts of one LogOn before it gives up.
    static constexpr int kLogOnAttempts = 3;
    // Bounds of what the directory stores.
    static constexpr int kMaxLoginNameChars = 64;
    static constexpr int kMaxNameChars = 256;
    static constexpr int kMaxPasswordChars = 1024;

    // `folder` empty: the default folder below the root (DefaultFolder).
    explicit HVDirectory(const QString& folder = QString());
    ~HVDirectory();
    HVDirectory(const HVDirectory&) = delete;
    HVDirectory& operator=(const HVDirectory&) = delete;

    static QString DefaultFolder();
    QString Folder() const { return folder_; }

    // Set before opening. PreOpenFlag and PreOpenOptions are kept as given and change nothing.
    int DebugMode() const { return debugMode_; }
    void SetDebugMode(int level) { debugMode_ = level; }
    bool PreOpenFlag() const { return preOpenFlag_; }
    void SetPreOpenFlag(bool flag) { preOpenFlag_ = flag; }
    QString ProfileName() const { return profileName_; }
    void SetProfileName(const QString& name) { profileName_ = name; }
    int AppKind() const { return appKind_; }
    void SetAppKind(int kind) { appKind_ = kind; }
    QString ProductName() const { return productName_; }
    void SetProductName(const QString& name) { productName_ = name; }
    int PreOpenOptions() const { return preOpenOptions_; }
    void SetPreOpenOptions(int options) { preOpenOptions_ = options; }

    // Creates the folder and its files when missing (owner-only) and makes the directory
    // usable. `useDefault` is kept for the callers (they pass true). 0 when open.
    int OpenDirectory(bool useDefault = true);
    // Forgets the logged-in contact without a history record (callers LogOut first); 0.
    int CloseDirectory();
    bool IsOpen() const { return open_; }

    // The contact, or none when the directory is not open or holds none of that GUID (braces
    // and letter case do not matter) or login name (letter case does not matter).
    ContactPtr ContactByGuid(const QString& guid) const;
    ContactPtr ContactByLoginName(const QString& loginName) const;
    QList<ContactPtr> Contacts() const;

    // Makes a contact of this directory the logged-in user for the program, without a password:
    // callers hold a credential of their own (the contact's GUID). 0 when done.
    int LogInContact(const ContactPtr& contact, int appKind, const QString& productName);
    // Checks the name and password; on success the contact is logged in. 0 when done.
    int LogOnWithPassword(const QString& loginName, const QString& password);
    // The directory's log-on: asks the prompt (DefaultLogOnPrompt unless SetLogOnPrompt gave
    // another) for a name and a password, up to kLogOnAttempts times. While the directory
    // holds nobody it asks instead for the first user (ILogOnPrompt::AskFirstContact), who is
    // added with every right (FirstContactDetails) and logged in. Without a prompt, or with
    // `shown` false, it cannot ask and fails with drUnattended, or drNoContacts when the
    // directory holds nobody. `flags` changes nothing.
    int LogOn(QWidget* owner, const QString& productName, bool shown = true, int flags = 0);
    void LogOut();
    // The logged-in contact or none.
    ContactPtr CurrentContact() const { return current_; }

    DirectoryHistory* History() { return &history_; }
    const DirectoryHistory* History() const { return &history_; }

    // Replaces the prompt LogOn asks; none makes LogOn fail as unattended.
    void SetLogOnPrompt(std::shared_ptr<ILogOnPrompt> prompt);

    // ---- Administration --------------------------------------------------------------------
    struct ContactDetails {
        QString LoginName;      // 1 to kMaxLoginNameChars, no control character, unique
        QString Name;           // up to kMaxNameChars, no control character
        QString ContactFolder;  // empty: "Contacts/<GUID without braces>" in the folder
        QList<CartRange> EditableCarts;
        bool CanEditSettings = false;
    };
    // The rights of a directory's first user: every cart and the settings.
    static ContactDetails FirstContactDetails(const QString& loginName, const QString& name);
    // A new contact with a new random GUID and the password's hash; its folder is created.
    // None on failure, with the reason in `result` when given. The password must not be empty.
    ContactPtr AddContact(const ContactDetails& details, const QString& password,
                          int* result = nullptr);
    // Replaces the contact's login name, name and rights with `details` (its GUID, password
    // and folder stay; ContactFolder is not read). The logged-in contact is refreshed. 0 when
    // done; drDuplicateLogin when another contact has the login name.
    int UpdateContact(const QString& guid, const ContactDetails& details);
    // Takes the contact and its password out of the directory; its folder stays, with the
    // files the programs kept there. A logged-in contact is logged out first. 0 when done.
    int RemoveContact(const QString& guid);
    // Replaces the stored hash of the contact's password. 0 when done.
    int SetPassword(const QString& guid, const QString& password);
    // A text for an operator of each result ("The login name is taken", ...).
    static QString ResultText(int result);
    // Stores the contact's current cart (ContactPreferences). 0 when done; the logged-in
    // contact is refreshed.
    int SetCurrentCart(const QString& guid, const QString& cart);

    QString ContactsFile() const;
    QString PasswordsFile() const;

private:
    ContactPtr ReadContact(const QString& guid) const;
    int LogOnFirstContact(ILogOnPrompt& prompt, QWidget* owner, const QString& productName);
    // Stores the hash of a valid password for the contact of `key` (a GUID as stored).
    int StorePassword(const QString& key, const QString& password);
    // drOk, or drInvalidDetails for a login name or name the directory cannot hold.
    static int CheckDetails(const QString& loginName, const QString& name);
    bool CheckPassword(const QString& guid, const QString& password) const;
    void Record(int subType, const QString& action, const QString& details, int result);

    QString folder_;
    int debugMode_ = 0;
    bool preOpenFlag_ = false;
    QString profileName_;
    int appKind_ = 0;
    QString productName_;
    int preOpenOptions_ = 0;
    bool open_ = false;
    ContactPtr current_;
    int currentKind_ = 0;
    QString currentProduct_;
    std::shared_ptr<ILogOnPrompt> prompt_;
    bool promptSet_ = false;
    DirectoryHistory history_;

    friend class DirectoryHistory;
};

using HVDirectoryPtr = std::shared_ptr<HVDirectory>;
