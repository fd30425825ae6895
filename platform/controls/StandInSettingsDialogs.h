#pragma once
// The playout stand-ins' own settings dialogs: the cart store's global settings, the playout
// file locations and the engine's audio settings. PlatformDialogs::Install makes them the
// dialogs of CartrixSettings::EditSettings, PlaySysGeneral::EditFileLocations and
// AudioSettings::ShowSettingsDialog; the classes are here for the tests that drive them.
//
// Each dialog checks what it takes when OK is pressed; a refusal is shown in the dialog (and
// told to the operator) and the dialog stays open. A folder that does not exist is created
// only when the operator says so. OK with a change saves it in one write (the file locations
// change only the playout object: their caller saves); Cancel writes nothing.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class AudioSettings;
class CartrixSettings;
class PlaySysGeneral;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// How these dialogs speak to the operator; the program routes both through its message
// service. Without them a question is answered No and a warning is only shown in the dialog.
struct StandInPrompts {
    std::function<bool(const QString& question)> Ask;
    std::function<void(const QString& warning)> Warn;
};

// A dialog of the three with its OK/Cancel, its refusal line and its prompts.
class StandInDialog : public QDialog {
public:
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    // The reason the last OK was refused; empty after one that was taken.
    QLabel* lblProblem = nullptr;
    // Whether OK changed something (and, where the dialog saves, saved it).
    bool Changed() const { return changed_; }

protected:
    StandInDialog(const QString& title, StandInPrompts prompts, QWidget* parent);
    // The buttons and the refusal line below `body`.
    void Finish(QWidget* body);
    // Validates, applies and saves; false, with Refuse called, keeps the dialog open.
    virtual bool Apply() = 0;
    bool Refuse(const QString& reason);
    // An absolute folder made of the operator's text, or empty (with the refusal told) for a
    // text that names none or a folder that is missing and not created.
    QString CheckedFolder(const QString& caption, const QString& text);

    StandInPrompts prompts_;
    bool changed_ = false;

private:
    void cmdOK_Click();
};

class CartrixSettingsDialog : public StandInDialog {
public:
    CartrixSettingsDialog(CartrixSettings& settings, StandInPrompts prompts,
                          QWidget* parent = nullptr);
    QLabel* lblStoreFolder = nullptr;
    QLabel* lblLayout = nullptr;
    QComboBox* cboFileType = nullptr;
    QSpinBox* txtSampleRate = nullptr;
    QComboBox* cboChannels = nullptr;
    QSpinBox* txtBitrate = nullptr;
    QComboBox* cboNormaliseMode = nullptr;
    QSpinBox* txtNormalisePercent = nullptr;
    QSpinBox* txtExtroThreshold = nullptr;

protected:
    bool Apply() override;

private:
    void ShowTypeControls();
    CartrixSettings& settings_;
};

class FileLocationsDialog : public StandInDialog {
public:
    FileLocationsDialog(PlaySysGeneral& general, int groups, StandInPrompts prompts,
                        QWidget* parent = nullptr);
    // None when the groups leave them out.
    QLineEdit* txtDataFolder = nullptr;
    QLineEdit* txtLogFolder = nullptr;
    QLineEdit* txtSupportFolder = nullptr;
    QCheckBox* chkSeparateFolders = nullptr;
    // Row j - 1 is block j: its carts and its folder.
    QTableWidget* grdStoreFolders = nullptr;

protected:
    bool Apply() override;

private:
    QLineEdit* FolderRow(class QFormLayout* form, const QString& caption, const QString& folder);
    void ShowLayout();
    PlaySysGeneral& general_;
    int groups_;
};

class AudioSettingsDialog : public StandInDialog {
public:
    // `devices` are the sound card's outputs in order (output n plays on the n-th, 0 on the
    // default device); `deviceFor` names the device an output really opens, the environment's
    // choice included.
    AudioSettingsDialog(AudioSettings& settings, QStringList devices,
                        std::function<QString(int output)> deviceFor, StandInPrompts prompts,
                        QWidget* parent = nullptr);
    QSpinBox* txtNumberPlayers = nullptr;
    QSpinBox* txtBufferMs = nullptr;
    // Row n - 1 is player n: its output and its volume.
    QTableWidget* grdPlayers = nullptr;
    QLabel* lblEnvironment = nullptr;
    // The output chosen for player n (from 1).
    QComboBox* OutputBox(int player) const;
    QSpinBox* VolumeBox(int player) const;

protected:
    bool Apply() override;

private:
    void SetRows(int count);
    AudioSettings& settings_;
    QStringList devices_;
    std::function<QString(int)> deviceFor_;
    QList<int> outputs_;
    QList<int> volumes_;
};
