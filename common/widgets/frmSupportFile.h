#pragma once
// Gathers what technical support needs into one support file (SupportFileGenerator): the
// reason, a support case number, the settings, the logs of chosen days and, on request, the
// audio of chosen carts; then offers to upload it and, when that is declined or fails, saves
// it locally.
#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/playout/PlaySysGeneral.h"
#include "common/SupportFileGenerator.h"

class QCheckBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTextEdit;
class uHoverButton;

// What the window needs of the splits object; the program's main window hands it over. The
// common layer sits below the engine, so it never reaches the splits itself.
struct SupportFileSplits {
    // Every split's source log, local log and reconcile file of the days that exist.
    std::function<QStringList(DateValue first, DateValue last)> LogFiles;
    // The name of split 1; empty without one.
    std::function<QString()> FirstSplitName;
    // The main window's renderer's base colour; -1 for the system's.
    qint32 BackColour = -1;
    // The playout system whose play logs, settings and carts the file may hold; none leaves
    // them out.
    std::shared_ptr<PlaySysGeneral> Playout;
};

// Edits the sender's details; true when the user confirmed (never when unattended).
bool EditSupportPersonalDetails(SupportPersonalDetails& details, QWidget* owner, qint32 backColour);

class frmSupportFile : public QDialog {
    Q_OBJECT
public:
    static inline const QString kReasonPlaceholder =
        QStringLiteral("<Enter the reason you are sending this file to Halvane>");

    explicit frmSupportFile(const SupportFileSplits& splits = {}, QWidget* owner = nullptr);

    bool StopRequested = false;
    bool MakingFile = false;

    SupportFileGenerator& SupportFileGenerator1() { return generator_; }
    // The personal details dialog; tests and hosts may take its place.
    std::function<bool(SupportPersonalDetails&)> EditDetails;

    void cmdMakeFile_Click();
    void cmdAddCart_Click();
    // Whether the carts list holds that cart: entries are compared by the number each starts
    // with ("0012-Title" is cart 12).
    bool ListsCart(const QString& cart) const;
    void cmdRemoveCart_Click();
    void cmdStop_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowStatus(const QString& text);
    void HideStatus();
    void LogBoxClicked(QCheckBox* box);
    void chkSendCart_Click();
    void listCarts_Click();
    void EnableInputs(bool enabled);
    bool EditPersonalDetails();
    void UploadStep();
    void ConnectGenerator();

    SupportFileSplits splits_;
    SupportFileGenerator generator_;
    QTabWidget* tbsOptions = nullptr;
    QLabel* lblSupportIDDesc = nullptr;
    QLineEdit* txtSupportID = nullptr;
    QFrame* pnlStatus = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* prgProgress = nullptr;
    uHoverButton* cmdStop = nullptr;
    QGroupBox* fraReason = nullptr;
    QTextEdit* txtReason = nullptr;
    QGroupBox* fraInformation = nullptr;
    QCheckBox* chkCartrix = nullptr;
    QCheckBox* chkSendCart = nullptr;
    QListWidget* listCarts = nullptr;
    QPushButton* cmdAddCart = nullptr;
    QPushButton* cmdRemoveCart = nullptr;
    QCheckBox* chkAppLogFiles = nullptr;
    QLabel* lblAdLogsStartDateDesc = nullptr;
    QLabel* lblAdLogsEndDateDesc = nullptr;
    QDateEdit* dtpAdLogsStartDate = nullptr;
    QDateEdit* dtpAdLogsEndDate = nullptr;
    QCheckBox* chkPlayLogFiles = nullptr;
    QLabel* lblPlayLogsStartDateDesc = nullptr;
    QLabel* lblPlayLogsEndDateDesc = nullptr;
    QDateEdit* dtpPlayLogsStartDate = nullptr;
    QDateEdit* dtpPlayLogsEndDate = nullptr;
    QPushButton* cmdEditPerson = nullptr;
    QPushButton* cmdMakeFile = nullptr;
};
