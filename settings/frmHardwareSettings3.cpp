/*
 * Lets the user set up the hardware cards, one tab each, with a grid of the card's lines. LoadCard
 * copies each global card record; edits of lines go to that copy, and the grid is redrawn from it.
 * A press in the grid fixes the anchor cell, the release changes a value or opens an editor over
 * the cell, and the editor's change handler writes to the selected lines. Apply checks all tabs,
 * then hands the copies to the global table, the profile and the running manager. Cards and lines
 * count from 1, grid rows and tabs from 0.
 */
#include "settings/frmHardwareSettings3.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "platform/controls/ControlUtilities.h"
#include "platform/utility/Conversions.h"
#include "platform/controls/GraphicsRenderer.h"
#include "hardware/HWActionTable.h"
#include "hardware/HWGridInfo.h"
#include "common/MessageService.h"
#include "platform/playout/PlaySysGeneral.h"
#include "common/Tools4_Common.h"
#include "network/cCommandProcessor.h"
#include "hardware/cHardwareManager3.h"
#include "common/hvGeneral.h"

using namespace Hardware3_FN;
using hvGeneral::DebugLog;
using MessageService::Icon;

namespace {

// Integer division drops any part of a pixel.
constexpr int px(int twips) { return twips / ControlUtilities::kTwipsPerPixel; }

// The types every type list offers, in its order.
struct CardTypeEntry {
    const char* text;
    qint32 type;
};
// Disabled must stay first: LoadCard falls back to entry 0 for a type the list does not offer. The
// codes travel as item data, so the order of the others is free.
constexpr CardTypeEntry kCardTypes[] = {
    {"Disabled", HWCardDisabled},
    {"RS232 based controller", HWCardSerial},
    {"Advantech Card (i.e. PCI 1750)", HWCardAdvantech},
    {"Advantech Card DAQNavi (i.e. PCI 1750)", HWCardDAQNavi},
    {"Joystick Port", HWCardJoystick},
};
constexpr int kSerialPorts = 16;
constexpr int kSerialLines = 8;
constexpr int kMaxDAQNaviDevices = 128;
constexpr int kMaxDeviceNumber = 0xFF;
// Serves both as the length limit of the description box and as the length selected when it gets
// the focus.
constexpr int kDescriptionChars = 20;

// In column order, like kWidths: entry n of both belongs to grid column n, so a new column needs
// an entry in each.
const char* const kHeaders[] = {"Line", "Type", "L", "Description", "Built-in Action",
                                "Info 1", "Info 2", "Info 3", "Info 4"};
// Widths in twips; 0 hides a column, and the description takes what the others leave.
constexpr int kWidths[] = {400, 600, 200, 0, 2060, 1900, 1900, 0, 0};

// The grid of a card's lines; it tells the dialog of presses and of the release that ends a
// click, after it has moved its own current cell and selection.
class LineGrid : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // Plain callbacks instead of signals, so the class needs no Q_OBJECT; one that is not set is
    // skipped.
    std::function<void(int row, int col, Qt::MouseButton, Qt::KeyboardModifiers)> Pressed;
    std::function<void()> Released;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The cell is looked up before the base class handles the press, as that may scroll the
        // grid and bring another cell under the pointer. A press outside the cells is not
        // reported.
        const QModelIndex index = indexAt(event->position().toPoint());
        QTableWidget::mousePressEvent(event);
        if (index.isValid() && Pressed) Pressed(index.row(), index.column(), event->button(), event->modifiers());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QTableWidget::mouseReleaseEvent(event);
        if (Released) Released();
    }
};

// 0 to 15 for a hexadecimal digit, -1 for any other character.
int DigitValue(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
    return -1;
}

}  // namespace

QString frmHardwareSettings3::ProfileKey(const QString& profileName) {
    return QStringLiteral("SOFTWARE\\Halvane\\Hardware\\Profiles\\") + profileName;
}

frmHardwareSettings3::frmHardwareSettings3(cHardwareManager3* manager, QWidget* owner, const QString& profileKey)
    : QDialog(owner), manager_(manager), profileKey_(profileKey) {
    // All tabs must exist before the first LoadCard, since loading a DAQNavi card fills the device
    // lists of every tab.
    BuildWindow();
    tbsSettings->setCurrentIndex(0);
    for (int index = 1; index <= HWMaxCards; ++index) LoadCard(index);
    // Takes away a wait cursor the caller may have set; with none set, Qt does nothing here.
    QApplication::restoreOverrideCursor();
}

frmHardwareSettings3::~frmHardwareSettings3() = default;

void frmHardwareSettings3::ShowHardwareSettings(cHardwareManager3* manager, QWidget* owner,
                                                const QString& profileKey) {
    // Lives only for this call, as exec returns when the dialog closes. The two switches are set
    // after construction, so each redraws the grids LoadCard has already filled.
    frmHardwareSettings3 dialog(manager, owner, profileKey);
    dialog.SetEnableOrvaneSettings(false);
    dialog.SetEnableOrvaneNetworkSettings(true);
    dialog.exec();
}

void frmHardwareSettings3::BuildWindow() {
    setObjectName(QStringLiteral("frmHardwareSettings3"));
    setWindowTitle(QStringLiteral("Hardware Settings"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(px(10650), px(7440));

    // The back colour is read once from the default renderer of a factory made for it.
    QColor back;
    {
        // The factory lives only in this block; the colour is taken out before it goes.
        GraphicsRenderServices services;
        back = WinColour(services.DefaultRenderer()->BaseColour());
    }
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, back);
    setPalette(palette);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    tbsSettings = new QTabWidget(this);
    tbsSettings->setObjectName(QStringLiteral("tbsSettings"));
    tbsSettings->setAutoFillBackground(true);
    tbsSettings->setPalette(palette);
    layout->addWidget(tbsSettings, 1);
    for (int index = 1; index <= HWMaxCards; ++index) BuildTab(index);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("SSPanel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Raised);
    auto* panelLayout = new QHBoxLayout(panel);
    lblDescription = new QLabel(
        QStringLiteral("The \"L\" column is for 'Active Low' - this allows you to flip the logic of the line. "
                       "e.g. when it is actually ON. it is registered as OFF"),
        panel);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setAlignment(Qt::AlignCenter);
    lblDescription->setFrameShape(QFrame::Box);
    lblDescription->setWordWrap(true);
    panelLayout->addWidget(lblDescription);
    layout->addWidget(panel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto button = [&](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        // Enter belongs to the cell editors; no button takes it.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
        return b;
    };
    cmdOK = button("OK", "cmdOK");
    cmdCancel = button("Cancel", "cmdCancel");
    cmdApply = button("Apply", "cmdApply");
    layout->addLayout(buttons);

    hvGeneral::ConnectGuarded(cmdApply, &QPushButton::clicked, this, [this] { Apply(); });
    // OK closes the dialog only when Apply succeeds. After a refused entry it stays open with all
    // edits in place.
    hvGeneral::ConnectGuarded(cmdOK, &QPushButton::clicked, this, [this] {
        if (Apply()) accept();
    });
    // Cancel only closes: line edits made since the last Apply are lost with the local copies, but
    // what Apply has stored stays.
    hvGeneral::ConnectGuarded(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmHardwareSettings3::BuildTab(int index) {
    CardTab& tab = tabs_[size_t(index)];
    const QString n = QString::number(index);
    // Made without a parent; addTab hands the page to the tab widget, which owns it from then on.
    tab.page = new QWidget;
    tab.page->setObjectName(QStringLiteral("tab") + n);
    tbsSettings->addTab(tab.page, QStringLiteral("Hardware Card ") + n);
    // Object names carry the card number, as in gridUsage2, so the same widget can be told apart
    // from tab to tab.
    const auto name = [&](QWidget* widget, const char* base) { widget->setObjectName(QString::fromLatin1(base) + n); };

    auto* layout = new QVBoxLayout(tab.page);
    auto* row = new QHBoxLayout;
    tab.lblCardType = new QLabel(QStringLiteral("Type:"), tab.page);
    name(tab.lblCardType, "lblCardType");
    tab.comboCardType = new QComboBox(tab.page);
    name(tab.comboCardType, "comboCardType");
    tab.comboCardType->setMinimumWidth(px(3800));
    tab.lblReferenceDesc = new QLabel(QStringLiteral("Base Address (Hex):"), tab.page);
    name(tab.lblReferenceDesc, "lblReferenceDesc");
    tab.lblReferenceDesc->setEnabled(false);
    tab.txtReference = new QLineEdit(tab.page);
    name(tab.txtReference, "txtReference");
    // Five characters keep any number typed here within an int: FFFFF is 1048575.
    tab.txtReference->setMaxLength(5);
    tab.txtReference->setFixedWidth(px(900));
    ControlUtilities::EnableTextBox(tab.txtReference, false);
    tab.lblCommPortDesc = new QLabel(QStringLiteral("Attached to:"), tab.page);
    name(tab.lblCommPortDesc, "lblCommPortDesc");
    tab.lblCommPortDesc->setEnabled(false);
    tab.comboCommPort = new QComboBox(tab.page);
    name(tab.comboCommPort, "comboCommPort");
    tab.comboCommPort->setEnabled(false);
    tab.lblCardDesc = new QLabel(QStringLiteral("Card:"), tab.page);
    name(tab.lblCardDesc, "lblCardDesc");
    tab.lblCardDesc->hide();
    tab.comboCardName = new QComboBox(tab.page);
    name(tab.comboCardName, "comboCardName");
    tab.comboCardName->setMinimumWidth(px(3000));
    tab.comboCardName->hide();
    for (QWidget* widget : {static_cast<QWidget*>(tab.lblCardType), static_cast<QWidget*>(tab.comboCardType),
                            static_cast<QWidget*>(tab.lblReferenceDesc), static_cast<QWidget*>(tab.txtReference),
                            static_cast<QWidget*>(tab.lblCommPortDesc), static_cast<QWidget*>(tab.comboCommPort),
                            static_cast<QWidget*>(tab.lblCardDesc), static_cast<QWidget*>(tab.comboCardName)})
        row->addWidget(widget);
    row->addStretch(1);
    layout->addLayout(row);

    auto* grid = new LineGrid(0, ColumnCount, tab.page);
    tab.gridUsage = grid;
    name(grid, "gridUsage");
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    // A row is at least the font's height plus four pixels, so a large system font is not cut off.
    grid->verticalHeader()->setDefaultSectionSize(std::max(px(240), grid->fontMetrics().height() + 4));
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setWordWrap(false);
    QStringList headers;
    for (const char* header : kHeaders) headers << QString::fromLatin1(header);
    grid->setHorizontalHeaderLabels(headers);
    grid->horizontalHeaderItem(colLine)->setTextAlignment(Qt::AlignCenter);
    // The narrow columns are as wide as their texts need in the font of this system; the
    // description takes whatever the others leave.
    const QFontMetrics metrics = grid->fontMetrics();
    const int narrowest[] = {metrics.horizontalAdvance(QStringLiteral("100")),
                             metrics.horizontalAdvance(QStringLiteral("Output")),
                             metrics.horizontalAdvance(QStringLiteral("L"))};
    for (int col = 0; col < ColumnCount; ++col) {
        // Its width entry is 0, which would hide it below; the stretch mode set after the loop
        // sizes it instead.
        if (col == colDescription) continue;
        int width = px(kWidths[col]);
        // The array narrowest covers only the columns before the description, so this test also
        // keeps the index in range. The 12 pixels leave room around the text.
        if (col < colDescription) width = std::max(width, narrowest[col] + 12);
        grid->setColumnWidth(col, width);
        // Info 3 and Info 4 have the width 0 and stay hidden, though GetGridinfo fills them as
        // well.
        grid->setColumnHidden(col, kWidths[col] == 0);
        if (col >= colAction) grid->horizontalHeaderItem(col)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    grid->horizontalHeaderItem(colDescription)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->horizontalHeader()->setSectionResizeMode(colDescription, QHeaderView::Stretch);
    layout->addWidget(grid, 1);
    // The callbacks carry the card number, so one set of handlers serves the grids of all tabs.
    grid->Pressed = [this, index](int r, int c, Qt::MouseButton b, Qt::KeyboardModifiers m) {
        gridUsage_MouseDown(index, r, c, b, m);
    };
    grid->Released = [this, index] { gridUsage_MouseUp(index); };
    hvGeneral::ConnectGuarded(grid->verticalScrollBar(), &QScrollBar::valueChanged, this,
                              [this, index] { gridUsage_Scroll(index); });
    hvGeneral::ConnectGuarded(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                              [this, index] { gridUsage_Scroll(index); });

    tab.comboOptions = new QComboBox(tab.page);
    name(tab.comboOptions, "comboOptions");
    tab.comboOptions->hide();
    tab.txtDescription = new QLineEdit(tab.page);
    name(tab.txtDescription, "txtDescription");
    tab.txtDescription->setMaxLength(kDescriptionChars);
    tab.txtDescription->hide();
    tab.txtInfo = new QLineEdit(tab.page);
    name(tab.txtInfo, "txtInfo");
    tab.txtInfo->hide();
    // Focus changes and keys of the editors pass through eventFilter, which closes them and can
    // give the focus back to the grid.
    for (QWidget* editor : {static_cast<QWidget*>(tab.comboOptions), static_cast<QWidget*>(tab.txtDescription),
                            static_cast<QWidget*>(tab.txtInfo)})
        editor->installEventFilter(this);

    hvGeneral::ConnectGuarded(tab.comboCardType, &QComboBox::currentIndexChanged, this,
                              [this, index] { comboCardType_Change(index); });
    // Silent while FillDeviceLists is at work: the first name added becomes current, and the
    // handler would start FillDeviceLists again before the lists count as loaded.
    hvGeneral::ConnectGuarded(tab.comboCardName, &QComboBox::currentIndexChanged, this,
                              [this, index] {
                                  if (!fillingDeviceLists_) comboCardName_Change(index);
                              });
    hvGeneral::ConnectGuarded(tab.txtReference, &QLineEdit::textChanged, this,
                              [this, index] { txtReference_Change(index); });
    hvGeneral::ConnectGuarded(tab.comboOptions, &QComboBox::currentIndexChanged, this,
                              [this, index] { comboOptions_Change(index); });
    // Picking the entry that is already current changes no index, so currentIndexChanged stays
    // silent. This signal still stores the value and closes the list.
    hvGeneral::ConnectGuarded(tab.comboOptions, &QComboBox::activated, this,
                              [this, index] { comboOptions_Change(index); });
    hvGeneral::ConnectGuarded(tab.txtInfo, &QLineEdit::textChanged, this,
                              [this, index] { txtInfo_Change(index); });
    hvGeneral::ConnectGuarded(tab.txtDescription, &QLineEdit::textChanged, this,
                              [this, index] { txtDescription_Change(index); });
}

void frmHardwareSettings3::LoadCard(int index) {
    CardTab& tab = tabs_[size_t(index)];
    // The tab works on this copy; the global record stays as it is until Apply.
    local_[index] = HWCards[index];
    HWCardInfo& card = local_[index];

    // Filling the list and the box would run their change handlers on a tab only half set up. Both
    // stay silent to the end of the method, and comboCardType_Change is called once by hand
    // instead. The device list is not blocked, as a change there has to recount the lines.
    const QSignalBlocker typeBlock(tab.comboCardType);
    const QSignalBlocker referenceBlock(tab.txtReference);
    tab.comboCardType->clear();
    for (const CardTypeEntry& entry : kCardTypes) tab.comboCardType->addItem(QString::fromLatin1(entry.text), entry.type);
    tab.comboCommPort->clear();
    for (int port = 1; port <= kSerialPorts; ++port) tab.comboCommPort->addItem(QString::number(port));
    tab.comboCommPort->setCurrentIndex(-1);

    // A type the list does not offer is shown as a disabled card: the grid then has no lines
    // beyond the table, and Apply stores what the tab shows.
    int position = ControlUtilities::ListIndexOfItemData(tab.comboCardType, card.Type);
    if (position < 0) {
        DebugLog(QStringLiteral("Hardware card %1 has the unknown type %2: shown as Disabled").arg(index).arg(card.Type));
        position = 0;
    }
    tab.comboCardType->setCurrentIndex(position);
    // A joystick number is shown in decimal, any other reference in hexadecimal: 31 appears as 31
    // or as 1F. CheckCards reads the box back in the same way.
    tab.txtReference->setText(card.Type == HWCardJoystick ? QString::number(card.Reference)
                                                          : QString::number(card.Reference, 16).toUpper());
    // Port 1 is entry 0. A stored port outside 1 to 16 leaves nothing chosen, and CheckCards then
    // asks for a port.
    if (card.Type == HWCardSerial)
        tab.comboCommPort->setCurrentIndex(card.Reference >= 1 && card.Reference <= kSerialPorts ? card.Reference - 1 : -1);
    comboCardType_Change(index);
    if (card.Type == HWCardDAQNavi) {
        // Only now can the stored device be picked, since comboCardType_Change fills the list when
        // it has not been filled yet. A different choice recounts the lines through
        // comboCardName_Change; a device no longer present leaves nothing chosen.
        const int device = ControlUtilities::ListIndexOfItemData(tab.comboCardName, card.Reference);
        if (device != tab.comboCardName->currentIndex()) tab.comboCardName->setCurrentIndex(device);
    }
}

// No choice at all counts as a disabled card, so callers need not handle an index of -1.
int frmHardwareSettings3::SelectedType(int index) const {
    const QComboBox* list = tabs_[size_t(index)].comboCardType;
    return list->currentIndex() < 0 ? HWCardDisabled : list->currentData().toInt();
}

// Shows the fields the chosen type needs and gives the grid as many rows as the card has lines. It
// also runs when the device or its number changes, since another device can have another count.
void frmHardwareSettings3::comboCardType_Change(int index) {
    CardTab& tab = tabs_[size_t(index)];
    const qint32 type = SelectedType(index);
    const bool daq = type == HWCardDAQNavi;
    for (QWidget* widget : {static_cast<QWidget*>(tab.lblReferenceDesc), static_cast<QWidget*>(tab.txtReference),
                            static_cast<QWidget*>(tab.lblCommPortDesc), static_cast<QWidget*>(tab.comboCommPort)})
        widget->setVisible(!daq);
    tab.lblCardDesc->setVisible(daq);
    tab.comboCardName->setVisible(daq);

    QTableWidget* grid = tab.gridUsage;
    switch (type) {
        case HWCardDisabled:
            tab.lblReferenceDesc->setEnabled(false);
            ControlUtilities::EnableTextBox(tab.txtReference, false);
            tab.comboCommPort->setEnabled(false);
            tab.lblCommPortDesc->setEnabled(false);
            grid->setEnabled(false);
            // Only the rows go. The line records in the local copy stay and are shown again when
            // another type is chosen.
            grid->setRowCount(0);
            break;
        case HWCardSerial:
            tab.lblReferenceDesc->setText(QStringLiteral("Not Used"));
            tab.lblReferenceDesc->setEnabled(false);
            ControlUtilities::EnableTextBox(tab.txtReference, false);
            tab.comboCommPort->setEnabled(true);
            tab.lblCommPortDesc->setEnabled(true);
            grid->setEnabled(true);
            // A serial card has a fixed number of lines, and their directions are set by the user
            // in the Type column, so nothing is counted.
            grid->setRowCount(kSerialLines);
            break;
        case HWCardAdvantech:
        case HWCardDAQNavi:
            tab.lblReferenceDesc->setText(QStringLiteral("Device Number(Hex)"));
            tab.lblReferenceDesc->setEnabled(true);
            ControlUtilities::EnableTextBox(tab.txtReference, true);
            // The devices are looked up when a tab first needs them. This has to come before
            // CountLines, which reads the device chosen in the list.
            if (daq && !daqNaviListLoaded_) FillDeviceLists();
            tab.comboCommPort->setEnabled(false);
            tab.lblCommPortDesc->setEnabled(false);
            grid->setEnabled(true);
            CountLines(index, type);
            break;
        case HWCardJoystick:
            tab.lblReferenceDesc->setText(QStringLiteral("Joystick Number"));
            tab.lblReferenceDesc->setEnabled(false);
            ControlUtilities::EnableTextBox(tab.txtReference, true);
            tab.comboCommPort->setEnabled(false);
            tab.lblCommPortDesc->setEnabled(false);
            grid->setEnabled(true);
            CountLines(index, type);
            break;
        default:
            break;
    }
    // New rows come without items; the redraw makes and fills them.
    UpdateGridDisplay(index);
}

// Asks how many lines the card has and sizes the grid to match. The question goes through a
// scratch record with just the type and the reference, so the tab's copy keeps its own reference
// until Apply.
void frmHardwareSettings3::CountLines(int index, qint32 type) {
    CardTab& tab = tabs_[size_t(index)];
    HWCardInfo scratch;
    scratch.Type = type;
    if (type == HWCardAdvantech) {
        // The hexadecimal number the box begins with.
        const QString text = tab.txtReference->text().trimmed();
        // Counts the leading hexadecimal digits: "1Fx" gives 1F, which is 31, and a text that
        // starts with none gives device 0. A half-typed number can thus be counted without a
        // message.
        qsizetype end = 0;
        while (end < text.size() && DigitValue(text[end]) >= 0) ++end;
        scratch.Reference = end == 0 ? 0 : text.left(end).toInt(nullptr, 16);
    } else if (type == HWCardDAQNavi) {
        scratch.Reference = tab.comboCardName->currentIndex() < 0 ? 0 : tab.comboCardName->currentData().toInt();
    }
    // A joystick is counted as joystick 0, whatever its box holds.
    const bool counted = GetNumberHardwareLines(scratch, false);
    HWCardInfo& card = local_[index];
    if (type == HWCardJoystick) {
        tab.gridUsage->setRowCount(scratch.TotalLines);
        // A joystick has inputs only; ActiveLow is left as it was.
        for (int line = 1; line <= scratch.TotalLines; ++line) card.Lines[line].Type = HWLineInput;
        return;
    }
    // Without a count no lines are shown, but their records are kept.
    if (!counted) {
        tab.gridUsage->setRowCount(0);
        return;
    }
    tab.gridUsage->setRowCount(scratch.TotalLines);
    for (int line = 1; line <= scratch.Inputs; ++line) {
        HWLineInfo& record = card.Lines[line];
        if (record.Type != HWLineInput) {
            record.Type = HWLineInput;
            record.ActiveLow = true;
        }
    }
    for (int line = scratch.Inputs + 1; line <= scratch.Inputs + scratch.Outputs; ++line)
        card.Lines[line].Type = HWLineOutput;
}

// Looks the devices up once and offers them in every tab, so a second tab that turns to this type
// finds its list ready. The device number is kept as item data, because CountLines and CheckCards
// need the number and not the name.
void frmHardwareSettings3::FillDeviceLists() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    fillingDeviceLists_ = true;
    for (int index = 1; index <= HWMaxCards; ++index) tabs_[size_t(index)].comboCardName->clear();
    for (int device = 0; device < kMaxDAQNaviDevices; ++device) {
        const QString name = GetDAQNaviDeviceName(device);
        // The first number without a name ends the search, so a device behind a gap in the numbers
        // is not listed.
        if (name.isEmpty()) break;
        for (int index = 1; index <= HWMaxCards; ++index) {
            QComboBox* list = tabs_[size_t(index)].comboCardName;
            list->addItem(name, device);
            if (list->currentIndex() < 0) list->setCurrentIndex(0);
        }
    }
    fillingDeviceLists_ = false;
    daqNaviListLoaded_ = true;
    QApplication::restoreOverrideCursor();
}

// Another device may have other lines, so this takes the same path as a change of type.
void frmHardwareSettings3::comboCardName_Change(int index) { comboCardType_Change(index); }

// Recounts while the number is typed: entering 1F counts for 1 and then for 1F. An emptied box
// keeps the rows of the last count, and CheckCards refuses it for an Advantech card on Apply.
void frmHardwareSettings3::txtReference_Change(int index) {
    const qint32 type = SelectedType(index);
    if (tabs_[size_t(index)].comboCardType->currentIndex() < 0) return;
    if (!tabs_[size_t(index)].txtReference->text().isEmpty() && (type == HWCardAdvantech || type == HWCardDAQNavi))
        comboCardType_Change(index);
}

void frmHardwareSettings3::SetEnableOrvaneSettings(bool enable) {
    enableOrvane_ = enable;
    // The switches take part in making the grid's texts, so every tab is redrawn, not only the
    // visible one.
    for (int index = 1; index <= HWMaxCards; ++index) UpdateGridDisplay(index);
}

void frmHardwareSettings3::SetEnableOrvaneNetworkSettings(bool enable) {
    enableNetwork_ = enable;
    for (int index = 1; index <= HWMaxCards; ++index) UpdateGridDisplay(index);
}

// Redraws a tab from its local copy. Line r stands in row r - 1, and the row count must be set
// beforehand, as it decides how many lines are drawn.
void frmHardwareSettings3::UpdateGridDisplay(int index) {
    if (index < 1 || index > HWMaxCards) return;
    QTableWidget* grid = tabs_[size_t(index)].gridUsage;
    // Makes an item when the cell has none and later touches only texts that differ, which spares
    // repaints while the user types. The items are not editable, since editing is done by the
    // widgets laid over the grid.
    const auto cell = [grid](int row, int col, const QString& text) {
        QTableWidgetItem* item = grid->item(row, col);
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (col >= colDescription) item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            grid->setItem(row, col, item);
        }
        if (item->text() != text) item->setText(text);
    };
    for (int r = 1; r <= grid->rowCount(); ++r) {
        const HWLineInfo& line = local_[index].Lines[r];
        cell(r - 1, colLine, QString::number(r));
        cell(r - 1, colType, line.Type == HWLineInput ? QStringLiteral("Input") : QStringLiteral("Output"));
        cell(r - 1, colActiveLow, line.ActiveLow ? QStringLiteral("Y") : QString());
        GetGridinfo(index, index, r);
    }
}

void frmHardwareSettings3::GetGridinfo(int index, int card, int line) {
    // The tab and the card are given separately, though UpdateGridDisplay passes the same number
    // for both. Numbers out of range are ignored here, and so are lines beyond the rows below.
    if (index < 1 || index > HWMaxCards || card < 1 || card > HWMaxCards || line < 1 || line > HWMaxLines) return;
    QTableWidget* grid = tabs_[size_t(index)].gridUsage;
    if (line > grid->rowCount()) return;
    const HWGridInfo::RowTexts texts = HWGridInfo::GetGridinfo(local_[card].Lines[line], enableOrvane_, enableNetwork_);
    // The order must be that of the columns from colDescription on: Info 1 is the second column
    // after the description and takes values[2].
    const QString values[] = {texts.Description, texts.Action, texts.Info[0], texts.Info[1], texts.Info[2], texts.Info[3]};
    for (int col = colDescription; col <= colInfo4; ++col) {
        QTableWidgetItem* item = grid->item(line - 1, col);
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            grid->setItem(line - 1, col, item);
        }
        if (item->text() != values[col - colDescription]) item->setText(values[col - colDescription]);
    }
}

// ---- The grid's selection and its editors -------------------------------------------------

void frmHardwareSettings3::gridUsage_MouseDown(int index, int row, int col, Qt::MouseButton button,
                                               Qt::KeyboardModifiers mods) {
    CardTab& tab = tabs_[size_t(index)];
    // A press with Shift extends the selection, so the anchor of the earlier press stays. When
    // there is no anchor yet, even such a press sets it.
    if (mods & Qt::ShiftModifier && tab.anchorRow >= 0) return;
    tab.anchorRow = row;
    tab.anchorCol = col;
    // Every button moves the current cell; the grid itself moves it for the left one only.
    if (button != Qt::LeftButton) tab.gridUsage->setCurrentCell(row, col);
}

// Gives the line of the first click, or of the current row when there is no anchor. With no
// current row either, -1 + 1 gives 0, which SelectedLines answers with an empty list.
int frmHardwareSettings3::AnchorLine(int index) const {
    const CardTab& tab = tabs_[size_t(index)];
    const int row = tab.anchorRow >= 0 ? tab.anchorRow : tab.gridUsage->currentRow();
    return row + 1;
}

int frmHardwareSettings3::AnchorColumn(int index) const {
    const CardTab& tab = tabs_[size_t(index)];
    return tab.anchorCol >= 0 ? tab.anchorCol : tab.gridUsage->currentColumn();
}

// Lists the selected lines with the anchor's first, because gridUsage_MouseUp takes the first line
// as the model for the others. The list is empty when the anchor is outside the grid's rows, as
// after the rows have become fewer.
QList<int> frmHardwareSettings3::SelectedLines(int index) {
    QTableWidget* grid = tabs_[size_t(index)].gridUsage;
    const int anchor = AnchorLine(index) - 1;
    const int col = AnchorColumn(index);
    if (anchor < 0 || anchor >= grid->rowCount()) return {};
    int far = anchor;
    bool wide = false;
    // Only the range holding the anchor row counts, and the anchor is taken as one end of it, so
    // far becomes the other end. If no range holds it, the anchor line is returned alone.
    for (const QTableWidgetSelectionRange& range : grid->selectedRanges()) {
        if (anchor < range.topRow() || anchor > range.bottomRow()) continue;
        far = anchor == range.topRow() ? range.bottomRow() : range.topRow();
        wide = range.leftColumn() != range.rightColumn();
        break;
    }
    if (wide) {
        // A selection over several columns keeps only the anchor's column.
        const QSignalBlocker block(grid->selectionModel());
        // The selection model's signals are blocked here, so the view does not hear of the new
        // selection and has to be repainted by the update call below.
        grid->clearSelection();
        grid->setRangeSelected(QTableWidgetSelectionRange(std::min(anchor, far), col, std::max(anchor, far), col), true);
        grid->viewport()->update();
    }
    QList<int> lines;
    const int step = far < anchor ? -1 : 1;
    for (int row = anchor;; row += step) {
        lines << row + 1;
        if (row == far) break;
    }
    return lines;
}

// Hiding an editor that has the focus brings a FocusOut event, whose handler may come back here;
// the test for hidden ends that second round.
void frmHardwareSettings3::HideEditor(QWidget* editor) {
    if (auto* list = qobject_cast<QComboBox*>(editor)) list->hidePopup();
    if (!editor->isHidden()) editor->hide();
}

void frmHardwareSettings3::FocusGrid(int index) { tabs_[size_t(index)].gridUsage->setFocus(); }

// Clears away what the last click opened, before the next one opens anything. The tag -1 fits no
// branch of comboOptions_Change, so a signal arriving now stores nothing.
void frmHardwareSettings3::ResetEditors(int index) {
    CardTab& tab = tabs_[size_t(index)];
    HideEditor(tab.comboOptions);
    tab.optionsTag = QStringLiteral("-1");
    {
        // Clearing changes the current index, which would otherwise run comboOptions_Change.
        const QSignalBlocker block(tab.comboOptions);
        tab.comboOptions->clear();
    }
    HideEditor(tab.txtDescription);
    HideEditor(tab.txtInfo);
    // Cleared only after hiding: txtInfo_Change ignores a hidden box, so the empty text does not
    // reach the lines.
    tab.txtInfo->clear();
    tab.infoTag = QStringLiteral("0");
}

// The editors are children of the page and not of the grid, so the cell's corner is mapped from
// the viewport to the page. The editor takes the cell's width, and its height too if cellHeight is
// set.
void frmHardwareSettings3::PlaceOver(int index, QWidget* editor, bool cellHeight) {
    CardTab& tab = tabs_[size_t(index)];
    QTableWidget* grid = tab.gridUsage;
    const QRect cell = grid->visualRect(grid->model()->index(AnchorLine(index) - 1, AnchorColumn(index)));
    const QPoint topLeft = grid->viewport()->mapTo(tab.page, cell.topLeft());
    const int height = cellHeight ? cell.height() : editor->sizeHint().height();
    editor->setGeometry(topLeft.x(), topLeft.y(), cell.width(), height);
}

// Expects the list to be filled already. The tag tells comboOptions_Change where a choice goes: 0
// means the action, 1 and 2 the info value of that number.
void frmHardwareSettings3::OpenList(int index, const QString& tag) {
    CardTab& tab = tabs_[size_t(index)];
    tab.optionsTag = tag;
    PlaceOver(index, tab.comboOptions, false);
    tab.comboOptions->show();
    tab.comboOptions->setFocus();
    tab.comboOptions->showPopup();
}

// Offers the actions that fit the anchor line's direction and the two switches, with the line's
// own action as the current entry. An action the list does not offer leaves the first entry
// current.
void frmHardwareSettings3::OpenActionList(int index) {
    CardTab& tab = tabs_[size_t(index)];
    const HWLineInfo& line = local_[index].Lines[AnchorLine(index)];
    int position = 0;
    {
        // Adding to an empty list makes its first entry current. Unblocked, that would pass for a
        // choice by the user and close the list again.
        const QSignalBlocker block(tab.comboOptions);
        const auto entries = HWActionTable::ActionList(line.Type == HWLineInput, enableOrvane_, enableNetwork_);
        for (int i = 0; i < entries.size(); ++i) {
            tab.comboOptions->addItem(entries[i].Text, entries[i].Value);
            if (entries[i].Value == line.Action && position == 0) position = i;
        }
        tab.comboOptions->setCurrentIndex(position);
    }
    OpenList(index, QStringLiteral("0"));
}

// Opens what the line's action asks for in this column: a text box, a list or nothing. The list
// must be empty on entry, as ResetEditors leaves it, because entries are only added here. The
// result tells gridUsage_MouseUp whether to redraw.
frmHardwareSettings3::Opened frmHardwareSettings3::OpenInfoEditor(int index, int column) {
    using namespace HWActionTable;
    CardTab& tab = tabs_[size_t(index)];
    const HWLineInfo& line = local_[index].Lines[AnchorLine(index)];
    const bool info1 = column == colInfo1;
    const QString tag = info1 ? QStringLiteral("1") : QStringLiteral("2");
    if (!IsKnownAction(line.Action)) {
        // A code of no list: an empty list, where nothing can be chosen.
        OpenList(index, tag);
        return Opened::List;
    }
    const Value value = info1 ? ValuesOf(line.Action).Info1 : ValuesOf(line.Action).Info2;
    if (value.How == Entering::None) return Opened::Nothing;

    if (value.How == Entering::Typed) {
        // The tag decides how txtInfo_Change stores the entry: 1 as text, 0 as a number.
        tab.infoTag = value.Where == Field::StringData1 ? QStringLiteral("1") : QStringLiteral("0");
        PlaceOver(index, tab.txtInfo, true);
        const QString text = value.Where == Field::StringData1   ? line.StringData[1]
                             : value.Where == Field::ActionData1 ? QString::number(line.ActionData[1])
                                                                 : QString::number(line.ActionData[2]);
        // Set while the box is still hidden, so txtInfo_Change does not take it for typing. The
        // same text is remembered as the one to return to after a refused entry.
        tab.txtInfo->setText(text);
        tab.infoAccepted = text;
        tab.txtInfo->show();
        tab.txtInfo->setFocus();
        return Opened::Box;
    }

    int position = 0;
    {
        const QSignalBlocker block(tab.comboOptions);
        if (value.How == Entering::CommandList) {
            // Without a command source the list opens empty. The stored command is compared
            // without regard to case, and one that is not found leaves the first entry current.
            const QStringList commands = commandSource_ ? commandSource_() : QStringList();
            for (int i = 0; i < commands.size(); ++i) {
                tab.comboOptions->addItem(commands[i]);
                if (commands[i].toLower() == line.StringData[1].toLower()) position = i;
            }
        } else {
            const auto entries = Options(value.Options, line.Type == HWLineInput, enableOrvane_, enableNetwork_);
            // For this list any stored number but 0 counts as 1, so a value of 5 selects the entry
            // with the value 1. The other lists look for the stored number itself.
            const qint32 current = value.Options == OptionList::SetTimeMoment ? (line.ActionData[2] != 0 ? 1 : 0)
                                   : value.Where == Field::ActionData1        ? line.ActionData[1]
                                                                              : line.ActionData[2];
            bool found = false;
            for (int i = 0; i < entries.size(); ++i) {
                tab.comboOptions->addItem(entries[i].Text, entries[i].Value);
                if (!found && entries[i].Value == current) position = i, found = true;
            }
        }
        const int count = tab.comboOptions->count();
        if (info1)
            tab.comboOptions->setCurrentIndex(count == 0 ? -1 : std::clamp(position, 0, count - 1));
        else if (position < count)
            tab.comboOptions->setCurrentIndex(position);
        else
            tab.comboOptions->setCurrentIndex(-1);
    }
    OpenList(index, tag);
    return Opened::List;
}

// Acts on the release, because only then is the selection complete. The anchor's column decides
// whether a value changes at once or an editor opens; in both cases the editors of the last click
// are put away first.
void frmHardwareSettings3::gridUsage_MouseUp(int index) {
    CardTab& tab = tabs_[size_t(index)];
    const QList<int> lines = SelectedLines(index);
    ResetEditors(index);
    if (lines.isEmpty()) return;
    HWCardInfo& card = local_[index];
    const HWLineInfo& anchor = card.Lines[lines.first()];
    bool redraw = true;
    switch (AnchorColumn(index)) {
        case colType: {
            const qint32 type = SelectedType(index);
            // The industrial cards and the joystick tell their lines' directions themselves.
            if (type == HWCardAdvantech || type == HWCardJoystick || type == HWCardDAQNavi) return;
            // All selected lines take the opposite of the anchor's direction, so a mixed selection
            // ends up uniform. It is worked out before the loop because anchor refers to one of
            // the records the loop changes.
            const qint32 newType = anchor.Type == HWLineInput ? HWLineOutput : HWLineInput;
            for (int line : lines) card.Lines[line].Type = newType;
            break;
        }
        case colActiveLow:
            // Here each line flips by itself: Y, blank, Y becomes blank, Y, blank.
            for (int line : lines) card.Lines[line].ActiveLow = !card.Lines[line].ActiveLow;
            break;
        case colDescription:
            // The box is still hidden at this point, so txtDescription_Change does not write the
            // trimmed text back to the lines.
            tab.txtDescription->setText(anchor.Description.trimmed());
            PlaceOver(index, tab.txtDescription, false);
            tab.txtDescription->show();
            tab.txtDescription->setFocus();
            break;
        case colAction:
            OpenActionList(index);
            break;
        case colInfo1:
        case colInfo2: {
            const Opened opened = OpenInfoEditor(index, AnchorColumn(index));
            // When a text box opens, nothing has been stored yet; txtInfo_Change redraws once
            // something is typed.
            redraw = opened == Opened::List;
            break;
        }
        default:
            redraw = false;
            break;
    }
    if (redraw) UpdateGridDisplay(index);
}

void frmHardwareSettings3::gridUsage_Scroll(int index) {
    CardTab& tab = tabs_[size_t(index)];
    HideEditor(tab.comboOptions);
    HideEditor(tab.txtDescription);
}

// Stores the chosen entry in all selected lines, closes the list and redraws. The lines are read
// from the grid's selection each time, so the selection must still be the one the list was opened
// for.
void frmHardwareSettings3::comboOptions_Change(int index) {
    CardTab& tab = tabs_[size_t(index)];
    QComboBox* list = tab.comboOptions;
    const QList<int> lines = SelectedLines(index);
    HWCardInfo& card = local_[index];
    const int tag = tab.optionsTag.toInt();
    // Compares the text, since toInt would also give 0 for a tag that is no number.
    if (tab.optionsTag == QStringLiteral("0")) {
        const qint32 code = list->currentData().toInt();
        int n = 1;
        for (int line : lines) HWActionTable::ChooseAction(card.Lines[line], code, n++);
    } else if (tag >= 1 && tag <= 4 && list->currentIndex() >= 0) {
        for (int line : lines) {
            HWLineInfo& record = card.Lines[line];
            // A command is kept by its text, any other choice by the number stored with the entry.
            // The tag is the slot in both arrays, so a choice under Info 2 goes to slot 2.
            if (record.Action == HWActionCommand)
                record.StringData[tag] = list->currentText();
            else
                record.ActionData[tag] = list->currentData().toInt();
            // The line's description goes when its value changes; txtInfo_Change does the same.
            record.Description.clear();
        }
    }
    HideEditor(list);
    UpdateGridDisplay(index);
}

void frmHardwareSettings3::txtInfo_Change(int index) {
    CardTab& tab = tabs_[size_t(index)];
    // A text set by code while the box is hidden is no entry by the user and must not reach the
    // lines.
    if (tab.txtInfo->isHidden()) return;
    // The info columns follow the action column, so the distance is the slot to write: 1 for Info
    // 1, 4 for Info 4.
    const int k = AnchorColumn(index) - colAction;
    if (k < 1 || k > 4) return;
    const QString text = tab.txtInfo->text();
    qint32 number = 0;
    // A number slot has 32 bits; a number that does not fit gives no value and is refused. A text
    // slot takes whatever is typed.
    if (tab.infoTag.toInt() == 0) {
        // "&H" and "&O" numbers are taken as well as decimal ones.
        const auto value =
            Conversions::RoundHalfEvenTo<qint32>(Conversions::LeadingNumberWithRadix(text));
        if (!value) {
            // The line keeps its value and the box shows it again.
            const QSignalBlocker block(tab.txtInfo);
            // With signals on, putting the old text back would run this handler again. The
            // accepted text can be one keystroke old: after 2147483647, one more digit brings
            // 2147483647 back.
            tab.txtInfo->setText(tab.infoAccepted);
            MessageService::Show(QStringLiteral("You must enter a number from -2147483648 to 2147483647"),
                                 Icon::Information);
            return;
        }
        number = *value;
    }
    // From here on the text counts as good, and a later refused entry falls back to it.
    tab.infoAccepted = text;
    HWCardInfo& card = local_[index];
    for (int line : SelectedLines(index)) {
        HWLineInfo& record = card.Lines[line];
        if (tab.infoTag.toInt() == 0)
            record.ActionData[k] = number;
        else
            record.StringData[k] = text.trimmed();
        record.Description.clear();
    }
    UpdateGridDisplay(index);
}

void frmHardwareSettings3::txtDescription_Change(int index) {
    CardTab& tab = tabs_[size_t(index)];
    if (tab.txtDescription->isHidden()) return;
    HWCardInfo& card = local_[index];
    // Each keystroke goes to all selected lines at once, so there is no separate step that
    // confirms the text.
    for (int line : SelectedLines(index)) card.Lines[line].Description = tab.txtDescription->text();
    UpdateGridDisplay(index);
}

// Tabs count from 0 and cards from 1. With no current tab the result is 0, which keyPressEvent
// checks for.
int frmHardwareSettings3::CurrentTabIndex() const { return tbsSettings->currentIndex() + 1; }

// Watches the three editors of each tab: it selects their text on entry, closes them when the
// focus leaves, and handles Enter. Only Enter is swallowed; other events go on to the editor.
bool frmHardwareSettings3::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        for (int index = 1; index <= HWMaxCards; ++index) {
            CardTab& tab = tabs_[size_t(index)];
            if (watched == tab.txtInfo) ControlUtilities::SelectAllText(tab.txtInfo);
            if (watched == tab.txtDescription) tab.txtDescription->setSelection(0, kDescriptionChars);
        }
        return false;
    }
    if (event->type() == QEvent::FocusOut) {
        // A message box or another window taking the focus leaves the editor open, and so
        // does the list's own drop-down.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
        for (int index = 1; index <= HWMaxCards; ++index) {
            CardTab& tab = tabs_[size_t(index)];
            if (watched == tab.comboOptions && tab.comboOptions->view()->isVisible()) return false;
            if (watched == tab.comboOptions || watched == tab.txtInfo || watched == tab.txtDescription)
                HideEditor(static_cast<QWidget*>(watched));
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    for (int index = 1; index <= HWMaxCards; ++index) {
        CardTab& tab = tabs_[size_t(index)];
        if (watched != tab.comboOptions && watched != tab.txtInfo && watched != tab.txtDescription) continue;
        if (enter) {
            // The text boxes have stored their text while it was typed, so Enter only has to close
            // the editor. It is not passed on, as the dialog would then handle it too.
            HideEditor(static_cast<QWidget*>(watched));
            FocusGrid(index);
            return true;
        }
        // A character typed into the list takes its current entry before it moves the list.
        if (watched == tab.comboOptions && key->key() != Qt::Key_Escape && !key->text().isEmpty() &&
            key->text().at(0).isPrint())
            comboOptions_Change(index);
    }
    return false;
}

// Escape works in two steps: with an editor in focus it closes just that editor, and the next one
// closes the dialog as Cancel does. QDialog alone would close at once. Values the editor has
// already stored are not undone.
void frmHardwareSettings3::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    const int index = CurrentTabIndex();
    if (index >= 1 && index <= HWMaxCards) {
        CardTab& tab = tabs_[size_t(index)];
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == tab.txtDescription || focus == tab.txtInfo || focus == tab.comboOptions)) {
            HideEditor(focus);
            FocusGrid(index);
            return;
        }
    }
    reject();
}

// Accepting, rejecting and the window's close button all come through here. If the same dialog is
// shown again, the devices are looked up anew when a tab turns to DAQNavi.
void frmHardwareSettings3::done(int result) {
    daqNaviListLoaded_ = false;
    QDialog::done(result);
}

// ---- Apply ------------------------------------------------------------------------------------

bool frmHardwareSettings3::CheckCards(std::array<qint32, 4>& types, std::array<qint32, 4>& references) {
    // Slot 0 of both arrays stays unused, as cards count from 1. The first wrong entry ends the
    // check with a message, and the arrays are then only partly filled and must not be used.
    for (int index = 1; index <= HWMaxCards; ++index) {
        const CardTab& tab = tabs_[size_t(index)];
        const qint32 type = SelectedType(index);
        // A disabled card keeps the reference it had, since no case below replaces it.
        qint32 reference = local_[index].Reference;
        switch (type) {
            case HWCardSerial:
                if (tab.comboCommPort->currentIndex() < 0) {
                    MessageService::Show(QStringLiteral("You must specify a Serial Port to connect to"), Icon::Information);
                    return false;
                }
                // Entry 0 is port 1, the reverse of the step in LoadCard.
                reference = tab.comboCommPort->currentIndex() + 1;
                break;
            case HWCardAdvantech: {
                const QString text = tab.txtReference->text().trimmed();
                if (text.isEmpty()) {
                    MessageService::Show(QStringLiteral("You must enter the Device Number to use"), Icon::Warning);
                    return false;
                }
                // Stricter than CountLines, which is content with the leading digits: "1G" counts
                // lines for device 1 there but is refused here. FF gives 255 and passes, 100 gives
                // 256 and is refused.
                bool hex = true;
                for (QChar c : text) hex = hex && DigitValue(c) >= 0;
                const int value = hex ? text.toInt(nullptr, 16) : -1;
                if (!hex || value > kMaxDeviceNumber) {
                    MessageService::Show(QStringLiteral("You must specify a Device Number from 0 to FF"), Icon::Information);
                    return false;
                }
                reference = value;
                break;
            }
            case HWCardJoystick: {
                // The box holds at most five characters, so its number always fits.
                const QString text = tab.txtReference->text();
                qsizetype i = 0;
                while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
                // Takes the decimal digits after any leading blanks: " 12x" gives 12, and a text
                // without digits there gives joystick 0.
                qsizetype end = i;
                while (end < text.size() && text[end] >= QLatin1Char('0') && text[end] <= QLatin1Char('9')) ++end;
                reference = end > i ? text.mid(i, end - i).toInt() : 0;
                break;
            }
            case HWCardDAQNavi:
                if (tab.comboCardName->currentIndex() < 0) {
                    MessageService::Show(QStringLiteral("You must select which Advantech Device to use"), Icon::Warning);
                    return false;
                }
                // The device number kept with the entry, not the entry's place in the list.
                reference = tab.comboCardName->currentData().toInt();
                break;
            default:
                break;
        }
        types[size_t(index)] = type;
        references[size_t(index)] = reference;
    }
    return true;
}

bool frmHardwareSettings3::Apply() {
    // Stays false when an entry is refused, and turns true only after the whole sequence below has
    // run.
    applied_ = false;
    // Every card is checked before anything changes, so that a wrong entry leaves the table,
    // the profile and the running hardware as they were.
    std::array<qint32, 4> types{};
    std::array<qint32, 4> references{};
    if (!CheckCards(types, references)) return false;

    // Checking is switched off before the shared table changes, so that it does not meet cards
    // only half replaced. Without a manager just the table and the profile are brought up to date.
    if (manager_) manager_->SetCheckingEnabled(false);
    for (int index = 1; index <= HWMaxCards; ++index) {
        // Until now the chosen type and reference were only in the tab's widgets, while the lines
        // were edited in the local copy all along. Here the two come together, and the whole
        // record goes to the table.
        local_[index].Type = types[size_t(index)];
        local_[index].Reference = references[size_t(index)];
        HWCards[index] = local_[index];
    }
    // The order matters: the profile is written once the table holds all cards, then read back,
    // and the manager loads last, when both are settled.
    WriteHardwareSettings(profileKey_);
    ReadHardwareSettings(profileKey_, false);
    if (manager_) manager_->LoadSettings(true);
    applied_ = true;
    return true;
}
