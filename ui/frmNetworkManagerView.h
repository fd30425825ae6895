#pragma once
// The link manager's window: the state of the links, the connections with their counters, the
// comm log and the loop panel. It only shows the link manager; closing it hides it.
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTableWidget;
class QTimer;
class frmNetworkManager;

class frmNetworkManagerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumSize = 267;  // 4000 twips at 96 dpi
    static constexpr int kMaxLogLines = 1000;
    static constexpr int kRedrawMs = 250;

    explicit frmNetworkManagerView(frmNetworkManager& links, QWidget* parent = nullptr);

    // Shows the tables and link states as they are now.
    void Refresh();
    // A close by the program (shut-down) goes through; the user's close only hides.
    void CloseByProgram();

    QLabel* lblLinks = nullptr;
    QLabel* lblCounters = nullptr;
    QTableWidget* gridConnections = nullptr;
    QPlainTextEdit* txtLog = nullptr;
    QLabel* pnlLoop = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void PlaceLoopPanel();
    void RedrawLog();

    frmNetworkManager& links_;
    QTimer* refresh_ = nullptr;
    QTimer* redraw_ = nullptr;
    bool logDirty_ = false;
    bool raiseWanted_ = false;
    bool closingByProgram_ = false;
};
