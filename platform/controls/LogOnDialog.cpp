/*
 * Asks the operator for log-on details in modal dialogs, behind the prompt interface the directory
 * uses. One dialog takes a login name and password; the other creates the first user and holds
 * back its OK button until the entries are complete. Both build their controls afresh for each
 * call and hand the answers back through reference parameters. The function at the end creates the
 * object for whoever installs it.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/utility/Guard.h"
#include "platform/directory/HVDirectory.h"
#include "platform/directory/LogOnPrompt.h"
#include "platform/controls/PlatformDialogs.h"

namespace {

// Holds no data of its own: the passwords typed live in the dialog's boxes and in the caller's
// strings.
class LogOnDialog : public ILogOnPrompt {
public:
    // Returns true when the operator confirms; on Cancel both strings stay as the caller passed
    // them. The name passed in is offered for editing, and the cursor starts in the password box
    // when there is one. Nothing is checked here, so an empty name or password can come back.
    bool Ask(QWidget* owner, const QString& productName, const QString& message, QString& loginName,
             QString& password) override {
        QDialog dialog(owner);
        dialog.setWindowTitle(productName.isEmpty() ? QStringLiteral("Log On")
                                                    : productName + QStringLiteral(" - Log On"));
        auto* layout = new QVBoxLayout(&dialog);
        if (!message.isEmpty()) layout->addWidget(new QLabel(message, &dialog));
        auto* form = new QFormLayout;
        auto* nameBox = new QLineEdit(loginName, &dialog);
        // Setting the limit also cuts a longer name that was passed in.
        nameBox->setMaxLength(HVDirectory::kMaxLoginNameChars);
        auto* passwordBox = new QLineEdit(&dialog);
        passwordBox->setEchoMode(QLineEdit::Password);
        passwordBox->setMaxLength(HVDirectory::kMaxPasswordChars);
        form->addRow(QStringLiteral("Login name:"), nameBox);
        form->addRow(QStringLiteral("Password:"), passwordBox);
        layout->addLayout(form);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        (loginName.isEmpty() ? nameBox : passwordBox)->setFocus();
        // exec blocks in its own event loop until the dialog closes. The boxes die with the dialog
        // at the end of the call, so their texts are copied out below.
        if (dialog.exec() != QDialog::Accepted) return false;
        loginName = nameBox->text();
        password = passwordBox->text();
        return true;
    }

    // Works like Ask, with a full name and a repeated password added. The three strings are
    // written after confirmation alone, so a cancelled dialog changes nothing for the caller.
    bool AskFirstContact(QWidget* owner, const QString& productName, const QString& message,
                         QString& loginName, QString& name, QString& password) override {
        QDialog dialog(owner);
        // Object names here and below let findChild reach the controls without relying on the
        // captions.
        dialog.setObjectName(QStringLiteral("frmFirstUser"));
        dialog.setWindowTitle(productName.isEmpty()
                                  ? QStringLiteral("First User")
                                  : productName + QStringLiteral(" - First User"));
        auto* layout = new QVBoxLayout(&dialog);
        auto* about = new QLabel(
            QStringLiteral("Nobody can log on yet: the directory of users is empty.\n\n"
                           "Create its first user here. The first user may edit every cart and "
                           "the settings; add the station's other users with cxusers4."),
            &dialog);
        about->setWordWrap(true);
        layout->addWidget(about);
        if (!message.isEmpty()) layout->addWidget(new QLabel(message, &dialog));
        auto* form = new QFormLayout;
        auto* loginBox = new QLineEdit(loginName, &dialog);
        loginBox->setObjectName(QStringLiteral("txtLoginName"));
        loginBox->setMaxLength(HVDirectory::kMaxLoginNameChars);
        auto* nameBox = new QLineEdit(name, &dialog);
        nameBox->setObjectName(QStringLiteral("txtName"));
        nameBox->setMaxLength(HVDirectory::kMaxNameChars);
        auto* passwordBox = new QLineEdit(&dialog);
        passwordBox->setObjectName(QStringLiteral("txtPassword"));
        auto* repeatBox = new QLineEdit(&dialog);
        repeatBox->setObjectName(QStringLiteral("txtRepeatPassword"));
        // Both boxes share one limit, so a password that is too long is cut alike in both and the
        // two still compare equal.
        for (QLineEdit* box : {passwordBox, repeatBox}) {
            box->setEchoMode(QLineEdit::Password);
            box->setMaxLength(HVDirectory::kMaxPasswordChars);
        }
        form->addRow(QStringLiteral("Login name:"), loginBox);
        form->addRow(QStringLiteral("Full name:"), nameBox);
        form->addRow(QStringLiteral("Password:"), passwordBox);
        form->addRow(QStringLiteral("Password again:"), repeatBox);
        layout->addLayout(form);
        auto* hint = new QLabel(&dialog);
        hint->setObjectName(QStringLiteral("lblHint"));
        layout->addWidget(hint);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        ok->setText(QStringLiteral("Create and Log On"));
        // OK only for a whole answer; the hint says what is still missing.
        const auto check = [=] {
            // The tests run in the order of the boxes and the first failure is the one shown: with
            // everything empty the hint asks for the login name, and differing passwords are
            // mentioned only once the first is filled in. A login name of nothing but spaces
            // counts as missing. The full name is not tested and may stay empty.
            QString missing;
            if (loginBox->text().trimmed().isEmpty())
                missing = QStringLiteral("Enter a login name.");
            else if (passwordBox->text().isEmpty())
                missing = QStringLiteral("Enter a password.");
            else if (repeatBox->text() != passwordBox->text())
                missing = QStringLiteral("The two passwords differ.");
            hint->setText(missing);
            // While the default button is disabled, the Enter key cannot confirm the dialog
            // either.
            ok->setEnabled(missing.isEmpty());
        };
        // The full name box is left out because the check does not read it.
        for (QLineEdit* box : {loginBox, passwordBox, repeatBox})
            hvGeneral::ConnectGuarded(box, &QLineEdit::textChanged, &dialog, check);
        // The texts given to the constructors send no textChanged here, so without this first run
        // OK would be enabled over empty passwords.
        check();
        hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        loginBox->setFocus();
        if (dialog.exec() != QDialog::Accepted) return false;
        // The login name goes back as typed, with any outer spaces; trimming served the check
        // alone.
        loginName = loginBox->text();
        name = nameBox->text();
        password = passwordBox->text();
        return true;
    }
};

}  // namespace

namespace PlatformDialogs {

// Each call makes a new prompt object, shared by whoever holds the pointer. Its signature lets
// Install pass the function itself as the default.
std::shared_ptr<ILogOnPrompt> NewLogOnDialog() { return std::make_shared<LogOnDialog>(); }

}  // namespace PlatformDialogs
