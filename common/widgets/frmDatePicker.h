#pragma once
// The dialog that asks for a date and, when the caller wants them, an hour and a minute.
#include <QDate>
#include <QDialog>

#include "platform/utility/DateTimeUtilities.h"

class GraphicsRenderer;
class QCalendarWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class uPanel;

class frmDatePicker : public QDialog {
    Q_OBJECT
public:
    // The display flags, added together.
    enum Fields { ShowDate = 1, ShowHour = 2, ShowMinute = 4 };

    // The renderer gives the colours; without one the window keeps the standard ones.
    explicit frmDatePicker(QWidget* owner = nullptr, GraphicsRenderer* renderer = nullptr);

    // Shows the dialog modally and returns the chosen date and time, or day 0 with 0 seconds
    // when the operator cancelled. A start day below 1 starts at now. Unattended nobody can
    // choose: it returns the cancel result at once.
    SDate SelectDate(const SDate& start, int displayFields);

    // The steps of SelectDate around the modal wait, for a caller that shows the dialog itself.
    void Prepare(const SDate& start, int displayFields);
    SDate Result() const;

    bool bCancelled = false;
    int DisplayFields = ShowDate;

    // Day number (days since 30 December 1899) and date, both ways.
    static QDate DateOfDay(qint32 day);
    static qint32 DayOfDate(const QDate& date);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void ApplyColours(GraphicsRenderer* renderer);
    void Layout();
    void ShowCalendarDate();
    void DateEdited();
    void HoursEdited();
    void ScrollMoved(int value);
    void Step(QLineEdit* box, int delta, int maximum);
    void Ok();
    void Cancel();
    QDate TypedDate() const;

    uPanel* pnlOuter = nullptr;
    uPanel* pnlInner = nullptr;
    QCalendarWidget* dtMonth = nullptr;
    QWidget* picTime = nullptr;
    QLabel* lblDay = nullptr;
    QLineEdit* txtDate = nullptr;
    uPanel* cmdHourUp = nullptr;
    uPanel* cmdHourDown = nullptr;
    uPanel* cmdMinuteUp = nullptr;
    uPanel* cmdMinuteDown = nullptr;
    QLineEdit* txtHours = nullptr;
    QLineEdit* txtMinutes = nullptr;
    QLabel* lblColon = nullptr;
    QLabel* lblBreakfast = nullptr;
    QLabel* lblDrive = nullptr;
    QScrollBar* scrollHours = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    // Set while the program itself changes a control, so that its handler leaves the others.
    bool settingDate_ = false;
    bool settingHours_ = false;
    bool settingScroll_ = false;
};
