/*
 * A splash window whose row of stage captions is rebuilt whenever the number of stages is set,
 * after which single captions and a status line change in place.
 */
#include "frmSplash.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

frmSplash::frmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("OrvaneNet4"), this);
    QFont font = title->font();
    font.setPointSize(font.pointSize() * 2);
    title->setFont(font);
    layout->addWidget(title);
    // This row has to stay the layout's second item, since SetNumberIcons finds it by index 1.
    layout->addLayout(new QHBoxLayout());
    lblStatus = new QLabel(this);
    layout->addWidget(lblStatus);
}

void frmSplash::SetNumberIcons(int count) {
    auto* row = static_cast<QHBoxLayout*>(layout()->itemAt(1)->layout());
    qDeleteAll(icons_);
    icons_.clear();
    // A count of 12 makes ten labels, a negative one none.
    for (int i = 0; i < qBound(0, count, 10); ++i) {
        icons_ << new QLabel(this);
        row->addWidget(icons_.back());
    }
}

void frmSplash::SetIconInfo(int index, const QString& pictureKey, const QString& caption) {
    if (index < 1 || index > icons_.size()) return;
    // A stage that is done ("...on") shows its caption in bold.
    const bool done = pictureKey.endsWith(QLatin1String("on"));
    icons_[index - 1]->setText(done ? QStringLiteral("<b>%1</b>").arg(caption.toHtmlEscaped())
                                    : caption.toHtmlEscaped());
}

void frmSplash::SetCurrentAction(const QString& text) {
    lblStatus->setText(text);
    // Painted at once, because start-up work can keep the event loop from running.
    lblStatus->repaint();
}

void frmSplash::Show() { show(); }

void frmSplash::Close() {
    if (isVisible()) close();
}
