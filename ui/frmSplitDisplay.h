#pragma once
// One split's display: its name and the day's breaks, the current one marked, following the
// split's events.
#include <QLabel>
#include <QListWidget>
#include <QWidget>

class cSplit;

class frmSplitDisplay : public QWidget {
    Q_OBJECT
public:
    frmSplitDisplay(cSplit* split, qint16 splitNumber, QWidget* parent = nullptr);
    qint16 SplitNumber() const { return splitNumber_; }
    QString Caption() const { return lblName->text(); }
    // The lines of the break list as shown.
    QStringList BreakLines() const;

public slots:
    void RefreshBreaks(bool JumpToCurrentBreak = true);

private:
    cSplit* split_;
    qint16 splitNumber_;
    QLabel* lblName = nullptr;
    QListWidget* lstBreaks = nullptr;
};
