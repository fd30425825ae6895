/*
 * Edits the break at one date and time in up to twelve splits side by side, with an optional
 * length to stretch it to. LoadBreak must come before OK: it sets breakDate_ and fills each column
 * from its split's break. A column holds the same carts twice, as log lines in items and as rows
 * in the tree, and the add, remove and move handlers change both together. Nothing reaches a log
 * until cmdOK_Click, which copies each list, adds the stretch line where wanted and hands it to
 * SaveSplit.
 */
#include "ui/frmEditBreak.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/BreakEdit_FN.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "common/hvGeneral.h"

namespace {

// One picker for the whole process, shared by every dialog and created on first use. While it is
// empty there is no browsing.
frmEditBreak::CartPicker& Picker() {
    static frmEditBreak::CartPicker picker;
    return picker;
}

// The pixel sizes follow from 15 twips to a pixel: 375 / 15 = 25, 2055 / 15 = 137, 60 / 15 = 4.
constexpr int kButton = 25;     // 375 twips
constexpr int kCartBox = 137;   // 2055 twips
constexpr int kGap = 4;         // 60 twips
constexpr int kColumnGap = 8;   // 120 twips
constexpr int kListWidth = 165;
constexpr int kCartColumn = 46;
constexpr int kLengthColumn = 38;
constexpr int kListHeight = 224;
// The step from one column to the next: 137 + 4 + 25 + 4 + 25 + 8 = 203 pixels.
constexpr int kColumnWidth = kCartBox + kGap + kButton + kGap + kButton + kColumnGap;

// The line's length as a number rides with the cart cell.
enum ListColumn { colCart, colDesc, colLength };
constexpr int kDurationRole = Qt::UserRole;

QString LengthText(float seconds) {
    return DateTimeUtilities::SecondsToText(seconds, 202).trimmed();
}

// The field's "mm:ss" as seconds; -1 while a digit is missing.
double FieldSeconds(const QLineEdit* field) {
    // displayText keeps the mask's underscores where text would drop them, and so it reveals a
    // missing digit. The answer -1 then fails the "greater than 0" test in cmdOK_Click.
    const QString shown = field->displayText();
    if (shown.contains(QLatin1Char('_')) || !field->hasAcceptableInput()) return -1;
    return GeneralUtilities::TimeTextToSeconds(shown, 3);
}

// The break's scheduled length, the time-stretch line not counted.
float ScheduledTotal(const LogItems& items) {
    float total = 0;
    // LogItems counts from 1, while the tree's rows count from 0; the same shift recurs throughout
    // this dialog.
    for (int k = 1; k <= items.Count(); ++k) {
        const LogItemPtr line = items.Item(k);
        // The stretch line carries a target for the break rather than a cart, so counting it would
        // falsify the sum.
        if (line && line->HDReference() != LogItems::TimeStretchReference)
            total += line->ScheduledLength();
    }
    return total;
}

}  // namespace

// Set it before a dialog is built: BuildColumn enables the browse buttons by whether a picker
// exists at that moment.
void frmEditBreak::SetCartPicker(CartPicker picker) { Picker() = std::move(picker); }

// Builds the whole window, but its columns are still empty and no break is set. A null splits is
// accepted and yields no columns.
frmEditBreak::frmEditBreak(cSplits* splits, QWidget* parent) : QDialog(parent), splits_(splits) {
    setWindowTitle(QStringLiteral("Edit Log"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(8.25);
    setFont(font);

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Break Date:")), 0, 0);
    lblBreakDate = new QLabel;
    lblBreakTime = new QLabel;
    for (QLabel* label : {lblBreakDate, lblBreakTime}) {
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(160);
    }
    top->addWidget(lblBreakDate, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Break Time:")), 1, 0);
    top->addWidget(lblBreakTime, 1, 1);
    chkBreakLength = new QCheckBox(QStringLiteral("Time Stretch Break to :"));
    mskBreakLength = new QLineEdit;
    // Each 9 demands a digit and the underscore shows where one is missing; FieldSeconds and
    // LoadBreak both look for that underscore.
    mskBreakLength->setInputMask(QStringLiteral("99:99;_"));
    mskBreakLength->setFixedWidth(60);
    // The filter lets this field select its text on focus. Enter is not caught here, so it still
    // reaches OK.
    mskBreakLength->installEventFilter(this);
    lblBreakLengthDesc = new QLabel(QStringLiteral("mm:ss"));
    auto* stretch = new QHBoxLayout;
    stretch->addWidget(chkBreakLength);
    stretch->addWidget(mskBreakLength);
    stretch->addWidget(lblBreakLengthDesc);
    stretch->addStretch();
    top->addLayout(stretch, 2, 0, 1, 3);
    top->setColumnStretch(2, 1);
    // The clicked signal comes from the operator only, not from setChecked. Code that sets the
    // tick therefore calls chkBreakLength_Click itself.
    hvGeneral::ConnectGuarded(chkBreakLength, &QCheckBox::clicked, this,
                              [this] { chkBreakLength_Click(); });

    // Limits the columns to 12; a null splits or a negative number gives 0.
    const int count = splits_ ? std::clamp<int>(splits_->NumberSplits(), 0, 12) : 0;
    picSplits = new QWidget;
    auto* strip = new QHBoxLayout(picSplits);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(kColumnGap);
    for (int i = 1; i <= count; ++i) {
        // The entry must exist before BuildColumn fills it. Later appends may move the entries in
        // memory, which is why the handlers capture the split's number and not a reference to its
        // column.
        columns_.append(Column{});
        BuildColumn(i);
    }
    strip->addStretch();
    picSplitsScroller = new QScrollArea;
    picSplitsScroller->setWidget(picSplits);
    picSplitsScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area does not resize its widget, so the strip must take its final size here,
    // before the widths and heights below are read from it.
    picSplits->adjustSize();
    // At least one column's width is kept, so that the window does not collapse when there are no
    // splits.
    const int visibleColumns = std::max(1, count);
    if (count < 5) {
        // Every column shows; there is nothing to scroll.
        picSplitsScroller->setFrameShape(QFrame::NoFrame);
        picSplitsScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        picSplitsScroller->setFixedWidth(std::max(picSplits->width(), visibleColumns * kColumnWidth));
        picSplitsScroller->setFixedHeight(picSplits->height());
    } else {
        // Three and a half columns show; the scroll bar brings the others into view.
        picSplitsScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // 3 * 203 + 165 / 2 = 609 + 82 = 691 pixels plus the frame on both sides. The half column
        // hints that there is more to the right.
        picSplitsScroller->setFixedWidth(3 * kColumnWidth + kListWidth / 2 +
                                         2 * picSplitsScroller->frameWidth());
        // The scroll bar takes its height from the area, so it is added; otherwise it would cover
        // the bottom of the lists.
        picSplitsScroller->setFixedHeight(picSplits->height() +
                                          picSplitsScroller->horizontalScrollBar()->sizeHint().height() +
                                          2 * picSplitsScroller->frameWidth());
        // An arrow click moves 20 pixels and a page click exactly one column, 203 pixels.
        picSplitsScroller->horizontalScrollBar()->setSingleStep(kColumnWidth / 10);
        picSplitsScroller->horizontalScrollBar()->setPageStep(kColumnWidth);
    }

    cmdOK = new QPushButton(QStringLiteral("OK"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"));
    // Only the starting state: eventFilter takes the default away while a cart box has the focus
    // and gives it back afterwards.
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    hvGeneral::ConnectGuarded(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    hvGeneral::ConnectGuarded(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    auto* infoPanel = new QFrame;
    infoPanel->setFrameShape(QFrame::StyledPanel);
    // The labels and fields of this layout were made without a parent; they get the panel as
    // parent here, and with it their owner.
    infoPanel->setLayout(top);
    auto* breaksPanel = new QFrame;
    breaksPanel->setFrameShape(QFrame::StyledPanel);
    auto* breaksLayout = new QVBoxLayout(breaksPanel);
    breaksLayout->addWidget(picSplitsScroller);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(infoPanel);
    layout->addWidget(breaksPanel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Without the setting, or without splits to ask for it, the stretch controls are greyed out.
    const bool stretchOn = splits_ && splits_->Settings() && splits_->Settings()->TimeStretchLogItems;
    chkBreakLength->setEnabled(stretchOn);
    lblBreakLengthDesc->setEnabled(stretchOn);
    // Brings the length field in line with the tick box, which starts unticked, so the field
    // starts disabled.
    chkBreakLength_Click();
}

frmEditBreak::~frmEditBreak() = default;

// Builds one split's controls and wires them to handlers that receive the split's number, counted
// from 1. It reads splits_ unchecked, which holds because the constructor calls it only for a
// count above 0.
void frmEditBreak::BuildColumn(int split) {
    Column& c = SplitColumn(split);
    auto* column = new QWidget;
    auto* grid = new QGridLayout(column);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kGap);
    grid->setVerticalSpacing(kGap);
    cSplit* owner = splits_->Split(static_cast<qint16>(split));
    // A split that cannot be had still gets its column, with an empty name, so that column numbers
    // and split numbers stay the same.
    c.lblSplitName = new QLabel(owner ? owner->SplitName : QString());
    c.txtAddHDRef = new QLineEdit;
    // Together with the validator this admits up to five digits and nothing else; an empty box is
    // valid too.
    c.txtAddHDRef->setMaxLength(5);
    c.txtAddHDRef->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), c.txtAddHDRef));
    c.txtAddHDRef->setFixedWidth(kCartBox);
    c.txtAddHDRef->installEventFilter(this);
    c.cmdBrowse = new QToolButton;
    c.cmdBrowse->setText(QStringLiteral("..."));
    c.cmdBrowse->setToolTip(QStringLiteral("Browse for a cart"));
    c.cmdBrowse->setEnabled(static_cast<bool>(Picker()));
    c.cmdAddHD = new QPushButton(QStringLiteral("+"));
    c.cmdAddHD->setToolTip(QStringLiteral("Add the cart"));
    c.cmdRemoveHD = new QPushButton(QStringLiteral("-"));
    c.cmdRemoveHD->setToolTip(QStringLiteral("Remove the selected cart"));
    c.cmdMoveHDUp = new QPushButton(QString::fromUtf8("\u25B2"));
    c.cmdMoveHDUp->setToolTip(QStringLiteral("Move up"));
    c.cmdMoveHDDown = new QPushButton(QString::fromUtf8("\u25BC"));
    c.cmdMoveHDDown->setToolTip(QStringLiteral("Move down"));
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             c.cmdBrowse, c.cmdAddHD, c.cmdRemoveHD, c.cmdMoveHDUp, c.cmdMoveHDDown})
        b->setFixedSize(kButton, kButton);
    // Keeps Enter from pressing these buttons as the dialog's default. The browse button is a
    // QToolButton and has no such property.
    for (QPushButton* b : {c.cmdAddHD, c.cmdRemoveHD, c.cmdMoveHDUp, c.cmdMoveHDDown})
        b->setAutoDefault(false);
    // The box is empty at the start; the textChanged handler below enables the button once
    // something is typed.
    c.cmdAddHD->setEnabled(false);

    c.lvwSplit = new QTreeWidget;
    c.lvwSplit->setRootIsDecorated(false);
    c.lvwSplit->setUniformRowHeights(true);
    c.lvwSplit->setHeaderLabels(
        {QStringLiteral("Cart"), QStringLiteral("Description"), QStringLiteral("Len")});
    c.lvwSplit->header()->setStretchLastSection(false);
    c.lvwSplit->setColumnWidth(colCart, kCartColumn);
    c.lvwSplit->setColumnWidth(colLength, kLengthColumn);
    c.lvwSplit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c.lvwSplit->headerItem()->setTextAlignment(colLength, Qt::AlignRight | Qt::AlignVCenter);
    // A single split has the room of several columns.
    const bool single = splits_->NumberSplits() == 1;
    // A list is 137 + 4 + 25 = 166 pixels wide, or 166 + 406 = 572 when there is just one split.
    c.lvwSplit->setFixedSize(kCartBox + kGap + kButton + (single ? 2 * kColumnWidth : 0),
                             kListHeight);
    // The description takes what the other two columns leave. In a 166 pixel list with a frame of
    // 1 that is 166 - 46 - 38 - 2 - 2 = 78; a wider column would be cut off, as the horizontal
    // scroll bar is off.
    c.lvwSplit->setColumnWidth(colDesc, c.lvwSplit->width() - kCartColumn - kLengthColumn -
                                            2 * c.lvwSplit->frameWidth() - 2);

    grid->addWidget(c.lblSplitName, 0, 0, 1, 3);
    grid->addWidget(c.txtAddHDRef, 1, 0);
    grid->addWidget(c.cmdBrowse, 1, 1);
    grid->addWidget(c.cmdAddHD, 1, 2);
    // The list spans four grid rows beside the three buttons, and the fourth row takes the spare
    // height, so the buttons stay together at the top.
    grid->addWidget(c.lvwSplit, 2, 0, 4, 2);
    grid->addWidget(c.cmdRemoveHD, 2, 2);
    grid->addWidget(c.cmdMoveHDUp, 3, 2);
    grid->addWidget(c.cmdMoveHDDown, 4, 2);
    grid->setRowStretch(5, 1);
    picSplits->layout()->addWidget(column);

    hvGeneral::ConnectGuarded(c.cmdAddHD, &QPushButton::clicked, this,
                              [this, split] { cmdAddHD_Click(split); });
    hvGeneral::ConnectGuarded(c.cmdBrowse, &QToolButton::clicked, this,
                              [this, split] { cmdBrowse_Click(split); });
    hvGeneral::ConnectGuarded(c.cmdRemoveHD, &QPushButton::clicked, this,
                              [this, split] { cmdRemoveHD_Click(split); });
    hvGeneral::ConnectGuarded(c.cmdMoveHDUp, &QPushButton::clicked, this,
                              [this, split] { cmdMoveHD_Click(split, true); });
    hvGeneral::ConnectGuarded(c.cmdMoveHDDown, &QPushButton::clicked, this,
                              [this, split] { cmdMoveHD_Click(split, false); });
    hvGeneral::ConnectGuarded(c.lvwSplit, &QTreeWidget::itemSelectionChanged, this,
                              [this, split] { SetButtons(split); });
    hvGeneral::ConnectGuarded(c.txtAddHDRef, &QLineEdit::textChanged, this,
                              [this, split](const QString& text) {
                                  SplitColumn(split).cmdAddHD->setEnabled(!text.isEmpty());
                              });
    // Line k of items belongs to row k - 1 of the tree. Every change must keep that pairing,
    // because the handlers find a line by its row and OK saves items, not the rows.
    c.items = std::make_shared<LogItems>();
    SetButtons(split);
}

// Watches the cart boxes and the length field, for two purposes: Enter in a cart box, and moving
// the default button and the selection with the focus.
bool frmEditBreak::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched != mskBreakLength) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in a cart box adds its cart; it never reaches OK.
            for (int i = 1; i <= ColumnCount(); ++i)
                if (SplitColumn(i).txtAddHDRef == watched) {
                    // This call does not come through ConnectGuarded, so it is wrapped here to run
                    // under the same guard as the buttons' handlers.
                    if (SplitColumn(i).cmdAddHD->isEnabled())
                        hvGeneral::Guarded([this, i] { cmdAddHD_Click(i); });
                    // Swallows the key even when the box is empty and nothing is added; passed on,
                    // it would go to the dialog.
                    return true;
                }
        }
    }
    if (event->type() == QEvent::FocusIn) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            // Enter in a cart box adds the cart rather than pressing OK.
            const bool cartBox = edit != mskBreakLength;
            if (cartBox) cmdOK->setDefault(false);
            // Queued so that it runs after the event in progress. With a mouse click, the press
            // that follows the focus change would place the cursor and undo an immediate
            // selection.
            QMetaObject::invokeMethod(edit, &QLineEdit::selectAll, Qt::QueuedConnection);
        }
    } else if (event->type() == QEvent::FocusOut && watched != mskBreakLength &&
               qobject_cast<QLineEdit*>(watched)) {
        // Leaving a cart box makes OK the default again. Going straight to another cart box takes
        // it away once more with the next FocusIn.
        cmdOK->setDefault(true);
    }
    return QDialog::eventFilter(watched, event);
}

QString frmEditBreak::BreakDateText() const { return lblBreakDate->text(); }
QString frmEditBreak::BreakTimeText() const { return lblBreakTime->text(); }

// The split counts from 1 and must have a column; the index is not checked here.
QStringList frmEditBreak::Rows(int split) const {
    QStringList rows;
    const QTreeWidget* list = columns_[split - 1].lvwSplit;
    for (int k = 0; k < list->topLevelItemCount(); ++k) {
        const QTreeWidgetItem* row = list->topLevelItem(k);
        rows << row->text(colCart) + QLatin1Char('|') + row->text(colDesc) + QLatin1Char('|') +
                    row->text(colLength);
    }
    return rows;
}

void frmEditBreak::chkBreakLength_Click() {
    // Both conditions count: LoadBreak may tick the box while the setting has it disabled, and the
    // field must then stay closed to typing.
    const bool on = chkBreakLength->isChecked() && chkBreakLength->isEnabled();
    mskBreakLength->setEnabled(on);
}

// Appends the row alone; the caller adds the line to items. The length shown is the audio's, while
// the total in the stretch field is built from scheduled lengths.
void frmEditBreak::AddRow(int split, const LogItemPtr& line) {
    auto* row = new QTreeWidgetItem(SplitColumn(split).lvwSplit);
    row->setText(colCart, line->HDReference());
    row->setText(colDesc, line->Title());
    row->setData(colCart, kDurationRole, line->AudioLength());
    row->setText(colLength, LengthText(line->AudioLength()));
    row->setTextAlignment(colLength, Qt::AlignRight | Qt::AlignVCenter);
}

// Replaces whatever the dialog held with the break at this date and time. A split without such a
// break is left with an empty column, into which the operator can add carts to create it.
void frmEditBreak::LoadBreak(const SDate& BreakDate) {
    breakDate_ = BreakDate;
    setWindowTitle(QStringLiteral("Edit Log : ") + DateTimeUtilities::StampText(BreakDate, 2));
    lblBreakDate->setText(QLocale().toString(DateTimeUtilities::DateTimeOf(BreakDate.Day).date(),
                                             QLocale::LongFormat));
    lblBreakTime->setText(DateTimeUtilities::SecondsToText(BreakDate.Seconds, 2));
    chkBreakLength->setChecked(false);
    // Must come before the loop, which takes the underscores of an empty field as the sign that no
    // length has been filled in yet.
    mskBreakLength->clear();
    chkBreakLength_Click();

    for (int i = 1; i <= ColumnCount(); ++i) {
        Column& c = SplitColumn(i);
        c.lvwSplit->clear();
        // A new list rather than an emptied one, so that the former list object is not touched.
        c.items = std::make_shared<LogItems>();
        cSplit* split = splits_->Split(static_cast<qint16>(i));
        LogItemsPtr found;
        if (split) {
            // A copy, because the lookup may move it to the time of the break it found. Only an
            // exact match is taken: asked for 36000 with the next break at 36300, the column stays
            // empty instead of showing that later break.
            float t = BreakDate.Seconds;
            const cSplit::BreakIndex index = split->GetFirstBreakIndexByTime(t);
            if (index > 0 && t == BreakDate.Seconds) found = split->GetBreak(index, -1, false);
        }
        if (found) {
            // The first split that has the break proposes its scheduled total, for instance 90
            // seconds for carts of 30 and 60. Later splits find the field complete and leave it
            // alone.
            if (mskBreakLength->displayText().contains(QLatin1Char('_')))
                mskBreakLength->setText(DateTimeUtilities::SecondsToText(ScheduledTotal(*found), 3));
            for (int k = 1; k <= found->Count(); ++k) {
                const LogItemPtr line = found->Item(k);
                if (!line) continue;
                // The stretch line becomes the tick and the length field instead of a row. Its
                // length replaces the proposed total, and where several splits have one, the last
                // one read stays.
                if (line->HDReference() == LogItems::TimeStretchReference) {
                    chkBreakLength->setChecked(true);
                    chkBreakLength_Click();
                    mskBreakLength->setText(
                        DateTimeUtilities::SecondsToText(line->TimeStretchLength(), 3));
                    // Left out of items on purpose: cmdOK_Click adds a fresh stretch line, so
                    // keeping this one would save two.
                    continue;
                }
                c.items->Add(line);
                AddRow(i, line);
            }
        }
        SetButtons(i);
    }
}

// Must be called after every change of rows or selection. Here k counts from 1 and 0 means no
// selection: of three rows, the first can move down, the last can move up, the middle one both
// ways, and any can be removed.
void frmEditBreak::SetButtons(int split) {
    Column& c = SplitColumn(split);
    QTreeWidgetItem* current =
        c.lvwSplit->selectedItems().isEmpty() ? nullptr : c.lvwSplit->selectedItems().first();
    const int k = current ? c.lvwSplit->indexOfTopLevelItem(current) + 1 : 0;
    const int rows = c.lvwSplit->topLevelItemCount();
    c.cmdRemoveHD->setEnabled(k > 0);
    c.cmdMoveHDDown->setEnabled(k > 0 && k < rows);
    c.cmdMoveHDUp->setEnabled(k >= 2);
}

// Serves the plus button, Enter in the cart box and the picker's choice. The cart goes to the end
// of the break, wherever the selection stands.
void frmEditBreak::cmdAddHD_Click(int split) {
    Column& c = SplitColumn(split);
    const QString text = c.txtAddHDRef->text().trimmed();
    // Blanks and zero end here silently; "00000" counts as zero.
    if (text.toLongLong() <= 0) return;
    PlaySysAudio* store = splits_ ? splits_->CartStore() : nullptr;
    // Stays null without a cart store; MakeCartLine is then called with no cart and builds the
    // line from the typed number.
    const HDItemPtr cart =
        store ? store->ReadItem(text, HDItem::PartTexts | HDItem::PartAudio) : nullptr;
    const LogItemPtr line = BreakEdit_FN::MakeCartLine(text, cart, breakDate_);
    // The list and the tree each get the line at their end, which keeps line and row numbers
    // paired.
    c.items->Add(line);
    AddRow(split, line);
    // Clearing raises textChanged, which disables the plus button; the focus then returns to the
    // box for the next number.
    c.txtAddHDRef->clear();
    c.txtAddHDRef->setFocus();
    SetButtons(split);
}

// Offers the typed reference to the picker, which may change it. On false the box stays as it was;
// on true the chosen cart is added at once, with no further press of the plus button.
void frmEditBreak::cmdBrowse_Click(int split) {
    if (!Picker()) return;
    Column& c = SplitColumn(split);
    QString reference = c.txtAddHDRef->text();
    if (!Picker()(this, reference)) return;
    c.txtAddHDRef->setText(reference);
    cmdAddHD_Click(split);
}

// Takes the selected cart out of both lists and moves the selection to a neighbour, so that the
// button can be pressed repeatedly.
void frmEditBreak::cmdRemoveHD_Click(int split) {
    Column& c = SplitColumn(split);
    if (c.lvwSplit->selectedItems().isEmpty()) return;
    QTreeWidgetItem* row = c.lvwSplit->selectedItems().first();
    const int k = c.lvwSplit->indexOfTopLevelItem(row) + 1;
    // Enter puts it back.
    c.txtAddHDRef->setText(QString::number(row->text(colCart).toLongLong()));
    c.items->Remove(k);
    // takeTopLevelItem hands the row over to the caller, who must delete it.
    delete c.lvwSplit->takeTopLevelItem(k - 1);
    const int rows = c.lvwSplit->topLevelItemCount();
    c.lvwSplit->clearSelection();
    if (rows > 0) {
        // Selects the row that moved up into the gap, or the new last one. Removing 2 of 3 gives
        // min(2, 2) - 1 = 1, the former third row; removing 3 of 3 gives min(3, 2) - 1 = 1, the
        // one before it.
        QTreeWidgetItem* next = c.lvwSplit->topLevelItem(std::min(k, rows) - 1);
        next->setSelected(true);
        c.lvwSplit->setCurrentItem(next);
    }
    SetButtons(split);
    if (c.lvwSplit->isEnabled()) c.lvwSplit->setFocus();
}

// Moves the selected cart one place, in items and in the tree alike, and keeps it selected so that
// it can be moved on.
void frmEditBreak::cmdMoveHD_Click(int split, bool up) {
    Column& c = SplitColumn(split);
    if (c.lvwSplit->selectedItems().isEmpty()) return;
    const int k = c.lvwSplit->indexOfTopLevelItem(c.lvwSplit->selectedItems().first()) + 1;
    const int rows = c.lvwSplit->topLevelItemCount();
    // Checks the ends again although SetButtons disables the buttons there, as nothing below could
    // handle a place outside the list.
    if ((up && k <= 1) || (!up && k >= rows)) return;
    const int to = up ? k - 1 : k + 1;
    const LogItemPtr line = c.items->Item(k);
    c.items->Remove(k);
    c.items->Insert(line, to);
    // The row is taken out, not deleted, and the same object goes back in with its texts and its
    // stored length.
    QTreeWidgetItem* row = c.lvwSplit->takeTopLevelItem(k - 1);
    c.lvwSplit->insertTopLevelItem(to - 1, row);
    c.lvwSplit->clearSelection();
    row->setSelected(true);
    c.lvwSplit->setCurrentItem(row);
    SetButtons(split);
}

// Writes one split's list over its break at breakDate_. False means that there is no such split or
// that the log did not take the break; the caller then reports the split.
bool frmEditBreak::SaveSplit(int split, const LogItemsPtr& list) {
    cSplit* owner = splits_->Split(static_cast<qint16>(split));
    if (!owner) return false;
    float time = breakDate_.Seconds;
    if (!owner->SaveBreakIntoLog(time, list)) return false;
    // The save reads the log again; a split that then still lacks the break (its log was
    // not re-read) takes it in memory too, so that memory and file agree.
    if (list->Count() > 0 && owner->GetBreakIndexByTime(breakDate_.Seconds) == 0)
        owner->AddBreak(list);
    return true;
}

// Checks the stretch length before any log is touched, so a wrong entry leaves every split
// unchanged and the dialog open. After that each split is saved on its own, and one refusal does
// not stop the others.
void frmEditBreak::cmdOK_Click() {
    // The tick alone counts, even on a disabled box, so a stretch line loaded from the log is kept
    // when the setting is off.
    const bool stretch = chkBreakLength->isChecked();
    double target = 0;
    if (stretch) {
        target = FieldSeconds(mskBreakLength);
        // Catches both the -1 of an incomplete field and a length of "00:00".
        if (!(target > 0)) {
            MessageService::Show(
                QStringLiteral("You must enter a valid length to Time Stretch the Break to"),
                MessageService::Icon::Warning);
            return;
        }
    }
    refused_.clear();
    bool anySaved = false;
    for (int i = 1; i <= ColumnCount(); ++i) {
        const Column& c = SplitColumn(i);
        cSplit* owner = splits_->Split(static_cast<qint16>(i));
        if (!owner) continue;
        // Works on a copy, so the stretch line does not get into the column's items, which must
        // keep matching the rows.
        auto list = std::make_shared<LogItems>(*c.items);
        // Only a break with carts is stretched: a split without the break gets no line that
        // would stand as a break of its own.
        if (stretch && list->Count() > 0)
            list->Add(BreakEdit_FN::MakeTimeStretchLine(static_cast<float>(target), breakDate_));
        // Nothing to write where there was no break and none is wanted.
        if (list->Count() == 0 && owner->GetBreakIndexByTime(breakDate_.Seconds) == 0) continue;
        // An empty list arrives here only when the split has a break at this time; saving it is
        // how the operator's removal of all carts reaches the log.
        if (SaveSplit(i, list))
            anySaved = true;
        else
            refused_ << owner->SplitName;
    }
    // Sent once after the loop, when all logs have been written, and not at all if every save was
    // refused or there was nothing to write.
    if (anySaved) splits_->NotifyMasterBreaksChanged(0);
    if (!refused_.isEmpty()) {
        MessageService::Show(
            QStringLiteral("The break could not be saved into the log of ") +
                refused_.join(QStringLiteral(", ")) +
                QStringLiteral(": a split whose break is playing, or whose log is being copied "
                               "or not loaded, keeps its log as it was."),
            MessageService::Icon::Warning);
    }
    // The dialog closes even after refusals. What the other splits saved stays saved, and refused_
    // keeps the names of those that did not.
    accept();
}
