#pragma once
// The break at one date and time, edited in every split at once: one column of carts per
// split. OK writes each split's list into its current log; Cancel discards everything.
#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/audioengine/LogItems.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QToolButton;
class cSplits;

class frmEditBreak : public QDialog {
    Q_OBJECT
public:
    // Picks a cart, `reference` preselecting it and taking the choice; false when cancelled.
    using CartPicker = std::function<bool(QWidget* owner, QString& reference)>;
    // The audio browser registers itself here; without one the browse buttons are disabled.
    static void SetCartPicker(CartPicker picker);

    explicit frmEditBreak(cSplits* splits, QWidget* parent = nullptr);
    ~frmEditBreak() override;

    // Reads every split's break at exactly that date and time.
    void LoadBreak(const SDate& BreakDate);

    // One column per split, 1 to the number of splits.
    struct Column {
        QLabel* lblSplitName = nullptr;
        QLineEdit* txtAddHDRef = nullptr;
        QToolButton* cmdBrowse = nullptr;
        QPushButton* cmdAddHD = nullptr;
        QPushButton* cmdRemoveHD = nullptr;
        QPushButton* cmdMoveHDUp = nullptr;
        QPushButton* cmdMoveHDDown = nullptr;
        QTreeWidget* lvwSplit = nullptr;
        LogItemsPtr items;
    };
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    // Split 1 to ColumnCount.
    Column& SplitColumn(int split) { return columns_[split - 1]; }
    QCheckBox* BreakLengthBox() const { return chkBreakLength; }
    QLineEdit* BreakLengthField() const { return mskBreakLength; }
    QPushButton* OKButton() const { return cmdOK; }
    QScrollArea* Scroller() const { return picSplitsScroller; }
    QString BreakDateText() const;
    QString BreakTimeText() const;
    // Each row of split i as "cart|title|len".
    QStringList Rows(int split) const;
    // The splits that refused the last OK's save, by name.
    QStringList RefusedSplits() const { return refused_; }

    // The controls' handlers.
    void cmdAddHD_Click(int split);
    void cmdBrowse_Click(int split);
    void cmdRemoveHD_Click(int split);
    void cmdMoveHD_Click(int split, bool up);
    void cmdOK_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildColumn(int split);
    void SetButtons(int split);
    void chkBreakLength_Click();
    void AddRow(int split, const LogItemPtr& line);
    bool SaveSplit(int split, const LogItemsPtr& list);

    cSplits* splits_;
    SDate breakDate_{0, -1};
    QList<Column> columns_;
    QStringList refused_;

    QLabel* lblBreakDate = nullptr;
    QLabel* lblBreakTime = nullptr;
    QCheckBox* chkBreakLength = nullptr;
    QLineEdit* mskBreakLength = nullptr;
    QLabel* lblBreakLengthDesc = nullptr;
    QScrollArea* picSplitsScroller = nullptr;
    QWidget* picSplits = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
};
