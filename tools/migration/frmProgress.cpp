/*
 * Shows a run's current task and percentage in a small window that stays on top, with a Cancel
 * button that can be left out. Cancelling stops nothing by itself: the window greys the button and
 * emits Cancelled, and its owner has to act on that. The close box and Escape lead to the same
 * button, so the window stays until its owner hides or deletes it.
 */
#include "tools/migration/frmProgress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "common/hvGeneral.h"

namespace migration {

namespace {
constexpr int kTwips = 15;
}

frmProgress::frmProgress(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    // The window appears without taking the focus from the one the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    lblCurrentTaskDesc = new QLabel(QStringLiteral("Current Task:"), this);
    lblCurrentTaskDesc->setTextFormat(Qt::PlainText);
    lblCurrentTask = new QLabel(this);
    lblCurrentTask->setObjectName(QStringLiteral("lblCurrentTask"));
    lblCurrentTask->setTextFormat(Qt::PlainText);
    QFont bold(QStringLiteral("Arial"));
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    lblCurrentTask->setFont(bold);
    progOverallProcess = new QProgressBar(this);
    progOverallProcess->setObjectName(QStringLiteral("progOverallProcess"));
    progOverallProcess->setRange(0, 100);
    progOverallProcess->setTextVisible(false);
    cmdCancel = new QPushButton(QStringLiteral("X"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    // Places of the original in twips; the label's height grows for fonts taller than it.
    const int line = std::max(195 / kTwips, fontMetrics().height());
    // The task starts after its title, wherever the title's font ends it.
    const int left = std::max(1200 / kTwips, 120 / kTwips + lblCurrentTaskDesc->sizeHint().width() + 8);
    lblCurrentTaskDesc->setGeometry(120 / kTwips, 120 / kTwips, left - 120 / kTwips - 8, line);
    lblCurrentTask->setGeometry(left, 120 / kTwips, 4095 / kTwips, line);
    progOverallProcess->setGeometry(left, 120 / kTwips + line + 45 / kTwips, 4095 / kTwips, 135 / kTwips);
    // The button starts 280 pixels right of left, 7 beyond the end of the 273 pixel wide bar.
    cmdCancel->setGeometry(left + (5400 - 1200) / kTwips, 120 / kTwips, 435 / kTwips, 435 / kTwips);
    cmdCancel->hide();
    setFixedHeight(progOverallProcess->geometry().bottom() + 120 / kTwips);
    // Must follow the placing above, because it takes the window's width from these geometries.
    SetShowCancel(false);
    cmdCancel->setToolTip(QStringLiteral("Cancel"));
    cmdCancel->setAccessibleName(QStringLiteral("Cancel"));
    hvGeneral::ConnectGuarded(cmdCancel, &QPushButton::clicked, this, [this] { Cancel(); });
}

void frmProgress::Cancel() {
    // One cancel sends one signal, until SetShowCancel(true) makes the button ready again.
    if (BeenCancelled) return;
    cmdCancel->setEnabled(false);
    BeenCancelled = true;
    SetCurrentTaskCaption(QStringLiteral("Cancelling..."));
    emit Cancelled();
}

void frmProgress::SetShowCancel(bool show) {
    showCancel_ = show;
    const QRect edge = show ? cmdCancel->geometry() : progOverallProcess->geometry();
    // The window ends 8 pixels after the last visible control. With left at 80 that is 360 + 29 +
    // 8 = 397 with the button, and 80 + 273 + 8 = 361 without it.
    setFixedWidth(edge.x() + edge.width() + 120 / kTwips);
    cmdCancel->setVisible(show);
    if (show) {
        cmdCancel->setEnabled(true);
        BeenCancelled = false;
    }
}

void frmProgress::SetBackColour(const QColor& colour) {
    // The selector names the dialog and its labels, so the bar and the button keep their own look.
    setStyleSheet(QStringLiteral("#frmProgress, QLabel { background: %1 }").arg(colour.name()));
}

void frmProgress::SetCurrentTaskCaption(const QString& caption) {
    lblCurrentTask->setText(caption);
}

void frmProgress::SetWindowCaption(const QString& caption) { setWindowTitle(caption); }

void frmProgress::SetProgress(int value) {
    // QProgressBar ignores a value outside its range, so without the clamp 101 would leave the bar
    // where it was instead of filling it.
    progOverallProcess->setValue(std::clamp(value, progOverallProcess->minimum(), progOverallProcess->maximum()));
}

int frmProgress::Progress() const { return progOverallProcess->value(); }

QString frmProgress::CurrentTask() const { return lblCurrentTask->text(); }

// The window closes only when the migration closes it; its close box is the Cancel button.
void frmProgress::closeEvent(QCloseEvent* event) {
    event->ignore();
    // A close from the window system counts as a click, unless Cancel is hidden or already
    // pressed. A close() from the program has no effect, so the owner deletes the window instead.
    if (event->spontaneous() && showCancel_ && cmdCancel->isEnabled()) cmdCancel->click();
}
// QDialog would hide itself here on Escape; left empty, the window stays.
void frmProgress::reject() {}

}  // namespace migration
