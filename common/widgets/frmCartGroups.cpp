/*
 * Edits named groups of carts, with one cart list per split, on working copies that reach the live
 * groups only with OK. Form_Load makes the copies, builds the columns and takes a snapshot of the
 * copies and one of the files. A choice in the tree runs through treeGroups_NodeClick to ShowGroup
 * or ShowRange, and the edit handlers write into the copy of the current group or range.
 * mblnUpdating marks changes made to the controls by code. cmdOK_Click first settles what another
 * program saved meanwhile, then updates the live groups and writes the files.
 */
#include "common/widgets/frmCartGroups.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <algorithm>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include "common/cartgroups/CartGroupSaveSet.h"
#include "platform/controls/ControlUtilities.h"
#include "platform/utility/Conversions.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/cartgroups/ICartGroupSplits.h"
#include "common/MessageService.h"
#include "common/Tools4_Common.h"
#include "common/hvGeneral.h"

using hvGeneral::ConnectGuarded;

namespace {

// Whole-number division drops the remainder, so two places converted one by one can come out a
// pixel short of their sum converted at once.
constexpr int Px(int twips) { return twips / ControlUtilities::kTwipsPerPixel; }

// Column 1 at design time, in twips.
constexpr int kBoxWidth = 2055;
constexpr int kButtonSize = 375;
constexpr int kButtonLeft = 2100;
constexpr int kStripHeight = 2340;
constexpr int kFrameLeft = 2940;
constexpr int kViewportLeft = 240;
// 2100 less 2055 is 45 twips, the gap between a box and its button. PlaceColumn keeps this gap
// when it makes the box wider than the design.
constexpr int kBoxToButton = kButtonLeft - kBoxWidth;
constexpr int kVisibleScrolledColumns = 3;  // and half a column more, from 5 splits up

// A cart line of the length stations give their carts: the widest reference, a title of
// about 25 letters and its length. A column is at least this wide where the screen allows.
const QString& TypicalCartLine() {
    static const QString line = QStringLiteral("00000-Bakery Morning Offer 30s (10:00)");
    return line;
}

// Lines no wider than the list, so a column never scrolls sideways: the list cuts a longer
// line in the middle when painting it, and the item keeps its whole text.
class FitLinesDelegate : public QStyledItemDelegate {
public:
    // The list is also the delegate's parent, so list_ stays valid for as long as the delegate
    // lives.
    explicit FitLinesDelegate(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}
    // With 150 pixels inside the list and a scroll bar of 17, room is 133: a line that wants 220
    // gets 133 and is cut, while one that wants 90 keeps its 90.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Room for a vertical scroll bar, so the lines still fit once one shows.
        const int room =
            list_->contentsRect().width() -
            list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
        // qMax keeps the width positive while the list is still narrower than a scroll bar.
        size.setWidth(qMax(1, qMin(size.width(), room)));
        return size;
    }

private:
    QListWidget* list_;
};

// The tooltip carries the whole text, since the list may show the line cut in the middle.
void AddCartLine(QListWidget* list, const QString& text) {
    auto* item = new QListWidgetItem(text, list);
    item->setToolTip(text);
}

// Trades the texts and leaves the items where they are, so the current row does not change until
// the caller sets it. Both rows must exist; the two move handlers check that before calling.
void SwapCartLines(QListWidget* list, int first, int second) {
    QListWidgetItem* a = list->item(first);
    QListWidgetItem* b = list->item(second);
    const QString text = a->text();
    a->setText(b->text());
    b->setText(text);
    a->setToolTip(a->text());
    b->setToolTip(b->text());
}

// The cart number at the start of a reference; 0 without one.
qint64 CartNumber(const QString& text) { return Conversions::LeadingWholeNumber(text).value_or(0); }

// Starts disabled; listHDItems_Click and txtAddHDRef_Change enable the buttons that apply. A push
// button in a dialog normally becomes the Enter button when it gets the focus. Turning
// auto-default off leaves that choice to SetDefaultButton.
QPushButton* PictureButton(QWidget* parent, const QString& name, QStyle::StandardPixmap icon,
                           const QString& tip) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAutoDefault(false);
    button->setEnabled(false);
    return button;
}

// adjustSize comes after the font is set, because bold text needs more room than plain.
// BuildColumn passes an empty caption, and PlaceColumn gives that label its size later.
QLabel* BoldLabel(QWidget* parent, const QString& name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->adjustSize();
    return label;
}

// The numbers 3, 7 and 12 become "3, 7, 12".
QString JoinNumbers(const std::vector<int>& numbers) {
    QStringList texts;
    for (const int n : numbers) texts << QString::number(n);
    return texts.join(QStringLiteral(", "));
}

}  // namespace

// Groups, ranges and splits count from 1 throughout, hence the one extra row, with index 0 unused.
// Only a reference to splits is kept, so the caller's object must outlive the dialog.
frmCartGroups::frmCartGroups(ICartGroupSplits& splits, QWidget* owner)
    : QDialog(owner), splits_(splits), mclsCartGroupSplits(kGroups + 1) {
    setObjectName(QStringLiteral("frmCartGroups"));
    setWindowTitle(QStringLiteral("Cart Groups"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    // The controls must exist before Form_Load, which fills them and adds the further columns.
    BuildControls();
    hvGeneral::Guarded([this] { Form_Load(); });
}

frmCartGroups::~frmCartGroups() = default;

// ---- Building -------------------------------------------------------------------------------

void frmCartGroups::BuildControls() {
    tbsOptions = new QTabWidget(this);
    tbsOptions->setObjectName(QStringLiteral("tbsOptions"));
    // Needs no parent here, as addTab takes ownership of the page.
    auto* page = new QWidget;
    tbsOptions->addTab(page, QStringLiteral("Cart Groups"));
    tbsOptions->move(Px(120), Px(120));

    // The page starts below the tab row; the design places are from the tab control's top.
    const int pageTop = Px(360);
    // A design place of 480 twips ends up 480 less 360, so about 120 twips below the top of the
    // page.
    auto place = [pageTop](QWidget* widget, int left, int top, int width, int height) {
        widget->setGeometry(Px(left), Px(top) - pageTop, Px(width), Px(height));
    };

    treeGroups = new QTreeWidget(page);
    treeGroups->setObjectName(QStringLiteral("treeGroups"));
    treeGroups->setHeaderHidden(true);
    treeGroups->setColumnCount(1);
    place(treeGroups, 120, 480, 2655, 6195);
    // Two signals lead to one handler: itemClicked also comes for a click on the node that is
    // already current, currentItemChanged also for a move by keyboard. A mouse click can run it
    // twice, which only fills the form again from the working copies.
    ConnectGuarded(treeGroups, &QTreeWidget::itemClicked, this,
                   [this](QTreeWidgetItem* node, int) { treeGroups_NodeClick(node); });
    ConnectGuarded(treeGroups, &QTreeWidget::currentItemChanged, this,
                   [this](QTreeWidgetItem* node, QTreeWidgetItem*) {
                       // Building the tree and choosing its first node also change the current
                       // item; the flag keeps those changes from reaching the handler.
                       if (!mblnUpdating) treeGroups_NodeClick(node);
                   });

    fraCartGroup = new QFrame(page);
    fraCartGroup->setObjectName(QStringLiteral("fraCartGroup"));
    place(fraCartGroup, kFrameLeft, 480, 10575, 6255);
    lblGroupNameDesc = BoldLabel(fraCartGroup, QStringLiteral("lblGroupNameDesc"),
                                 QStringLiteral("Cart Group Name"));
    txtGroupName = new QLineEdit(fraCartGroup);
    txtGroupName->setObjectName(QStringLiteral("txtGroupName"));
    txtGroupName->setGeometry(Px(240), Px(300), Px(5175), Px(315));
    txtGroupName->installEventFilter(this);
    ConnectGuarded(txtGroupName, &QLineEdit::textChanged, this,
                   [this] { txtGroupName_Change(); });

    lblItemSelectionDesc = BoldLabel(fraCartGroup, QStringLiteral("lblItemSelectionDesc"),
                                     QStringLiteral("Item Selection"));
    lblItemSelectionDesc->move(0, Px(780));
    optPlayNext = new QRadioButton(QStringLiteral("Play the next item in the Group in order"),
                                   fraCartGroup);
    optPlayNext->setObjectName(QStringLiteral("optPlayNext"));
    optPlayNext->move(Px(240), Px(1140));
    optPlayNext->adjustSize();
    optPlayRandom =
        new QRadioButton(QStringLiteral("Play a random item from Group"), fraCartGroup);
    optPlayRandom->setObjectName(QStringLiteral("optPlayRandom"));
    optPlayRandom->move(Px(240), Px(1440));
    optPlayRandom->adjustSize();
    // A new choice toggles both buttons, so the handler runs for each of them. It looks at
    // optPlayNext alone, and the signal from that button leaves the right mode stored whichever of
    // the two comes first.
    ConnectGuarded(optPlayNext, &QRadioButton::toggled, this, [this] { optPlayNext_Click(); });
    ConnectGuarded(optPlayRandom, &QRadioButton::toggled, this, [this] { optPlayNext_Click(); });

    lblPlayOptionsDesc = BoldLabel(fraCartGroup, QStringLiteral("lblPlayOptionsDesc"),
                                   QStringLiteral("When playing this Cart Group"));
    lblPlayOptionsDesc->move(0, Px(1860));
    chkMuteSource = new QCheckBox(
        QStringLiteral("Mute the incoming audio 'Source' while playing"), fraCartGroup);
    chkMuteSource->setObjectName(QStringLiteral("chkMuteSource"));
    chkMuteSource->move(Px(240), Px(2160));
    chkMuteSource->adjustSize();
    ConnectGuarded(chkMuteSource, &QCheckBox::toggled, this, [this] { chkMuteSource_Click(); });

    chkRequiredLength = new QCheckBox(QStringLiteral("'Stretch' the Group to :"), fraCartGroup);
    chkRequiredLength->setObjectName(QStringLiteral("chkRequiredLength"));
    chkRequiredLength->move(Px(240), Px(2520));
    chkRequiredLength->adjustSize();
    ConnectGuarded(chkRequiredLength, &QCheckBox::toggled, this,
                   [this] { chkRequiredLength_Click(); });
    txtRequiredLength = new QLineEdit(fraCartGroup);
    txtRequiredLength->setObjectName(QStringLiteral("txtRequiredLength"));
    txtRequiredLength->setMaxLength(6);
    // Placed from the width adjustSize gave the check box, so this box and the label behind it
    // move along when the font is wider.
    txtRequiredLength->setGeometry(Px(240) + chkRequiredLength->width() + Px(60), Px(2520),
                                   Px(795), Px(315));
    txtRequiredLength->installEventFilter(this);
    ConnectGuarded(txtRequiredLength, &QLineEdit::textChanged, this,
                   [this] { txtRequiredLength_Change(); });
    lblRequiredLengthSecsDesc = new QLabel(QStringLiteral("seconds."), fraCartGroup);
    lblRequiredLengthSecsDesc->setObjectName(QStringLiteral("lblRequiredLengthSecsDesc"));
    lblRequiredLengthSecsDesc->move(txtRequiredLength->geometry().right() + Px(60), Px(2580));
    lblRequiredLengthSecsDesc->adjustSize();

    lblItemsDesc = BoldLabel(fraCartGroup, QStringLiteral("lblItemsDesc"),
                             QStringLiteral("Cart Group Carts"));
    lblItemsDesc->move(0, Px(2940));

    picCartGroupScroller = new QFrame(fraCartGroup);
    picCartGroupScroller->setObjectName(QStringLiteral("picCartGroupScroller"));
    picCartGroupScroller->setGeometry(Px(kViewportLeft), Px(3300), Px(8475), Px(2715));
    // The strip holds the columns and can be wider than its parent, the scroller, which clips it.
    // hscrollCartGroups_Change slides it sideways.
    picCartGroups = new QWidget(picCartGroupScroller);
    picCartGroups->setObjectName(QStringLiteral("picCartGroups"));
    picCartGroups->setAutoFillBackground(true);
    QPalette strip = picCartGroups->palette();
    strip.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    picCartGroups->setPalette(strip);
    hscrollCartGroups = new QScrollBar(Qt::Horizontal, picCartGroupScroller);
    hscrollCartGroups->setObjectName(QStringLiteral("hscrollCartGroups"));
    ConnectGuarded(hscrollCartGroups, &QScrollBar::valueChanged, this,
                   [this](int value) { hscrollCartGroups_Change(value); });

    fraCartGroupRange = new QFrame(page);
    fraCartGroupRange->setObjectName(QStringLiteral("fraCartGroupRange"));
    // Lies at the same place as fraCartGroup; treeGroups_NodeClick shows one of the two and hides
    // the other.
    place(fraCartGroupRange, kFrameLeft, 480, 10575, 6015);
    fraCartGroupRange->hide();
    lblRangeNameDesc = BoldLabel(fraCartGroupRange, QStringLiteral("lblRangeNameDesc"),
                                 QStringLiteral("Cart Group Range Name"));
    txtRangeName = new QLineEdit(fraCartGroupRange);
    txtRangeName->setObjectName(QStringLiteral("txtRangeName"));
    txtRangeName->setGeometry(Px(240), Px(300), Px(5175), Px(315));
    txtRangeName->installEventFilter(this);
    ConnectGuarded(txtRangeName, &QLineEdit::textChanged, this,
                   [this] { txtRangeName_Change(); });
    lblRangeNoMoreDesc =
        BoldLabel(fraCartGroupRange, QStringLiteral("lblRangeNoMoreDesc"),
                  QStringLiteral("There are no other options for Cart Group Ranges"));
    lblRangeNoMoreDesc->move(0, Px(780));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    ConnectGuarded(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    ConnectGuarded(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    // Column 1 is built even when there turn out to be no splits, because LayoutColumns measures
    // its list. Form_Load hides it in that case.
    BuildColumn(1);
}

// Makes the controls of column s and keeps them in slot s of each array. The lambdas hold s by
// value, so one set of handlers serves all the columns. The text and row signals also arrive while
// ShowGroup fills a column, but their handlers do no more than set buttons.
void frmCartGroups::BuildColumn(int s) {
    lblSplitName[s] = BoldLabel(picCartGroups, QStringLiteral("lblSplitName%1").arg(s), {});
    txtAddHDRef[s] = new QLineEdit(picCartGroups);
    txtAddHDRef[s]->setObjectName(QStringLiteral("txtAddHDRef%1").arg(s));
    txtAddHDRef[s]->setMaxLength(5);
    txtAddHDRef[s]->installEventFilter(this);
    ControlUtilities::EnableTextBox(txtAddHDRef[s], false);
    cmdAddHD[s] = PictureButton(picCartGroups, QStringLiteral("cmdAddHD%1").arg(s),
                                QStyle::SP_FileDialogNewFolder, QStringLiteral("Add"));
    listHDItems[s] = new QListWidget(picCartGroups);
    listHDItems[s]->setObjectName(QStringLiteral("listHDItems%1").arg(s));
    listHDItems[s]->setEnabled(false);
    listHDItems[s]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A cut in the middle keeps the cart number at the front and the length at the end readable.
    listHDItems[s]->setTextElideMode(Qt::ElideMiddle);
    // Lays the lines out again whenever the list changes its size, which makes FitLinesDelegate
    // work out new widths.
    listHDItems[s]->setResizeMode(QListView::Adjust);
    listHDItems[s]->setItemDelegate(new FitLinesDelegate(listHDItems[s]));
    cmdRemoveHD[s] = PictureButton(picCartGroups, QStringLiteral("cmdRemoveHD%1").arg(s),
                                   QStyle::SP_TrashIcon, QStringLiteral("Remove"));
    cmdMoveHDUp[s] = PictureButton(picCartGroups, QStringLiteral("cmdMoveHDUp%1").arg(s),
                                   QStyle::SP_ArrowUp, QStringLiteral("Move up"));
    cmdMoveHDDown[s] = PictureButton(picCartGroups, QStringLiteral("cmdMoveHDDown%1").arg(s),
                                     QStyle::SP_ArrowDown, QStringLiteral("Move down"));
    // The design width is provisional: LayoutColumns places the column again once the number of
    // splits is known.
    PlaceColumn(s, Px(kBoxWidth));

    ConnectGuarded(txtAddHDRef[s], &QLineEdit::textChanged, this,
                   [this, s] { txtAddHDRef_Change(s); });
    ConnectGuarded(listHDItems[s], &QListWidget::currentRowChanged, this,
                   [this, s] { listHDItems_Click(s); });
    // A click on the row that is already current (the list makes its first row current when
    // it takes the focus) selects it without changing the current row.
    ConnectGuarded(listHDItems[s], &QListWidget::itemSelectionChanged, this,
                   [this, s] { listHDItems_Click(s); });
    ConnectGuarded(cmdAddHD[s], &QPushButton::clicked, this, [this, s] { cmdAddHD_Click(s); });
    ConnectGuarded(cmdRemoveHD[s], &QPushButton::clicked, this,
                   [this, s] { cmdRemoveHD_Click(s); });
    ConnectGuarded(cmdMoveHDUp[s], &QPushButton::clicked, this,
                   [this, s] { cmdMoveHDUp_Click(s); });
    ConnectGuarded(cmdMoveHDDown[s], &QPushButton::clicked, this,
                   [this, s] { cmdMoveHDDown_Click(s); });
}

// The distance from one column's left edge to the next: the box, 45 twips of gap, 375 for the
// button and 120 before the next column. ColumnPitch(0) therefore gives the fixed part alone, 540
// twips.
int frmCartGroups::ColumnPitch(int boxWidth) {
    return boxWidth + Px(kBoxToButton + kButtonSize + 120);
}

// Column 1 starts at 0 and column 3 at two pitches. All columns must be placed with the same
// boxWidth, since each takes its left edge from its own width and would otherwise overlap a
// neighbour or leave a gap.
void frmCartGroups::PlaceColumn(int s, int boxWidth) {
    const int left = (s - 1) * ColumnPitch(boxWidth);
    const int buttonLeft = left + boxWidth + Px(kBoxToButton);
    const int button = Px(kButtonSize);
    lblSplitName[s]->setGeometry(left + Px(60), Px(60), boxWidth + Px(300), Px(255));
    txtAddHDRef[s]->setGeometry(left, Px(360), boxWidth, button);
    cmdAddHD[s]->setGeometry(buttonLeft, Px(360), button, button);
    listHDItems[s]->setGeometry(left, Px(840), boxWidth, Px(1425));
    cmdRemoveHD[s]->setGeometry(buttonLeft, Px(840), button, button);
    cmdMoveHDUp[s]->setGeometry(buttonLeft, Px(1320), button, button);
    cmdMoveHDDown[s]->setGeometry(buttonLeft, Px(1740), button, button);
}

// ---- Loading --------------------------------------------------------------------------------

void frmCartGroups::Form_Load() {
    // Whatever NumberSplits returns, the loops over the splits stay between 1 and kMaxSplits, or
    // do not run at all for 0.
    numberSplits_ = qBound(0, static_cast<int>(splits_.NumberSplits()), kMaxSplits);
    const cCartGroups* groups = splits_.CartGroups();
    for (int g = 1; g <= kGroups; ++g) {
        // A group without a live counterpart gets a fresh object, so entries 1 to kGroups are
        // never null and the handlers can use them without a check.
        auto working = std::make_shared<cCartGroup>();
        if (const auto live = groups ? groups->CartGroup(static_cast<qint16>(g)) : nullptr) {
            working->GroupName = live->GroupName;
            working->Mute = live->Mute;
            working->SelectionMode = live->SelectionMode;
            working->RequiredLength = live->RequiredLength;
        }
        mclsCartGroups[g] = working;
        for (int s = 1; s <= numberSplits_; ++s) {
            // The references are copied into a new object, so edits followed by Cancel leave the
            // live split as it was.
            auto list = std::make_shared<cCartGroupSplit>();
            if (const auto live = splits_.SplitCartGroup(static_cast<qint16>(s),
                                                         static_cast<qint16>(g)))
                list->HDReferences = live->HDReferences;
            mclsCartGroupSplits[g][s] = list;
        }
    }
    for (int r = 1; r <= kRanges; ++r)
        mstrRangeNames[r] = groups ? groups->CartGroupRangeName(static_cast<qint16>(r)) : QString();

    for (int s = 2; s <= numberSplits_; ++s) BuildColumn(s);
    for (int s = 1; s <= numberSplits_; ++s)
        lblSplitName[s]->setText(splits_.CartGroupSplitName(static_cast<qint16>(s)));
    // Only column 1 can have been built beyond numberSplits_, and only when there are no splits.
    // The other slots are still null and are skipped.
    for (int s = numberSplits_ + 1; s <= kMaxSplits; ++s) {
        if (!lblSplitName[s]) continue;
        for (QWidget* w : {static_cast<QWidget*>(lblSplitName[s]),
                           static_cast<QWidget*>(txtAddHDRef[s]),
                           static_cast<QWidget*>(cmdAddHD[s]),
                           static_cast<QWidget*>(listHDItems[s]),
                           static_cast<QWidget*>(cmdRemoveHD[s]),
                           static_cast<QWidget*>(cmdMoveHDUp[s]),
                           static_cast<QWidget*>(cmdMoveHDDown[s])})
            w->hide();
    }
    LayoutColumns();

    {
        // Clearing and filling the tree can move its current item, which must not be taken for a
        // choice by the operator.
        mblnUpdating = true;
        treeGroups->clear();
        QFont bold = treeGroups->font();
        bold.setBold(true);
        for (int r = 1; r <= kRanges; ++r) {
            auto* range = new QTreeWidgetItem(treeGroups, QStringList{mstrRangeNames[r]});
            // The key is a letter and a number, such as "r2" for range 2 or "g15" for group 15.
            // Node finds an item by it, and treeGroups_NodeClick takes it apart again.
            range->setData(0, Qt::UserRole, QStringLiteral("r%1").arg(r));
            range->setFont(0, bold);
            // Each range covers a run of kGroupsPerRange groups: if that were 10, range 2 would
            // hold groups 11 to 20. cmdOK_Click relies on the same division.
            for (int g = (r - 1) * cCartGroups::kGroupsPerRange + 1;
                 g <= r * cCartGroups::kGroupsPerRange; ++g) {
                auto* node = new QTreeWidgetItem(range);
                node->setData(0, Qt::UserRole, QStringLiteral("g%1").arg(g));
            }
            range->setExpanded(r == 1);
        }
        // Cleared before the captions are written, since UpdateGroupNode sets and clears the flag
        // on its own.
        mblnUpdating = false;
        for (int g = 1; g <= kGroups; ++g) UpdateGroupNode(static_cast<qint16>(g));
    }

    // Two bases are kept because the live groups can differ from what the files hold.
    // TakeStoredChanges compares files with files to find another program's changes, and copies
    // with copies to find the operator's.
    loadedWorking_ = WorkingSnapshot();
    loadedStored_ = StoredSnapshot();

    QTreeWidgetItem* first = Node(QStringLiteral("g1"));
    // The flag silences currentItemChanged here, so that the handler runs once, through the direct
    // call below.
    mblnUpdating = true;
    treeGroups->setCurrentItem(first);
    mblnUpdating = false;
    treeGroups_NodeClick(first);
}

void frmCartGroups::LayoutColumns() {
    // At least 1, so that column 1 has a place and the window a width even without splits.
    const int n = qMax(numberSplits_, 1);
    // Columns as wide as a typical cart line needs, within the screen's width; never narrower
    // than the design's.
    QListWidget* list = listHDItems[1];
    // Qt's item views leave the focus margin and one more pixel on either side of a line's text.
    const int lineMargins =
        2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    // The wanted width is the sample line, its margins, the list's frame on both sides and the
    // scroll bar room that FitLinesDelegate sets aside. With less, the sample line itself would be
    // cut.
    int boxWidth = qMax(Px(kBoxWidth),
                        list->fontMetrics().horizontalAdvance(TypicalCartLine()) + lineMargins +
                            2 * list->frameWidth() +
                            list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list));
    // What lies beside the viewport: the tab control's own left edge, 2940 and 240 twips up to the
    // viewport, 240 after it to the tab control's edge and 120 to the window's, 3540 twips besides
    // the left edge.
    const int outside = tbsOptions->x() + Px(kFrameLeft + kViewportLeft + 240 + 120);
    const QScreen* shownOn = screen();
    // 0 stands for no known screen, and the limits that depend on room are then left out.
    const int room = shownOn ? shownOn->availableGeometry().width() - outside : 0;
    const int pitchExtra = ColumnPitch(0);
    const bool scrolled = numberSplits_ > 4;
    if (scrolled) picCartGroupScroller->setFrameShape(QFrame::Box);
    else picCartGroupScroller->setFrameShape(QFrame::NoFrame);
    picCartGroupScroller->setLineWidth(1);
    const int frame = scrolled ? 2 * picCartGroupScroller->frameWidth() : 0;
    if (room > 0) {
        // Narrower columns where the screen has no room for the whole ones: at least one
        // whole column in the scrolled area.
        const int fitting = scrolled ? room - frame - pitchExtra
                                     : room / qMax(2, numberSplits_) - pitchExtra;
        // Without scrolling the columns share the room: 1200 pixels for 4 splits make 300 each,
        // less the fixed part of the pitch. The design width still wins over a smaller share.
        boxWidth = qMax(Px(kBoxWidth), qMin(boxWidth, fitting));
    }
    const int pitch = ColumnPitch(boxWidth);
    for (int s = 1; s <= n; ++s) PlaceColumn(s, boxWidth);

    // The last column goes without the 120 twips that keep columns apart.
    const int stripWidth = (n - 1) * pitch + boxWidth + Px(kBoxToButton + kButtonSize);
    picCartGroups->setGeometry(0, 0, stripWidth, Px(kStripHeight));
    int viewportWidth = 0;
    if (!scrolled) {
        // At least two columns wide, so a single split does not shrink the frame, whose width is
        // taken from the viewport.
        viewportWidth = pitch * qMax(2, numberSplits_);
        hscrollCartGroups->hide();
    } else {
        // Three whole columns and half a box of the fourth. A smaller screen reduces this, but not
        // below one whole column.
        viewportWidth = kVisibleScrolledColumns * pitch + boxWidth / 2 + frame;
        if (room > 0) viewportWidth = qMax(pitch + frame, qMin(viewportWidth, room));
        const int inner = viewportWidth - frame;
        // The range is exactly the hidden part: a strip of 1500 pixels in an inner width of 1100
        // scrolls from 0 to 400, where the strip's end meets the edge. A strip that fits gives 0.
        hscrollCartGroups->setMaximum(qMax(0, stripWidth - inner));
        hscrollCartGroups->setPageStep(pitch);
        hscrollCartGroups->setSingleStep(pitch / 10);
        hscrollCartGroups->setGeometry(picCartGroupScroller->frameWidth(), Px(2355), inner,
                                       Px(285));
        hscrollCartGroups->show();
        // The strip starts inside the frame, or it would cover the frame's line.
        // hscrollCartGroups_Change counts from the same place.
        picCartGroups->move(picCartGroupScroller->frameWidth(),
                            picCartGroupScroller->frameWidth());
    }
    picCartGroupScroller->resize(viewportWidth, Px(2715));

    // From here the sizes follow from the inside out: the viewport sets the frames, these set the
    // tab control, and that sets the window. OK and Cancel come last, as they are placed from the
    // window's right edge.
    const int frameWidth = Px(kViewportLeft) + viewportWidth;
    fraCartGroup->resize(frameWidth, fraCartGroup->height());
    txtGroupName->resize(frameWidth - txtGroupName->x(), txtGroupName->height());
    fraCartGroupRange->resize(frameWidth, fraCartGroupRange->height());
    txtRangeName->resize(frameWidth - txtRangeName->x(), txtRangeName->height());
    const int tabWidth = Px(kFrameLeft) + frameWidth + Px(240);
    tbsOptions->resize(tabWidth, Px(6795));
    const int width = tbsOptions->x() + tabWidth + Px(120);
    const int height = Px(7080 + 375 + 120);
    setFixedSize(width, height);
    cmdCancel->setGeometry(width - Px(240) - Px(1275), Px(7080), Px(1275), Px(375));
    cmdOK->setGeometry(cmdCancel->x() - Px(120) - Px(1275), Px(7080), Px(1275), Px(375));
}

// Searches the ranges and the groups below them, and gives null when no item has the key.
// UpdateRangeNode, UpdateGroupNode and treeGroups_NodeClick allow for that.
QTreeWidgetItem* frmCartGroups::Node(const QString& key) const {
    for (int r = 0; r < treeGroups->topLevelItemCount(); ++r) {
        QTreeWidgetItem* range = treeGroups->topLevelItem(r);
        if (range->data(0, Qt::UserRole).toString() == key) return range;
        for (int c = 0; c < range->childCount(); ++c)
            if (range->child(c)->data(0, Qt::UserRole).toString() == key) return range->child(c);
    }
    return nullptr;
}

// Gives the bare reference when there is no store or the store has no such item, so the cart still
// gets its line. Otherwise the line has the form of TypicalCartLine. The reference must stay in
// front, because cmdRemoveHD_Click reads the cart number back from there.
QString frmCartGroups::CartDisplayText(const QString& reference) const {
    PlaySysAudio* store = splits_.CartStore();
    const HDItemPtr item =
        store ? store->ReadItem(reference, HDItem::PartTexts | HDItem::PartAudio) : HDItemPtr();
    if (!item) return reference;
    return reference + QLatin1Char('-') + item->Title().trimmed() + QStringLiteral(" (") +
           DateTimeUtilities::SecondsToText(item->Extro(1), 202).trimmed() + QLatin1Char(')');
}

// ---- Tree and frames ------------------------------------------------------------------------

void frmCartGroups::UpdateRangeNode(qint16 Index) {
    if (Index < 1 || Index > kRanges) return;
    mblnUpdating = true;
    if (QTreeWidgetItem* node = Node(QStringLiteral("r%1").arg(Index)))
        node->setText(0, mstrRangeNames[Index].isEmpty() ? QStringLiteral("<No Title>")
                                                         : mstrRangeNames[Index]);
    mblnUpdating = false;
}

void frmCartGroups::UpdateGroupNode(qint16 Index) {
    if (Index < 1 || Index > kGroups) return;
    // The flag is a plain bool and not a count: it is false on return whatever it was before.
    // Calling this in the middle of another stretch that needs the flag would end that stretch
    // early. UpdateRangeNode behaves the same way.
    mblnUpdating = true;
    if (QTreeWidgetItem* node = Node(QStringLiteral("g%1").arg(Index))) {
        const QString name = mclsCartGroups[Index]->GroupName;
        node->setText(0, QStringLiteral("(%1) ").arg(Index) +
                             (name.isEmpty() ? QStringLiteral("<No Title>") : name));
        // One cart in one split is enough, and the search stops there. A group without carts is
        // drawn in the colour of disabled text but can still be chosen.
        bool hasCarts = false;
        for (int s = 1; s <= numberSplits_ && !hasCarts; ++s)
            hasCarts = !mclsCartGroupSplits[Index][s]->HDReferences.isEmpty();
        const QPalette palette = QApplication::palette();
        node->setForeground(0, hasCarts ? palette.color(QPalette::WindowText)
                                        : palette.color(QPalette::Disabled, QPalette::Text));
    }
    mblnUpdating = false;
}

void frmCartGroups::treeGroups_NodeClick(QTreeWidgetItem* node) {
    if (!node) {
        mintCurrentGroup = 0;
        return;
    }
    const QString key = node->data(0, Qt::UserRole).toString();
    // mid(1) drops the letter, so "g15" gives 15.
    const auto number = static_cast<qint16>(key.mid(1).toInt());
    if (key.startsWith(QLatin1Char('r'))) {
        // Either branch sets the number it does not use to 0. The edit handlers go by these two
        // numbers to tell where a change belongs.
        mintCurrentGroup = 0;
        mintCurrentRange = number;
        fraCartGroupRange->show();
        fraCartGroupRange->raise();
        fraCartGroup->hide();
        ShowRange();
    } else {
        mintCurrentRange = 0;
        mintCurrentGroup = number;
        fraCartGroup->show();
        fraCartGroup->raise();
        fraCartGroupRange->hide();
        ShowGroup();
    }
}

void frmCartGroups::ShowRange() {
    mblnUpdating = true;
    const bool shown = mintCurrentRange >= 1 && mintCurrentRange <= kRanges;
    lblRangeNameDesc->setEnabled(shown);
    txtRangeName->setEnabled(shown);
    txtRangeName->setText(shown ? mstrRangeNames[mintCurrentRange] : QString());
    lblRangeNoMoreDesc->setEnabled(shown);
    mblnUpdating = false;
}

void frmCartGroups::ShowGroup() {
    mblnUpdating = true;
    const bool shown = mintCurrentGroup >= 1 && mintCurrentGroup <= kGroups;
    // Null when no group is on show; the form is then emptied and disabled instead of filled.
    const cCartGroup* group = shown ? mclsCartGroups[mintCurrentGroup].get() : nullptr;
    lblGroupNameDesc->setEnabled(shown);
    txtGroupName->setEnabled(shown);
    txtGroupName->setText(group ? group->GroupName : QString());

    const bool stretch = shown && splits_.CartGroupStretchAvailable();
    chkRequiredLength->setEnabled(stretch);
    const bool ticked = stretch && group && group->RequiredLength > 0;
    chkRequiredLength->setChecked(ticked);
    // An unticked box shows 10 as a ready value. Ticking it later runs chkRequiredLength_Click,
    // which stores those 10 seconds at once.
    txtRequiredLength->setText(ticked ? Conversions::PlainSingleText(group->RequiredLength)
                                      : QStringLiteral("10"));
    lblRequiredLengthSecsDesc->setEnabled(stretch);
    // Called directly, because setChecked sends no signal when the tick does not change, and the
    // length box would keep the state it had for the group shown before.
    chkRequiredLength_Click();

    lblItemSelectionDesc->setEnabled(shown);
    optPlayNext->setEnabled(shown);
    optPlayRandom->setEnabled(shown);
    if (group) {
        (group->SelectionMode != 0 ? optPlayRandom : optPlayNext)->setChecked(true);
    } else {
        // Qt does not let the checked button of an exclusive set be unchecked, so exclusiveness is
        // lifted while both are cleared.
        optPlayNext->setAutoExclusive(false);
        optPlayRandom->setAutoExclusive(false);
        optPlayNext->setChecked(false);
        optPlayRandom->setChecked(false);
        optPlayNext->setAutoExclusive(true);
        optPlayRandom->setAutoExclusive(true);
    }
    lblPlayOptionsDesc->setEnabled(shown);
    chkMuteSource->setEnabled(shown);
    chkMuteSource->setChecked(group && group->Mute != 0);
    lblItemsDesc->setEnabled(shown);

    // With a group on show, only the columns of real splits are filled. With none, each column
    // that was built is emptied and disabled.
    for (int s = 1; s <= kMaxSplits; ++s) {
        if (!listHDItems[s] || (shown && s > numberSplits_)) continue;
        listHDItems[s]->clear();
        listHDItems[s]->setEnabled(shown);
        ControlUtilities::EnableTextBox(listHDItems[s], shown);
        ControlUtilities::EnableTextBox(txtAddHDRef[s], shown);
        if (shown) {
            // Row k of the list must stay entry k of HDReferences: the remove and move handlers
            // use one index for both.
            for (const QString& reference :
                 mclsCartGroupSplits[mintCurrentGroup][s]->HDReferences)
                AddCartLine(listHDItems[s], CartDisplayText(reference));
            // Both are called directly, since neither the text nor the current row need have
            // changed, and then no signal would set the buttons.
            txtAddHDRef_Change(s);
            listHDItems_Click(s);
        } else {
            txtAddHDRef[s]->clear();
            for (QPushButton* b : {cmdAddHD[s], cmdRemoveHD[s], cmdMoveHDUp[s], cmdMoveHDDown[s]})
                b->setEnabled(false);
        }
    }
    mblnUpdating = false;
}

void frmCartGroups::hscrollCartGroups_Change(int value) {
    // At value 0 the strip starts just inside the frame; at 400 it lies 400 pixels further left.
    picCartGroups->move(picCartGroupScroller->frameWidth() - value, picCartGroups->y());
}

// A current row that is not selected counts as no choice, as a list can make a row current merely
// by taking the focus. The first row cannot go up and the last cannot go down, so in a list of one
// cart only Remove is enabled.
void frmCartGroups::listHDItems_Click(int Index) {
    QListWidget* list = listHDItems[Index];
    const int k = list->currentRow();
    const bool selected = k >= 0 && list->currentItem() && list->currentItem()->isSelected();
    cmdRemoveHD[Index]->setEnabled(selected);
    cmdMoveHDDown[Index]->setEnabled(selected && k < list->count() - 1);
    cmdMoveHDUp[Index]->setEnabled(selected && k > 0);
}

void frmCartGroups::txtAddHDRef_Change(int Index) {
    // Any text enables the button. Whether it holds a usable number is for cmdAddHD_Click to
    // check.
    cmdAddHD[Index]->setEnabled(!txtAddHDRef[Index]->text().isEmpty());
}

// Goes on to txtRequiredLength_Change, because the tick decides the stored length as much as the
// text does.
void frmCartGroups::chkRequiredLength_Click() {
    ControlUtilities::EnableTextBox(txtRequiredLength, chkRequiredLength->isChecked());
    txtRequiredLength_Change();
}

// ---- Edits ----------------------------------------------------------------------------------

void frmCartGroups::txtGroupName_Change() {
    // Guarded() comes first in the edits of a group, since the lines after it use mintCurrentGroup
    // as an index, and that is 0 while a range is on show.
    if (!Guarded()) return;
    // The stored name is trimmed but the box is left alone, so a blank typed before the next word
    // does not vanish under the cursor.
    mclsCartGroups[mintCurrentGroup]->GroupName = txtGroupName->text().trimmed();
    UpdateGroupNode(mintCurrentGroup);
}

void frmCartGroups::txtRangeName_Change() {
    // ShowRange fills the box under mblnUpdating; without that check, showing a range would count
    // as editing it.
    if (mintCurrentRange <= 0 || mblnUpdating) return;
    mstrRangeNames[mintCurrentRange] = txtRangeName->text().trimmed();
    UpdateRangeNode(mintCurrentRange);
}

void frmCartGroups::optPlayNext_Click() {
    if (!Guarded()) return;
    mclsCartGroups[mintCurrentGroup]->SelectionMode = optPlayNext->isChecked() ? 0 : 1;
}

void frmCartGroups::chkMuteSource_Click() {
    if (!Guarded()) return;
    // Written as -1, but ShowGroup and the snapshots take any value other than 0 as muted.
    mclsCartGroups[mintCurrentGroup]->Mute = chkMuteSource->isChecked() ? -1 : 0;
}

void frmCartGroups::txtRequiredLength_Change() {
    if (!Guarded()) return;
    // Unticked is stored as 0, which ShowGroup in turn shows as unticked.
    mclsCartGroups[mintCurrentGroup]->RequiredLength =
        chkRequiredLength->isChecked()
            ? static_cast<float>(Conversions::LeadingNumber(txtRequiredLength->text()))
            : 0.0f;
}

void frmCartGroups::txtRequiredLength_LostFocus() {
    // Writes the number read from the text back into the box, so that what is shown agrees with
    // what is stored.
    txtRequiredLength->setText(
        Conversions::PlainSingleText(
            static_cast<float>(Conversions::LeadingNumber(txtRequiredLength->text()))));
}

void frmCartGroups::cmdAddHD_Click(int Index) {
    // The Index check keeps to the lists Form_Load created for this group, 1 to numberSplits_.
    if (!Guarded() || Index < 1 || Index > numberSplits_) return;
    const QString reference = txtAddHDRef[Index]->text();
    // Without a number above 0 nothing is added and the text stays for correcting. The same cart
    // can stand in a list more than once, since entries are told apart by their row.
    if (CartNumber(reference) <= 0) return;
    mclsCartGroupSplits[mintCurrentGroup][Index]->HDReferences.append(reference);
    AddCartLine(listHDItems[Index], CartDisplayText(reference));
    // Clearing also disables the Add button, through txtAddHDRef_Change. The focus goes back to
    // the box, ready for the next number.
    txtAddHDRef[Index]->clear();
    txtAddHDRef[Index]->setFocus();
    listHDItems_Click(Index);
    UpdateGroupNode(mintCurrentGroup);
}

void frmCartGroups::cmdRemoveHD_Click(int Index) {
    if (!Guarded() || Index < 1 || Index > numberSplits_) return;
    QListWidget* list = listHDItems[Index];
    const int k = list->currentRow();
    if (k < 0 || !list->currentItem() || !list->currentItem()->isSelected()) return;
    // Read before the row is taken out. The number returns to the add box, from where the cart can
    // be added again.
    txtAddHDRef[Index]->setText(QString::number(CartNumber(list->item(k)->text())));
    mclsCartGroupSplits[mintCurrentGroup][Index]->HDReferences.removeAt(k);
    // takeItem hands the item over to the caller, who has to delete it.
    delete list->takeItem(k);
    if (list->count() > 0) {
        // The cart that moves up into the gap becomes current. After removing row 2, the last of
        // three, two are left and qMin picks row 1.
        list->setCurrentRow(qMin(k, list->count() - 1));
    } else {
        list->setCurrentRow(-1);
    }
    listHDItems_Click(Index);
    if (list->isEnabled()) list->setFocus();
    UpdateGroupNode(mintCurrentGroup);
}

void frmCartGroups::cmdMoveHDUp_Click(int Index) {
    if (!Guarded() || Index < 1 || Index > numberSplits_) return;
    QListWidget* list = listHDItems[Index];
    const int k = list->currentRow();
    if (k <= 0) return;
    // The copy and the list change together, or the rows would no longer match the entries. The
    // current row then follows the cart, so pressing the button again moves the same cart further.
    mclsCartGroupSplits[mintCurrentGroup][Index]->HDReferences.swapItemsAt(k - 1, k);
    SwapCartLines(list, k - 1, k);
    list->setCurrentRow(k - 1);
    listHDItems_Click(Index);
}

void frmCartGroups::cmdMoveHDDown_Click(int Index) {
    if (!Guarded() || Index < 1 || Index > numberSplits_) return;
    QListWidget* list = listHDItems[Index];
    const int k = list->currentRow();
    // The last row has nothing below it to change places with: with 4 rows, k may be at most 2.
    if (k < 0 || k >= list->count() - 1) return;
    mclsCartGroupSplits[mintCurrentGroup][Index]->HDReferences.swapItemsAt(k, k + 1);
    SwapCartLines(list, k, k + 1);
    list->setCurrentRow(k + 1);
    listHDItems_Click(Index);
}

// Each button is told either way, so the one passed in is the only one left as default. Slots of
// columns that were never built are skipped.
void frmCartGroups::SetDefaultButton(QPushButton* button) {
    cmdOK->setDefault(button == cmdOK);
    for (int s = 1; s <= kMaxSplits; ++s)
        if (cmdAddHD[s]) cmdAddHD[s]->setDefault(button == cmdAddHD[s]);
}

// The work runs in a lambda, so its verdict comes out through drop and not as a return value. True
// keeps the event from the box; otherwise the base class decides.
bool frmCartGroups::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box) return QDialog::eventFilter(watched, event);
    bool drop = false;
    hvGeneral::Guarded([&] {
        int column = 0;
        // column stays 0 for the two name boxes and the length box, which marks them as no add
        // box.
        for (int s = 1; s <= kMaxSplits; ++s)
            if (txtAddHDRef[s] == box) column = s;
        switch (event->type()) {
            case QEvent::KeyPress: {
                // The name boxes take any key; the length box and the add boxes go through
                // NumericKeyFilter.
                if (box != txtRequiredLength && column == 0) break;
                const QString text = static_cast<QKeyEvent*>(event)->text();
                // A filter result of 0 swallows the key. Keys without text, such as the arrows,
                // pass, and so does text of more than one character.
                drop = text.size() == 1 &&
                       GeneralUtilities::NumericKeyFilter(text.at(0).unicode(), 1) == 0;
                break;
            }
            case QEvent::FocusIn:
                // While an add box has the focus, Enter presses its Add button and not OK, so
                // several carts can be entered in a row without closing the dialog. FocusOut gives
                // Enter back to OK.
                if (column > 0) SetDefaultButton(cmdAddHD[column]);
                // The box handles a mouse press after the focus event, which would clear a
                // selection made here. By the time the timer fires the box may be gone, hence the
                // guarded pointer.
                QTimer::singleShot(0, box, [box = QPointer<QLineEdit>(box)] {
                    if (box) ControlUtilities::SelectAllText(box);
                });
                break;
            case QEvent::FocusOut:
                if (column > 0) SetDefaultButton(cmdOK);
                if (box == txtRequiredLength) txtRequiredLength_LostFocus();
                break;
            default:
                break;
        }
    });
    return drop || QDialog::eventFilter(watched, event);
}

// ---- OK and Cancel --------------------------------------------------------------------------

frmCartGroups::Snapshot frmCartGroups::WorkingSnapshot() const {
    // Puts the copies into a form that compares exactly: muted as yes or no, the mode as 0 or 1,
    // the length in whole milliseconds. Mute values of -1 and 1 are thus equal, and 10.5 seconds
    // become 10500. Snapshots count from 0 where the members count from 1.
    Snapshot snapshot;
    for (int r = 1; r <= kRanges; ++r) snapshot.RangeNames[r - 1] = mstrRangeNames[r];
    snapshot.Groups.resize(kGroups);
    for (int g = 1; g <= kGroups; ++g) {
        GroupState& state = snapshot.Groups[g - 1];
        const cCartGroup& group = *mclsCartGroups[g];
        state.Name = group.GroupName;
        state.Mute = group.Mute != 0;
        state.SelectionMode = group.SelectionMode == 1 ? 1 : 0;
        state.RequiredMilliseconds =
            static_cast<qint32>(qRound64(static_cast<double>(group.RequiredLength) * 1000.0));
        for (int s = 1; s <= numberSplits_; ++s)
            state.Carts.push_back(mclsCartGroupSplits[g][s]->HDReferences);
    }
    return snapshot;
}

frmCartGroups::Snapshot frmCartGroups::StoredSnapshot() const {
    Snapshot snapshot;
    // The files are read into an object of its own, so looking at them does not change the live
    // groups. The values must be put into the same form as in WorkingSnapshot, because
    // TakeStoredChanges also compares the two with each other.
    cCartGroups stored;
    if (const cCartGroups* live = splits_.CartGroups()) stored.SetProfileFolder(live->ProfileFolder());
    stored.ReadCartGroupInfo();
    for (int r = 1; r <= kRanges; ++r)
        snapshot.RangeNames[r - 1] = stored.CartGroupRangeName(static_cast<qint16>(r));
    std::vector<cCartGroupSplit::SplitGroups> lists;
    for (int s = 1; s <= numberSplits_; ++s)
        lists.push_back(cCartGroupSplit::ReadSplitFile(
            splits_.SplitCartGroupsFile(static_cast<qint16>(s)),
            splits_.SplitCartGroupsFallback(static_cast<qint16>(s)), true));
    snapshot.Groups.resize(kGroups);
    for (int g = 1; g <= kGroups; ++g) {
        GroupState& state = snapshot.Groups[g - 1];
        const std::shared_ptr<cCartGroup> group = stored.CartGroup(static_cast<qint16>(g));
        state.Name = group->GroupName;
        state.Mute = group->Mute != 0;
        state.SelectionMode = group->SelectionMode == 1 ? 1 : 0;
        state.RequiredMilliseconds =
            static_cast<qint32>(qRound64(static_cast<double>(group->RequiredLength) * 1000.0));
        // Split 1 and group 1 both stand at index 0 in lists.
        for (int s = 1; s <= numberSplits_; ++s)
            state.Carts.push_back(lists[s - 1][g - 1]->HDReferences);
    }
    return snapshot;
}

// The way back from a snapshot: 10500 milliseconds become 10.5 seconds, and muted becomes -1.
// state.Carts must hold a list for each of the numberSplits_ splits, as both snapshot methods
// provide.
void frmCartGroups::ApplyGroupState(int group, const GroupState& state) {
    cCartGroup& working = *mclsCartGroups[group];
    working.GroupName = state.Name;
    working.Mute = state.Mute ? -1 : 0;
    working.SelectionMode = state.SelectionMode;
    working.RequiredLength = static_cast<float>(state.RequiredMilliseconds / 1000.0);
    for (int s = 1; s <= numberSplits_; ++s)
        mclsCartGroupSplits[group][s]->HDReferences = state.Carts[s - 1];
    UpdateGroupNode(static_cast<qint16>(group));
}

bool frmCartGroups::TakeStoredChanges() {
    // Weighs three states of each group and range name. Take a name loaded as A. File B and copy
    // A: B is taken over. File B and copy C: changed on both sides, so the operator is asked. File
    // B and copy B: no conflict. File still A: the operator's edit stands without a question.
    const Snapshot stored = StoredSnapshot();
    const Snapshot working = WorkingSnapshot();
    std::vector<int> changedThere, bothGroups, bothRanges;
    for (int g = 1; g <= kGroups; ++g) {
        if (stored.Groups[g - 1] == loadedStored_.Groups[g - 1]) continue;
        changedThere.push_back(g);
        if (!(working.Groups[g - 1] == loadedWorking_.Groups[g - 1]) &&
            !(working.Groups[g - 1] == stored.Groups[g - 1]))
            bothGroups.push_back(g);
    }
    std::vector<int> rangesThere;
    for (int r = 1; r <= kRanges; ++r) {
        if (stored.RangeNames[r - 1] == loadedStored_.RangeNames[r - 1]) continue;
        rangesThere.push_back(r);
        if (working.RangeNames[r - 1] != loadedWorking_.RangeNames[r - 1] &&
            working.RangeNames[r - 1] != stored.RangeNames[r - 1])
            bothRanges.push_back(r);
    }
    // With the files unchanged, the copies can be saved as they are.
    if (changedThere.empty() && rangesThere.empty()) return true;

    QString text = QStringLiteral("Another program has saved changes to these cart groups since "
                                  "this window was opened:");
    if (!changedThere.empty()) text += QStringLiteral("\n\nGroups: ") + JoinNumbers(changedThere);
    if (!rangesThere.empty())
        text += QStringLiteral("\nRange names: ") + JoinNumbers(rangesThere);
    text += QStringLiteral("\n\nThe other program's version of them is kept.");
    MessageService::Message message;
    message.icon = MessageService::Icon::Warning;
    bool keepMine = false;
    if (bothGroups.empty() && bothRanges.empty()) {
        text += QStringLiteral(" Your other changes are saved with it.");
        message.buttons = MessageService::Buttons::OKCancel;
        message.defaultAnswer = MessageService::Cancel;
        message.text = text;
        // Any answer but OK ends the save before a copy has been touched.
        if (MessageService::Show(message) != MessageService::OK) return false;
    } else {
        // Cuts off the sentence about keeping the other program's version, which follows the last
        // blank line, because here the operator decides that.
        text = text.left(text.lastIndexOf(QStringLiteral("\n\n")));
        text += QStringLiteral("\n\nYou changed some of them too:");
        if (!bothGroups.empty()) text += QStringLiteral("\n\nGroups: ") + JoinNumbers(bothGroups);
        if (!bothRanges.empty())
            text += QStringLiteral("\nRange names: ") + JoinNumbers(bothRanges);
        text += QStringLiteral(
            "\n\nYes: save your version of those, and the other program's version of the rest."
            "\nNo: keep the other program's version of all of them."
            "\nCancel: go back to the cart groups without saving.");
        message.buttons = MessageService::Buttons::YesNoCancel;
        message.defaultAnswer = MessageService::Cancel;
        message.text = text;
        const MessageService::Answer answer = MessageService::Show(message);
        // Whatever is neither Yes nor No counts as Cancel.
        if (answer != MessageService::Yes && answer != MessageService::No) return false;
        keepMine = answer == MessageService::Yes;
    }
    // Only a group changed on both sides and answered with Yes keeps the operator's version. The
    // others that changed in the files replace the copy.
    for (const int g : changedThere) {
        const bool both = std::find(bothGroups.begin(), bothGroups.end(), g) != bothGroups.end();
        if (!both || !keepMine) ApplyGroupState(g, stored.Groups[g - 1]);
    }
    for (const int r : rangesThere) {
        const bool both = std::find(bothRanges.begin(), bothRanges.end(), r) != bothRanges.end();
        if (!both || !keepMine) {
            mstrRangeNames[r] = stored.RangeNames[r - 1];
            UpdateRangeNode(static_cast<qint16>(r));
        }
    }
    // What the files hold now is the base of a later OK, should this one not get through.
    loadedStored_ = stored;
    loadedWorking_ = WorkingSnapshot();
    // The copies may have changed beneath the form on show, so it is filled again.
    if (mintCurrentGroup > 0) ShowGroup();
    if (mintCurrentRange > 0) ShowRange();
    return true;
}

void frmCartGroups::cmdOK_Click() {
    cCartGroups* groups = splits_.CartGroups();
    if (!groups) return;
    // Comes before a live object or a file is touched, so going back from there leaves both as
    // they were.
    if (!TakeStoredChanges()) return;

    // The live objects take the edits before the writing starts, because the write calls below are
    // not handed the working copies.
    for (int g = 1; g <= kGroups; ++g) {
        // True for the first group of each range, so each range name is set once. With 10 groups
        // per range, group 11 gives a remainder of 0 and r = 2.
        if ((g - 1) % cCartGroups::kGroupsPerRange == 0) {
            const int r = (g - 1) / cCartGroups::kGroupsPerRange + 1;
            groups->SetCartGroupRangeName(static_cast<qint16>(r), mstrRangeNames[r]);
        }
        if (const std::shared_ptr<cCartGroup> live = groups->CartGroup(static_cast<qint16>(g))) {
            live->GroupName = mclsCartGroups[g]->GroupName;
            live->Mute = mclsCartGroups[g]->Mute;
            live->SelectionMode = mclsCartGroups[g]->SelectionMode;
            live->RequiredLength = mclsCartGroups[g]->RequiredLength;
        }
        for (int s = 1; s <= numberSplits_; ++s) {
            const std::shared_ptr<cCartGroupSplit> live =
                splits_.SplitCartGroup(static_cast<qint16>(s), static_cast<qint16>(g));
            if (!live) continue;
            // Taking 2 as the last item played and 5 carts in a changed list, LastItemPlayed
            // becomes 5, the end of the new list.
            const QStringList& carts = mclsCartGroupSplits[g][s]->HDReferences;
            // A group whose carts stay as they were goes on where it was; one with new carts
            // starts again at its first.
            if (live->HDReferences != carts)
                live->LastItemPlayed = static_cast<qint16>(
                    GeneralUtilities::MaxLong(live->LastItemPlayed, static_cast<int>(carts.size())));
            // Assigned only after the comparison, which needs the old list to tell whether the
            // carts changed.
            live->HDReferences = carts;
        }
    }

    const bool editor = splits_.CartGroupEditorProgram();
    QStringList failed;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The files land as one: a save cut short leaves them all as they were.
    QStringList files;
    for (int s = 1; s <= numberSplits_; ++s) files << splits_.SplitCartGroupsFile(static_cast<qint16>(s));
    const QString definitions = cCartGroups::FileInFolder(groups->ProfileFolder(), QStringLiteral("CartGroups.ini"));
    CartGroupSaveSet set;
    // Begin is given each file about to be written, the split files and the definitions. If it
    // fails, none is written and all are reported.
    if (!set.Begin(files + QStringList{definitions})) {
        failed = files;
        failed << QDir::toNativeSeparators(definitions);
    } else {
        // A failure does not end the loop, so the message can name each file that could not be
        // written and not just the first.
        for (int s = 1; s <= numberSplits_; ++s) {
            if (!splits_.WriteSplitCartGroups(static_cast<qint16>(s), editor))
                failed << splits_.SplitCartGroupsFile(static_cast<qint16>(s));
        }
        if (!groups->WriteCartGroupInfo(editor)) failed << QDir::toNativeSeparators(definitions);
        if (!failed.isEmpty() || !set.Commit()) set.RollBack();
    }
    // Restored before a message box appears, which would otherwise open under the wait cursor. Qt
    // keeps these cursors on a stack, so each set needs its own restore.
    QApplication::restoreOverrideCursor();
    splits_.CheckCartGroupNames();

    if (!failed.isEmpty()) {
        // The groups stay open, so that the operator can save again once the folder allows it.
        MessageService::Show(
            QStringLiteral("Your Cart Groups could not be written to:\n\n") +
                failed.join(QLatin1Char('\n')),
            MessageService::Icon::Stop);
        loadedStored_ = StoredSnapshot();
        loadedWorking_ = WorkingSnapshot();
        return;
    }
    // Tells closeEvent, which calls this method after a Yes, that the dialog is done. The early
    // returns above leave it unset.
    saved_ = true;
    if (editor)
        MessageService::Show(
            QStringLiteral("Your Cart Groups have been written to the Orvane Network Configuration"),
            MessageService::Icon::Information);
    accept();
}

// reject() hides the dialog without sending a close event, so Cancel drops the edits without the
// question closeEvent asks.
void frmCartGroups::cmdCancel_Click() { reject(); }

void frmCartGroups::closeEvent(QCloseEvent* event) {
    // Unattended nobody could answer: nothing is written, as Cancel writes nothing.
    if (saved_ || !isVisible() || MessageService::Unattended() || WorkingSnapshot() == loadedWorking_) {
        // QDialog rejects a dialog that is still visible when it is closed, so this ends the way
        // Cancel does.
        QDialog::closeEvent(event);
        return;
    }
    MessageService::Message question;
    question.text = QString::fromLatin1(kSaveQuestion);
    question.icon = MessageService::Icon::Question;
    question.buttons = MessageService::Buttons::YesNoCancel;
    // Enter goes back to the dialog: nothing is lost by a key pressed in haste.
    question.defaultAnswer = MessageService::Cancel;
    switch (MessageService::Show(question)) {
        case MessageService::Yes:
            cmdOK_Click();
            // A save that did not go through keeps the dialog open with the edits.
            if (saved_) {
                // accept() has hidden the dialog by now, so the base class lets the event pass
                // without a reject that would replace the accepted result.
                QDialog::closeEvent(event);
            } else {
                event->ignore();
            }
            return;
        case MessageService::No:
            QDialog::closeEvent(event);
            return;
        // Cancel, or any other answer, ignores the event, and the window stays open with its
        // edits.
        default:
            event->ignore();
            return;
    }
}
