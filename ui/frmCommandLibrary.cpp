/*
 * Manages the stored commands of one folder through two dialogs: a list that runs, renames and
 * deletes them, and an editor that creates or changes one. Both work on the files through
 * CommandLibrary and hold no cached records, so a description or an edit starts from a fresh read.
 * A name passes UsableReference and then Taken before anything is stored under it. The editor
 * reports the name it stored through Reference, and the list then refills itself and selects that
 * name.
 */
#include "ui/frmCommandLibrary.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/utility/FileSystemUtilities.h"
#include "common/MessageService.h"
#include "engine/ICommandProcessor.h"
#include "common/widgets/frmGoodInputBox.h"
#include "common/hvGeneral.h"

namespace {

// The kinds of stored command, as their files number them.
struct CommandKind {
    // Stored in the record as CommandType and carried as the item data of the type box.
    int type;
    const char* name;
    // The ampersand marks the shortcut letter, which works because the caption label has the text
    // box as its buddy.
    const char* textCaption;
};
// The first row is also the fallback: the editor selects it when a record's type is not in this
// table.
const CommandKind kKinds[] = {{1, "Macro", "&Macro lines:"},
                              {2, "Serial", "&Text to send:"},
                              {3, "TCP", "&Text to send:"},
                              {4, "Program", "&Program to run:"}};

void Warn(const QString& text) { MessageService::Show(text, MessageService::Icon::Warning); }

// A reference the library can hold as a file of its own; the operator is told why not.
bool UsableReference(const QString& reference) {
    // Tested first so that an empty name gets its own message instead of the one about forbidden
    // characters.
    if (reference.isEmpty()) {
        Warn(QStringLiteral("You must enter a name for the Command"));
        return false;
    }
    // The second test compares the name with its trimmed form, so "News " is refused while "News
    // at 6" passes it; blanks inside a name are allowed.
    if (!FileSystemUtilities::IsPlainFileName(reference) || reference.trimmed() != reference) {
        Warn(QStringLiteral("The Command name '") + reference +
             QStringLiteral("' cannot be used: it must not hold / or \\, nor begin or end with a blank"));
        return false;
    }
    return true;
}

// True when another command than `self` already has the reference (letter case aside).
bool Taken(const QString& folder, const QString& reference, const QString& self) {
    // A command does not stand in its own way: changing "intro" to "Intro" must be possible
    // although the list holds a match. A new command has an empty self and is compared with every
    // name.
    if (!self.isEmpty() && reference.compare(self, Qt::CaseInsensitive) == 0) return false;
    // The folder is listed anew at each call, so commands added since the dialog opened count as
    // well.
    for (const QString& other : CommandLibrary::List(folder))
        if (other.compare(reference, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace

// ---- frmCommandEdit --------------------------------------------------------------------------

frmCommandEdit::frmCommandEdit(const QString& folder, const QString& reference, QWidget* owner)
    : QDialog(owner), folder_(folder), original_(reference) {
    setObjectName(QStringLiteral("frmCommandEdit"));
    setWindowTitle(reference.isEmpty() ? QStringLiteral("New Command")
                                       : QStringLiteral("Edit Command - ") + reference);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    txtReference = new QLineEdit(reference, this);
    txtReference->setObjectName(QStringLiteral("txtReference"));
    // The same limit of 100 is given to the input box of the list's Rename, so both ways of naming
    // accept the same length.
    txtReference->setMaxLength(100);
    form->addRow(QStringLiteral("&Name:"), txtReference);
    comboType = new QComboBox(this);
    comboType->setObjectName(QStringLiteral("comboType"));
    // The type number travels as item data; ShowType and OK read it from there, so they do not
    // depend on the order of the rows.
    for (const CommandKind& kind : kKinds) comboType->addItem(QString::fromLatin1(kind.name), kind.type);
    form->addRow(QStringLiteral("&Type:"), comboType);
    txtDescription = new QLineEdit(this);
    txtDescription->setObjectName(QStringLiteral("txtDescription"));
    form->addRow(QStringLiteral("&Description:"), txtDescription);
    spinFlags = new QSpinBox(this);
    spinFlags->setObjectName(QStringLiteral("spinFlags"));
    // Zero up to the largest value a signed 32-bit integer holds; the operator cannot enter a
    // negative number.
    spinFlags->setRange(0, 0x7FFFFFFF);
    form->addRow(QStringLiteral("&Flags:"), spinFlags);
    txtParameters = new QLineEdit(this);
    txtParameters->setObjectName(QStringLiteral("txtParameters"));
    form->addRow(QStringLiteral("&Options:"), txtParameters);
    layout->addLayout(form);
    lblText = new QLabel(this);
    txtText = new QPlainTextEdit(this);
    txtText->setObjectName(QStringLiteral("txtText"));
    // Tab leaves the box for the next control instead of typing a tab character into the command's
    // text.
    txtText->setTabChangesFocus(true);
    lblText->setBuddy(txtText);
    layout->addWidget(lblText);
    layout->addWidget(txtText, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    // A new command skips the read and starts from this record, with type 1 (Macro) preset.
    CommandRecord record;
    record.CommandType = 1;
    if (!reference.isEmpty()) CommandLibrary::Read(folder_, reference, record);
    // findData answers -1 for a number outside kKinds; the first row is then chosen so that the
    // box always has a current type.
    const int index = comboType->findData(record.CommandType);
    comboType->setCurrentIndex(index < 0 ? 0 : index);
    txtDescription->setText(record.Description);
    spinFlags->setValue(record.Flags);
    txtParameters->setText(record.Parameters);
    txtText->setPlainText(record.CommandText);
    // Called directly because the change signal is not connected yet, and row 0 would raise none
    // anyway, being current since the first item was added.
    ShowType();

    using hvGeneral::ConnectGuarded;
    ConnectGuarded(comboType, &QComboBox::currentIndexChanged, this, [this] { ShowType(); });
    ConnectGuarded(buttons, &QDialogButtonBox::accepted, this, [this] { cmdOK_Click(); });
    ConnectGuarded(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    resize(520, 420);
}

// Fits the caption and the options hint to the chosen type. The hint is placeholder text: it shows
// only while the box is empty and is not stored with the command.
void frmCommandEdit::ShowType() {
    const int type = comboType->currentData().toInt();
    for (const CommandKind& kind : kKinds)
        if (kind.type == type) lblText->setText(QString::fromLatin1(kind.textCaption));
    // Only a program has options its run reads.
    txtParameters->setPlaceholderText(type == 4 ? QStringLiteral("WaitToEnd=1 WindowStyle=1 Priority=0")
                                                : QString());
}

// Checks the name, gathers the fields and stores them. Each failure returns with the dialog still
// open and the fields untouched, so the operator can correct the entry and press OK again.
void frmCommandEdit::cmdOK_Click() {
    // Taken as typed, without trimming, because UsableReference refuses outer blanks rather than
    // removing them.
    const QString reference = txtReference->text();
    if (!UsableReference(reference)) return;
    if (Taken(folder_, reference, original_)) {
        Warn(QStringLiteral("There is already a Command called '") + reference + QLatin1Char('\''));
        return;
    }
    CommandRecord record;
    record.CommandType = comboType->currentData().toInt();
    record.Description = txtDescription->text();
    record.Flags = spinFlags->value();
    record.Parameters = txtParameters->text();
    record.CommandText = txtText->toPlainText();
    // The command is written under its old name first and then renamed: whichever step fails,
    // the library holds one whole command, never a half-written or doubled one.
    const QString target = original_.isEmpty() ? reference : original_;
    // A changed command goes to its old name here. Editing "Jingle" into "Jingle2" writes "Jingle"
    // and then renames it; a new command is written straight under the entered name and needs no
    // rename.
    if (!CommandLibrary::Write(folder_, target, record)) {
        Warn(QStringLiteral("The Command '") + reference +
             QStringLiteral("' could not be saved in the folder ") + folder_);
        return;
    }
    // This comparison heeds letter case, unlike Taken, so a change from "jingle" to "Jingle" is
    // carried out as a rename.
    if (target != reference && !CommandLibrary::Rename(folder_, target, reference)) {
        Warn(QStringLiteral("The Command '") + target + QStringLiteral("' could not be renamed to '") +
             reference + QLatin1Char('\''));
        // The new contents are already stored under the old name. Recording that name lets the
        // list refill on it even when the operator now cancels.
        stored_ = target;
        return;
    }
    stored_ = reference;
    accept();
}

// ---- frmCommandLibrary -----------------------------------------------------------------------

frmCommandLibrary::frmCommandLibrary(const QString& folder, QWidget* owner)
    : QDialog(owner), folder_(folder) {
    setObjectName(QStringLiteral("frmCommandLibrary"));
    setWindowTitle(QStringLiteral("Commands"));
    auto* layout = new QVBoxLayout(this);
    auto* middle = new QHBoxLayout;
    lstCommands = new QListWidget(this);
    lstCommands->setObjectName(QStringLiteral("lstCommands"));
    middle->addWidget(lstCommands, 1);
    auto* side = new QVBoxLayout;
    // Makes one side button. Auto default is switched off so that Enter in the dialog does not
    // pick one of these, such as Delete.
    const auto button = [&](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        side->addWidget(b);
        return b;
    };
    cmdNew = button(QStringLiteral("&New..."), "cmdNew");
    cmdEdit = button(QStringLiteral("&Edit..."), "cmdEdit");
    cmdRename = button(QStringLiteral("Re&name..."), "cmdRename");
    cmdDelete = button(QStringLiteral("&Delete"), "cmdDelete");
    side->addStretch(1);
    middle->addLayout(side);
    layout->addLayout(middle, 1);
    lblDescription = new QLabel(this);
    lblDescription->setWordWrap(true);
    layout->addWidget(lblDescription);
    auto* buttons = new QDialogButtonBox(this);
    cmdRun = buttons->addButton(QStringLiteral("&Run"), QDialogButtonBox::ActionRole);
    cmdRun->setObjectName(QStringLiteral("cmdRun"));
    // Close has the reject role in a button box, so it arrives through the rejected signal
    // connected below.
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    using hvGeneral::ConnectGuarded;
    ConnectGuarded(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    ConnectGuarded(cmdRun, &QPushButton::clicked, this, [this] { RunSelected(); });
    ConnectGuarded(cmdNew, &QPushButton::clicked, this, [this] { cmdNew_Click(); });
    ConnectGuarded(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    ConnectGuarded(cmdRename, &QPushButton::clicked, this, [this] { cmdRename_Click(); });
    ConnectGuarded(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    ConnectGuarded(lstCommands, &QListWidget::currentRowChanged, this,
                   [this] { ShowDescription(); });
    ConnectGuarded(lstCommands, &QListWidget::itemDoubleClicked, this, [this] { RunSelected(); });
    // Needs the list, the label and the buttons to exist, since it ends in ShowDescription, which
    // sets all of them.
    Refill(QString());
    resize(420, 340);
}

// An empty string stands for no selection; the handlers test for it before they touch the library.
QString frmCommandLibrary::Selected() const {
    const QListWidgetItem* item = lstCommands->currentItem();
    return item ? item->text() : QString();
}

// Reloads the names from the folder. With "Alpha", "Beta" and "Gamma" listed, select "beta" gives
// row 1; an empty or unknown name leaves the first row, and an empty list gives -1.
void frmCommandLibrary::Refill(const QString& select) {
    lstCommands->clear();
    lstCommands->addItems(CommandLibrary::List(folder_));
    int row = lstCommands->count() > 0 ? 0 : -1;
    for (int i = 0; i < lstCommands->count(); ++i)
        if (lstCommands->item(i)->text().compare(select, Qt::CaseInsensitive) == 0) row = i;
    lstCommands->setCurrentRow(row);
    // Called here as well as by the row signal, because setCurrentRow raises no signal when the
    // row number does not change.
    ShowDescription();
}

// Also switches the four buttons that need a selection. New stays enabled, as it works on an empty
// library too.
void frmCommandLibrary::ShowDescription() {
    const QString reference = Selected();
    for (QPushButton* b : {cmdRun, cmdEdit, cmdRename, cmdDelete}) b->setEnabled(!reference.isEmpty());
    CommandRecord record;
    // A record that cannot be read clears the label, so the previous command's description does
    // not stay beside the new selection.
    if (!reference.isEmpty() && CommandLibrary::Read(folder_, reference, record))
        lblDescription->setText(record.Description);
    else
        lblDescription->clear();
}

// Shared by the Run button and a double click, both of which drop the result; it matters to a
// direct caller.
qint32 frmCommandLibrary::RunSelected() {
    const QString reference = Selected();
    if (reference.isEmpty()) return 0;
    // Without the program's processor the null one answers failure (0).
    return CommandProcessor().PerformCommand(reference, QString(), false);
}

void frmCommandLibrary::cmdNew_Click() {
    frmCommandEdit editor(folder_, QString(), this);
    editor.exec();
    // An empty reference means nothing was stored, and the list and its selection are left as they
    // were.
    if (!editor.Reference().isEmpty()) Refill(editor.Reference());
}

// Refills after Cancel too, which reselects the same command. After a rename in the editor the new
// name is selected, and after a failed one the old name, under which the changes were stored.
void frmCommandLibrary::cmdEdit_Click() {
    const QString reference = Selected();
    if (reference.isEmpty()) return;
    frmCommandEdit editor(folder_, reference, this);
    editor.exec();
    Refill(editor.Reference().isEmpty() ? reference : editor.Reference());
}

void frmCommandLibrary::cmdRename_Click() {
    const QString reference = Selected();
    if (reference.isEmpty()) return;
    QString name;
    // A true answer from the input box ends the rename; on false, name holds the entry.
    if (GoodInputBox(QStringLiteral("Enter the new name for the Command '") + reference + QLatin1Char('\''),
                     QStringLiteral("Rename Command"), reference, 100, name, this))
        return;
    // An unchanged name ends quietly here, before any check could show a message.
    if (name == reference || !UsableReference(name)) return;
    // The command's own name is passed as self, so a change of letter case alone is not reported
    // as taken.
    if (Taken(folder_, name, reference)) {
        Warn(QStringLiteral("There is already a Command called '") + name + QLatin1Char('\''));
        return;
    }
    if (!CommandLibrary::Rename(folder_, reference, name)) {
        Warn(QStringLiteral("The Command '") + reference + QStringLiteral("' could not be renamed to '") +
             name + QLatin1Char('\''));
        return;
    }
    Refill(name);
}

void frmCommandLibrary::cmdDelete_Click() {
    const QString reference = Selected();
    if (reference.isEmpty()) return;
    // Only an explicit Yes goes on; any other answer leaves the file in place.
    if (MessageService::Show(QStringLiteral("Are you sure you want to delete the Command '") + reference +
                                 QStringLiteral("'?"),
                             MessageService::Icon::Question, MessageService::Buttons::YesNo,
                             MessageService::No) != MessageService::Yes)
        return;
    if (!CommandLibrary::Remove(folder_, reference))
        Warn(QStringLiteral("The Command '") + reference + QStringLiteral("' could not be deleted"));
    // Runs after a failed removal as well, so the list shows what the folder really holds. The
    // selection returns to the first command.
    Refill(QString());
}
