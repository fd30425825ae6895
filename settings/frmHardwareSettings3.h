#pragma once
// The hardware settings dialog: the three cards of the hardware profile, each on its tab with
// its type, its reference and a grid of its lines whose cells open editors. Every change goes
// into the dialog's own copy of the card table; Apply (and OK) puts the copy in place, stores
// it in the profile, reads it back and has the hardware manager open the cards again.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

#include "hardware/Hardware3_FN.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class cHardwareManager3;

class frmHardwareSettings3 : public QDialog {
    Q_OBJECT
public:
    // The grid's columns.
    enum Column {
        colLine = 0,
        colType,
        colActiveLow,
        colDescription,
        colAction,
        colInfo1,
        colInfo2,
        colInfo3,
        colInfo4,
        ColumnCount
    };
    // Where the profile of `profileName` is kept in the machine hive.
    static QString ProfileKey(const QString& profileName);

    // `manager` is paused while Apply replaces the card table and reloaded at its end; none is
    // allowed (then only the profile's own reload runs). `profileKey` is the running
    // profile's (ProfileKey). Loading fills the tabs from the live table.
    frmHardwareSettings3(cHardwareManager3* manager, QWidget* owner, const QString& profileKey);
    ~frmHardwareSettings3() override;

    // The main window's menu entry: network actions offered, shown modally, gone afterwards.
    static void ShowHardwareSettings(cHardwareManager3* manager, QWidget* owner,
                                     const QString& profileKey);

    bool EnableOrvaneSettings() const { return enableOrvane_; }
    void SetEnableOrvaneSettings(bool enable);
    bool EnableOrvaneNetworkSettings() const { return enableNetwork_; }
    void SetEnableOrvaneNetworkSettings(bool enable);

    // Rewrites the line rows of the grid of card `index` from the working copy.
    void UpdateGridDisplay(int index);
    // Writes the description, action and info cells of row `line` of grid `index` from that
    // line of card `card` in the working copy; nothing for a card or line outside the table.
    void GetGridinfo(int index, int card, int line);

    // The working copy of a card (1 to 3).
    const HWCardInfo& LocalCard(int card) const { return local_[card]; }
    // Whether the last Apply ran to its end.
    bool Applied() const { return applied_; }
    // Where the command list of the "Command" action comes from (the owner hands over the
    // playout system's command library); without a source the list is empty.
    void SetCommandSource(std::function<QStringList()> source) { commandSource_ = std::move(source); }

    // The Apply button's work; true when it ran to its end.
    bool Apply();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    struct CardTab {
        QWidget* page = nullptr;
        QLabel* lblCardType = nullptr;
        QComboBox* comboCardType = nullptr;
        QLabel* lblReferenceDesc = nullptr;
        QLineEdit* txtReference = nullptr;
        QLabel* lblCommPortDesc = nullptr;
        QComboBox* comboCommPort = nullptr;
        QLabel* lblCardDesc = nullptr;
        QComboBox* comboCardName = nullptr;
        QTableWidget* gridUsage = nullptr;
        QComboBox* comboOptions = nullptr;
        QLineEdit* txtDescription = nullptr;
        QLineEdit* txtInfo = nullptr;
        QString optionsTag = QStringLiteral("-1");
        QString infoTag = QStringLiteral("0");
        // The anchor of the grid's selection: where the last press without Shift began.
        int anchorRow = -1;
        int anchorCol = -1;
        // The text the info box last stored, shown again when a number is refused.
        QString infoAccepted;
    };

    void BuildWindow();
    void BuildTab(int index);
    void LoadCard(int index);
    int SelectedType(int index) const;

    void comboCardType_Change(int index);
    void comboCardName_Change(int index);
    void txtReference_Change(int index);
    void FillDeviceLists();
    void CountLines(int index, qint32 type);

    void gridUsage_MouseDown(int index, int row, int col, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void gridUsage_MouseUp(int index);
    void gridUsage_Scroll(int index);
    void comboOptions_Change(int index);
    void txtInfo_Change(int index);
    void txtDescription_Change(int index);

    // The selected lines, anchor first, after the selection is cut to the anchor's column.
    QList<int> SelectedLines(int index);
    int AnchorLine(int index) const;
    int AnchorColumn(int index) const;
    void ResetEditors(int index);
    void PlaceOver(int index, QWidget* editor, bool cellHeight);
    void OpenList(int index, const QString& tag);
    void OpenActionList(int index);
    // The editor an Info column opens for the anchor line's action, if any.
    enum class Opened { Nothing, List, Box };
    Opened OpenInfoEditor(int index, int column);
    void HideEditor(QWidget* editor);
    void FocusGrid(int index);
    int CurrentTabIndex() const;

    // Checks the cards' entries and works out each card's type and reference; shows the
    // message of the first wrong entry and returns false.
    bool CheckCards(std::array<qint32, 4>& types, std::array<qint32, 4>& references);

    cHardwareManager3* manager_;
    QString profileKey_;
    OneBasedArray<HWCardInfo, HWMaxCards> local_;
    std::array<CardTab, 4> tabs_;  // by card number; 0 unused
    QTabWidget* tbsSettings = nullptr;
    QLabel* lblDescription = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;
    bool enableOrvane_ = false;
    bool enableNetwork_ = false;
    bool applied_ = false;
    bool daqNaviListLoaded_ = false;
    bool fillingDeviceLists_ = false;
    std::function<QStringList()> commandSource_;
};
