#pragma once
// The main window: start-up, the split displays tiled, the 100 ms main loop, orderly shut-down.
#include <QList>
#include <QMainWindow>
#include <QTimer>
#include <memory>

#include "MainLoop.h"
#include "cSplits.h"

class frmSplash;
class frmSplitDisplay;

class frmMain : public QMainWindow, public ISplitDisplays {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // False when the program must end; whatever was started is shut down again.
    bool Startup();
    void Shutdown();
    void CheckForFutureLogFiles(qint16 split) override;

    MainLoop& Loop() { return loop_; }
    const QList<frmSplitDisplay*>& SplitDisplays() const { return displays_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void tmrPeriodic_Timer();

    QTimer tmrPeriodic;
    MainLoop loop_;
    std::unique_ptr<frmSplash> splash_;
    std::unique_ptr<cSplits> splits_;
    QList<frmSplitDisplay*> displays_;
    bool toolStarted_ = false;
};
