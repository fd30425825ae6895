/*
 * Shows the log of a cart batch, runs the batch on a worker thread and sums up what is left at the
 * end. ProcessItems and ChangeItems share one path: Begin sets the flags, WorkerHost and
 * WorkerList wrap the window and the list, RunOffThread runs CartBatches, and End reports the
 * carts still listed. The worker touches widgets only through calls posted to the window's thread,
 * so that thread's event loop has to run for as long as the worker does. mbRunning decides whether
 * the button, Escape and the close box mean Stop or Close.
 */
#include "tools/processor/frmProcess.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QThread>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "tools/common/AppLogLines.h"
#include "platform/controls/GraphicsRenderer.h"
#include "common/MessageService.h"
#include "tools/common/ToolColours.h"
#include "tools/processor/frmAudioEditor.h"
#include "common/Tools4_Common.h"
#include "common/hvGeneral.h"

#include <thread>

namespace processor {

namespace {
constexpr int kTwips = 15;

// Runs `call` on the thread of `window` and waits for it: the batch's worker reaches the
// windows (the pad, the options, the preview) only this way.
template <typename F>
auto OnWindowThread(QObject* window, F call) {
    using Result = decltype(call());
    // A blocking queued call to the caller's own thread would wait for itself for ever, so on the
    // window's thread the call is made directly.
    if (QThread::currentThread() == window->thread()) return call();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(window, [&] { call(); }, Qt::BlockingQueuedConnection);
    } else {
        // The result is default-constructed first and filled in by the posted call, so Result
        // needs a default constructor. Capturing locals by reference holds because the caller
        // stays blocked until the call has returned.
        Result result{};
        QMetaObject::invokeMethod(window, [&] { result = call(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// The batch's host on its worker: the log goes to the window in order, without waiting.
class WorkerHost : public IBatchHost {
public:
    explicit WorkerHost(frmProcess& window) : window_(window) {}
    void AddToLog(const QString& text, bool endLine) override {
        // The text is captured by value because this call returns before the window has shown it.
        // Everything posted here is queued ahead of the quit in RunOffThread, so it is delivered
        // while this host still exists.
        QMetaObject::invokeMethod(
            &window_, [this, text, endLine] { hvGeneral::Guarded([&] { window_.AddToLog(text, endLine); }); },
            Qt::QueuedConnection);
    }
    // Unlike the log this waits: the editor is a reference into the worker's batch and must not
    // change or go away while the window reads it.
    void ShowAudio(const AudioEditor2& editor) override {
        OnWindowThread(&window_, [&] { hvGeneral::Guarded([&] { window_.ShowAudio(editor); }); });
    }
    // Read straight from the worker without a trip to the window's thread, which is why the flag
    // behind it is atomic.
    bool StopRequested() const override { return window_.StopRequested(); }

private:
    frmProcess& window_;
};

// Carries each access to the cart list over to the window's thread and waits for the answer. Each
// call is a round trip of its own, so nothing holds the list still between a Count and the Item
// that follows.
class WorkerList : public ICartList {
public:
    WorkerList(QObject* window, ICartList& list) : window_(window), list_(list) {}
    int Count() const override { return OnWindowThread(window_, [&] { return list_.Count(); }); }
    HDItemPtr Item(int index) const override { return OnWindowThread(window_, [&] { return list_.Item(index); }); }
    void RemoveItem(int index) override { OnWindowThread(window_, [&] { list_.RemoveItem(index); }); }

private:
    QObject* window_;
    ICartList& list_;
};

// The batch on a thread of its own while this thread's event loop goes on, so that the
// windows paint and Stop is heard during a long cart.
void RunOffThread(const std::function<void()>& work) {
    // The loop exists before the thread starts, so even work that ends before exec() leaves its
    // quit queued, and exec() picks it up and returns. A direct quit() at that point would be
    // lost.
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // This loop answers the worker's blocking calls; joining without it would leave both threads
    // waiting for each other. The join after it is needed because destroying a joinable
    // std::thread ends the program.
    loop.exec();
    worker.join();
}

}  // namespace

frmProcess::frmProcess(QWidget* owner, const QString& frameCaption) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Process Carts"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The size is given in twips at 15 to the pixel: 7710 / 15 = 514 wide and 7800 / 15 = 520
    // high.
    setFixedSize(7710 / kTwips, 7800 / kTwips);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    setFont(font);
    auto* layout = new QVBoxLayout(this);
    fraLog = new QGroupBox(frameCaption, this);
    auto* frameLayout = new QVBoxLayout(fraLog);
    txtLog = new QPlainTextEdit(fraLog);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setReadOnly(true);
    txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    frameLayout->addWidget(txtLog);
    layout->addWidget(fraLog, 1);
    cmdStop = new QPushButton(QStringLiteral("Stop Processing"), this);
    cmdStop->setObjectName(QStringLiteral("cmdStop"));
    QFont bold(QStringLiteral("Arial"));
    bold.setPointSizeF(9.75);
    bold.setBold(true);
    cmdStop->setFont(bold);
    cmdStop->setMinimumHeight(36);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press Stop
    // in the middle of a batch.
    cmdStop->setAutoDefault(false);
    layout->addWidget(cmdStop);
    hvGeneral::ConnectGuarded(cmdStop, &QPushButton::clicked, this, [this] { cmdStop_Click(); });
}

QString frmProcess::TrimLog(const QString& log) {
    if (log.size() <= 60000) return log;
    // Cutting to 40000 and not to 60000 leaves room for about 20000 more characters before the
    // next cut. The first, usually partial, line is then dropped; a tail without any line feed is
    // kept whole.
    QString kept = log.right(40000);
    const qsizetype lineFeed = kept.indexOf(QLatin1Char('\n'));
    if (lineFeed >= 0) kept.remove(0, lineFeed + 1);
    return kept;
}

void frmProcess::CollectLines(QString& pending, const QString& text, bool endLine,
                              const std::function<void(const QString&)>& writeLine) {
    AppLogLines::Collect(pending, text, endLine, writeLine);
}

QString frmProcess::SummaryMessage(int remaining, int skipped) {
    if (remaining <= 0) return QStringLiteral("Processing has completed and all of the carts were processed correctly.");
    QString text = QStringLiteral("Processing has completed, but ") + QString::number(remaining) +
                   QStringLiteral(" carts were not processed and have been left in the list.");
    if (skipped > 0)
        text += QStringLiteral("\n\n") + QString::number(skipped) +
                QStringLiteral(" of them were skipped and left unchanged: their Time Stretch/Shrink would have been "
                               "more than 10%.");
    return text;
}

QString frmProcess::SummaryLogLine(int remaining, int skipped) {
    if (remaining <= 0) return QStringLiteral("Processing has completed, all carts processed.");
    return QStringLiteral("Processing has completed, ") + QString::number(remaining) +
           QStringLiteral(" carts not processed") +
           (skipped > 0 ? QStringLiteral(" (") + QString::number(skipped) + QStringLiteral(" skipped, stretch too large).")
                        : QStringLiteral("."));
}

void frmProcess::AddToLog(const QString& text, bool endLine) {
    QString shown = txtLog->toPlainText();
    const QString trimmed = TrimLog(shown);
    // Comparing sizes is enough because TrimLog either returns the text as it is or shortens it.
    // Trimming comes before the new text is added, so the box can stand above 60000 until the next
    // fragment.
    if (trimmed.size() != shown.size()) txtLog->setPlainText(trimmed);
    QTextCursor cursor = txtLog->textCursor();
    cursor.movePosition(QTextCursor::End);
    // The text box keeps line ends as single breaks; the logs get CR LF.
    cursor.insertText(endLine ? text + QLatin1Char('\n') : text);
    txtLog->setTextCursor(cursor);
    txtLog->verticalScrollBar()->setValue(txtLog->verticalScrollBar()->maximum());
    if (isVisible()) repaint();
    // Fragments gather in msPendingLog until a line ends, so "-->Editing Cart:  " followed by
    // "Done." becomes one application log record. The debug log below takes each fragment as it
    // comes.
    CollectLines(msPendingLog, text, endLine,
                 [](const QString& line) { Tools4_Common::WriteAppLogRecord(QString(), line); });
    hvGeneral::DebugLog(endLine ? text + QStringLiteral("\r\n") : text, hvGeneral::dbmAll, hvGeneral::hvNone);
}

void frmProcess::SetRenderer(GraphicsRenderer* renderer) {
    renderer_ = renderer;
    if (!renderer) return;
    PaintOnColour(this, renderer->BackColour());
    PaintOnColour(fraLog, renderer->FrameColour());
    if (preview_) preview_->ApplyColours(renderer);
}

void frmProcess::ShowAudio(const AudioEditor2& editor) {
    if (preview_) preview_->ShowAudio(editor);
}

void frmProcess::ProcessEvents() { QCoreApplication::processEvents(); }

QString frmProcess::LogText() const { return txtLog->toPlainText(); }

void frmProcess::Begin() {
    // A stop left over from an earlier batch would end this one before its first cart.
    mbStopRequested = false;
    mbRunning = true;
}

void frmProcess::End(int remaining, int skipped) {
    cmdStop->setText(QStringLiteral("Close"));
    cmdStop->setEnabled(true);
    // The worker has been joined by now, so no ShowAudio call can still be using the preview.
    // Clearing the pointer makes later ShowAudio and SetRenderer calls pass it by.
    delete preview_;
    preview_ = nullptr;
    MessageService::Show(SummaryMessage(remaining, skipped),
                         remaining > 0 ? MessageService::Icon::Warning : MessageService::Icon::Information);
    AddToLog(SummaryLogLine(remaining, skipped), true);
    mbRunning = false;
}

void frmProcess::ProcessItems(PlaySysAudio& store, ICartList& list,
                              const std::function<AudioBatchOptions()>& options, CartRightCheck canEdit) {
    Begin();
    // Written by the worker and read after RunOffThread has joined it, so it needs no lock. It
    // stays 0 if the batch ends early with an exception.
    int skipped = 0;
    hvGeneral::Guarded([&] {
        preview_ = new frmAudioEditor(this, renderer_);
        preview_->show();
    });
    WorkerHost host(*this);
    WorkerList worked(this, list);
    RunOffThread([&] {
        hvGeneral::Guarded([&] {
            CartBatches batches(store, worked, host);
            if (canEdit)
                batches.SetRightCheck([&](const QString& cart) { return OnWindowThread(this, [&] { return canEdit(cart); }); });
            // The options are fetched on the window's thread whenever the batch asks for them, so
            // the callback may read controls.
            batches.ProcessItems([&] { return OnWindowThread(this, options); });
            skipped = batches.Skipped();
        });
    });
    // Carts that were done have left the list, so its count is the number not processed, including
    // those a Stop never reached.
    End(list.Count(), skipped);
}

void frmProcess::ChangeItems(PlaySysAudio& store, ICartList& list, const DetailBatchOptions& options,
                             ExtroFinder finder) {
    Begin();
    WorkerHost host(*this);
    WorkerList worked(this, list);
    RunOffThread([&] {
        hvGeneral::Guarded([&] {
            CartBatches batches(store, worked, host);
            // The finder is handed over without OnWindowThread, unlike the callbacks of
            // ProcessItems, so it must not touch widgets. Moving from the captured parameter works
            // because this runs once.
            batches.SetExtroFinder(std::move(finder));
            batches.ChangeItems(options);
        });
    });
    End(list.Count());
}

void frmProcess::cmdStop_Click() {
    if (mbRunning) {
        // The button stays disabled until End enables it as Close. The flag only asks: the batch
        // notices it when it next calls StopRequested.
        cmdStop->setEnabled(false);
        mbStopRequested = true;
    } else {
        close();
    }
}

void frmProcess::closeEvent(QCloseEvent* event) {
    // Spontaneous events come from the window system, such as a click on the close box. A close()
    // made by the program goes on to QDialog, which calls reject() on a visible dialog and so
    // still ends as a Stop while a batch runs.
    if (mbRunning && event->spontaneous()) {
        event->ignore();
        cmdStop_Click();
        return;
    }
    QDialog::closeEvent(event);
}

void frmProcess::reject() {
    if (mbRunning) return cmdStop_Click();
    QDialog::reject();
}

}  // namespace processor
