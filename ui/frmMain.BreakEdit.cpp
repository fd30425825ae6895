// The break menu's editor and the View Log entries.
#include <QMenu>

#include "common/MessageService.h"
#include "ui/frmAdLogViewer.h"
#include "ui/frmEditBreak.h"
#include "ui/frmMain.h"

// The break to edit is the current break date's day joined with the seconds held as text in
// mnuEditLog's Tag, so the Tag must be set beforehand.
void frmMain::mnuEditBreak_Click() {
    if (!splits_) return;
    if (splits_->LogRunning()) {
        MessageService::Show(QStringLiteral("You cannot edit a break while the Log is playing"),
                             MessageService::Icon::Information);
        return;
    }
    bool ok = false;
    const float seconds = mnuEditLog->property("Tag").toString().toFloat(&ok);
    // An empty or non-numeric Tag leaves ok false, and no editor opens.
    if (!ok || seconds < 0) return;
    frmEditBreak editor(splits_.get(), this);
    editor.LoadBreak(SDate{splits_->GetCurrentBreakDate().Day, seconds});
    editor.exec();
}

void frmMain::mnuViewLogSplit_Click(qint16 Index) {
    if (!splits_ || !splits_->Split(Index)) return;
    // One viewer serves all splits: while it exists, another split's log is loaded into the same
    // window.
    if (!logViewer_) {
        logViewer_ = new frmAdLogViewer(this);
        logViewer_->setAttribute(Qt::WA_DeleteOnClose);
        logViewer_->SetRenderer(clsRenderer);
    }
    logViewer_->DisplayLog(splits_->Split(Index), DateTimeUtilities::Now().Day + 1, 0);
    logViewer_->show();
    // A viewer already open may lie behind other windows.
    logViewer_->raise();
}

frmAdLogViewer* frmMain::LogViewer() const { return logViewer_; }
