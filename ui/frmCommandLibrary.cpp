#include "frmCommandLibrary.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "CommandLibrary.h"
#include "OrvaneNet4_FN.h"
#include "hvGeneral.h"

frmCommandLibrary::frmCommandLibrary(const QString& folder, QWidget* owner)
    : QDialog(owner), folder_(folder) {
    setObjectName(QStringLiteral("frmCommandLibrary"));
    setWindowTitle(QStringLiteral("Commands"));
    auto* layout = new QVBoxLayout(this);
    lstCommands = new QListWidget(this);
    lstCommands->addItems(CommandLibrary::List(folder_));
    layout->addWidget(lstCommands);
    lblDescription = new QLabel(this);
    lblDescription->setWordWrap(true);
    layout->addWidget(lblDescription);
    auto* buttons = new QDialogButtonBox(this);
    cmdRun = buttons->addButton(QStringLiteral("&Run"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    using hvGeneral::ConnectGuarded;
    ConnectGuarded(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    ConnectGuarded(cmdRun, &QPushButton::clicked, this, [this] { RunSelected(); });
    ConnectGuarded(lstCommands, &QListWidget::currentRowChanged, this,
                   [this] { ShowDescription(); });
    ConnectGuarded(lstCommands, &QListWidget::itemDoubleClicked, this, [this] { RunSelected(); });
    if (lstCommands->count() > 0) lstCommands->setCurrentRow(0);
    ShowDescription();
    resize(360, 320);
}

void frmCommandLibrary::ShowDescription() {
    QListWidgetItem* item = lstCommands->currentItem();
    cmdRun->setEnabled(item != nullptr);
    CommandRecord record;
    if (item && CommandLibrary::Read(folder_, item->text(), record))
        lblDescription->setText(record.Description);
    else
        lblDescription->clear();
}

qint32 frmCommandLibrary::RunSelected() {
    QListWidgetItem* item = lstCommands->currentItem();
    if (!item || !OrvaneNet4_FN::CommandProcessor) return 0;
    return OrvaneNet4_FN::CommandProcessor->PerformCommand(item->text(), QString(), false);
}
