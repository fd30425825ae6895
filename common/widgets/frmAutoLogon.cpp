/*
 * Switches automatic logon on or off from a small window and carries it out at start-up. The
 * constructor lays out the controls, has Load fill them from the registry and connects the signals
 * only afterwards, so the filling runs no handler. Ok works out which contact GUID to keep, then
 * saves in two places: the file named by SecretFile and a registry batch under WinlogonKey.
 * LogOnAutomatically later reads both back and logs on only if they agree on the login name.
 */
#include "common/widgets/frmAutoLogon.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "common/MessageService.h"
#include "platform/utility/OrvaneRoot.h"
#include "platform/registry/Registry.h"
#include "platform/utility/TextFile.h"
#include "common/widgets/WidgetDesign.h"
#include "common/hvGeneral.h"
#include "platform/controls/uHoverButton.h"

namespace {

using Registry::Hive;

using WidgetDesign::Px;

const QString kAutoAdminLogon = QStringLiteral("AutoAdminLogon");
const QString kUserName = QStringLiteral("DefaultUserName");
const QString kDomain = QStringLiteral("DefaultDomainName");
const QString kNoReminder = QStringLiteral("NoReminder");

// Reads at most 256 bytes and trims them, so a line end after the GUID does not spoil the lookup.
// A file that is absent or cannot be opened gives the same empty string as an empty file.
QString ReadSecret() {
    QFile file(frmAutoLogon::SecretFile());
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.read(256)).trimmed();
}

// True only when the folder exists, its permissions are set, the file is written and its
// permissions are set too. The chain stops at the first failure, so nothing is written into a
// folder whose permissions could not be set.
bool WriteSecret(const QString& guid) {
    const QString path = frmAutoLogon::SecretFile();
    const QString folder = QFileInfo(path).path();
    // mkpath also succeeds for a folder that is already there, so a second save gets past it. On
    // systems with POSIX permissions the owner needs the execute bit to reach files inside the
    // folder.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    return TextFile::WriteFileAtomically(path, guid.toUtf8()) &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A file that is not there counts as forgotten, so OK with the box cleared also succeeds on a
// station that never stored a contact.
bool ForgetSecret() {
    const QString path = frmAutoLogon::SecretFile();
    return !QFile::exists(path) || QFile::remove(path);
}

}  // namespace

const QString frmAutoLogon::WinlogonKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon");
const QString frmAutoLogon::ReminderKey = QStringLiteral("SOFTWARE\\Halvane\\Utils\\AutoLogon");

// ReadSecret, WriteSecret and ForgetSecret all ask for the path here, so a change of place applies
// to the three of them together.
QString frmAutoLogon::SecretFile() {
    return OrvaneRoot::Root() + QStringLiteral("/secrets/AutoLogon.contact");
}

// The closing 0 of each read is the value for an entry that is missing, so a station where neither
// was ever written gets the offer. An AutoAdminLogon other than 0 withholds it, while
// LogOnAutomatically acts on exactly 1.
bool frmAutoLogon::ShouldDisplay() {
    return RegistryAccess::ReadRegistryLong(Hive::LocalMachine, WinlogonKey, kAutoAdminLogon, 0) ==
               0 &&
           RegistryAccess::ReadRegistryLong(Hive::LocalMachine, ReminderKey, kNoReminder, 0) == 0;
}

int frmAutoLogon::LogOnAutomatically(HVDirectory& directory, int appKind,
                                     const QString& productName) {
    if (RegistryAccess::ReadRegistryLong(Hive::LocalMachine, WinlogonKey, kAutoAdminLogon, 0) != 1)
        return HVDirectory::drNoSuchContact;
    const ContactPtr contact = directory.ContactByGuid(ReadSecret());
    const QString name =
        RegistryAccess::ReadRegistryString(Hive::LocalMachine, WinlogonKey, kUserName);
    // Case is ignored, so "Studio1" matches "STUDIO1". If the name in the registry was changed
    // after the contact was stored, the two disagree and nobody is logged on.
    if (!contact || contact->LoginName().compare(name, Qt::CaseInsensitive) != 0)
        return HVDirectory::drNoSuchContact;
    return directory.LogInContact(contact, appKind, productName);
}

frmAutoLogon::frmAutoLogon(const HVDirectoryPtr& directory, QWidget* owner)
    : QDialog(owner), directory_(directory) {
    setObjectName(QStringLiteral("frmAutoLogon"));
    setWindowTitle(QStringLiteral("Windows Automatic Logon"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(WidgetDesign::Tahoma(8.25));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    Label1 = new QLabel(
        QStringLiteral("It has been detected that this PC is not setup to automatically logon to "
                       "Windows(tm) when it starts. If this is because you are using a Novell "
                       "logon client then you can ignore this message.  Otherwise please enter "
                       "the details below."),
        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(Px(120), Px(60), Px(4575), Px(855));
    // Where the platform's font needs more lines than the design gave the text, everything
    // below moves down.
    const int extra = qMax(0, Label1->heightForWidth(Label1->width()) - Label1->height());
    Label1->resize(Label1->width(), Label1->height() + extra);
    // extra was measured in pixels, so it is added after Px has converted the design place.
    const auto below = [extra](int top) { return Px(top) + extra; };
    chkAutomaticLogon = new QCheckBox(QStringLiteral("Automatically Logon"), this);
    chkAutomaticLogon->setObjectName(QStringLiteral("chkAutomaticLogon"));
    chkAutomaticLogon->setGeometry(Px(120), below(960), Px(3000), Px(285));
    fraLogon = new QGroupBox(this);
    fraLogon->setObjectName(QStringLiteral("fraLogon"));
    fraLogon->setGeometry(Px(120), below(1260), Px(4575), Px(1335));
    // Makes one caption with its box and returns the box. Places are relative to fraLogon, which
    // has already moved down by extra, so plain Px is used here and not below. Installing the
    // event filter is what gives a box the selecting done in eventFilter.
    const auto row = [this](int top, const char* caption, const char* name) {
        auto* label = new QLabel(QString::fromLatin1(caption), fraLogon);
        label->setGeometry(Px(120), Px(top), Px(1000), Px(315));
        auto* box = new QLineEdit(fraLogon);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(Px(1200), Px(top), Px(3255), Px(315));
        box->installEventFilter(this);
        return box;
    };
    txtUsername = row(120, "Username:", "txtUsername");
    txtUsername->setMaxLength(HVDirectory::kMaxLoginNameChars);
    txtPassword = row(510, "Password:", "txtPassword");
    txtPassword->setMaxLength(HVDirectory::kMaxPasswordChars);
    txtPassword->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk, painted for each character typed.
    txtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    txtDomain = row(900, "Domain:", "txtDomain");
    chkShowAgain = new QCheckBox(QStringLiteral("Don't show this window again "), this);
    chkShowAgain->setObjectName(QStringLiteral("chkShowAgain"));
    chkShowAgain->setGeometry(Px(120), below(2715), Px(3000), Px(285));
    cmdOk = new uHoverButton(this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->SetCaption(QStringLiteral("OK"));
    cmdOk->SetRaised(true);
    cmdOk->setGeometry(Px(3600), below(2670), Px(1095), Px(375));
    setFixedSize(Px(4845), below(3195));

    Load();
    hvGeneral::ConnectGuarded(chkAutomaticLogon, &QCheckBox::toggled, this,
                              [this] { EnableDetails(); });
    // clicked is not sent when code calls setChecked, so filling the box from the registry cannot
    // write the value back.
    hvGeneral::ConnectGuarded(chkShowAgain, &QCheckBox::clicked, this, [](bool ticked) {
        RegistryAccess::WriteRegistryLong(Hive::LocalMachine, ReminderKey, kNoReminder,
                                          ticked ? 1 : 0);
    });
    hvGeneral::ConnectGuarded(cmdOk, &uHoverButton::Click, this,
                              [this] { hvGeneral::Guarded([this] { Ok(); }); });
}

void frmAutoLogon::Load() {
    chkAutomaticLogon->setChecked(
        RegistryAccess::ReadRegistryLong(Hive::LocalMachine, WinlogonKey, kAutoAdminLogon, 0) == 1);
    txtUsername->setText(
        RegistryAccess::ReadRegistryString(Hive::LocalMachine, WinlogonKey, kUserName));
    txtDomain->setText(
        RegistryAccess::ReadRegistryString(Hive::LocalMachine, WinlogonKey, kDomain));
    // There is no stored password to show. Ok takes an empty box to mean that the contact stored
    // before is to stay.
    txtPassword->clear();
    chkShowAgain->setChecked(
        RegistryAccess::ReadRegistryLong(Hive::LocalMachine, ReminderKey, kNoReminder, 0) != 0);
    // Called directly, because toggled is not connected yet during construction and is not sent at
    // all when the tick stays as it was.
    EnableDetails();
}

void frmAutoLogon::EnableDetails() {
    const bool on = chkAutomaticLogon->isChecked();
    txtUsername->setEnabled(on);
    txtPassword->setEnabled(on);
    txtDomain->setEnabled(on);
}

bool frmAutoLogon::eventFilter(QObject* watched, QEvent* event) {
    // A mouse press that brings the focus places the cursor after this event and would undo a
    // selection made now, so selecting waits for the next turn of the event loop. The event itself
    // goes on to the box unchanged.
    if (event->type() == QEvent::FocusIn)
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, box, [guard = QPointer<QLineEdit>(box)] {
                if (guard) guard->selectAll();
            });
    return QDialog::eventFilter(watched, event);
}

// The same answer whether the name, the password or both were wrong.
bool frmAutoLogon::Refuse() {
    // Only the password goes; the login name stays for correcting. Ok leaves right after this
    // call, so a refusal writes neither the file nor the registry.
    txtPassword->clear();
    txtPassword->setFocus();
    MessageService::Show(QString::fromLatin1(kRefused), MessageService::Icon::Warning);
    return false;
}

// A password keeps its blanks: they are part of it.
void frmAutoLogon::Ok() {
    const bool automatic = chkAutomaticLogon->isChecked();
    const QString name = txtUsername->text().trimmed();
    const QString domain = txtDomain->text().trimmed();
    const QString password = txtPassword->text();
    QString keep;  // the contact to store; empty forgets the stored one
    if (automatic) {
        // A typed password is checked by logging on with it, so a successful check also changes
        // the directory's current contact. The GUID to keep is then taken from that contact.
        if (!password.isEmpty()) {
            if (!directory_ || directory_->LogOnWithPassword(name, password) != HVDirectory::drOk)
                return void(Refuse());
            keep = directory_->CurrentContact()->Guid();
        } else {
            // Without a password the contact stored before stays, for the same name only.
            const ContactPtr stored =
                directory_ ? directory_->ContactByGuid(ReadSecret()) : nullptr;
            // With the contact "studio" stored, the name "STUDIO" and no password passes. The name
            // "news" is refused, and so is any name when nothing is stored.
            if (!stored || stored->LoginName().compare(name, Qt::CaseInsensitive) != 0)
                return void(Refuse());
            keep = stored->Guid();
        }
    }
    Registry::Batch batch(Hive::LocalMachine);
    batch.WriteString(WinlogonKey, kAutoAdminLogon,
                      automatic ? QStringLiteral("1") : QStringLiteral("0"));
    batch.WriteString(WinlogonKey, QStringLiteral("DefaultUsername"), name);
    batch.WriteString(WinlogonKey, kDomain, domain);
    // The file comes first, and Commit runs only if that step succeeded, so a failed file leaves
    // the batch uncommitted.
    const bool saved = (automatic ? WriteSecret(keep) : ForgetSecret()) && batch.Commit();
    txtPassword->clear();
    // The window stays open after a failure, so OK can be pressed again. The password box is empty
    // by then, whatever the outcome.
    if (!saved) {
        MessageService::Show(QStringLiteral("The automatic logon settings could not be saved."),
                             MessageService::Icon::Warning);
        return;
    }
    accept();
}
