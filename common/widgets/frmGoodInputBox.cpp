#include "frmGoodInputBox.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "GraphicsRenderer.h"
#include "MessageService.h"
#include "WidgetDesign.h"

namespace {
using WidgetDesign::Px;
}  // namespace

frmGoodInputBox::frmGoodInputBox(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmGoodInputBox"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setGeometry(Px(180), Px(120), Px(3075), Px(1035));
    lblCaption->setWordWrap(true);
    lblCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(Px(180), Px(1200), Px(3075), Px(345));
    Text1->setFont(QFont(QStringLiteral("Arial"), 10));
    Text1->installEventFilter(this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    cmdOk = new QPushButton(QStringLiteral("OK"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    const int buttonsTop = 1620;
    cmdCancel->setGeometry(Px(120), Px(buttonsTop), Px(1155), Px(375));
    cmdOk->setGeometry(Px(2160), Px(buttonsTop), Px(1155), Px(375));
    setFixedSize(Px(3450), Px(2070));
    connect(cmdOk, &QPushButton::clicked, this, &frmGoodInputBox::Ok);
    connect(cmdCancel, &QPushButton::clicked, this, &frmGoodInputBox::Cancel);
    connect(Text1, &QLineEdit::textChanged, this, &frmGoodInputBox::FitLength);
}

void frmGoodInputBox::Prepare(const QString& prompt, const QString& title,
                              const QString& defaultText, int maxLength,
                              const QString& passwordChar, int backColour, const QIcon& icon) {
    if (!icon.isNull())
        setWindowIcon(icon);
    else if (parentWidget() != nullptr)
        setWindowIcon(parentWidget()->windowIcon());
    if (backColour >= 0) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, WinColour(backColour));
        setPalette(palette);
        setAutoFillBackground(true);
    }
    setWindowTitle(title.trimmed());
    lblCaption->setText(prompt.trimmed());
    maxLength_ = qMax(0, maxLength);
    Text1->setMaxLength(32767);
    Text1->setText(defaultText);
    FitLength();
    if (!passwordChar.isEmpty()) {
        Text1->setEchoMode(QLineEdit::Password);
        Text1->setStyleSheet(
            QStringLiteral("lineedit-password-character: %1;").arg(passwordChar.at(0).unicode()));
    }
    Text1->setFocus();
}

// The box refuses to grow past the limit but never cuts what is already there.
void frmGoodInputBox::FitLength() {
    if (maxLength_ <= 0) return;
    const int room = qMax(maxLength_, int(Text1->text().size()));
    if (Text1->maxLength() != room) Text1->setMaxLength(room);
}

bool frmGoodInputBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text1 && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, Text1, [box = QPointer<QLineEdit>(Text1)] {
            if (box) box->selectAll();
        });
    return QDialog::eventFilter(watched, event);
}

void frmGoodInputBox::Ok() {
    cancelled_ = false;
    answer_ = Text1->text();
    done(QDialog::Accepted);
}

void frmGoodInputBox::Cancel() {
    cancelled_ = true;
    answer_.clear();
    done(QDialog::Rejected);
}

// Esc: as Cancel.
void frmGoodInputBox::reject() { Cancel(); }

// The close box only hides the window; the answer stays as it was.
void frmGoodInputBox::closeEvent(QCloseEvent* event) {
    event->ignore();
    done(QDialog::Rejected);
}

bool GoodInputBox(const QString& prompt, const QString& title, const QString& defaultText,
                  int maxLength, QString& result, QWidget* owner, const QString& passwordChar,
                  bool modal, int backColour, const QIcon& icon) {
    result.clear();
    if (MessageService::Unattended()) return true;
    QPointer<QWidget> ownerGuard(owner);
    frmGoodInputBox box(owner);
    box.Prepare(prompt, title, defaultText, maxLength, passwordChar, backColour, icon);
    if (modal) {
        box.exec();
    } else {
        QEventLoop loop;
        QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
        box.show();
        if (box.isVisible()) loop.exec();
    }
    const bool cancelled = box.Cancelled();
    result = box.Answer();
    if (ownerGuard) ownerGuard->show();
    return cancelled;
}
