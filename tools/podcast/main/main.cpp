// CXPodcastCreator4: publishes a cart of the store as a podcast.
#include <QApplication>

#include "CommonWidgets.h"
#include "GuardedApplication.h"
#include "ScratchSpace.h"
#include "Tools4_Common.h"
#include "frmMain.h"

int main(int argc, char** argv) {
    GuardedApplication<QApplication> application(argc, argv);
    QApplication::setApplicationName(QLatin1String(frmMain::kProductName));
    QApplication::setApplicationDisplayName(QLatin1String(frmMain::kTitle));
    CommonWidgets::Install();
    // What killed runs left in the scratch space goes before this run makes its own.
    ScratchSpace::Sweep();
    frmMain window;
    if (!window.Startup()) return 1;
    // Unattended publishing, for a scheduler: the chosen cart once, then the program ends.
    if (Tools4_Common::ProgramCommandLine().toUpper().split(u' ').contains(QLatin1String(frmMain::kPublishSwitch)))
        return window.Publish() ? 0 : 2;
    window.show();
    return application.exec();
}
