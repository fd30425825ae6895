#pragma once
// CXProcessor4's main window: the list of carts to process, the choice of what to apply to
// them (the audio or the details), the options of each, and the start of the batch.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>

#include "platform/playout/PlaySysGeneral.h"
#include "platform/audioengine/AudioFormat.h"
#include "tools/processor/CartBatches.h"

class CartToolMenus;
class GraphicsRenderServices;
class GraphicsRenderer;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class Players;
class uMiniPlayer;
class uPad;

namespace processor {

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr char kTitle[] = "Halvane Cartrix Processor v4";

    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The start-up of the program; false when it must end.
    bool Startup();
    // The cart store the start-up opened, handed to the pad, the player and the batches.
    void SetCartStore(PlaySysAudioPtr store);

    // Adds the carts of a CSV file with a cart number column ("cart", "number" or
    // "reference") and an optional "length" column (seconds, or a time text); the number of
    // carts added.
    int LoadCartList(const QString& csvFile);

    // "Choose": the kill date from the date picker, from a month ahead until one was chosen.
    void ChooseKillDate();

    // What the audio batch reads of the options.
    AudioBatchOptions AudioOptions() const;
    DetailBatchOptions DetailOptions() const;

    // "Begin Processing"; with `confirmed` the questions are taken as answered Yes.
    void BeginProcessing(bool confirmed = false);
    bool StartAudioProcessing(bool confirmed);
    bool StartDetailChanges(bool confirmed);

    // The normalisation percentage text as the box leaves it when it loses the focus.
    static QString ClampPercentText(const QString& text);

    uPad* Pad() const { return ctlPad; }
    // The shared renderer whose colours this window and its batch windows take.
    GraphicsRenderer* Renderer() const { return renderer_; }
    // Back and frame colours from the renderer (again on each change of its factors).
    void ColourWindow();
    ::AudioFormat mclsAudioFormat;
    float msIntroStart = -1, msIntroEnd = -1, msHookStart = -1, msHookEnd = -1;
    float msExtro = -1, msExtroOffset = -1;
    bool mbExtroAuto = false;

    QComboBox* comboProcess = nullptr;
    QCheckBox* chkConvertChannels = nullptr;
    QRadioButton* optChannelsStereo = nullptr;
    QRadioButton* optChannelsMono = nullptr;
    QCheckBox* chkNormalise = nullptr;
    QLineEdit* txtNormalise = nullptr;
    QCheckBox* chkTimeStretch = nullptr;
    QCheckBox* chkConvert = nullptr;
    QLabel* lblAudioFormatConvert = nullptr;
    QRadioButton* optDelete = nullptr;
    QRadioButton* optEditCart = nullptr;
    QCheckBox* chkKillDateSet = nullptr;
    QCheckBox* chkKillDatesRemove = nullptr;
    QLabel* lblKillDate = nullptr;

    // Remaining carts after the last batch; the batch window of the last batch.
    class frmProcess* LastBatchWindow() const { return lastBatch_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildAudioPanel(QWidget* panel);
    void BuildCartPanel(QWidget* panel);
    void EnableAudioOptions();
    // The detail panel's rule: the frame of the chosen option enabled, and each time box as
    // its own check box or option says.
    void EnableCartOptions();
    void LoadListFile(const QString& csvFile);
    void RunBatch(bool audio);

    uPad* ctlPad = nullptr;
    uMiniPlayer* ctlPlayer = nullptr;
    Players* mclsPlayers = nullptr;
    QPushButton* cmdProcess = nullptr;
    QWidget* pnlAudioOptions = nullptr;
    QWidget* pnlCartOptions = nullptr;
    QGroupBox* fraChannels = nullptr;
    QGroupBox* fraNormalise = nullptr;
    QGroupBox* fraAudioFormatConvert = nullptr;
    QPushButton* cmdNormaliseDefault = nullptr;
    QPushButton* cmdAudioFormatConvert = nullptr;
    QPushButton* cmdTimeStretchHelp = nullptr;
    QCheckBox* chkSetIntroStart = nullptr;
    QCheckBox* chkSetIntroEnd = nullptr;
    QCheckBox* chkSetHookStart = nullptr;
    QCheckBox* chkSetHookEnd = nullptr;
    QLineEdit* mtxtIntroStart = nullptr;
    QLineEdit* mtxtIntroEnd = nullptr;
    QLineEdit* mtxtHookStart = nullptr;
    QLineEdit* mtxtHookEnd = nullptr;
    QRadioButton* optNoExtroChange = nullptr;
    QRadioButton* optSetExtro = nullptr;
    QRadioButton* optSetExtroOffset = nullptr;
    QRadioButton* optSetExtroAuto = nullptr;
    QLineEdit* mtxtExtro = nullptr;
    QLineEdit* txtSetExtroOffset = nullptr;
    QGroupBox* fraDelete = nullptr;
    QGroupBox* fraEditCart = nullptr;
    QLabel* lblDeleteDesc = nullptr;
    QLabel* lblTimingNotes = nullptr;
    QPushButton* cmdKillDateChoose = nullptr;
    CartToolMenus* menus_ = nullptr;
    QWidget* options_ = nullptr;
    std::unique_ptr<GraphicsRenderServices> renderServices_;
    GraphicsRenderer* renderer_ = nullptr;
    class frmProcess* lastBatch_ = nullptr;
    // The batch window while its batch runs.
    QPointer<class frmProcess> running_;
    bool closeAfterBatch_ = false;
    bool started_ = false;
    // What the start-up opened, handed from here to the objects that use it.
    std::shared_ptr<PlaySysGeneral> playout_;
    PlaySysAudioPtr cartStore_;
};

}  // namespace processor
