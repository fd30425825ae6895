// CXPodcastCreator4: publishes a cart of the store as a podcast. With /PUBLISH the exit code
// is 0 when the cart was published and 2 when it was not; a program that cannot start says
// why on stderr and in the application log and ends with 2 as well (ToolStartup.h).
#include <QApplication>

#include "common/widgets/CommonWidgets.h"
#include "common/GuardedApplication.h"
#include "platform/registry/ScratchSpace.h"
#include "tools/common/ToolStartup.h"
#include "common/Tools4_Common.h"
#include "tools/podcast/frmMain.h"

int main(int argc, char** argv) {
    ToolStartup::ChooseDisplay();
    GuardedApplication<QApplication> application(argc, argv);
    QApplication::setApplicationName(QLatin1String(podcast::frmMain::kProductName));
    QApplication::setApplicationDisplayName(QLatin1String(podcast::frmMain::kTitle));
    CommonWidgets::Install();
    // What killed runs left in the scratch space goes before this run makes its own.
    ScratchSpace::Sweep();
    podcast::frmMain window;
    if (!window.Startup()) return ToolStartup::Refuse(ToolStartup::PodcastCreator);
    // Unattended publishing, for a scheduler: the chosen cart once, then the program ends.
    if (Tools4_Common::ProgramCommandLine().toUpper().split(u' ').contains(QLatin1String(podcast::frmMain::kPublishSwitch))) {
        // Unattended, a cart that is not there is never replaced by another.
        if (!window.MissingNamedCart().isEmpty()) {
            ToolStartup::Tell(ToolStartup::PodcastCreator,
                              QStringLiteral("/HDReference=") + window.MissingNamedCart() +
                                  QStringLiteral(" names no cart of the store, so nothing was published."));
            return ToolStartup::kCouldNotStart;
        }
        ToolStartup::EchoMessages();
        return window.Publish() ? 0 : ToolStartup::kCouldNotStart;
    }
    window.show();
    return application.exec();
}
