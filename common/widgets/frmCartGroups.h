#pragma once
// The "Cart Groups" dialog of the main program and of the cart group editor program: the 20
// range names, each group's name and play options, and the carts each group plays in each
// split. It edits working copies taken when it opens; OK writes them back to the splits and
// saves CartGroups.ini and every SplitCartGroups<n>.ini, Cancel throws them away.
//
// Another program may save the same files while the dialog is open (the editor beside a
// running main program, or the other way round). Before writing, OK reads the files again;
// a group another program changed is taken as that program saved it, and a group changed on
// both sides is the operator's choice. The operator is told which groups those are, and a
// write that fails is shown with the file's name.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"

class ICartGroupSplits;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

class frmCartGroups : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxSplits = 12;
    static constexpr int kGroups = cCartGroups::kNumberCartGroups;
    static constexpr int kRanges = cCartGroups::kNumberRanges;

    explicit frmCartGroups(ICartGroupSplits& splits, QWidget* owner = nullptr);
    ~frmCartGroups() override;

    // The dialog's text of a cart: reference, "-", title and extro length from the cart
    // store; the reference alone when the store has no such cart.
    QString CartDisplayText(const QString& reference) const;

    // ---- Controls (names as the dialog's own) ----
    QTabWidget* tbsOptions = nullptr;
    QTreeWidget* treeGroups = nullptr;
    QFrame* fraCartGroup = nullptr;
    QLabel* lblGroupNameDesc = nullptr;
    QLineEdit* txtGroupName = nullptr;
    QLabel* lblItemSelectionDesc = nullptr;
    QRadioButton* optPlayNext = nullptr;
    QRadioButton* optPlayRandom = nullptr;
    QLabel* lblPlayOptionsDesc = nullptr;
    QCheckBox* chkMuteSource = nullptr;
    QCheckBox* chkRequiredLength = nullptr;
    QLineEdit* txtRequiredLength = nullptr;
    QLabel* lblRequiredLengthSecsDesc = nullptr;
    QLabel* lblItemsDesc = nullptr;
    QFrame* picCartGroupScroller = nullptr;
    QWidget* picCartGroups = nullptr;
    QScrollBar* hscrollCartGroups = nullptr;
    QFrame* fraCartGroupRange = nullptr;
    QLabel* lblRangeNameDesc = nullptr;
    QLineEdit* txtRangeName = nullptr;
    QLabel* lblRangeNoMoreDesc = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    // One column per split, index 1 to 12 (0 unused).
    std::array<QLabel*, kMaxSplits + 1> lblSplitName{};
    std::array<QLineEdit*, kMaxSplits + 1> txtAddHDRef{};
    std::array<QPushButton*, kMaxSplits + 1> cmdAddHD{};
    std::array<QListWidget*, kMaxSplits + 1> listHDItems{};
    std::array<QPushButton*, kMaxSplits + 1> cmdRemoveHD{};
    std::array<QPushButton*, kMaxSplits + 1> cmdMoveHDUp{};
    std::array<QPushButton*, kMaxSplits + 1> cmdMoveHDDown{};

    // ---- Handlers a test drives as the operator would ----
    void treeGroups_NodeClick(QTreeWidgetItem* node);
    void cmdAddHD_Click(int Index);
    void cmdRemoveHD_Click(int Index);
    void cmdMoveHDUp_Click(int Index);
    void cmdMoveHDDown_Click(int Index);
    void cmdOK_Click();
    void cmdCancel_Click();

    // The tree node of a range ("r<n>") or group ("g<n>"); none for another key.
    QTreeWidgetItem* Node(const QString& key) const;
    qint16 CurrentGroup() const { return mintCurrentGroup; }
    qint16 CurrentRange() const { return mintCurrentRange; }
    // True once OK has written every file.
    bool Saved() const { return saved_; }

    // The close box with edits not saved asks, as OK and Cancel would: save, throw them
    // away, or go back to the dialog.
    static constexpr char kSaveQuestion[] = "Do you want to save the changes you made to your Cart Groups?";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // One group as the files hold it: its definition and its carts in every split.
    struct GroupState {
        QString Name;
        bool Mute = false;
        qint32 SelectionMode = 0;
        qint32 RequiredMilliseconds = 0;
        std::vector<QStringList> Carts;  // index split - 1
        bool operator==(const GroupState&) const = default;
    };
    struct Snapshot {
        std::array<QString, kRanges> RangeNames;
        std::vector<GroupState> Groups;  // index group - 1
        bool operator==(const Snapshot&) const = default;
    };

    void BuildControls();
    void BuildColumn(int s);
    // A split's column with its list boxWidth pixels wide, columns side by side.
    void PlaceColumn(int s, int boxWidth);
    static int ColumnPitch(int boxWidth);
    void Form_Load();
    void LayoutColumns();
    void ShowRange();
    void ShowGroup();
    void UpdateRangeNode(qint16 Index);
    void UpdateGroupNode(qint16 Index);
    void hscrollCartGroups_Change(int value);
    void listHDItems_Click(int Index);
    void txtAddHDRef_Change(int Index);
    void chkRequiredLength_Click();
    void txtGroupName_Change();
    void txtRangeName_Change();
    void optPlayNext_Click();
    void chkMuteSource_Click();
    void txtRequiredLength_Change();
    void txtRequiredLength_LostFocus();
    void SetDefaultButton(QPushButton* button);
    bool Guarded() const { return mintCurrentGroup > 0 && !mblnUpdating; }

    Snapshot WorkingSnapshot() const;
    Snapshot StoredSnapshot() const;
    // Settles the other program's changes with the operator into the working copies; false
    // when the operator went back to the dialog.
    bool TakeStoredChanges();
    void ApplyGroupState(int group, const GroupState& state);

    ICartGroupSplits& splits_;
    int numberSplits_ = 0;
    std::array<QString, kRanges + 1> mstrRangeNames;
    std::array<std::shared_ptr<cCartGroup>, kGroups + 1> mclsCartGroups;
    // [group][split], both from 1.
    std::vector<std::array<std::shared_ptr<cCartGroupSplit>, kMaxSplits + 1>> mclsCartGroupSplits;
    qint16 mintCurrentGroup = 0;
    qint16 mintCurrentRange = 0;
    bool mblnUpdating = false;
    bool saved_ = false;

    // As the dialog opened: its working copies, and the files.
    Snapshot loadedWorking_;
    Snapshot loadedStored_;
};
