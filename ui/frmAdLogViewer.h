#pragma once
// One split's daily log of a chosen date, read only, from a chosen hour on; it prints the log.
#include <QPointer>
#include <QWidget>

#include "platform/utility/DateTimeUtilities.h"

class GraphicsRenderer;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class cSplit;

class frmAdLogViewer : public QWidget {
    Q_OBJECT
public:
    explicit frmAdLogViewer(QWidget* parent = nullptr);
    ~frmAdLogViewer() override;

    // Shows the split's log of that day (its working copy, else the scheduler's file) and
    // selects the first break at or after `Start` seconds.
    void DisplayLog(cSplit* Split, qint32 Day, float Start);
    // Prints every row of the list.
    void PrintInfo();
    bool CanPrint() const;

    // Where Print goes; none (the default) lets the operator choose in the print dialog,
    // a PDF file where the machine has no printer. Not owned.
    void SetPrinter(QPrinter* printer);
    // The main window's renderer: its back colour is the window's, and the date picker
    // opened from here is drawn in its colours. Not owned.
    void SetRenderer(GraphicsRenderer* renderer);

    // The controls' handlers.
    void cmdStart_Click();
    void cmdView_Click();

    QTreeWidget* List() const { return lViewLog; }
    QLineEdit* DateBox() const { return txtStartDate; }
    QLineEdit* HourBox() const { return txtStarthour; }
    QLabel* DayLabel() const { return lblStartDay; }
    QPushButton* PrintButton() const { return cmdPrint; }
    // Each row's cells joined by "|".
    QStringList Rows() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Resize();
    void txtStartDate_Change();
    void txtStartDate_LostFocus();
    // The date box's date; an invalid date when it holds none.
    QDate BoxDate() const;

    QPointer<cSplit> split_;
    QPrinter* printer_ = nullptr;
    QPointer<GraphicsRenderer> renderer_;

    QTabWidget* tbsView = nullptr;
    QWidget* page_ = nullptr;
    QPushButton* cmdStart = nullptr;
    QLabel* lblStartDay = nullptr;
    QLineEdit* txtStartDate = nullptr;
    QLineEdit* txtStarthour = nullptr;
    QLineEdit* txtStartMinutes = nullptr;
    QPushButton* cmdView = nullptr;
    QPushButton* cmdPrint = nullptr;
    QTreeWidget* lViewLog = nullptr;
};
