#pragma once
// The modal dialog in which the operator edits one split's settings: name, transmitter code,
// where its logs come from and are worked on, how their names are built, the cart number
// offset, its audio players and its now-playing server. It only edits the split's fields;
// cSplit::DisplaySettings writes them and reopens the log after OK.
#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class GraphicsRenderer;
class cSplit;

class frmSplitSettings : public QDialog {
    Q_OBJECT
public:
    // Edits the split in the dialog, modal over `parent`; true when closed with OK, after the
    // fields were copied back. False without a split or when cancelled.
    static bool ShowSplitSettings(cSplit* split, QWidget* parent = nullptr,
                                  const GraphicsRenderer* renderer = nullptr);
    // Makes every split's DisplaySettings open this dialog over `parent`, its back colour the
    // renderer's base colour when one is given.
    static void Install(QWidget* parent, std::function<const GraphicsRenderer*()> renderer = {});
    // Tests see the dialog once it is filled, before it is shown.
    static void SetOpenedHook(std::function<void(frmSplitSettings&)> hook);

    explicit frmSplitSettings(QWidget* parent = nullptr);

    bool DisplaySettings(cSplit* SplitInfo);
    void DisplayPlayers();
    void UpdateSampleFilename();

    QTabWidget* tbsSettings = nullptr;
    QLineEdit* txtSplitName = nullptr;
    QLineEdit* txtLogTXChainCode = nullptr;
    QGroupBox* fraLogFileLocations = nullptr;
    QLineEdit* txtSourceDirectory = nullptr;
    QPushButton* cmdBrowseSource = nullptr;
    QLineEdit* txtDestinationDirectory = nullptr;
    QPushButton* cmdBrowseDest = nullptr;
    QGroupBox* fraLogFile = nullptr;
    QLineEdit* txtPrefix = nullptr;
    QLineEdit* txtSuffix = nullptr;
    QLineEdit* txtFormat = nullptr;
    QLineEdit* txtFileExtension = nullptr;
    QLineEdit* txtReconcileFileExtension = nullptr;
    QLabel* lblSampleFilename = nullptr;
    QGroupBox* fraLogCartNumbers = nullptr;
    QCheckBox* chkHDRefOffset = nullptr;
    QLineEdit* txtHDOffset = nullptr;
    QLabel* lblPlayers = nullptr;
    QPushButton* cmdAdvAudioSettings = nullptr;
    QCheckBox* chkUseZPR = nullptr;
    QGroupBox* fraZPRDetails = nullptr;
    QLabel* lblZPRServer = nullptr;
    QLineEdit* txtZPRServer = nullptr;
    QLabel* lblZPRPortNumber = nullptr;
    QComboBox* comboZPRPort = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdAdvAudioSettings_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chkHDRefOffset_Click();
    void chkUseZPR_Click();
    void txtHDOffset_LostFocus();
    void Browse(QLineEdit* box, const QString& title);
    // Shows the message on the page; false.
    bool Refuse(int page, const QString& text, int icon);

    // The edited split's log feature; on without a split.
    bool LogFeature() const;
    cSplit* split_ = nullptr;
    bool cancelled_ = false;
};
