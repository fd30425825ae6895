/*
 * Shows one audio player as a button with a caption and, laid over the button's lower edge, a
 * strip with a bar and times. SetPlayer subscribes to the player, whose events run through
 * PlayerEvent to UpdateCaption for the texts and to UpdateProgress for the strip. UpdateProgress
 * skips drawing while the bar's width equals lastBarWidth_, so code that needs a fresh drawing at
 * the same width sets that to -1 first. Right-button presses and drags on the strip go through
 * SeekTo to the player. Strip positions and signal coordinates are in twips, widget geometry in
 * pixels.
 */
#include "ui/uCGPlayer.h"

#include "ui/ElideText.h"

#include <QDropEvent>
#include <QFontMetrics>
#include <algorithm>
#include <QMimeData>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/LocalisationFN.h"
#include "common/hvGeneral.h"
#include "platform/controls/uHoverButton.h"
#include "ui/uLogPlayer.h"

namespace {

constexpr int kTwips = uPlayerStrip::kTwipsPerPixel;
constexpr int kStripHeight = 315;

// The bits that the host's drag events carry for Qt's flags.
template <typename Enum>
qint32 FlagCodes(QFlags<Enum> flags, std::initializer_list<std::pair<Enum, qint32>> codes) {
    // Bits add up for flags set together, and a flag that is not listed adds nothing: left and
    // right buttons held give 1 | 2 = 3, a side button alone gives 0.
    qint32 code = 0;
    for (const auto& [flag, value] : codes)
        if (flags.testFlag(flag)) code |= value;
    return code;
}

qint32 ButtonCode(Qt::MouseButtons buttons) {
    return FlagCodes(buttons, {{Qt::LeftButton, 1}, {Qt::RightButton, 2}, {Qt::MiddleButton, 4}});
}

qint32 ShiftCode(Qt::KeyboardModifiers modifiers) {
    return FlagCodes(modifiers,
                     {{Qt::ShiftModifier, 1}, {Qt::ControlModifier, 2}, {Qt::AltModifier, 4}});
}

qint32 EffectCode(Qt::DropActions actions) {
    return FlagCodes(actions, {{Qt::CopyAction, 1}, {Qt::MoveAction, 2}});
}

}  // namespace

uCGPlayer::uCGPlayer(QWidget* parent)
    : QWidget(parent), hovOuter(new uHoverButton(this)), picProgress(new uPlayerStrip(this)) {
    LocalisationFN::InitLocalisation(true);
    setAcceptDrops(true);

    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSizeF(9.75);
    hovOuter->setFont(tahoma);
    hovOuter->SetHighlightTextColour(0);
    picProgress->resize(picProgress->width(), kStripHeight / kTwips);
    hvGeneral::ConnectGuarded(picProgress, &uPlayerStrip::MouseDown, this,
                              [this](Qt::MouseButton button, double x, double) {
                                  if (button == Qt::RightButton) SeekTo(Qt::RightButton, x);
                              });
    hvGeneral::ConnectGuarded(
        picProgress, &uPlayerStrip::MouseMove, this,
        [this](Qt::MouseButtons buttons, double x, double) { SeekTo(buttons, x); });

    // Start: the default renderer colours the button, and texts are measured in its font.
    clsRenderer = renderServices_.DefaultRenderer();
    rendererEvents_ = hvGeneral::ConnectGuarded(
        clsRenderer.data(), &GraphicsRenderer::FactorsChanged, this, &uCGPlayer::FactorsChanged);
    hovOuter->SetBackColour(clsRenderer->BaseColour());
    setFont(hovOuter->font());
    UpdateCaption();
}

uCGPlayer::~uCGPlayer() {
    disconnect(rendererEvents_);
    disconnect(clsEvPlayer);
}

void uCGPlayer::SetPlayer(::Player* player) {
    if (!player) return;
    // Dropped before the new connection is made, so that binding the same player again does not
    // deliver its events twice.
    disconnect(clsEvPlayer);
    player_ = player;
    clsEvPlayer = hvGeneral::ConnectGuarded(
        player, &Player::PlayerEvent, this,
        [this](qint32 code, const QString& reference, float value1, float value2, const QString&,
               const QString&) { PlayerEvent(code, reference, value1, value2); });
    switch (player->Status()) {
        case Player::StatusLocked:
        case Player::StatusClosed:
            PlayerEvent(Player::EventClosed, QString(), 0, 0);
            break;
        case Player::StatusCued:
        case Player::StatusOpen:
            PlayerEvent(player->Status(), player->CurrentReference(), 0, 0);
            break;
        default:
            break;
    }
    UpdateCaption();
    UpdateProgress();
}

void uCGPlayer::PlayerEvent(qint32 EventReference, const QString&, float, float) {
    hvGeneral::Guarded([this, EventReference] {
        switch (EventReference) {
            case Player::EventPlaying:
            case Player::EventPaused:
            case Player::EventCued:
            case Player::EventItemChanged:
                UpdateCaption();
                break;
            case Player::EventOpen:
                ClearStrip();
                UpdateCaption();
                break;
            case Player::EventClosed:
                // UpdateCaption comes first because it may draw on the strip, which ClearStrip
                // then wipes. While the player does not yet read closed it can still set a
                // caption, so the button is emptied here whatever the status.
                UpdateCaption();
                hovOuter->SetCaption(QString());
                ClearStrip();
                break;
            case Player::EventPosition:
                UpdateProgress();
                break;
            default:
                break;
        }
    });
}

void uCGPlayer::ClearStrip() {
    picProgress->Clear();
    // BarWidth clamps from 0 upwards, so -1 matches no width and the next UpdateProgress with an
    // item draws.
    lastBarWidth_ = -1;
    lastLeftText_.clear();
    lastRightText_.clear();
}

void uCGPlayer::FactorsChanged() {
    hvGeneral::Guarded([this] {
        if (clsRenderer) hovOuter->SetBackColour(clsRenderer->BaseColour());
        UpdateProgress();
    });
}

void uCGPlayer::SetGraphicsRenderer(::GraphicsRenderer* renderer) {
    if (!renderer) return;
    disconnect(rendererEvents_);
    clsRenderer = renderer;
    rendererEvents_ = hvGeneral::ConnectGuarded(renderer, &GraphicsRenderer::FactorsChanged, this,
                                                &uCGPlayer::FactorsChanged);
    FactorsChanged();
}

QString uCGPlayer::CutTextToWidth(const QString& text, double width) const {
    const GeneralUtilities::TextMeasure measure = GeneralUtilities::FontMeasure(font());
    return GeneralUtilities::TextToWidth(
        text, width, [&measure](const QString& part) { return measure(part) * kTwips; });
}

// Works out the caption and then where it goes: on the button, or in the strip if there is no
// line's height above it. Without an item, or with a closed player, caption, tool tip and strip
// title become empty.
void uCGPlayer::UpdateCaption() {
    QString caption, tip;
    const HDItemPtr item = player_ ? player_->CurrentItem() : nullptr;
    if (item && player_->Status() != Player::StatusClosed) {
        // The reference shares the line with the title, so the title gets what it leaves:
        // a caption wider than the button would be clipped at both ends.
        const QString reference = item->HDReference() + QLatin1Char(':');
        const double referenceWidth = GeneralUtilities::FontMeasure(font())(reference) * kTwips;
        // With a button of 3000 twips and a reference of 900, the title gets 3000 - 240 - 900 =
        // 1860; the 240 stay free as margin.
        const int width =
            uPlayerStrip::RoundHalfEven(hovOuter->width() * kTwips - 240.0 - referenceWidth);
        // A cut title ends in "..." so that the operator sees it goes on; the tool tip has it
        // whole.
        const GeneralUtilities::TextMeasure measure = GeneralUtilities::FontMeasure(font());
        const QString title = ElideText::ToWidth(
            item->Title(), width, [&measure](const QString& part) { return measure(part) * kTwips; });
        caption = reference + title + QLatin1Char('\n');
        tip = reference + item->Title();
    }
    // Too low for a line above the strip (a row of twelve splits): the caption goes into the
    // strip, between its times, rather than under it out of sight.
    const bool compact = picProgress->y() < QFontMetrics(hovOuter->font()).lineSpacing();
    const QString stripTitle = compact ? tip : QString();
    hovOuter->SetCaption(compact ? QString() : caption);
    hovOuter->setToolTip(tip);
    // Compact, the strip lies over the button and shows the title cut.
    picProgress->setToolTip(tip);
    // Stored before the call because UpdateProgress reads stripTitle_; the width is reset because
    // the bar itself may not have moved, and the drawing would then be skipped.
    if (stripTitle != stripTitle_) {
        stripTitle_ = stripTitle;
        lastBarWidth_ = -1;
        UpdateProgress();
    }
}

void uCGPlayer::UpdateProgress() {
    const HDItemPtr item = player_ ? player_->CurrentItem() : nullptr;
    if (!item) return;
    const ::Player& player = *player_;
    // Times are counted from the item's start point, a negative one taken as 0: start 2.5 and
    // position 12.5 give p = 10, and a position before the start gives 0.
    const double s = GeneralUtilities::MaxDouble(0, item->AudioStart(1));
    const double p = GeneralUtilities::MaxDouble(0, player.Position() - s);
    const bool isLong = item->AudioLength(1) >= 3600;

    QString rightText;
    const double remaining =
        player.SecondsRemaining() > 0 ? player.SecondsRemaining() : player.Length();
    if (player.Status() != Player::StatusClosed)
        rightText = DateTimeUtilities::SecondsToText(remaining, isLong ? 22 : 23);

    double percent = 0;
    qint32 colour = uPlayerStrip::kBlack;
    QString leftText;
    switch (player.SubStatus()) {
        case Player::StageIntro:
        case Player::StageIntroLate: {
            // Seconds of intro left, rounded up: an intro of 10 with p at 6.2 leaves 3.8 and shows
            // 4, with the bar at 62 percent. At 0 or less the text stays empty.
            const double d = item->IntroEnd(1) - s;
            // Whole milliseconds first, so that float noise never adds a second to the countdown.
            const double r = std::ceil(std::round((d - p) * 1000) / 1000);
            if (r > 99)
                leftText = QStringLiteral("99+");
            else if (r > 0)
                leftText = QString::number(static_cast<int>(r));
            colour = player.SubStatus() == Player::StageIntro ? uPlayerStrip::kRed
                                                              : uPlayerStrip::kLightGreen;
            percent = d == 0 ? 0 : p / d * 100;
            break;
        }
        case Player::StageBody:
            percent = uPlayerStrip::ExtroPercent(p, s, *item);
            colour = uPlayerStrip::RemainingColour(player.SecondsRemaining());
            break;
        case Player::StageTail:
            // Takes the raw position, not p, as TailPercent compares it with points on the item's
            // own timeline.
            percent = uPlayerStrip::TailPercent(player.Position(), *item);
            colour = uPlayerStrip::kYellow;
            break;
        default:
            break;
    }

    const int inner = picProgress->InnerWidth();
    const int w = uPlayerStrip::BarWidth(inner, percent);
    if (w == lastBarWidth_) return;
    // The ground from w onwards and the bar up to w together cover the inner width at full height,
    // which wipes the old texts; the texts must therefore follow the fills.
    picProgress->FillBox(w, inner, palette().color(QPalette::Button));
    if (w > 0) picProgress->FillBox(0, w, WinColour(colour));
    lastBarWidth_ = w;
    picProgress->DrawText(leftText, 120, 0);
    // A strip too narrow for the time drops its tenths, then draws it smaller, rather than
    // losing its leading digits past the left edge.
    const int room =
        inner - 240 - (leftText.isEmpty() ? 0 : picProgress->TextWidth(leftText) + 120);
    // The room leaves 120 at both edges and another 120 after the countdown: 3000 inside with a
    // countdown of 300 leaves 3000 - 240 - 420 = 2340.
    if (!isLong && !rightText.isEmpty() && picProgress->TextWidth(rightText) > room)
        rightText = DateTimeUtilities::SecondsToText(remaining, 3);
    const QFont rightFont = picProgress->FontToFit(rightText, room);
    picProgress->DrawText(rightText,
                          inner - 120 - uPlayerStrip::TextWidth(rightText, rightFont), 0,
                          rightFont);
    lastLeftText_ = leftText;
    lastRightText_ = rightText;
    lastStripTitle_.clear();
    if (stripTitle_.isEmpty()) return;
    // The title fills the gap between the times, 120 clear of both: inside 3000, a countdown of
    // 300 and a time of 900 give from = 540 and to = 1860, so 1320 twips.
    const int from = 120 + (leftText.isEmpty() ? 0 : picProgress->TextWidth(leftText) + 120);
    const int to = inner - 240 - (rightText.isEmpty() ? 0 : uPlayerStrip::TextWidth(rightText, rightFont));
    const GeneralUtilities::TextMeasure measure = GeneralUtilities::FontMeasure(font());
    lastStripTitle_ =
        ElideText::ToWidth(stripTitle_, to - from, [&measure](const QString& part) { return measure(part) * kTwips; });
    picProgress->DrawText(lastStripTitle_, from, 0, font());
}

// Turns a place on the strip into a time between the item's start and end. The comparison is
// exact, so a right button held together with another one does not seek. An x outside the strip,
// as in a drag that leaves it, is clamped to the edges.
void uCGPlayer::SeekTo(Qt::MouseButtons buttons, double x) {
    if (buttons != Qt::RightButton || !player_) return;
    const HDItemPtr item = player_->CurrentItem();
    const int inner = picProgress->InnerWidth();
    if (!item || inner <= 0) return;
    const double f = GeneralUtilities::ClampDouble(x, 0, inner) / inner;
    const double start = item->AudioStart(1);
    // A cart without an end point set plays to the end its player found for it.
    double end = item->AudioEnd(1);
    if (end <= start) end = start + player_->Length();
    // With start 2, end 42 and x a quarter along, the jump goes to 2 + 40 * 0.25 = 12. The right
    // edge itself gives f = 1 and is left out, so a drag past it does not jump to the end.
    if (f >= 0 && f < 1) player_->Seek(start + (end - start) * f, nullptr, -1);
    update();
}

qint32 uCGPlayer::ScreenLeft() const { return mapToGlobal(QPoint(0, 0)).x() * kTwips; }
qint32 uCGPlayer::ScreenTop() const { return mapToGlobal(QPoint(0, 0)).y() * kTwips; }
qint32 uCGPlayer::ScreenWidth() const { return width() * kTwips; }
qint32 uCGPlayer::ScreenHeight() const { return height() * kTwips; }

void uCGPlayer::resizeEvent(QResizeEvent*) {
    hvGeneral::Guarded([this] {
        // The smallest size that still shows a caption above the strip; the resize this
        // causes lays out.
        const int minWidth = (1000 + kTwips - 1) / kTwips;
        // Rounded up, so that the pixels cover the twips asked for: at 15 twips to a pixel, 500
        // becomes 514 / 15 = 34, while plain division would give 33.
        const int minHeight = (500 + kTwips - 1) / kTwips;
        if (!placedByOwner_ && (height() < minHeight || width() < minWidth)) {
            resize(std::max(width(), minWidth), std::max(height(), minHeight));
            return;
        }
        hovOuter->setGeometry(rect());
        const int stripHeight = picProgress->height();
        picProgress->setGeometry(90 / kTwips, hovOuter->height() - 90 / kTwips - stripHeight,
                                 hovOuter->width() - 180 / kTwips, stripHeight);
        picProgress->raise();
        UpdateProgress();
        // Comes after the new geometry, because it reads the button's width and the strip's top to
        // choose between button and strip.
        UpdateCaption();
    });
}

// ---- Drag over and drop: handed on to the host ----------------------------------------------

void uCGPlayer::DragOver(QDropEvent* event, qint16 state) {
    // Handlers get effect by reference, starting from what the source allows, and what they leave
    // in it is the answer to Qt. With both bits set copy wins; with neither the event is ignored.
    qint32 effect = EffectCode(event->possibleActions());
    const QPointF at = event->position() * kTwips;
    emit OLEDragOver(event->mimeData(), effect, ButtonCode(event->buttons()),
                     ShiftCode(event->modifiers()), static_cast<float>(at.x()),
                     static_cast<float>(at.y()), state);
    if (effect & 1)
        event->setDropAction(Qt::CopyAction);
    else if (effect & 2)
        event->setDropAction(Qt::MoveAction);
    if (effect & 3)
        event->accept();
    else
        event->ignore();
}

void uCGPlayer::dragEnterEvent(QDragEnterEvent* event) {
    hvGeneral::Guarded([this, event] { DragOver(event, 0); });
}

void uCGPlayer::dragMoveEvent(QDragMoveEvent* event) {
    hvGeneral::Guarded([this, event] { DragOver(event, 2); });
}

void uCGPlayer::dragLeaveEvent(QDragLeaveEvent*) {
    hvGeneral::Guarded([this] {
        // Leaving carries no data, so handlers get a null pointer with state 1, and whatever they
        // write to effect is dropped.
        qint32 effect = 0;
        emit OLEDragOver(nullptr, effect, 0, 0, 0, 0, 1);
    });
}

void uCGPlayer::dropEvent(QDropEvent* event) {
    hvGeneral::Guarded([this, event] {
        qint32 effect = EffectCode(event->possibleActions());
        const QPointF at = event->position() * kTwips;
        emit OLEDragDrop(event->mimeData(), effect, ButtonCode(event->buttons()),
                         ShiftCode(event->modifiers()), static_cast<float>(at.x()),
                         static_cast<float>(at.y()));
        if (effect & 3)
            event->acceptProposedAction();
        else
            event->ignore();
    });
}
