#include "frmMain.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QTimer>
#include <cmath>
#include <exception>

#include "DemoProfile.h"
#include "GeneralUtilities.h"
#include "OrvaneNet4_CommonFN.h"
#include "PlaySysGeneral.h"
#include "Tools4_Common.h"
#include "cNetworkControl.h"
#include "cSplit.h"
#include "frmSplash.h"
#include "frmSplitDisplay.h"
#include "hvGeneral.h"

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("OrvaneNet4"));
    tmrPeriodic.setInterval(100);
    connect(&tmrPeriodic, &QTimer::timeout, this, &frmMain::tmrPeriodic_Timer);
}

frmMain::~frmMain() { Shutdown(); }

bool frmMain::Startup() {
    try {
        splash_ = std::make_unique<frmSplash>();
        Tools4_Common::SetSplash(splash_.get());
        if (!Tools4_Common::InitialiseTool(QStringLiteral("Orvane Network"), 4, true, QString(),
                                           65535, Tools4_Common::NetworkCopy)) {
            Shutdown();
            return false;
        }
        toolStarted_ = true;
        if (PlayoutInterface)
            Tools4_Common::OpenAppLog(
                PlayoutInterface->Folder(4) + QStringLiteral("/Orvane Network v4"), 6);
        const SDate now = DateTimeUtilities::Now();
        if (GeneralUtilities::CommandLine().contains(QLatin1String("/DEMO ")))
            DemoProfile::Create(ProfileDataFolder, CartStore, now);

        cNetworkControl::InstallAsDefault();
        // The link manager window, the hardware manager with its profile and the command
        // processor are not started here yet: the engine talks to the null link manager and
        // no hardware callback is registered.
        splits_ = std::make_unique<cSplits>();
        Splits = splits_.get();
        cSplits::SetSplitDisplays(this);
        if (!splits_->ReadSettings(ProfileName) || !splits_->LoadProfile(ProfileName)) {
            hvGeneral::ShowProblem(QStringLiteral("frmMain:Startup"),
                                   QStringLiteral("The profile could not be loaded"), true);
            Shutdown();
            return false;
        }
        if (LogFeatureEnabled && splits_->OpenLogFileByDate(now.Day)) {
            const SDate first = OrvaneNet4_CommonFN::GetFirstBreak(now);
            if (first.Day > 0) splits_->BreakCueSD(first, true, true, 0, false);
        }

        auto* central = new QWidget(this);
        auto* grid = new QGridLayout(central);
        const int columns = qMax(1, static_cast<int>(std::ceil(std::sqrt(
                                        static_cast<double>(splits_->NumberSplits())))));
        for (qint16 s = 1; s <= splits_->NumberSplits(); ++s) {
            auto* display = new frmSplitDisplay(splits_->Split(s), s, central);
            grid->addWidget(display, (s - 1) / columns, (s - 1) % columns);
            displays_ << display;
        }
        setCentralWidget(central);
        resize(400 * columns, 500);

        loop_.Reset(DateTimeUtilities::Now());
        tmrPeriodic.start();
        if (splash_) splash_->Close();
        return true;
    } catch (const std::exception& e) {
        hvGeneral::ShowProblem(QStringLiteral("frmMain:Startup"), QString::fromUtf8(e.what()),
                               true);
        Shutdown();
        return false;
    }
}

void frmMain::Shutdown() {
    try {
        tmrPeriodic.stop();
        if (splits_) splits_->KillAllOutput(0);
        for (frmSplitDisplay* display : displays_) delete display;
        displays_.clear();
        cSplits::SetSplitDisplays(nullptr);
        if (Splits == splits_.get()) Splits = nullptr;
        splits_.reset();
        if (toolStarted_) Tools4_Common::TerminateTool();
        toolStarted_ = false;
        Tools4_Common::SetSplash(nullptr);
        splash_.reset();
    } catch (const std::exception& e) {
        hvGeneral::ShowProblem(QStringLiteral("frmMain:Shutdown"), QString::fromUtf8(e.what()),
                               true);
    }
}

void frmMain::CheckForFutureLogFiles(qint16) {}

void frmMain::closeEvent(QCloseEvent* event) {
    Shutdown();
    event->accept();
}

void frmMain::tmrPeriodic_Timer() { loop_.Tick(DateTimeUtilities::Now()); }
