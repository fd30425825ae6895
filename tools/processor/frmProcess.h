#pragma once
// The batch progress window: the log of what is done to each cart, Stop (later Close), and
// the summary at the end. frmProcess holds the audio batch ("Processing Log:"),
// frmChangeProgress the detail batch ("Mass Changing Log:"). The batch works on a thread of
// its own while the windows paint; Stop, or closing the window, lets the cart in progress
// finish and starts no other.
#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>

#include "tools/processor/CartBatches.h"

class GraphicsRenderer;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;

namespace processor {

class frmProcess : public QDialog, public IBatchHost {
    Q_OBJECT
public:
    explicit frmProcess(QWidget* owner = nullptr, const QString& frameCaption = QStringLiteral("Processing Log:"));

    // The audio batch over `list`, then the end of the batch; the "Audio Preview" window shows
    // each cart's audio meanwhile. `canEdit` replaces the logged-in user's right check.
    void ProcessItems(PlaySysAudio& store, ICartList& list,
                      const std::function<AudioBatchOptions()>& options, CartRightCheck canEdit = {});
    // The detail batch, then the end of the batch.
    void ChangeItems(PlaySysAudio& store, ICartList& list, const DetailBatchOptions& options,
                     ExtroFinder finder = {});

    // Back and frame colours of this window and its preview from `renderer`.
    void SetRenderer(GraphicsRenderer* renderer);
    void AddToLog(const QString& text, bool endLine) override;
    void ShowAudio(const AudioEditor2& editor) override;
    // The preview window while the audio batch runs, else null.
    class frmAudioEditor* PreviewWindow() const { return preview_; }
    void ProcessEvents() override;
    bool StopRequested() const override { return mbStopRequested.load(); }
    bool Running() const { return mbRunning; }

    QString LogText() const;
    QPushButton* StopButton() const { return cmdStop; }

    // The on-screen log after a fragment: past 60000 characters its last 40000, from the
    // first line start in them.
    static QString TrimLog(const QString& log);
    // Takes `text` (and CR LF with `endLine`) into `pending`; every line completed goes to
    // `writeLine` without its line break.
    static void CollectLines(QString& pending, const QString& text, bool endLine,
                             const std::function<void(const QString&)>& writeLine);
    // The summary of a batch that left `remaining` carts in the list, `skipped` of them
    // skipped whole: the message and the last log line.
    static QString SummaryMessage(int remaining, int skipped = 0);
    static QString SummaryLogLine(int remaining, int skipped = 0);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Begin();
    void End(int remaining, int skipped = 0);
    void cmdStop_Click();

    QGroupBox* fraLog = nullptr;
    QPlainTextEdit* txtLog = nullptr;
    QPushButton* cmdStop = nullptr;
    bool mbRunning = false;
    std::atomic<bool> mbStopRequested = false;
    QString msPendingLog;
    class frmAudioEditor* preview_ = nullptr;
    GraphicsRenderer* renderer_ = nullptr;
};

class frmChangeProgress : public frmProcess {
    Q_OBJECT
public:
    explicit frmChangeProgress(QWidget* owner = nullptr)
        : frmProcess(owner, QStringLiteral("Mass Changing Log:")) {}
};

}  // namespace processor
