/*
 * Keeps at most one counting window for the process and raises its count with each test command.
 * Follow ties the link manager's signal to ShowTestCommand, which opens the window when none is
 * there, shows it and adds one. The count has no variable of its own: it lives in the label's
 * text.
 */
#include "ui/frmCommTest.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "network/frmNetworkManager.h"
#include "common/hvGeneral.h"

namespace {
// A QPointer turns null by itself when the dialog is destroyed, so closing needs no clean-up here
// and the next ShowTestCommand builds a new window.
QPointer<frmCommTest> openWindow;
}

frmCommTest::frmCommTest(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    // Without this a closed window would only be hidden, and the next command would go on from the
    // old count.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Test Command Recieved"));
    auto* text = new QLabel(QStringLiteral("Number of Test Commands Received:"), this);
    lblTestCount = new QLabel(QStringLiteral("0"), this);
    lblTestCount->setObjectName(QStringLiteral("lblTestCount"));
    lblTestCount->setFrameStyle(QFrame::Box | QFrame::Plain);
    lblTestCount->setAlignment(Qt::AlignCenter);
    lblTestCount->setMinimumWidth(60);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    // OK is also the cancel button: Escape closes as well (QDialog's reject).
    hvGeneral::ConnectGuarded(cmdOK, &QPushButton::clicked, this, &QDialog::close);

    auto* row = new QHBoxLayout;
    row->addWidget(text);
    row->addWidget(lblTestCount);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(cmdOK, 0, Qt::AlignCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

frmCommTest* frmCommTest::ShowTestCommand() {
    if (!openWindow) openWindow = new frmCommTest;
    openWindow->show();
    openWindow->IncrementCount();
    return openWindow;
}

frmCommTest* frmCommTest::Current() { return openWindow; }

// The manager is also the connection's context object, so the connection ends with it. No window
// is needed beforehand; a null manager is ignored.
void frmCommTest::Follow(frmNetworkManager* manager) {
    if (!manager) return;
    hvGeneral::ConnectGuarded(manager, &frmNetworkManager::TestCommandReceived, manager,
                              [] { ShowTestCommand(); });
}

// Reads the shown number back and writes it raised by one: "0" becomes "1" on the first command.
void frmCommTest::IncrementCount() {
    lblTestCount->setText(QString::number(lblTestCount->text().toLongLong() + 1));
}
