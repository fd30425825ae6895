/*
 * Shows the progress of a job that runs elsewhere: the caller pushes percentages and a caption in,
 * and reads the wish to cancel back out. Nothing here stops the job or hides the window. The
 * button and the close box both do no more than set the flag.
 */
#include "common/widgets/frmZipStatus.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "common/widgets/WidgetDesign.h"
#include "common/hvGeneral.h"

namespace {
using WidgetDesign::Px;

// Left edge and width are fixed here, so the two bars line up and differ in their top only. The
// parent owns the bar.
QProgressBar* NewBar(QWidget* parent, const char* name, int top) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(Px(120), Px(top), Px(4395), Px(315));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}
}  // namespace

frmZipStatus::frmZipStatus(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frmZipStatus"));
    setWindowTitle(QStringLiteral("Zipping - "));
    // Above the others, but never taking the focus from the window doing the work.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(Px(4680), Px(1905));
    lblMinor = new QLabel(this);
    lblMinor->setObjectName(QStringLiteral("lblMinor"));
    lblMinor->setGeometry(Px(150), Px(120), Px(4455), Px(195));
    prgMinor = NewBar(this, "prgMinor", 360);
    lblMajor = new QLabel(QStringLiteral("Overall Progress"), this);
    lblMajor->setObjectName(QStringLiteral("lblMajor"));
    lblMajor->setGeometry(Px(150), Px(780), Px(4455), Px(195));
    prgMajor = NewBar(this, "prgMajor", 1020);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(Px(1703), Px(1500), Px(1275), Px(315));
    hvGeneral::ConnectGuarded(cmdCancel, &QPushButton::clicked, this,
                              [this] { CancelOption = true; });
    CancelOption = false;
}

// Closing the window would leave the job running with nothing to stop it: the close box asks
// to cancel, as the button does, and the caller takes the window down.
void frmZipStatus::closeEvent(QCloseEvent* event) {
    event->ignore();
    CancelOption = true;
}

// QProgressBar ignores a value outside its range, so without the clamp 130 would leave the bar
// where it stood instead of filling it.
void frmZipStatus::SetMinorProgress(qint16 percent) {
    prgMinor->setValue(qBound<int>(0, percent, 100));
}

void frmZipStatus::SetMajorProgress(qint16 percent) {
    prgMajor->setValue(qBound<int>(0, percent, 100));
}

void frmZipStatus::SetMinorCaption(const QString& text) { lblMinor->setText(text); }

void frmZipStatus::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centres on the top-level window around the parent, at each show, so it follows an owner that
    // has moved. With the owner's centre at (500, 400) and this window 300 by 100, its own centre
    // is (149, 49) and it moves to (351, 351).
    if (parentWidget() != nullptr) {
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - rect().center());
    }
}
