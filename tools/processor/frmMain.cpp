/*
 * Lets the operator collect carts in a list, choose what to do to them and run that as a batch in
 * a progress window. BeginProcessing leads to StartAudioProcessing or StartDetailChanges, which
 * check the choices, ask for consent and end in RunBatch. Audio options are read from the widgets
 * through a callback, while the detail times are first parsed into members and then copied by
 * DetailOptions, so that order matters. Startup takes over the tool's shared services and
 * closeEvent gives them back, but puts this off while a batch is running.
 */
#include "tools/processor/frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/cartdecoder/CartAudioDecoder.h"
#include "tools/common/CartToolMenus.h"
#include "platform/controls/GraphicsRenderer.h"
#include "tools/common/ToolColours.h"
#include "platform/audioengine/Player.h"
#include "platform/audioengine/Players.h"
#include "tools/common/uMiniPlayer.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "common/Tools4_Common.h"
#include "tools/processor/CartListFile.h"
#include "tools/copyaudio/cCopyAudioFileNCT.h"
#include "platform/controls/ControlUtilities.h"
#include "platform/utility/DateTimeUtilities.h"
#include "common/widgets/frmDatePicker.h"
#include "tools/common/frmFormatChooser.h"
#include "tools/processor/frmProcess.h"
#include "common/hvGeneral.h"
#include "common/widgets/uPad.h"

namespace processor {

namespace {

// Twips per pixel at 96 dots per inch (1440 / 96): a width of 4635 twips becomes 309 pixels.
constexpr int kTwips = 15;

// The pad's list as the batches walk it.
class PadList : public ICartList {
public:
    explicit PadList(uPad* pad) : pad_(pad) {}
    int Count() const override { return pad_->Count(); }
    HDItemPtr Item(int index) const override { return pad_->Item(index); }
    void RemoveItem(int index) override { pad_->RemoveItem(index); }

private:
    // Borrowed from the window, not owned; the list lives no longer than one call of RunBatch.
    uPad* pad_;
};

// Returns false so that a check can warn and refuse in one statement.
bool Warn(const QString& text) {
    MessageService::Show(text, MessageService::Icon::Warning);
    return false;
}

// True when the work may go on. With `confirmed` set nothing is shown; otherwise No is the default
// answer, so that a stray Enter starts nothing.
bool Ask(const QString& text, bool confirmed) {
    return confirmed || MessageService::Show(text, MessageService::Icon::Question, MessageService::Buttons::YesNo,
                                             MessageService::No) == MessageService::Yes;
}

// A check box whose caption wraps onto further lines where the window is too narrow for it.
class WrappingCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    // Makes the layout ask heightForWidth; without it the row would get the height of a single
    // line and the wrapped lines would be cut off.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The height of 10000 is just ample room, so that the width alone decides how the caption
        // wraps.
        const QRect text = fontMetrics().boundingRect(TextArea(QRect(0, 0, width, 10000)), Qt::TextWordWrap, this->text());
        // Not less than the normal height of a check box, so that the indicator still fits beside
        // a short caption.
        return std::max(text.height() + 2, QCheckBox::sizeHint().height());
    }
    // A minimum width of at most 120 pixels lets the layout squeeze the box, so that the caption
    // wraps instead of forcing the column wide.
    QSize minimumSizeHint() const override {
        const QSize whole = QCheckBox::sizeHint();
        return {std::min(whole.width(), 120), whole.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The style draws the indicator alone, since its own caption would not wrap. The text is
        // then painted separately into the contents area.
        option.text.clear();
        painter.drawControl(QStyle::CE_CheckBox, option);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(TextArea(rect()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    // The whole widget takes clicks, so that the wrapped lines toggle the box as well as the first
    // one.
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    // What the style leaves for the caption beside the indicator. Measuring and painting both use
    // it, so that they wrap at the same width and the height asked for fits the text drawn.
    QRect TextArea(const QRect& area) const {
        QStyleOptionButton option;
        initStyleOption(&option);
        option.rect = area;
        return style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    }
};

QLineEdit* TimeBox(QWidget* parent) {
    auto* box = new QLineEdit(parent);
    // The mask takes digits alone and shows "_" in an unfilled place, which is the sign
    // StartDetailChanges looks for to find an incomplete time.
    box->setInputMask(QStringLiteral("99:99:99.99;_"));
    box->setText(QStringLiteral("00:00:00.00"));
    box->setMaximumWidth(110);
    box->setFixedHeight(19);
    return box;
}

}  // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setObjectName(QStringLiteral("frmMain"));
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* grid = new QGridLayout(central);
    ctlPad = new uPad(central);
    ctlPad->setObjectName(QStringLiteral("ctlPad"));
    // The lengths the batch stretches to.
    ctlPad->SetScheduledLengthsShown(true);
    ctlPad->SetAddRangeShown(true);
    ctlPad->SetListLoadShown(true);
    hvGeneral::ConnectGuarded(ctlPad, &uPad::ListFileChosen, this, [this](const QString& file) { LoadListFile(file); });
    auto* padBox = new QGroupBox(QStringLiteral("Carts to Process:"), central);
    (new QVBoxLayout(padBox))->addWidget(ctlPad);
    grid->addWidget(padBox, 0, 0);
    ctlPlayer = new uMiniPlayer(central);
    ctlPlayer->setObjectName(QStringLiteral("ctlPlayer"));
    grid->addWidget(ctlPlayer, 1, 0);
    padBox->setFixedWidth(4635 / kTwips);
    ctlPlayer->setFixedWidth(4635 / kTwips);

    auto* options = new QWidget(central);
    options_ = options;
    auto* optionsLayout = new QVBoxLayout(options);
    auto* strip = new QWidget(options);
    strip->setObjectName(QStringLiteral("picCaption"));
    auto* stripLayout = new QHBoxLayout(strip);
    auto* lblCaption = new QLabel(QStringLiteral("Processes to apply:"), strip);
    QFont captionFont(QStringLiteral("Arial"), 12, QFont::Bold);
    lblCaption->setFont(captionFont);
    comboProcess = new QComboBox(strip);
    comboProcess->addItems({QStringLiteral("to the Cart's Audio"), QStringLiteral("to the Cart's Details")});
    stripLayout->addWidget(lblCaption);
    stripLayout->addWidget(comboProcess, 1);
    optionsLayout->addWidget(strip);
    auto* stack = new QStackedWidget(options);
    pnlAudioOptions = new QWidget(stack);
    pnlCartOptions = new QWidget(stack);
    BuildAudioPanel(pnlAudioOptions);
    BuildCartPanel(pnlCartOptions);
    stack->addWidget(pnlAudioOptions);
    stack->addWidget(pnlCartOptions);
    optionsLayout->addWidget(stack, 1);
    grid->addWidget(options, 0, 1);

    cmdProcess = new QPushButton(QStringLiteral("Begin Processing"), central);
    cmdProcess->setObjectName(QStringLiteral("cmdProcess"));
    QFont bold(QStringLiteral("Arial"));
    bold.setPointSizeF(9.75);
    bold.setBold(true);
    cmdProcess->setFont(bold);
    cmdProcess->setMinimumHeight(1155 / kTwips);
    grid->addWidget(cmdProcess, 1, 1, Qt::AlignRight);
    grid->setColumnStretch(0, 4635);
    grid->setColumnStretch(1, 5865);

    // The combo's index is also the page of the stack and, in BeginProcessing, the choice of the
    // batch. The combo's entries and the pages must therefore keep the same order: 0 for audio, 1
    // for details. An index of -1, no selection, leaves the page as it is.
    hvGeneral::ConnectGuarded(comboProcess, &QComboBox::currentIndexChanged, this,
                              [stack](int index) { if (index == 0 || index == 1) stack->setCurrentIndex(index); });
    hvGeneral::ConnectGuarded(cmdProcess, &QPushButton::clicked, this, [this] { BeginProcessing(false); });
    menus_ = new CartToolMenus(this, CartToolMenus::Options{});
    setFixedSize(10830 / kTwips, 9240 / kTwips);
    renderServices_ = std::make_unique<GraphicsRenderServices>();
    renderer_ = renderServices_->DefaultRenderer();
    hvGeneral::ConnectGuarded(renderer_, &GraphicsRenderer::FactorsChanged, this, [this] { ColourWindow(); });
    // Called last, as it paints the options panel and sets the kill date's colours, for which the
    // widgets must exist.
    ColourWindow();
}

frmMain::~frmMain() = default;

void frmMain::ColourWindow() {
    if (!renderer_) return;
    PaintOnColour(this, renderer_->BackColour());
    PaintOnColour(options_, renderer_->FrameColour());
    // The kill date's label has a palette of its own, worked out in EnableCartOptions, so it is
    // set again after the frame's colour.
    if (lblKillDate) EnableCartOptions();
}

void frmMain::BuildAudioPanel(QWidget* panel) {
    auto* layout = new QVBoxLayout(panel);
    chkConvertChannels = new QCheckBox(QStringLiteral("Change the number of 'Audio Channels'"), panel);
    fraChannels = new QGroupBox(panel);
    auto* channels = new QVBoxLayout(fraChannels);
    // The two radio buttons share a parent and so exclude each other; with Stereo set at the
    // start, one of them is chosen from the beginning.
    optChannelsStereo = new QRadioButton(QStringLiteral("Convert the file to Stereo"), fraChannels);
    optChannelsMono = new QRadioButton(QStringLiteral("Convert the file to Mono"), fraChannels);
    optChannelsStereo->setChecked(true);
    channels->addWidget(optChannelsStereo);
    channels->addWidget(optChannelsMono);
    chkNormalise = new QCheckBox(QStringLiteral("Normalise the Audio"), panel);
    fraNormalise = new QGroupBox(panel);
    auto* normalise = new QHBoxLayout(fraNormalise);
    normalise->addWidget(new QLabel(QStringLiteral("Percentage to Normalise to:"), fraNormalise));
    txtNormalise = new QLineEdit(QStringLiteral("100"), fraNormalise);
    txtNormalise->setMaxLength(3);
    txtNormalise->setMaximumWidth(50);
    // The pattern also accepts an empty box, "0" and "999". Since these count as acceptable input,
    // editingFinished is still emitted for them, and its handler below brings the number into the
    // range.
    txtNormalise->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), txtNormalise));
    cmdNormaliseDefault = new QPushButton(QStringLiteral("Cartrix Default"), fraNormalise);
    normalise->addWidget(txtNormalise);
    normalise->addWidget(cmdNormaliseDefault);
    auto* fraOtherOptions = new QGroupBox(QStringLiteral("Other Options"), panel);
    auto* other = new QVBoxLayout(fraOtherOptions);
    chkTimeStretch = new WrappingCheckBox(QStringLiteral("Time-Stretch/Shrink to the specified length in the list (Mono)"), fraOtherOptions);
    chkTimeStretch->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* stretchRow = new QHBoxLayout;
    stretchRow->addWidget(chkTimeStretch, 1);
    cmdTimeStretchHelp = new QPushButton(QStringLiteral("?"), fraOtherOptions);
    cmdTimeStretchHelp->setObjectName(QStringLiteral("cmdTimeStretchHelp"));
    cmdTimeStretchHelp->setFixedWidth(24);
    stretchRow->addWidget(cmdTimeStretchHelp);
    other->addLayout(stretchRow);
    other->addWidget(new QLabel(QStringLiteral("(Note: Maximum Stretch/Shrink is limited to +/- 10%)"), fraOtherOptions));
    chkConvert = new QCheckBox(QStringLiteral("Convert/Compress the Cart to a different Format"), panel);
    fraAudioFormatConvert = new QGroupBox(panel);
    auto* convert = new QVBoxLayout(fraAudioFormatConvert);
    lblAudioFormatConvert = new QLabel(fraAudioFormatConvert);
    lblAudioFormatConvert->setFrameShape(QFrame::Box);
    lblAudioFormatConvert->setWordWrap(true);
    cmdAudioFormatConvert = new QPushButton(QStringLiteral("Select"), fraAudioFormatConvert);
    convert->addWidget(lblAudioFormatConvert);
    convert->addWidget(cmdAudioFormatConvert, 0, Qt::AlignRight);
    // The casts give the braced list one element type, which could not be deduced from pointers to
    // different classes. The order here is the order on the panel from top to bottom.
    for (QWidget* w : {static_cast<QWidget*>(chkConvertChannels), static_cast<QWidget*>(fraChannels),
                       static_cast<QWidget*>(chkNormalise), static_cast<QWidget*>(fraNormalise),
                       static_cast<QWidget*>(fraOtherOptions), static_cast<QWidget*>(chkConvert),
                       static_cast<QWidget*>(fraAudioFormatConvert)})
        layout->addWidget(w);
    layout->addStretch(1);
    // These three boxes each open or close a frame. The time stretch box has no frame and needs no
    // connection; its demand for mono is checked in StartAudioProcessing.
    for (QCheckBox* box : {chkConvertChannels, chkNormalise, chkConvert})
        hvGeneral::ConnectGuarded(box, &QCheckBox::toggled, this, [this] { EnableAudioOptions(); });
    hvGeneral::ConnectGuarded(cmdAudioFormatConvert, &QPushButton::clicked, this, [this] {
        // The choice is kept in mclsAudioFormat, which AudioOptions hands to the batch; the label
        // merely describes it and must be renewed with it.
        if (frmFormatChooser::ChooseFormat(mclsAudioFormat, 0x7FFF, this))
            lblAudioFormatConvert->setText(mclsAudioFormat.Description());
    });
    hvGeneral::ConnectGuarded(cmdTimeStretchHelp, &QPushButton::clicked, this, [] {
        MessageService::Show(
            QStringLiteral("This option stretches or shrinks the audio to match the length specified in a CSV file.\n\n"
                           "This option only works if the carts were added to the list by loading a CSV file with a "
                           "'Length' column.\n\nPlease note that you must also select the option to 'Convert the file "
                           "to Mono' to use this option as it cannot process Stereo audio."),
            MessageService::Icon::Information);
    });
    hvGeneral::ConnectGuarded(txtNormalise, &QLineEdit::editingFinished, this,
                              [this] { txtNormalise->setText(ClampPercentText(txtNormalise->text())); });
    // Without a store or its settings the button leaves the box as it is.
    hvGeneral::ConnectGuarded(cmdNormaliseDefault, &QPushButton::clicked, this, [this] {
        if (cartStore_ && cartStore_->Settings())
            txtNormalise->setText(QString::number(cartStore_->Settings()->NormalisePercent()));
    });
    EnableAudioOptions();
}

void frmMain::BuildCartPanel(QWidget* panel) {
    auto* layout = new QVBoxLayout(panel);
    layout->setSpacing(3);
    layout->setContentsMargins(6, 4, 6, 4);
    // This button and optEditCart share the panel as their parent and exclude each other, while
    // the extro choices form a second group within fraEditCart. Neither of the first two is set at
    // the start, so StartDetailChanges has to deal with the case that nothing is chosen.
    optDelete = new QRadioButton(QStringLiteral("Permanently Delete the Cart:"), panel);
    layout->addWidget(optDelete);
    fraDelete = new QGroupBox(panel);
    fraDelete->setObjectName(QStringLiteral("fraDelete"));
    lblDeleteDesc = new QLabel(QStringLiteral("The Cart will be permanently deleted and cannot be recovered"), fraDelete);
    lblDeleteDesc->setWordWrap(true);
    auto* deleteLayout = new QVBoxLayout(fraDelete);
    deleteLayout->setContentsMargins(8, 2, 8, 2);
    deleteLayout->addWidget(lblDeleteDesc);
    layout->addWidget(fraDelete);
    optEditCart = new QRadioButton(QStringLiteral("Change Cart Details:"), panel);
    layout->addWidget(optEditCart);
    fraEditCart = new QGroupBox(panel);
    fraEditCart->setObjectName(QStringLiteral("fraEditCart"));
    auto* edit = new QGridLayout(fraEditCart);
    edit->setContentsMargins(8, 4, 8, 4);
    edit->setVerticalSpacing(0);
    int row = 0;
    // Makes one row of a tick box and its time box and hands both back through the references. The
    // row number moves on with the second widget, so that the two stand side by side.
    const auto marker = [&](QCheckBox*& box, QLineEdit*& time, const char* text) {
        box = new QCheckBox(QString::fromLatin1(text), fraEditCart);
        time = TimeBox(fraEditCart);
        edit->addWidget(box, row, 0);
        edit->addWidget(time, row++, 1);
    };
    edit->addWidget(new QLabel(QStringLiteral("Intro Timing:"), fraEditCart), row++, 0);
    marker(chkSetIntroStart, mtxtIntroStart, "Set Intro Start to :");
    marker(chkSetIntroEnd, mtxtIntroEnd, "Set Intro End to :");
    lblTimingNotes = new QLabel(QStringLiteral("Note: Intro Starts will never be set higher than Intro Ends, and Intro Ends "
                                               "will never be set higher than Extros."),
                                fraEditCart);
    lblTimingNotes->setObjectName(QStringLiteral("lblTimingNotes"));
    lblTimingNotes->setWordWrap(true);
    // Reserves three lines of text in whatever font is used, so that the tightly packed grid
    // cannot squeeze the wrapped note below that.
    lblTimingNotes->setMinimumHeight(3 * lblTimingNotes->fontMetrics().lineSpacing() + 2);
    edit->addWidget(lblTimingNotes, row++, 0, 1, 2);
    edit->addWidget(new QLabel(QStringLiteral("Hook Timing:"), fraEditCart), row++, 0);
    marker(chkSetHookStart, mtxtHookStart, "Set Hook Start to :");
    marker(chkSetHookEnd, mtxtHookEnd, "Set Hook End to :");
    edit->addWidget(new QLabel(QStringLiteral("Extro Timing:"), fraEditCart), row++, 0);
    optNoExtroChange = new QRadioButton(QStringLiteral("Keep the existing Extro Timing"), fraEditCart);
    // With this preset, a run in which the extro is not touched leaves all its values unset.
    optNoExtroChange->setChecked(true);
    edit->addWidget(optNoExtroChange, row++, 0, 1, 2);
    optSetExtro = new QRadioButton(QStringLiteral("Set the Extro to:"), fraEditCart);
    mtxtExtro = TimeBox(fraEditCart);
    edit->addWidget(optSetExtro, row, 0);
    edit->addWidget(mtxtExtro, row++, 1);
    optSetExtroOffset = new QRadioButton(QStringLiteral("Set the Extro to:"), fraEditCart);
    txtSetExtroOffset = new QLineEdit(fraEditCart);
    txtSetExtroOffset->setMaxLength(3);
    txtSetExtroOffset->setMaximumWidth(50);
    txtSetExtroOffset->setFixedHeight(19);
    // No sign can be typed, so an offset cannot be negative and -1 stays free to mean that none is
    // given.
    txtSetExtroOffset->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,3}")), txtSetExtroOffset));
    auto* offsetRow = new QHBoxLayout;
    offsetRow->addWidget(txtSetExtroOffset);
    offsetRow->addWidget(new QLabel(QStringLiteral("seconds from the end."), fraEditCart));
    edit->addWidget(optSetExtroOffset, row, 0);
    edit->addLayout(offsetRow, row++, 1);
    optSetExtroAuto = new QRadioButton(QStringLiteral("Set the Extro Automatically"), fraEditCart);
    edit->addWidget(optSetExtroAuto, row++, 0, 1, 2);
    edit->addWidget(new QLabel(QStringLiteral("Kill Dates:"), fraEditCart), row++, 0);
    chkKillDateSet = new QCheckBox(QStringLiteral("Set the Kill Date to:"), fraEditCart);
    lblKillDate = new QLabel(fraEditCart);
    lblKillDate->setObjectName(QStringLiteral("lblKillDate"));
    lblKillDate->setFrameShape(QFrame::Box);
    lblKillDate->setAlignment(Qt::AlignCenter);
    // A label does not fill its background by default; without this the colour set in
    // EnableCartOptions would not show.
    lblKillDate->setAutoFillBackground(true);
    lblKillDate->setMinimumHeight(20);
    cmdKillDateChoose = new QPushButton(QStringLiteral("Choose"), fraEditCart);
    cmdKillDateChoose->setObjectName(QStringLiteral("cmdKillDateChoose"));
    cmdKillDateChoose->setMinimumWidth(90);
    cmdKillDateChoose->setFixedHeight(21);
    edit->addWidget(chkKillDateSet, row, 0);
    edit->addWidget(cmdKillDateChoose, row++, 1, Qt::AlignLeft);
    // The long date needs the frame's width.
    auto* killRow = new QHBoxLayout;
    killRow->setContentsMargins(20, 0, 0, 0);
    killRow->addWidget(lblKillDate, 1);
    edit->addLayout(killRow, row++, 0, 1, 2);
    chkKillDatesRemove = new QCheckBox(QStringLiteral("Remove the Kill date"), fraEditCart);
    edit->addWidget(chkKillDatesRemove, row++, 0, 1, 2);
    edit->setColumnStretch(1, 1);
    layout->addWidget(fraEditCart);
    layout->addStretch(1);
    // Holds each button whose state EnableCartOptions reads; one left out would leave its box in
    // the old state until another button is used. chkKillDatesRemove opens nothing and is
    // therefore absent. The element type is spelt out because check boxes and radio buttons are
    // mixed.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             optDelete, optEditCart, chkSetIntroStart, chkSetIntroEnd, chkSetHookStart, chkSetHookEnd, optNoExtroChange,
             optSetExtro, optSetExtroOffset, optSetExtroAuto, chkKillDateSet})
        hvGeneral::ConnectGuarded(b, &QAbstractButton::toggled, this, [this] { EnableCartOptions(); });
    hvGeneral::ConnectGuarded(cmdKillDateChoose, &QPushButton::clicked, this, [this] { ChooseKillDate(); });
    EnableCartOptions();
}

// Works out the enabled states afresh from the buttons and keeps no state of its own, so it may be
// called at any time once the panel is built.
void frmMain::EnableCartOptions() {
    const bool remove = optDelete->isChecked(), change = optEditCart->isChecked();
    fraDelete->setEnabled(remove);
    lblDeleteDesc->setEnabled(remove);
    fraEditCart->setEnabled(change);
    const std::pair<QAbstractButton*, QLineEdit*> boxes[] = {
        {chkSetIntroStart, mtxtIntroStart}, {chkSetIntroEnd, mtxtIntroEnd},     {chkSetHookStart, mtxtHookStart},
        {chkSetHookEnd, mtxtHookEnd},       {optSetExtro, mtxtExtro},           {optSetExtroOffset, txtSetExtroOffset}};
    // A box opens only when its own choice and "Change Cart Details" are both set. Switching to
    // deletion closes the boxes but keeps ticks and times, which count again on the way back.
    for (const auto& [choice, box] : boxes) ControlUtilities::EnableTextBox(box, change && choice->isChecked());
    // The kill date shows as a box to fill while "Set the Kill Date to:" is ticked.
    const bool killDate = chkKillDateSet->isChecked();
    cmdKillDateChoose->setEnabled(change && killDate);
    // The colours are taken from the application's palette and not from the label's, which already
    // carries the result of an earlier call.
    QPalette palette = lblKillDate->palette();
    palette.setColor(QPalette::Window, QApplication::palette().color(killDate ? QPalette::Base : QPalette::Button));
    palette.setColor(QPalette::WindowText,
                     QApplication::palette().color(killDate ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    lblKillDate->setPalette(palette);
}

void frmMain::ChooseKillDate() {
    // The chosen date is kept as a day number in the label's "tag" property, which DetailOptions
    // passes to the batch; the label's text is for the eye. A property not yet set reads as empty
    // text and gives 0.
    const qint32 chosenDay = lblKillDate->property("tag").toString().toInt();
    SDate start;
    // With nothing chosen so far, the picker opens one month from today. QDate shortens the day
    // where the month needs it, so 31 January leads to the last day of February.
    if (chosenDay <= 0)
        start = DateTimeUtilities::DateToStamp(QDateTime(QDate::currentDate().addMonths(1), QTime(0, 0)));
    else
        start.Day = chosenDay;
    frmDatePicker picker(this, renderer_);
    const SDate chosen = picker.SelectDate(start, frmDatePicker::ShowDate);
    // A day of 0 or below is no date; the earlier choice, text and tag alike, then stays.
    if (chosen.Day <= 0) return;
    lblKillDate->setText(QLocale().toString(frmDatePicker::DateOfDay(chosen.Day), QLocale::LongFormat));
    lblKillDate->setProperty("tag", QString::number(chosen.Day));
}

// A disabled frame greys everything inside it but keeps the contents, so an option ticked again
// comes back with its old values.
void frmMain::EnableAudioOptions() {
    fraChannels->setEnabled(chkConvertChannels->isChecked());
    const bool normalise = chkNormalise->isChecked();
    fraNormalise->setEnabled(normalise);
    fraAudioFormatConvert->setEnabled(chkConvert->isChecked());
}

// The text is first limited to 0 to 1000, so that a huge number cannot overflow the conversion to
// int, then rounded and brought into 1 to 100. "49.6" gives 50, "250" gives 100, and empty or
// unreadable text counts as 0 and gives 1.
QString frmMain::ClampPercentText(const QString& text) {
    return QString::number(GeneralUtilities::ClampLong(int(std::lround(std::clamp(text.toDouble(), 0.0, 1000.0))), 1, 100));
}

// Takes over the shared services, hands the store to the widgets and fills the options from the
// settings. False means that the tool could not be initialised; started_ is then not set, so that
// closeEvent does not terminate what was not begun.
bool frmMain::Startup() {
    if (!Tools4_Common::InitialiseTool(QStringLiteral("Cartrix Processor"), 7, true, QString(), 256,
                                       Tools4_Common::CartrixToolsCopy))
        return false;
    started_ = true;
    playout_ = PlayoutInterface;
    menus_->SetPlayout(playout_);
    menus_->SetDirectory(UserDirectory);
    SetCartStore(CartStore);
    if (cartStore_) InstallCartDecoder(cartStore_);
    // The players are made at the first request and kept; later requests get the same one. The
    // settings go in before Setup, and the event handler is connected once, together with the
    // making.
    ctlPlayer->SetPlayerSource([this]() -> Player* {
        if (!mclsPlayers) {
            mclsPlayers = new Players(this);
            if (GlobalAudioSettings) mclsPlayers->SetAudioSettings(GlobalAudioSettings);
            mclsPlayers->Setup(1);
            hvGeneral::ConnectGuarded(mclsPlayers, &Players::PlayerEvent, this,
                                      [this](qint16 player, qint32 event, const QString&, float, float,
                                             const QString&, const QString&) {
                                          if (player == 1 && event == 91 && mclsPlayers->Item(1))
                                              mclsPlayers->Item(1)->CloseItem(0);
                                      });
        }
        return mclsPlayers->Item(1);
    });
    // Without audio settings the format keeps the value it was constructed with, and the label
    // describes that one.
    if (GlobalAudioSettings) mclsAudioFormat = GlobalAudioSettings->AudioFormat();
    lblAudioFormatConvert->setText(mclsAudioFormat.Description());
    if (cartStore_ && cartStore_->Settings())
        txtNormalise->setText(QString::number(cartStore_->Settings()->NormalisePercent()));
    if (cartStore_)
        Tools4_Common::OpenAppLog(cartStore_->DataFolder() + QStringLiteral("/Logs/Cartrix Processor"), 5);
    comboProcess->setCurrentIndex(0);
    return true;
}

// The one place that hands out the store, so that window, pad and player work on the same one.
// After the move `store` is empty, which is why the calls below pass cartStore_.
void frmMain::SetCartStore(PlaySysAudioPtr store) {
    cartStore_ = std::move(store);
    ctlPad->SetCartStore(cartStore_);
    ctlPlayer->SetCartStore(cartStore_);
}

// Adds the file's carts to the pad without clearing it first. The result is the number of carts
// the file named; 0 stands for a missing store, an unreadable file or a file without usable carts.
int frmMain::LoadCartList(const QString& csvFile) {
    QList<ListedCart> carts;
    const PlaySysAudioPtr store = ctlPad->CartStore();
    if (!store || !ReadCartListFile(csvFile, carts)) return 0;
    for (const ListedCart& listed : carts) {
        HDItemPtr item = store->ReadItem(listed.cart, HDItem::PartTexts | HDItem::PartAudio);
        // A cart the store does not give is still listed, as a bare item with its number, so that
        // the operator sees it instead of missing it.
        if (!item) {
            item = std::make_shared<HDItem>();
            item->SetHDReference(listed.cart);
        }
        // Set for a length of 0 too; StartAudioProcessing takes 0 to mean that the cart has no
        // target length.
        item->SetListLength(listed.length);
        ctlPad->AddItem(item);
    }
    return int(carts.size());
}

// The different causes of a 0 cannot be told apart here, so one message names the file and the
// columns it needs.
void frmMain::LoadListFile(const QString& csvFile) {
    if (LoadCartList(csvFile) > 0) return;
    Warn(QStringLiteral("No Carts could be read from '") + csvFile +
         QStringLiteral("'. The file must be a CSV file with a 'cart' column and, to time-stretch, a 'length' column."));
}

// Copies each value whether or not its tick box is set; whoever uses the result has to look at the
// flag before the value that belongs to it.
AudioBatchOptions frmMain::AudioOptions() const {
    AudioBatchOptions o;
    o.convertChannels = chkConvertChannels->isChecked();
    o.stereo = optChannelsStereo->isChecked();
    o.normalise = chkNormalise->isChecked();
    o.normaliseText = txtNormalise->text();
    o.timeStretch = chkTimeStretch->isChecked();
    o.convert = chkConvert->isChecked();
    o.format = mclsAudioFormat;
    return o;
}

// The times come from members, not from the boxes, so the result holds good only after
// StartDetailChanges has parsed them. Called earlier, it would pass on the times of the run
// before.
DetailBatchOptions frmMain::DetailOptions() const {
    DetailBatchOptions o;
    o.optDelete = optDelete->isChecked();
    o.optEditCart = optEditCart->isChecked();
    o.killDateSet = chkKillDateSet->isChecked();
    o.killDateTag = lblKillDate->property("tag").toString();
    o.killDatesRemove = chkKillDatesRemove->isChecked();
    o.introStart = msIntroStart;
    o.introEnd = msIntroEnd;
    o.hookStart = msHookStart;
    o.hookEnd = msHookEnd;
    o.extro = msExtro;
    o.extroOffset = msExtroOffset;
    o.extroAuto = mbExtroAuto;
    return o;
}

void frmMain::BeginProcessing(bool confirmed) {
    // The preview player lets go of its item before anything else, so that it does not hold audio
    // the batch is about to replace or delete. This happens even if the batch is then declined.
    if (mclsPlayers && mclsPlayers->Item(1)) mclsPlayers->Item(1)->CloseItem(0);
    if (ctlPad->Count() <= 0) {
        Warn(QStringLiteral("You must add at least one item before you can start Processing"));
        return;
    }
    if (comboProcess->currentIndex() == 0) StartAudioProcessing(confirmed);
    else if (comboProcess->currentIndex() == 1) StartDetailChanges(confirmed);
}

// False when a check refused or the operator declined, in which case no cart has been touched;
// true once RunBatch has returned.
bool frmMain::StartAudioProcessing(bool confirmed) {
    if (chkTimeStretch->isChecked()) {
        // Both the tick and the Mono choice are needed. Carts that are mono already do not replace
        // them, as the check looks at the options and not at the audio.
        if (!(chkConvertChannels->isChecked() && optChannelsMono->isChecked()))
            return Warn(QStringLiteral("To use the Time Stretch/Shrink function you must also convert the file to Mono"));
        // One pass over the list, whose entries count from 1, answers two questions: whether any
        // cart has a target length, and which have none. With lengths of 29.5, 0 and 30 the list
        // is usable, and the second cart is named in the question that follows. If all were 0, the
        // batch would be refused outright.
        bool usable = false;
        QString without;
        for (int i = 1; i <= ctlPad->Count(); ++i) {
            const HDItemPtr item = ctlPad->Item(i);
            if (item && item->ListLength() > 0) usable = true;
            else if (item) without += item->HDReference() + QLatin1Char(':') + item->Title() + QLatin1Char('\n');
        }
        if (!usable)
            return Warn(QStringLiteral("None of the items in the list have 'length' information - this information can "
                                       "only be added by adding items to the list from a CSV file with a 'length' column"));
        if (!without.isEmpty() &&
            !Ask(QStringLiteral("Some of the items in the list do not have 'length' information so will not be "
                                "processed - Do you want to continue?\n\n") + without,
                 confirmed))
            return false;
    }
    if (!Ask(QStringLiteral("Are you sure you want to process the selected carts?\n\nThis may take some time!"), confirmed))
        return false;
    RunBatch(true);
    return true;
}

// For a deletion, asks repeatedly; for changes, checks the boxes, parses the times into the
// members and compares them. The steps must keep this order: incomplete times are refused before
// they are parsed, and the members must be filled before RunBatch copies them through
// DetailOptions.
bool frmMain::StartDetailChanges(bool confirmed) {
    // displayText() shows the mask's "_" in unfilled places, whereas text() leaves them out, so
    // the gap can be seen only here.
    const auto holdsPrompt = [](QLineEdit* box) { return box->displayText().contains(QLatin1Char('_')); };
    if (optDelete->isChecked()) {
        const QString tail = QStringLiteral("This will permanently remove all the audio and associated information.");
        const QString cannot = QStringLiteral("IT CANNOT BE UNDONE");
        const QString carts = QStringLiteral("Carts from the Cartrix?");
        const QStringList questions = {
            QStringLiteral("Are you sure you want to delete the selected ") + carts + "\n\n" + tail + "\n\n" + cannot,
            QStringLiteral("Are you REALLY sure you want to delete the selected ") + carts + "\n\n" + tail + "\n\n\n\n\n\n" + cannot,
            QStringLiteral("No honestly, Are you absolutely positive that you want to delete the selected ") + carts + "\n\n" + tail + "\n\n" + cannot,
            QStringLiteral("OK, last chance. Don't go running to your engineer or Halvane if you get this wrong, they can't fix it!\n\n"
                           "Are you absolutely positive that you want to delete the selected ") + carts + "\n\n" + tail + "\n\n\n\n\n\n" + cannot};
        // The button pair changes from question to question, Yes/No for the first and third,
        // OK/Cancel for the second and fourth, and the default is the refusing answer each time.
        // Pressing Enter therefore does not lead through to the deletion.
        for (int q = 0; q < 4 && !confirmed; ++q) {
            const bool yesNo = q % 2 == 0;
            MessageService::Message m;
            m.text = questions[q];
            m.icon = MessageService::Icon::Question;
            m.buttons = yesNo ? MessageService::Buttons::YesNo : MessageService::Buttons::OKCancel;
            m.defaultAnswer = yesNo ? MessageService::No : MessageService::Cancel;
            const MessageService::Answer a = MessageService::Show(m);
            // Anything but Yes or OK gives up the whole deletion at once.
            if (a != MessageService::Yes && a != MessageService::OK) return false;
        }
    } else {
        if (!optEditCart->isChecked()) return Warn(QStringLiteral("You must select at least one change to make to the Carts"));
        // An incomplete time matters only where its choice is ticked; the boxes of unticked
        // choices may hold anything.
        if (chkSetIntroStart->isChecked() && holdsPrompt(mtxtIntroStart)) return Warn(QStringLiteral("You must enter a value for the new Intro Starts"));
        if (chkSetIntroEnd->isChecked() && holdsPrompt(mtxtIntroEnd)) return Warn(QStringLiteral("You must enter a value for the new Intro Ends"));
        if (chkSetHookStart->isChecked() && holdsPrompt(mtxtHookStart)) return Warn(QStringLiteral("You must enter a value for the new Hook Starts"));
        if (chkSetHookEnd->isChecked() && holdsPrompt(mtxtHookEnd)) return Warn(QStringLiteral("You must enter a value for the new Hook Ends"));
        if (optSetExtro->isChecked() && holdsPrompt(mtxtExtro)) return Warn(QStringLiteral("You must enter a value for the new Extros"));
        // This box has no mask, so here the text itself shows whether something was entered.
        if (optSetExtroOffset->isChecked() && txtSetExtroOffset->text().trimmed().isEmpty())
            return Warn(QStringLiteral("You must enter a value for the new Extro 'seconds from end'"));
        if (chkKillDateSet->isChecked() && chkKillDatesRemove->isChecked()) return Warn(QStringLiteral("You cannot tick to Set AND Remove a Kill Date"));
        if (chkKillDateSet->isChecked() && lblKillDate->text().isEmpty()) return Warn(QStringLiteral("You must select the date to set the Kill Date to."));
        // -1 stands for "leave as it is". The reset is needed because the members outlive a run: a
        // choice ticked last time and not now would otherwise be applied again with its old time.
        msIntroStart = msIntroEnd = msHookStart = msHookEnd = msExtro = msExtroOffset = -1;
        mbExtroAuto = false;
        const auto seconds = [](QLineEdit* box) { return float(GeneralUtilities::TimeTextToSeconds(box->text(), 11)); };
        if (chkSetIntroStart->isChecked()) msIntroStart = seconds(mtxtIntroStart);
        if (chkSetIntroEnd->isChecked()) msIntroEnd = seconds(mtxtIntroEnd);
        if (chkSetHookStart->isChecked()) msHookStart = seconds(mtxtHookStart);
        if (chkSetHookEnd->isChecked()) msHookEnd = seconds(mtxtHookEnd);
        if (optSetExtro->isChecked()) msExtro = seconds(mtxtExtro);
        if (optSetExtroOffset->isChecked()) msExtroOffset = txtSetExtroOffset->text().toFloat();
        if (optSetExtroAuto->isChecked()) mbExtroAuto = true;
        // Only times entered for this run are compared. A start of 12 seconds with an end of 10 is
        // refused, equal times pass, and a start whose end is not ticked cannot be judged here,
        // since the existing end differs from cart to cart.
        if (chkSetIntroStart->isChecked()) {
            if (chkSetIntroEnd->isChecked() && msIntroStart > msIntroEnd) return Warn(QStringLiteral("You cannot set the Intro Start to be after the Intro End"));
            if (optSetExtro->isChecked() && msIntroStart > msExtro) return Warn(QStringLiteral("You cannot set the Intro Start to be after the Extro"));
        }
        if (optSetExtro->isChecked()) {
            // Refusing 0 also catches a box still at its starting text of 00:00:00.00.
            if (msExtro <= 0) return Warn(QStringLiteral("You must set the Extro higher than 00:00:00.00"));
            if (chkSetIntroEnd->isChecked() && msIntroEnd > msExtro) return Warn(QStringLiteral("You cannot set the Intro End to be after the Extro"));
        }
        if (chkSetHookStart->isChecked() && chkSetHookEnd->isChecked() && msHookStart > msHookEnd)
            return Warn(QStringLiteral("You cannot set the Hook Start to be after the Hook End"));
        // "Keep the existing Extro Timing" is no change and is left out of anyExtro. Without the
        // test below, a batch could walk the whole list with nothing to do.
        const bool anyMarker = chkSetIntroStart->isChecked() || chkSetIntroEnd->isChecked() ||
                               chkSetHookStart->isChecked() || chkSetHookEnd->isChecked();
        const bool anyExtro = optSetExtro->isChecked() || optSetExtroOffset->isChecked() || optSetExtroAuto->isChecked();
        if (!anyMarker && !anyExtro && !chkKillDateSet->isChecked() && !chkKillDatesRemove->isChecked())
            return Warn(QStringLiteral("You must select at least one change to make to the Carts"));
    }
    // Comes after both branches, so a deletion has this as its fifth question after the four
    // above.
    if (!Ask(QStringLiteral("Are you sure you want to Process the selected carts?\n\nThis may take some time!"), confirmed))
        return false;
    RunBatch(false);
    return true;
}

// Runs one batch in a progress window of its own, with this window disabled around it. Without a
// store the progress window opens but no cart is processed.
void frmMain::RunBatch(bool audio) {
    cmdProcess->setEnabled(false);
    setEnabled(false);
    frmProcess* window = audio ? new frmProcess(this) : new frmChangeProgress(this);
    // The progress window deletes itself when it is closed, so nothing here may delete it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->SetRenderer(renderer_);
    lastBatch_ = window;
    window->show();
    PadList list(ctlPad);
    // Tells closeEvent that a batch is under way. The batch lets window messages through between
    // carts, so a request to close can arrive in the middle of this method.
    running_ = window;
    if (cartStore_) {
        // The audio batch gets a callback and asks it for the options again for every cart; the
        // detail batch gets one copy made before it starts.
        if (audio) window->ProcessItems(*cartStore_, list, [this] { return AudioOptions(); });
        else
            window->ChangeItems(*cartStore_, list, DetailOptions(),
                                [](const QString& file, float threshold, float& position, QString& error) {
                                    // Each search has an engine of its own, so nothing carries
                                    // over from one cart to the next. The position starts at -1,
                                    // which stands for "no extro found" if the search sets
                                    // nothing.
                                    cCopyAudioFileNCT engine;
                                    bool cancelled = false;
                                    position = -1;
                                    const int result = engine.AutoFindExtro(file, threshold, position, cancelled);
                                    error = engine.GetLastErrorDescription();
                                    return result;
                                });
    }
    // Cleared before the delayed close below, which closeEvent would otherwise put off once more.
    running_ = nullptr;
    setEnabled(true);
    cmdProcess->setEnabled(true);
    // A close put off during the batch is made up for from the event loop, when this method and
    // its callers have returned, so that the services are not taken away beneath them.
    if (closeAfterBatch_) QTimer::singleShot(0, this, [this] { close(); });
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (running_) {
        // The batch's carts stay whole: it stops after the cart in progress, then the program ends.
        event->ignore();
        // Once the operator has agreed, further requests to close ask nothing more. running_ is
        // tested again after the question because the batch can end while the message is open;
        // there is then nothing to stop, and the window stays until it is closed again.
        if (!closeAfterBatch_ &&
            MessageService::Show(QStringLiteral("The carts are still being processed. Do you want to stop after the "
                                                "cart in progress and close the Cartrix Processor?"),
                                 MessageService::Icon::Question, MessageService::Buttons::YesNo,
                                 MessageService::No) == MessageService::Yes &&
            running_) {
            // Noted before the button is looked at, so that the window still closes after the
            // batch when the stop button is disabled already.
            closeAfterBatch_ = true;
            if (running_->StopButton()->isEnabled()) running_->StopButton()->click();
        }
        return;
    }
    // The players were given the shared audio settings, so they are shut down and deleted before
    // TerminateTool ends the services.
    if (mclsPlayers) {
        mclsPlayers->ShutDown();
        delete mclsPlayers;
        mclsPlayers = nullptr;
    }
    // The window drops its own references to store and playout before the tool is terminated.
    // Clearing started_ keeps a second close event from terminating it twice.
    if (started_) {
        cartStore_.reset();
        playout_.reset();
        Tools4_Common::TerminateTool();
        started_ = false;
    }
    // The pointer came from renderServices_ and is cleared before that goes, so that a later
    // ColourWindow returns at once instead of using it.
    renderer_ = nullptr;
    renderServices_.reset();
    event->accept();
}

}  // namespace processor
