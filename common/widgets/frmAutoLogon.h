#pragma once
// The automatic logon window: offers a station whose programs do not log a user on by
// themselves to do so at every start, with the login name and password of a contact of the
// directory of users, and lets the operator silence the offer for good.
//
// OK with "Automatically Logon" ticked checks the name and password with the directory and
// logs the contact on; a wrong pair is refused with one message for both. No password is
// kept anywhere: what the start-up logs on with later (LogOnAutomatically) is the contact's
// GUID, in a file of the root's secrets folder readable by its owner only. OK with the box
// cleared forgets it. The settings beside it, in the machine hive:
//   WinlogonKey   "AutoAdminLogon" ("1" on, "0" off), "DefaultUserName", "DefaultDomainName"
//   ReminderKey   "NoReminder" (1: do not offer the window again), written on each click
// The close box writes nothing beyond the reminder.
#include <QDialog>
#include <QString>

#include "platform/directory/HVDirectory.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class uHoverButton;

class frmAutoLogon : public QDialog {
    Q_OBJECT
public:
    static const QString WinlogonKey;
    static const QString ReminderKey;
    static constexpr char kRefused[] = "The login name or password is not correct.";

    // `directory` open (or none, which refuses every logon).
    explicit frmAutoLogon(const HVDirectoryPtr& directory, QWidget* owner = nullptr);

    // Worth offering: automatic logon is off and the operator has not silenced the offer.
    static bool ShouldDisplay();
    // The start-up's side: with automatic logon on, logs on the contact the window stored,
    // when it still has the login name stored beside it. 0 when logged on, otherwise a
    // HVDirectory result (drNoSuchContact when nothing usable is stored).
    static int LogOnAutomatically(HVDirectory& directory, int appKind, const QString& productName);
    // The file holding the stored contact.
    static QString SecretFile();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Load();
    void EnableDetails();
    void Ok();
    bool Refuse();

    HVDirectoryPtr directory_;
    QLabel* Label1 = nullptr;
    QCheckBox* chkAutomaticLogon = nullptr;
    QGroupBox* fraLogon = nullptr;
    QLineEdit* txtUsername = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLineEdit* txtDomain = nullptr;
    QCheckBox* chkShowAgain = nullptr;
    uHoverButton* cmdOk = nullptr;
};
