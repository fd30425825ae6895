#pragma once
// The stored commands of the playout system's command library: the operator picks one and runs
// it through the program's command processor, or makes, changes, renames and deletes them.
// Each command is one file of the library, written whole or not at all.
#include <QDialog>
#include <QString>

#include "platform/playout/CommandLibrary.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// One command as the operator edits it: its reference, type, description, flags, options and
// text. OK checks the reference and stores the command; Cancel stores nothing.
class frmCommandEdit : public QDialog {
    Q_OBJECT
public:
    // `reference` empty: a new command. Otherwise the command of that reference, whose
    // reference the operator may change (a rename).
    frmCommandEdit(const QString& folder, const QString& reference, QWidget* owner = nullptr);

    // The reference stored by OK.
    QString Reference() const { return stored_; }

    QLineEdit* NameBox() const { return txtReference; }
    QLineEdit* DescriptionBox() const { return txtDescription; }
    QPlainTextEdit* TextBox() const { return txtText; }
    void cmdOK_Click();

private:
    void ShowType();

    QString folder_;
    QString original_;
    QString stored_;
    QLineEdit* txtReference = nullptr;
    QComboBox* comboType = nullptr;
    QLineEdit* txtDescription = nullptr;
    QSpinBox* spinFlags = nullptr;
    QLineEdit* txtParameters = nullptr;
    QLabel* lblText = nullptr;
    QPlainTextEdit* txtText = nullptr;
};

class frmCommandLibrary : public QDialog {
    Q_OBJECT
public:
    explicit frmCommandLibrary(const QString& folder, QWidget* owner = nullptr);

    QListWidget* List() const { return lstCommands; }
    // Runs the selected command; the processor's answer (-1 success), 0 without a selection or
    // a processor.
    qint32 RunSelected();
    void cmdNew_Click();
    void cmdEdit_Click();
    void cmdRename_Click();
    void cmdDelete_Click();

private:
    void ShowDescription();
    // The list again, with `select` chosen when it is there.
    void Refill(const QString& select);
    QString Selected() const;

    QString folder_;
    QListWidget* lstCommands = nullptr;
    QLabel* lblDescription = nullptr;
    QPushButton* cmdRun = nullptr;
    QPushButton* cmdNew = nullptr;
    QPushButton* cmdEdit = nullptr;
    QPushButton* cmdRename = nullptr;
    QPushButton* cmdDelete = nullptr;
};
