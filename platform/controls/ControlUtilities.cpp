/*
 * Helpers that work on Qt widgets handed in by callers: switching text boxes on and off, selecting
 * text, finding list entries by a number and carrying a window's place through stored text. Saving
 * writes five integers joined by commas. Restoring reads them back, checks the count and the
 * ranges, and touches the window only after that. A rectangle no screen shows is moved before use.
 * No state is kept between calls.
 */
#include "platform/controls/ControlUtilities.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

namespace ControlUtilities {
namespace {

const QString PlacementValue = QStringLiteral("WindowPlacement");
constexpr int StateNormal = 0;
// 1, minimised, is read as normal: a window never comes back minimised.
constexpr int StateMaximised = 2;
constexpr int MaxCoordinate = 32767;
constexpr qsizetype MaxPlacementText = 100;

// The data is compared as a number, so an entry holding the text "12" matches 12. An entry with no
// data, or with text that is no number, matches nothing, not even 0.
bool MatchesItemData(const QVariant& data, qint64 value) {
    bool ok = false;
    const qlonglong number = data.toLongLong(&ok);
    return data.isValid() && ok && number == value;
}

// The stored text as state and normal rectangle; false for anything out of range.
bool ParsePlacement(const QString& text, int& state, QRect& rect) {
    // Checked before the split, so a damaged long value is dropped cheaply. The longest text
    // SaveWindowPlacement needs within the limits, "2,-32767,-32767,32767,32767", has 27
    // characters.
    if (text.size() > MaxPlacementText) return false;
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 5) return false;
    int numbers[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        numbers[i] = fields[i].trimmed().toInt(&ok);
        if (!ok) return false;
    }
    state = numbers[0];
    // State 1 passes here, and the restore then leaves the window normal because it maximises for
    // 2 alone.
    if (state < StateNormal || state > StateMaximised) return false;
    for (int i = 1; i < 3; ++i)
        if (numbers[i] < -MaxCoordinate || numbers[i] > MaxCoordinate) return false;
    // Left and top may be negative, as on a screen left of the primary one, but width and height
    // start at 1 so that no empty rectangle gets through.
    for (int i = 3; i < 5; ++i)
        if (numbers[i] < 1 || numbers[i] > MaxCoordinate) return false;
    rect = QRect(numbers[1], numbers[2], numbers[3], numbers[4]);
    return true;
}

// A window restored where no screen shows it could never be reached again.
QRect OnSomeScreen(const QRect& rect) {
    // One shared pixel is enough to stay put: on a screen 1920 wide, a window at 1900 is left
    // where it is. When none is shared, the size is kept and only the corner moves.
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        if (screen->availableGeometry().intersects(rect)) return rect;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return rect;
    return QRect(primary->availableGeometry().topLeft(), rect.size());
}

}  // namespace

void EnableTextBox(QWidget* box, bool enabled) {
    if (!box) return;
    box->setEnabled(enabled);
    // The colour comes from the application's palette, not the box's own, which may still hold the
    // colour set by the last call. Enabling therefore also replaces a background the caller chose.
    const QColor back = QApplication::palette(box).color(
        QPalette::Active, enabled ? QPalette::Base : QPalette::Button);
    QPalette palette = box->palette();
    // Qt picks the group by the state of the widget and its window, so all three need the colour
    // or it would change when the window loses the focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, back);
    box->setPalette(palette);
}

void SelectAllText(QWidget* box) {
    // A cast of a null box gives null, so null falls through every branch. A combo box has a line
    // edit only while it is editable.
    if (auto* line = qobject_cast<QLineEdit*>(box))
        line->selectAll();
    else if (auto* text = qobject_cast<QTextEdit*>(box))
        text->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        plain->selectAll();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(box))
        spin->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(box); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
}

int ListIndexOfItemData(const QComboBox* list, qint64 value) {
    if (!list) return -1;
    // Without a role, itemData reads Qt::UserRole, the role the QListWidget overload names itself.
    for (int i = 0; i < list->count(); ++i)
        if (MatchesItemData(list->itemData(i), value)) return i;
    return -1;
}

int ListIndexOfItemData(const QListWidget* list, qint64 value) {
    if (!list) return -1;
    for (int i = 0; i < list->count(); ++i)
        if (MatchesItemData(list->item(i)->data(Qt::UserRole), value)) return i;
    return -1;
}

bool RestoreWindowPlacement(QWidget* window, const QString& key) {
    QString text;
    if (!window || !ReadPlacement(key, PlacementValue, text)) return false;
    int state = StateNormal;
    QRect rect;
    if (!ParsePlacement(text, state, rect)) return false;
    // The window is made normal before the rectangle is set, and maximised after it. From
    // "2,100,50,800,600" it gets 800 by 600 at 100,50 first, so that is the place it goes back to
    // when the operator leaves the maximised state.
    window->setWindowState(window->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    window->setGeometry(OnSomeScreen(rect));
    if (state == StateMaximised)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return true;
}

bool SaveWindowPlacement(const QWidget* window, const QString& key) {
    if (!window) return false;
    const bool maximised = window->isMaximized();
    const bool leftNormal = maximised || window->isMinimized();
    // A maximised or minimised window is stored with its normal rectangle. Where Qt knows none,
    // the current geometry is used instead. Both leave out the window frame, as setGeometry does,
    // so repeated saving and restoring does not shift the window.
    const QRect rect = leftNormal && !window->normalGeometry().isEmpty() ? window->normalGeometry()
                                                                         : window->geometry();
    const QString text = QStringLiteral("%1,%2,%3,%4,%5")
                             .arg(maximised ? StateMaximised : StateNormal)
                             .arg(rect.x())
                             .arg(rect.y())
                             .arg(rect.width())
                             .arg(rect.height());
    return WritePlacement(key, PlacementValue, text);
}

}  // namespace ControlUtilities
