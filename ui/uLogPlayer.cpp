/*
 * Holds two widgets: a progress strip that draws into an image, and a control that lists the items
 * of a split's current break above such a strip. The strip's drawing calls change picture_ and
 * paintEvent copies it to the screen, so a drawing stays until something is painted over it.
 * SetSplit subscribes to the split and to its first player; their signals lead to UpdateItemList
 * for the rows and UpdateProgress for the strip. UpdateProgress compares with the last width and
 * time text and draws on a difference or when forced, as after a resize of the strip.
 */
#include "ui/uLogPlayer.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include "platform/utility/Conversions.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/controls/GraphicsRenderer.h"
#include "engine/ISplitsHost.h"
#include "engine/cSettings.h"
#include "common/hvGeneral.h"
#include "platform/controls/uHoverButton.h"

namespace {

constexpr int kTwips = uPlayerStrip::kTwipsPerPixel;
constexpr int kKeyRole = Qt::UserRole;
constexpr qint32 kClosed = Player::StatusClosed;

}  // namespace

// ---- Progress strip ----------------------------------------------------------------------------

uPlayerStrip::uPlayerStrip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont strip(QStringLiteral("Arial"));
    strip.setPointSize(12);
    strip.setBold(true);
    setFont(strip);
}

// Before the first resize picture_ is null and the fill does nothing. A caller that remembers what
// it last drew has to forget it too, or its next drawing may be skipped as unchanged.
void uPlayerStrip::Clear() {
    picture_.fill(palette().color(QPalette::Base));
    update();
}

void uPlayerStrip::FillBox(int x1, int x2, const QColor& colour) {
    // Both edges are rounded alike and the right one is exclusive, so boxes from 0 to w and from w
    // to the end meet without a gap or an overlap.
    const int left = RoundHalfEven(static_cast<double>(std::min(x1, x2)) / kTwips);
    const int right = RoundHalfEven(static_cast<double>(std::max(x1, x2)) / kTwips);
    if (picture_.isNull() || right <= left) return;
    QPainter painter(&picture_);
    painter.fillRect(QRect(left, 0, right - left, picture_.height()), colour);
    update();
}

void uPlayerStrip::Tick(int x) {
    if (picture_.isNull()) return;
    // One twip wide, so at least one pixel.
    const int left = std::clamp(x / kTwips, 0, picture_.width() - 1);
    QPainter painter(&picture_);
    painter.fillRect(QRect(left, 0, 1, picture_.height()), Qt::black);
    update();
}

void uPlayerStrip::DrawText(const QString& text, int x, int y) { DrawText(text, x, y, font()); }

void uPlayerStrip::DrawText(const QString& text, int x, int y, const QFont& font) {
    if (picture_.isNull() || text.isEmpty()) return;
    QPainter painter(&picture_);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // On a ground of its own: over the bar's dark blue or red the black digits would not read.
    painter.fillRect(QRectF(static_cast<double>(x) / kTwips - 2, static_cast<double>(y) / kTwips,
                            metrics.horizontalAdvance(text) + 4, std::min<double>(metrics.height(), height())),
                     palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(QPointF(static_cast<double>(x) / kTwips,
                             static_cast<double>(y) / kTwips + metrics.ascent()),
                     text);
    update();
}

int uPlayerStrip::TextWidth(const QString& text) const { return TextWidth(text, font()); }

int uPlayerStrip::TextWidth(const QString& text, const QFont& font) {
    return RoundHalfEven(QFontMetricsF(font).horizontalAdvance(text) * kTwips);
}

// Shrinks the strip's font by half a point at a time until the text fits or 6 points are reached:
// from 12 that is at most 12 steps. At 6 the font is returned even if the text is still too wide.
QFont uPlayerStrip::FontToFit(const QString& text, int width) const {
    QFont fitted = font();
    for (qreal size = fitted.pointSizeF(); size > 6 && TextWidth(text, fitted) > width;
         size -= 0.5)
        fitted.setPointSizeF(size - 0.5);
    return fitted;
}

qint32 uPlayerStrip::RemainingColour(double secondsRemaining) {
    if (secondsRemaining <= 5) return kRed;
    if (secondsRemaining <= 9) return kYellow;
    return GeneralUtilities::AdjustColour(0xFF0000);
}

// Progress from the start s to the extro point: extro 32, s 2 and p 15 give 15 / 30 = 50 percent.
// A distance of 0 becomes 1 to keep the division possible; results outside 0 to 100 are left to
// BarWidth.
double uPlayerStrip::ExtroPercent(double p, double s, const HDItem& item) {
    double d = item.Extro(1) - s;
    if (d == 0) d = 1;
    return p / d * 100;
}

// Progress through the part after the extro point: extro 30, end 40 and position 35 give 5 / 10 =
// 50 percent. An extro of 0 counts as 0.1. An item without length shows no bar, one whose end is
// not past the extro a full one.
double uPlayerStrip::TailPercent(double position, const HDItem& item) {
    double e = item.Extro(1);
    if (e == 0) e = 0.1;
    if (item.AudioLength(1) <= 0) return 0;
    const double tail = item.AudioEnd(1) - e;
    if (tail <= 0) return 100;
    return std::min(100.0, (position - e) / tail * 100);
}

int uPlayerStrip::BarWidth(int innerWidth, double percent) {
    // Written as a negation so that NaN, which fails this comparison, becomes 0 along with the
    // negative values.
    if (!(percent >= 0)) percent = 0;
    if (percent > 100) percent = 100;
    return GeneralUtilities::ClampLong(RoundHalfEven(innerWidth * percent / 100), 0, innerWidth);
}

int uPlayerStrip::RoundHalfEven(double value) {
    return std::isfinite(value) ? Conversions::RoundHalfEven32(value) : 0;
}

void uPlayerStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (picture_.isNull())
        painter.fillRect(rect(), palette().color(QPalette::Base));
    else
        painter.drawImage(0, 0, picture_);
}

void uPlayerStrip::resizeEvent(QResizeEvent*) {
    // A size of 0 would make a null image, hence at least one pixel each way. The old drawing is
    // kept at the top left, and Resized goes out after the swap, so that a listener draws into the
    // new image.
    QImage grown(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    grown.fill(palette().color(QPalette::Base));
    if (!picture_.isNull()) {
        QPainter painter(&grown);
        painter.drawImage(0, 0, picture_);
    }
    picture_ = grown;
    emit Resized();
}

void uPlayerStrip::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position() * kTwips;
    emit MouseDown(event->button(), at.x(), at.y());
}

void uPlayerStrip::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position() * kTwips;
    emit MouseMove(event->buttons(), at.x(), at.y());
}

void uPlayerStrip::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF at = event->position() * kTwips;
    emit MouseUp(event->button(), at.x(), at.y());
}

// ---- Log player control ------------------------------------------------------------------------

uLogPlayer::uLogPlayer(QWidget* parent)
    : QWidget(parent),
      hovOuter(new uHoverButton(this)),
      lvwCurrentItems(new QTreeWidget(this)),
      picProgress(new uPlayerStrip(this)) {
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSizeF(8.25);
    hovOuter->setFont(tahoma);
    hovOuter->SetHighlightTextColour(0);

    lvwCurrentItems->setRootIsDecorated(false);
    lvwCurrentItems->setUniformRowHeights(true);
    lvwCurrentItems->setColumnCount(2);
    lvwCurrentItems->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Length")});
    lvwCurrentItems->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    lvwCurrentItems->setColumnWidth(0, 1200 / kTwips);
    lvwCurrentItems->setColumnWidth(1, 1200 / kTwips);
    lvwCurrentItems->header()->setStretchLastSection(false);
    // A sample row until the first split is bound.
    auto* sample =
        new QTreeWidgetItem(lvwCurrentItems, {QStringLiteral("Items"), QStringLiteral("30")});
    sample->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);

    picProgress->resize(picProgress->width(), 315 / kTwips);
    hvGeneral::ConnectGuarded(picProgress, &uPlayerStrip::Resized, this,
                              [this] { UpdateProgress(true); });
}

uLogPlayer::~uLogPlayer() { Unsubscribe(); }

void uLogPlayer::Unsubscribe() {
    for (const QMetaObject::Connection& c : subscriptions_) disconnect(c);
    subscriptions_.clear();
}

// Binds the control to a split, after dropping the old subscriptions so that nothing arrives twice
// or from the former split. Null empties the list and the strip. A split without players still
// fills the list, while UpdateProgress returns at once.
void uLogPlayer::SetSplit(cSplit* split) {
    Unsubscribe();
    mclsSplit = split;
    if (!split) {
        lvwCurrentItems->clear();
        picProgress->Clear();
        mclsLogPlayer = nullptr;
        return;
    }
    mclsLogPlayer = split->Players() ? split->Players()->Item(1) : nullptr;
    subscriptions_ << hvGeneral::ConnectGuarded(split, &cSplit::CurrentBreakChanged, this, [this] {
        UpdateItemList(false);
        UpdateProgress(true);
    });
    subscriptions_ << hvGeneral::ConnectGuarded(split, &cSplit::CurrentBreakItemChanged, this,
                                                [this] { UpdateItemList(false); });
    if (mclsLogPlayer) {
        subscriptions_ << hvGeneral::ConnectGuarded(
            mclsLogPlayer.data(), &Player::PlayerEvent, this,
            [this](qint32 code, const QString&, float, float, const QString&, const QString&) {
                mclsLogPlayer_PlayerEvent(code);
            });
    }
    UpdateItemList(false);
    UpdateProgress(true);
}

void uLogPlayer::mclsLogPlayer_PlayerEvent(qint32 EventReference) {
    hvGeneral::Guarded([this, EventReference] {
        switch (EventReference) {
            case Player::EventPlaying:
            case Player::EventPaused:
            case Player::EventCued:
            case Player::EventOpen:
                UpdateItemList(true);
                break;
            case Player::EventClosed:
            case Player::EventPosition:
                UpdateProgress(false);
                break;
            default:
                break;
        }
    });
}

QTreeWidgetItem* uLogPlayer::RowByKey(const QString& key) const {
    for (int row = 0; row < lvwCurrentItems->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = lvwCurrentItems->topLevelItem(row);
        if (item->data(0, kKeyRole).toString() == key) return item;
    }
    return nullptr;
}

// Fills one row for an entry whose cart exists and has a length. Rows are found by a key made from
// the entry's number, not by their index, because skipped entries leave none: if the second of
// four has no cart, the rows are 1i, 3i and 4i.
void uLogPlayer::UpdateItemList(bool RefreshOnly) {
    if (!mclsSplit) return;
    if (!RefreshOnly) lvwCurrentItems->clear();
    const LogItemsPtr items = mclsSplit->CurrentBreak();
    const int count = items ? items->Count() : 0;
    const cSettings* settings = SplitsHost().Settings();
    const double threshold = settings ? settings->AudioLengthMismatchThreshold : 0;
    const bool closed = mclsSplit->LogStatus() == kClosed;
    for (int i = 1; i <= count; ++i) {
        const LogItemPtr entry = items->Item(i);
        const HDItemPtr cart = entry ? entry->HDItem() : nullptr;
        if (!cart || !cart->Exists() || cart->AudioLength(1) <= 0) continue;

        const QString key = QString::number(i) + QLatin1Char('i');
        QTreeWidgetItem* row = RowByKey(key);
        if (!row) {
            row = new QTreeWidgetItem(lvwCurrentItems, {QString(), QString()});
            row->setData(0, kKeyRole, key);
            row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
        const bool bold = !closed && i == mclsSplit->CurrentAdvert();
        if (bold) lvwCurrentItems->scrollToItem(row);

        QString title = entry->Title().trimmed();
        if (title.isEmpty()) title = cart->Title();
        const double scheduled = entry->ScheduledLength();
        const double audio = entry->AudioLength();
        QString length = DateTimeUtilities::SecondsToText(scheduled, 202);
        // With a threshold of 2 and 30 seconds scheduled, 31 of audio shows just the scheduled
        // length, while 33 puts the real one in brackets before it.
        if (audio < scheduled - threshold || audio > scheduled + threshold) {
            length = QLatin1Char('(') + DateTimeUtilities::SecondsToText(audio, 202).trimmed() +
                     QStringLiteral(") ") + length;
        }
        QFont font = row->font(0);
        font.setBold(bold);
        row->setText(0, title);
        row->setFont(0, font);
        row->setText(1, length);
        row->setFont(1, font);
        // A narrow split cuts the title; the hover reads it whole.
        row->setToolTip(0, title);
        row->setToolTip(1, title);
    }
    // Cuts rows beyond the number of entries, from the end so that the indexes still to come stay
    // valid: 6 rows and 4 entries remove indexes 5 and 4. Taking an item out hands its ownership
    // over, so it has to be deleted.
    for (int row = lvwCurrentItems->topLevelItemCount(); row > count; --row)
        delete lvwCurrentItems->takeTopLevelItem(row - 1);
}

float uLogPlayer::BreakLength(const LogItems& items) const {
    const cSettings* settings = SplitsHost().Settings();
    if (!settings || !settings->TimeStretchLogItems) return items.TotalLength(false);
    const LogItemPtr last = items.Item(items.Count());
    if (last && last->HDReference() == LogItems::TimeStretchReference)
        return last->TimeStretchLength();
    return items.Length20();
}

void uLogPlayer::UpdateProgress(bool Force) {
    if (!mclsSplit || !mclsLogPlayer) return;
    const Player& player = *mclsLogPlayer;
    const LogItemsPtr items = mclsSplit->CurrentBreak();
    const LogItems empty;
    const LogItems& current = items ? *items : empty;

    double p = player.Position();
    double s = 0;
    bool isLong = false;
    const HDItemPtr item = player.CurrentItem();
    if (item) {
        isLong = item->AudioLength(1) >= 3600;
        s = GeneralUtilities::MaxDouble(0, item->AudioStart(1));
        p = GeneralUtilities::MaxDouble(0, player.Position() - s);
    }

    qint32 stage = 0;
    double timeValue = 0;
    // Closed, the time is that of the whole break; otherwise it is what the player has left, or
    // its full length if it reports nothing left, times a positive speed factor: 30 seconds at 1.1
    // show as 33.
    if (player.Status() == kClosed) {
        timeValue = BreakLength(current);
    } else {
        stage = player.SubStatus();
        timeValue = player.SecondsRemaining() > 0 ? player.SecondsRemaining() : player.Length();
        if (player.SpeedFactor() > 0) timeValue *= player.SpeedFactor();
    }
    const QString timeText = DateTimeUtilities::SecondsToText(timeValue, isLong ? 22 : 23);

    double percent = 0;
    qint32 colour = uPlayerStrip::kBlack;
    // Intro and body share one scale here, so the bar runs from the start to the extro point
    // without starting anew after the intro as it does in uCGPlayer.
    if (item && (stage == Player::StageIntro || stage == Player::StageIntroLate ||
                 stage == Player::StageBody)) {
        percent = uPlayerStrip::ExtroPercent(p, s, *item);
        colour = uPlayerStrip::RemainingColour(player.SecondsRemaining());
    } else if (item && stage == Player::StageTail) {
        percent = uPlayerStrip::TailPercent(player.Position(), *item);
        colour = uPlayerStrip::kYellow;
    }

    const int inner = picProgress->InnerWidth();
    const int w = uPlayerStrip::BarWidth(inner, percent);
    // The time text is compared too, because the time can change while the bar stays at the same
    // width.
    if (w == lastBarWidth_ && timeText == lastTimeText_ && !Force) return;

    ++stripDraws_;
    picProgress->FillBox(w, inner, palette().color(QPalette::Button));
    if (w > 0) picProgress->FillBox(0, w, WinColour(colour));
    lastBarWidth_ = w;
    // Ticks go on after the fills, which cover the full height, and the time last, on its own
    // ground, so that no tick runs through the digits.
    DrawItemTicks(current);
    picProgress->DrawText(timeText, inner - 120 - picProgress->TextWidth(timeText), 30);
    lastTimeText_ = timeText;
}

void uLogPlayer::DrawItemTicks(const LogItems& items) {
    const double total = items.TotalLength(false);
    if (total <= 0) return;
    const int inner = picProgress->InnerWidth();
    double sum = 0;
    // Marks the borders between entries and so stops before the last one, whose end is the end of
    // the strip: lengths 30, 60 and 30 of a total of 120 on 3000 twips give ticks at 750 and 2250.
    for (int i = 1; i < items.Count(); ++i) {
        const LogItemPtr entry = items.Item(i);
        if (entry) sum += entry->AudioLength();
        const int x = GeneralUtilities::ClampLong(
            uPlayerStrip::RoundHalfEven(inner * (sum / total)), 0, inner);
        picProgress->Tick(x);
    }
}

// Height in twips for the control to show this many rows: margin, list, gap, strip and margin,
// with the list worked out in pixels first. The numbers repeat those in resizeEvent, so the two
// have to change together.
int uLogPlayer::HeightForRows(int rows) const {
    const int row = QFontMetrics(lvwCurrentItems->font()).height() + 4;
    const int list = lvwCurrentItems->header()->sizeHint().height() + rows * row +
                     2 * lvwCurrentItems->frameWidth();
    return 90 + list * kTwips + 105 + 315 + 90;
}

void uLogPlayer::resizeEvent(QResizeEvent*) {
    hvGeneral::Guarded([this] {
        // Lengths in twips, as the window lays out its controls.
        const int width = this->width() * kTwips;
        const int height = this->height() * kTwips;
        if (width < 2000) return;
        hovOuter->setGeometry(0, 0, width / kTwips, height / kTwips);
        const int stripTop = height - 90 - 315;
        const int stripWidth = width - 180;
        picProgress->setGeometry(90 / kTwips, stripTop / kTwips, stripWidth / kTwips, 315 / kTwips);
        picProgress->raise();
        // At least 90, so that a very low control gives no negative height. The test below takes
        // the margins, gap and strip off HeightForRows(1), which leaves the list part for one row
        // to compare with.
        const int listHeight = GeneralUtilities::MaxLong(90, stripTop - 105);
        lvwCurrentItems->setGeometry(90 / kTwips, 90 / kTwips, stripWidth / kTwips,
                                     listHeight / kTwips);
        // Squeezed to its strip, the player shows its times and no sliver of a list.
        lvwCurrentItems->setVisible(listHeight >= HeightForRows(1) - 90 - 105 - 315 - 90);
        lvwCurrentItems->setColumnWidth(0, std::max(0, lvwCurrentItems->width() - 315 / kTwips -
                                                           lvwCurrentItems->columnWidth(1)));
        lvwCurrentItems->raise();
    });
}
