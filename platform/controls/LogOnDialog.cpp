#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Guard.h"
#include "HVDirectory.h"
#include "LogOnPrompt.h"
#include "PlatformDialogs.h"

namespace {

class LogOnDialog : public ILogOnPrompt {
public:
    bool Ask(QWidget* owner, const QString& productName, const QString& message, QString& loginName,
             QString& password) override {
        QDialog dialog(owner);
        dialog.setWindowTitle(productName.isEmpty() ? QStringLiteral("Log On")
                                                    : productName + QStringLiteral(" - Log On"));
        auto* layout = new QVBoxLayout(&dialog);
        if (!message.isEmpty()) layout->addWidget(new QLabel(message, &dialog));
        auto* form = new QFormLayout;
        auto* nameBox = new QLineEdit(loginName, &dialog);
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
        if (dialog.exec() != QDialog::Accepted) return false;
        loginName = nameBox->text();
        password = passwordBox->text();
        return true;
    }
};

}  // namespace

namespace PlatformDialogs {

std::shared_ptr<ILogOnPrompt> NewLogOnDialog() { return std::make_shared<LogOnDialog>(); }

}  // namespace PlatformDialogs
