/*
 * Asks the operator one question in a small window and hands back the answer as text. GoodInputBox
 * builds a window for each call, fills it through Prepare, waits modally or in a local event loop,
 * and then reads Cancelled and Answer. A caller that drives the window itself picks another input
 * control through the Return flags. Activated sets up that mode on each show and Ok reads the
 * matching control, so both have to test the flags in the same order. cancelled_ starts out true,
 * and only Ok clears it.
 */
#include "common/widgets/frmGoodInputBox.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "platform/controls/GraphicsRenderer.h"
#include "common/MessageService.h"
#include "common/widgets/WidgetDesign.h"
#include "common/hvGeneral.h"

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
    hvGeneral::ConnectGuarded(cmdOk, &QPushButton::clicked, this, &frmGoodInputBox::Ok);
    hvGeneral::ConnectGuarded(cmdCancel, &QPushButton::clicked, this, &frmGoodInputBox::Cancel);
    hvGeneral::ConnectGuarded(Text1, &QLineEdit::textChanged, this, &frmGoodInputBox::FitLength);

    const auto combo = [this](const char* name, bool editable) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setEditable(editable);
        box->setGeometry(Px(180), Px(1200), Px(3075), box->sizeHint().height());
        box->hide();
        return box;
    };
    comboCombo = combo("comboCombo", true);
    // lineEdit() exists only because this drop-down is editable; for the two fixed ones it would
    // be null. eventFilter relies on it as well.
    comboCombo->lineEdit()->installEventFilter(this);
    comboList = combo("comboList", false);
    comboSortedList = combo("comboSortedList", false);
    const auto list = [this](const char* name, int height) {
        auto* box = new QListWidget(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(Px(180), Px(1200), Px(3075), Px(height));
        box->hide();
        return box;
    };
    listMulti = list("listMulti", 2760);
    listMultiNonSel = list("listMultiNonSel", 2595);
    listMultiSorted = list("listMultiSorted", 2760);
    listMultiSorted->setSortingEnabled(true);
    // A double click also selects the entry, so Ok finds a selection.
    hvGeneral::ConnectGuarded(listMultiNonSel, &QListWidget::itemDoubleClicked, this,
                              &frmGoodInputBox::Ok);
}

void frmGoodInputBox::PlaceButtonsBelow(QWidget* above) {
    // bottom() is the last row inside the widget, hence the + 1. Before rounding to pixels, a list
    // of 2760 at 1200 puts the buttons at 1200 + 2760 + 120 = 4080 and makes the window 4080 + 375
    // + 120 = 4575 high.
    const int top = above->geometry().bottom() + 1 + Px(120);
    cmdCancel->move(cmdCancel->x(), top);
    cmdOk->move(cmdOk->x(), top);
    setFixedSize(width(), top + cmdOk->height() + Px(120));
}

void frmGoodInputBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Activated();
}

void frmGoodInputBox::Activated() {
    const auto focus = [](QWidget* control) {
        if (control->isVisible()) control->setFocus();
    };
    if (ReturnCombo) {
        focus(comboCombo);
    } else if (ReturnList) {
        focus(comboList);
    } else if (ReturnSortedList) {
        // The entries are sorted only here, so a caller may add them in any order before the show.
        comboSortedList->model()->sort(0);
        focus(comboSortedList);
    } else if (ReturnMultiList || ReturnMultiListNonSel) {
        QListWidget* list = ReturnMultiList ? listMulti : listMultiNonSel;
        PlaceButtonsBelow(list);
        focus(list);
    } else {
        FitLength();
        focus(Text1);
    }
    unsetCursor();
}

// cancelled_ and answer_ stay untouched, so the last result can still be read afterwards. The
// final call takes back the height a list gave the window.
void frmGoodInputBox::Unload() {
    for (QComboBox* box : {comboCombo, comboList, comboSortedList}) {
        box->clear();
        box->hide();
    }
    Text1->show();
    ReturnCombo = ReturnList = ReturnMultiList = ReturnMultiListNonSel = false;
    ReturnText = true;
    PlaceButtonsBelow(Text1);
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
    // The limit is lifted before the text is set, because one left from an earlier call would cut
    // a longer default. FitLength then sets the real limit; without a maximum the box stays at
    // 32767.
    Text1->setMaxLength(32767);
    Text1->setText(defaultText);
    FitLength();
    if (!passwordChar.isEmpty()) {
        Text1->setEchoMode(QLineEdit::Password);
        // The style property takes the character's code as a number: "*" becomes 42.
        Text1->setStyleSheet(
            QStringLiteral("lineedit-password-character: %1;").arg(passwordChar.at(0).unicode()));
    }
    Text1->setFocus();
}

// The box refuses to grow past the limit but never cuts what is already there.
void frmGoodInputBox::FitLength() {
    if (maxLength_ <= 0) return;
    // With a maximum of 5 and a default of 8 characters the limit starts at 8; after two deletions
    // it is 6, and from 5 characters down it stays at 5.
    const int room = qMax(maxLength_, int(Text1->text().size()));
    if (Text1->maxLength() != room) Text1->setMaxLength(room);
}

bool frmGoodInputBox::eventFilter(QObject* watched, QEvent* event) {
    auto* line = qobject_cast<QLineEdit*>(watched);
    // Text1 is tested first because its filter is installed before comboCombo exists. The
    // selection waits for the event loop, since the line edit handles the focus and a click after
    // this filter and would undo it.
    if (line && (line == Text1 || line == comboCombo->lineEdit()) &&
        event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, line, [box = QPointer<QLineEdit>(line)] {
            if (box) box->selectAll();
        });
    return QDialog::eventFilter(watched, event);
}

// The window stays open, still cancelled, while the single-choice list has nothing selected:
// closing it then is a cancel, as the close box is everywhere else.
void frmGoodInputBox::Ok() {
    QString answer;
    if (ReturnCombo) {
        answer = comboCombo->currentText();
    } else if (ReturnList) {
        answer = comboList->currentText();
    } else if (ReturnSortedList) {
        answer = comboSortedList->currentText();
    } else if (ReturnMultiList) {
        // Entries 1 and 3 ticked give "1,3"; with none ticked the answer is empty and still counts
        // as confirmed.
        QStringList ticked;
        for (int i = 0; i < listMulti->count(); ++i)
            if (listMulti->item(i)->checkState() == Qt::Checked)
                ticked.append(QString::number(i + 1));
        answer = ticked.join(QLatin1Char(','));
    } else if (ReturnMultiListNonSel) {
        const QList<QListWidgetItem*> selected = listMultiNonSel->selectedItems();
        if (selected.isEmpty()) {
            MessageService::Show(QString::fromLatin1(kSelectFirst), MessageService::Icon::Warning);
            return;
        }
        answer = QString::number(listMultiNonSel->row(selected.first()) + 1);
    } else {
        answer = Text1->text();
    }
    // Both are set before done, because done ends the wait and the caller then reads them.
    cancelled_ = false;
    answer_ = answer;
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
    // done hides the window and ends the wait, so the close event itself is refused.
    event->ignore();
    done(QDialog::Rejected);
}

bool GoodInputBox(const QString& prompt, const QString& title, const QString& defaultText,
                  int maxLength, QString& result, QWidget* owner, const QString& passwordChar,
                  bool modal, int backColour, const QIcon& icon) {
    // Cleared first, so that a return without an answer leaves nothing of the caller's old text.
    result.clear();
    if (MessageService::Unattended()) return true;
    QPointer<QWidget> ownerGuard(owner);
    frmGoodInputBox box(owner);
    box.Prepare(prompt, title, defaultText, maxLength, passwordChar, backColour, icon);
    if (modal) {
        box.exec();
    } else {
        QEventLoop loop;
        // Connected before the show, so that an early end of the dialog is not missed by a loop
        // already running.
        hvGeneral::ConnectGuarded(&box, &QDialog::finished, &loop, &QEventLoop::quit);
        box.show();
        // If the box has already closed during show, finished has passed, and a loop started now
        // would wait for a signal that does not come again.
        if (box.isVisible()) loop.exec();
    }
    const bool cancelled = box.Cancelled();
    result = box.Answer();
    // An owner hidden while the box was open is shown again, after a cancel as well.
    if (ownerGuard) ownerGuard->show();
    return cancelled;
}
