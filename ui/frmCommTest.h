#pragma once
// Counts the test commands a serial master sends, so that the operator can see that the link
// and its profile work. OK closes the window; the next test command opens it again at 1.
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class frmNetworkManager;

class frmCommTest : public QDialog {
    Q_OBJECT
public:
    explicit frmCommTest(QWidget* parent = nullptr);

    // The window as the test command finds it: shown (not modal), opened first when needed,
    // and its count raised by one. The window deletes itself when closed.
    static frmCommTest* ShowTestCommand();
    // The open window, or none.
    static frmCommTest* Current();
    // Shows the test commands that reach the link manager from its serial master.
    static void Follow(frmNetworkManager* manager);

    void IncrementCount();

    QLabel* lblTestCount = nullptr;
    QPushButton* cmdOK = nullptr;
};
