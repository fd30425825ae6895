// The folder browser of hvGeneral, declared in hvGeneral.h, kept with the widgets.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/FolderDefaults.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "common/hvGeneral.h"

namespace {

// Qt's own dialog (the same on every desktop, and one whose choice can be checked): a folder
// typed into its name box that does not exist is offered for creation before it is taken.
class FolderBrowser : public QFileDialog {
public:
    FolderBrowser(QWidget* owner, const QString& title, const QString& start, bool validate)
        : QFileDialog(owner, title, start), validate_(validate) {
        setObjectName(QStringLiteral("BrowseForFolder"));
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::ShowDirsOnly);
        setFileMode(QFileDialog::Directory);
        setAcceptMode(QFileDialog::AcceptOpen);
        setLabelText(QFileDialog::FileName, QStringLiteral("Folder:"));
    }

    QString Chosen() const { return chosen_; }

protected:
    // The operator types a folder straight away, as the name box has the keyboard.
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setFocus();
    }

public:

    void accept() override {
        const QString typed = selectedFiles().value(0);
        if (!validate_ || typed.isEmpty() || QFileInfo(typed).isDir()) {
            chosen_ = typed;
            QFileDialog::accept();
            return;
        }
        MessageService::Message question;
        question.text = QStringLiteral("The folder '") + QDir::toNativeSeparators(typed) +
                        QStringLiteral("' cannot be found\n\nDo you want it to be created for you?");
        question.caption = GeneralUtilities::App().Title;
        question.icon = MessageService::Icon::Question;
        question.buttons = MessageService::Buttons::YesNo;
        if (MessageService::Show(question) != MessageService::Yes) return;
        if (!FileSystemUtilities::CreateFolder(typed) || !QFileInfo(typed).isDir()) return;
        chosen_ = typed;
        QDialog::accept();
    }

private:
    bool validate_;
    QString chosen_;
};

}  // namespace

namespace hvGeneral {

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder,
                        qint32 flags) {
    if (flags == -1) flags = bifNewDialogStyle | bifEditBox;
    if (flags & bifEditBox) flags |= bifValidate;
    flags |= bifReturnOnlyFsDirs;
    if (MessageService::Unattended()) return QString();
    const QString start = initialFolder.isEmpty() ? FolderDefaults::DefaultFolder() : initialFolder;
    FolderBrowser browser(owner, title, start, flags & bifValidate);
    if (browser.exec() != QDialog::Accepted) return QString();
    return QDir::cleanPath(FileSystemUtilities::ForwardSlashes(browser.Chosen()));
}

}  // namespace hvGeneral
