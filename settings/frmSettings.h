#pragma once
// The modal dialog in which the operator edits the general settings of the program and its
// network settings, on four pages: General, Network Control, Audio/Hardware (with the table of
// 255 selectable network masters) and Log Files (with the week grid of log warnings). While it
// is open nothing is changed in the settings objects; OK checks every page and copies the
// controls back, Cancel leaves them as they were. cSettings::DisplaySettings writes the file.
#include <QDialog>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

#include "engine/cSettings.h"

class PlaySysAudio;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QWidget;
class uListSettings;

class frmSettings : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMasters = 255;

    // Edits the settings in the dialog, modal over `parent`; true when closed with OK, after
    // the controls were copied back. False when cancelled or when the settings have no network
    // part to edit. `store` checks the range of recorded carts.
    static bool ShowSettings(cSettings& settings, QWidget* parent = nullptr,
                             std::shared_ptr<PlaySysAudio> store = nullptr);
    // Makes cSettings::DisplaySettings open this dialog over `parent`, with the program's cart
    // store.
    static void Install(QWidget* parent, std::shared_ptr<PlaySysAudio> store);
    // Tests see the dialog once it is filled, before it is shown.
    static void SetOpenedHook(std::function<void(frmSettings&)> hook);

    frmSettings(cSettings& settings, INetworkControl& network, QWidget* parent = nullptr);
    // The cart store the range of recorded carts is checked in and offered from; none checks
    // no range.
    void SetCartStore(std::shared_ptr<PlaySysAudio> store) { cartStore_ = std::move(store); }

    // Copies the settings into the controls and the working tables.
    void LoadSettings();
    // Checks every page; on success copies back, clears Cancelled and hides the dialog.
    void cmdOK_Click();
    void cmdCancel_Click();
    // "Select Port": asks for the playout program's control port.
    void cmdNetMasterOrvanePort_Click();
    // What "Select Port" does with an answer: a number from 1 to 65535 becomes the port;
    // anything else leaves it (beyond 65535 with a message).
    void TakeControlPortAnswer(bool cancelled, const QString& answer);
    void ShowBCDRow(int i);

    bool Cancelled = false;
    qint32 mlngMasterControlPort = 0;
    std::array<qint32, kMasters + 1> mlngBCDMode{};
    std::array<QString, kMasters + 1> mstrBCDAddress;
    std::array<QString, kMasters + 1> mstrBCDZPRSource;
    bool mblnWeekMouseDown = false;

    QTabWidget* tbsSettings = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // General
    QGroupBox* fraGeneral = nullptr;
    QComboBox* comboNumberSplits = nullptr;
    uListSettings* ctlSettings = nullptr;
    QWidget* fraDropLine = nullptr;
    QCheckBox* chkDropBreak = nullptr;
    QLineEdit* txtDropMins = nullptr;
    QGroupBox* fraTimeStretch = nullptr;
    QCheckBox* chkTimeStretchLogItems = nullptr;
    QLineEdit* txtTimeStretchAdjustMS = nullptr;
    QLabel* lblTimeStretchAdjust = nullptr;
    QCheckBox* chkTimeStretchCartGroups = nullptr;
    QLabel* lblTimeStretchMaxDesc = nullptr;
    QLineEdit* txtTimeStretchMaxPerc = nullptr;
    QLabel* lblTimeStretchMaxRange = nullptr;

    // Network Control
    QRadioButton* optNetMasterNone = nullptr;
    QRadioButton* optNetMasterOrvane = nullptr;
    QPushButton* cmdNetMasterOrvanePort = nullptr;
    QRadioButton* optNetMasterOrvNet = nullptr;
    QLineEdit* txtNetworkMaster = nullptr;
    QRadioButton* optNetMasterSerial = nullptr;
    QCheckBox* chkSlavePort = nullptr;
    QLineEdit* txtSlavePort = nullptr;
    QLineEdit* txtListenAddress = nullptr;
    QLineEdit* txtAllowedPeers = nullptr;
    QCheckBox* chkAllowRemoteMacros = nullptr;
    QGroupBox* frameUseSerial = nullptr;
    QCheckBox* chkSerialEnabled = nullptr;
    QLabel* lblDataProfile = nullptr;
    QComboBox* comboDataProfile = nullptr;
    QStringList listDataProfile;  // the file names, entry i belonging to entry i of the list
    QCheckBox* chkSerialZPRSource = nullptr;
    QLineEdit* txtSerialZPRSource = nullptr;
    QRadioButton* optSerialRemoteTCP = nullptr;
    QLabel* lblSerialRemoteAddress = nullptr;
    QLineEdit* txtSerialRemoteAddress = nullptr;
    QLabel* lblSerialRemoteHint = nullptr;
    QRadioButton* optSerialTCPPort = nullptr;
    QLabel* lblSerialTCPPort = nullptr;
    QLineEdit* txtSerialTCPPort = nullptr;
    QRadioButton* optSerialCOMMPort = nullptr;
    QLabel* lblSerialPort = nullptr;
    QComboBox* comboSerialPort = nullptr;
    QLabel* lblSerialSettings = nullptr;
    QLineEdit* txtSerialSettings = nullptr;
    QLabel* lblSerialSettingsHint = nullptr;
    QLabel* lblSerialHandshaking = nullptr;
    QComboBox* comboSerialHandshaking = nullptr;
    QLineEdit* txtSerialDeviceMap = nullptr;

    // Audio/Hardware
    QGroupBox* fraAudioLengths = nullptr;
    QLineEdit* txtAudioLengthMismatchThreshold = nullptr;
    QLineEdit* txtBreakLengthMismatchThreshold = nullptr;
    QGroupBox* fraRouter = nullptr;
    QLineEdit* txtSourceHWLine = nullptr;
    QCheckBox* chkMuteSource = nullptr;
    QGroupBox* fraNetMasters = nullptr;
    QTableWidget* grdNMBCD = nullptr;
    QComboBox* comboNetMasterType = nullptr;
    QLineEdit* txtNMBCD = nullptr;

    // Log Files
    QWidget* pageLogFiles = nullptr;
    QCheckBox* chkCheckForUpdatedLogFiles = nullptr;
    QGroupBox* fraCheckLogFiles = nullptr;
    QRadioButton* optLogFileCheckPeriodic = nullptr;
    QLineEdit* txtCheckLogFilePeriodic = nullptr;
    QRadioButton* optLogFileCheckHourly = nullptr;
    QLineEdit* mskLogFileCheckHourly = nullptr;
    QTableWidget* gridWeek = nullptr;
    QLineEdit* txtLogWarning = nullptr;
    QCheckBox* chkAutomaticLogResync = nullptr;
    QGroupBox* fraResync = nullptr;
    QRadioButton* optLogResyncDaily = nullptr;
    QLineEdit* mskLogResyncDaily = nullptr;
    QRadioButton* optLogResyncHourly = nullptr;
    QLineEdit* mskLogResyncHourly = nullptr;
    QGroupBox* fraRecFiles = nullptr;
    QComboBox* comboRecFileLocation = nullptr;
    QCheckBox* chkRecAudioRange = nullptr;
    QLineEdit* txtRecAudioRangeStart = nullptr;
    QLineEdit* txtRecAudioRangeEnd = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildGeneralPage();
    void BuildNetworkPage();
    void BuildAudioPage();
    void BuildLogFilesPage();
    void HideByFeature();
    void LoadNetworkMaster();
    void LoadGrid();
    void LoadSerial();
    void LoadLogFiles();

    void RangeRefresh();
    void MasterRefresh();
    void SerialRefresh();
    void ZPRRefresh();
    void LinkRefresh();
    void CheckRefresh();
    void ResyncRefresh();
    void comboDataProfile_Changed();
    void LeaveBox(QLineEdit* box);
    void grdNMBCD_MouseUp();
    void ApplyToGridRows(int column, const QString& text, qint32 mode);
    void gridWeek_MouseUp();
    void HideGridEditors();
    void EditorFocus(bool in);

    bool Checked();
    void CopyBack();
    // Shows the message with the page turned first (or after it, `pageAfter`); false.
    bool Refuse(int page, const QString& text, bool information = false, bool pageAfter = false);

    cSettings& settings_;
    std::shared_ptr<PlaySysAudio> cartStore_;
    INetworkControl& network_;
    // The network settings as loaded; OK hands the edited copy back in one step.
    INetworkControl::StoredSettings stored_;
    QButtonGroup* masterOptions_ = nullptr;
    QButtonGroup* linkOptions_ = nullptr;
    QButtonGroup* checkOptions_ = nullptr;
    QButtonGroup* resyncOptions_ = nullptr;
    int editColumn_ = 0;
    bool built_ = false;
};
