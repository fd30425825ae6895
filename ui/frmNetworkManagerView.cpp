/*
 * Shows the link manager's state in a window: the link states, the counters, the connection table
 * and the latest log lines. A link change or the refresh timer leads to a full rewrite of states,
 * counters and table from the manager's current data. Log signals only set a flag, and a second
 * timer, running while the window is shown, redraws the box when it finds the flag set. The window
 * keeps a reference to the manager, which must therefore outlive it. A user's close only hides the
 * window; CloseByProgram really closes it.
 */
#include "ui/frmNetworkManagerView.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/cSettings.h"
#include "network/frmNetworkManager.h"
#include "common/hvGeneral.h"
#include "platform/comm/uComm3.h"
#include "platform/comm/uNetControlServer.h"

namespace {

// The order must match the cells list in Refresh, which fills the columns by position.
const QStringList kColumns{
    QStringLiteral("Ref"),     QStringLiteral("Name"),   QStringLiteral("Application"),
    QStringLiteral("Version"), QStringLiteral("GUID"),   QStringLiteral("Class"),
    QStringLiteral("Splits"),  QStringLiteral("Slaves"), QStringLiteral("Director")};

// Both texts are built before the call, so a port is asked for even when the answer is no.
QString OnOff(bool on, const QString& yes, const QString& no) { return on ? yes : no; }

// The box holds lines without their CR LF; it breaks the lines itself.
QString BoxText(QString text) {
    // Only one line end is cut: "A\r\nB\r\n" becomes "A\nB". Left in, it would give the box an
    // empty last line, and the log would open on that.
    if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

frmNetworkManagerView::frmNetworkManagerView(frmNetworkManager& links, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), links_(links) {
    setWindowTitle(QStringLiteral("Orvane Network Manager"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setMinimumSize(kMinimumSize, kMinimumSize);
    resize(720, 520);

    auto* layout = new QVBoxLayout(this);
    lblLinks = new QLabel(this);
    lblLinks->setWordWrap(true);
    lblCounters = new QLabel(this);
    gridConnections = new QTableWidget(0, int(kColumns.size()), this);
    gridConnections->setHorizontalHeaderLabels(kColumns);
    gridConnections->verticalHeader()->setVisible(false);
    gridConnections->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridConnections->horizontalHeader()->setStretchLastSection(true);
    txtLog = new QPlainTextEdit(this);
    txtLog->setReadOnly(true);
    txtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtLog->setFont(QFont(QStringLiteral("Courier New"), 8));
    // Past this limit the box drops its oldest lines. Set before the first text, it bounds that
    // one too.
    txtLog->setMaximumBlockCount(kMaxLogLines);
    txtLog->setPlainText(BoxText(links.txtLog));
    // Opens on the latest line, read from its start, however long the longest line is.
    txtLog->moveCursor(QTextCursor::End);
    // End alone would leave a long last line scrolled to its right end.
    txtLog->moveCursor(QTextCursor::StartOfLine);
    layout->addWidget(lblLinks);
    layout->addWidget(lblCounters);
    layout->addWidget(gridConnections, 1);
    layout->addWidget(txtLog, 2);

    // Kept out of the layout so that it floats over the log; PlaceLoopPanel has to position it.
    pnlLoop = new QLabel(QStringLiteral("Network Disabled - Loop Detected!"), this);
    pnlLoop->setAlignment(Qt::AlignCenter);
    pnlLoop->setStyleSheet(
        QStringLiteral("background: #c00000; color: white; font-weight: bold; padding: 12px;"));
    // A label takes no focus by default, and the setFocus below needs it to.
    pnlLoop->setFocusPolicy(Qt::StrongFocus);
    // The signal reports only later changes, so a loop found before this window existed is read
    // here.
    pnlLoop->setVisible(links.pnlLoopVisible);

    using hvGeneral::ConnectGuarded;
    // The box follows the link manager's text a few times a second while it is shown: laying
    // out every line of a flood would hold the thread that starts the breaks.
    redraw_ = new QTimer(this);
    redraw_->setInterval(kRedrawMs);
    ConnectGuarded(redraw_, &QTimer::timeout, this, &frmNetworkManagerView::RedrawLog);
    ConnectGuarded(&links, &frmNetworkManager::CommLogAppended, this, [this] { logDirty_ = true; });
    ConnectGuarded(&links, &frmNetworkManager::CommLogReset, this, [this] { logDirty_ = true; });
    ConnectGuarded(&links, &frmNetworkManager::LoopPanelChanged, this, [this](bool visible) {
        pnlLoop->setVisible(visible);
        if (visible) {
            PlaceLoopPanel();
            pnlLoop->raise();
            pnlLoop->setFocus();
        }
    });
    ConnectGuarded(&links, &frmNetworkManager::ShowRequested, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    // The wish waits for the next redraw, so a burst of requests raises the window once. While
    // hidden, it is kept until the window is shown.
    ConnectGuarded(&links, &frmNetworkManager::BringToFrontRequested, this,
                   [this] { raiseWanted_ = true; });
    ConnectGuarded(&links, &frmNetworkManager::LinksChanged, this, &frmNetworkManagerView::Refresh);
    // Counters change with lines that raise no event of their own.
    refresh_ = new QTimer(this);
    refresh_->setInterval(frmNetworkManager::PeriodicMs);
    ConnectGuarded(refresh_, &QTimer::timeout, this, [this] {
        if (isVisible()) Refresh();
    });
    refresh_->start();
    Refresh();
}

// Without settings the mode counts as 0, and none of the three mode-specific link texts appears.
void frmNetworkManagerView::Refresh() {
    const INetworkControl* settings = links_.mclsNetworkControl;
    QStringList states;
    const int mode = settings ? settings->Links().MasterMode : 0;
    states << QStringLiteral("Master mode %1").arg(mode);
    if (mode == 1)
        states << QStringLiteral("Playout control: ") +
                      (links_.orvNetControl->CurrentClient()
                           ? QStringLiteral("held by ") +
                                 links_.orvNetControl->CurrentClient()->ClientName
                           : OnOff(links_.orvNetControl->Listening(),
                                   QStringLiteral("listening on %1")
                                       .arg(links_.orvNetControl->ListeningPort()),
                                   QStringLiteral("closed")));
    if (mode == 2)
        states << QStringLiteral("Master link ") + links_.hvCommRemote->RemoteAddress +
                      QStringLiteral(": ") +
                      (links_.hvCommRemote->Connected()
                           ? QStringLiteral("connected")
                           : OnOff(links_.hvCommRemote->LinkOpen(), QStringLiteral("trying"),
                                   QStringLiteral("closed")));
    if (mode == 3)
        states << QStringLiteral("Serial link: ") +
                      OnOff(links_.hvcommSerial->Connected() || links_.hvcommSerial->Listening(),
                            QStringLiteral("open"), QStringLiteral("closed"));
    // Shown in every mode, from the same object that carries the master link in mode 2.
    states << QStringLiteral("Slave listener: ") +
                  OnOff(links_.hvCommRemote->Listening(),
                        QStringLiteral("port %1").arg(links_.hvCommRemote->ListeningPort()),
                        QStringLiteral("off"));
    if (links_.hvCommMonitor->Listening())
        states << QStringLiteral("Monitor port %1").arg(links_.hvCommMonitor->ListeningPort());
    if (!links_.LastLinkError.isEmpty())
        states << QStringLiteral("Last error: ") + links_.LastLinkError;
    lblLinks->setText(states.join(QStringLiteral("   |   ")));
    lblCounters->setText(QStringLiteral("Connections: %1   Slaves: %2   Splits: %3")
                             .arg(links_.hvCommRemote->ConnectionCount())
                             .arg(links_.GetNumberSlavesConnected())
                             .arg(links_.GetNumberSplitsConnected(true)));

    QList<int> shown;
    // Entries 0 and 1 are never listed, nor are those with neither name nor application. Ref is
    // the table index, not the row: with only 3 and 5 filled, rows 0 and 1 show 3 and 5.
    for (int i = 2; i < links_.ConnectionTable.size(); ++i) {
        const ConnectionRecord& record = links_.ConnectionTable[i];
        if (!record.Name.isEmpty() || !record.AppName.isEmpty()) shown << i;
    }
    // Surplus rows go with their items; added rows come without items, hence the null check below.
    gridConnections->setRowCount(int(shown.size()));
    for (int row = 0; row < shown.size(); ++row) {
        const ConnectionRecord& r = links_.ConnectionTable[shown[row]];
        const QStringList cells{QString::number(shown[row]),
                                r.Name,
                                r.AppName,
                                r.Version,
                                r.GUID,
                                QString::number(r.VersionClass),
                                QString::number(r.NumberSplits),
                                QString::number(r.NumberSlaves),
                                r.IsDirector ? QStringLiteral("Yes") : QString()};
        for (int column = 0; column < cells.size(); ++column) {
            QTableWidgetItem* item = gridConnections->item(row, column);
            // The table owns the item from here on, and later refreshes reuse it.
            if (!item) gridConnections->setItem(row, column, item = new QTableWidgetItem);
            // Unchanged cells are left alone, which spares the table needless updates on each
            // tick.
            if (item->text() != cells[column]) item->setText(cells[column]);
        }
    }
}

// Returns before touching the flags while hidden, so what arrived meanwhile is caught up at the
// next showing.
void frmNetworkManagerView::RedrawLog() {
    if (!isVisible()) return;
    if (raiseWanted_) raise();
    raiseWanted_ = false;
    if (!logDirty_) return;
    logDirty_ = false;
    txtLog->setPlainText(BoxText(links_.txtLog));
    // Replacing the text puts the view back at the top, so it is moved to the latest lines again.
    txtLog->verticalScrollBar()->setValue(txtLog->verticalScrollBar()->maximum());
}

void frmNetworkManagerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The redraw timer stood still while hidden; this brings the log up to date at once instead of
    // one interval later.
    RedrawLog();
    // Opened, the log reads from the start of its lines, however long one of them is; again
    // once the layout has given the box its width.
    txtLog->horizontalScrollBar()->setValue(0);
    // With this window as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { txtLog->horizontalScrollBar()->setValue(0); });
    redraw_->start();
}

// From here on log signals only mark the text as changed, and a hidden window lays nothing out.
void frmNetworkManagerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    redraw_->stop();
}

void frmNetworkManagerView::CloseByProgram() {
    // Must be set before close(), which runs closeEvent before it returns.
    closingByProgram_ = true;
    close();
}

void frmNetworkManagerView::closeEvent(QCloseEvent* event) {
    if (closingByProgram_) {
        event->accept();
        return;
    }
    // The window and its connections live on, so a later ShowRequested brings the same one back.
    event->ignore();
    hide();
}

void frmNetworkManagerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceLoopPanel();
}

// Centres the panel on the log box; both are children of this window, so they share coordinates.
// The size is settled first because the offset is half of it: a 300 by 40 panel starts 150 left of
// and 20 above the centre.
void frmNetworkManagerView::PlaceLoopPanel() {
    pnlLoop->adjustSize();
    const QRect log = txtLog->geometry();
    pnlLoop->move(log.center() - QPoint(pnlLoop->width() / 2, pnlLoop->height() / 2));
}
