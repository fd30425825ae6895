// OrvaneNet4: the main window on the profile of the command line.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>

#include "common/widgets/CommonWidgets.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/GuardedApplication.h"
#include "platform/utility/ProgramIdentity.h"
#include "platform/audioengine/PortAudioOutput.h"
#include "platform/registry/ScratchSpace.h"
#include "ui/StopSignal.h"
#include "ui/frmMain.h"
#include "common/hvGeneral.h"

namespace {

int g_signalPipe[2] = {-1, -1};

}  // namespace

int main(int argc, char** argv) {
    // Asked by the program itself before it trusts the sound card: a sound system that makes
    // the audio library abort ends this probe, not the program on air.
    if (argc == 2 && std::strcmp(argv[1], frmMain::kProbeAudioSwitch) == 0)
        return PortAudioAvailable() ? 0 : 3;
    // Named once, the local zone is read once: unnamed, the C library checks /etc/localtime at
    // every local time, which is every log line. A new zone for the machine takes a restart.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    // Every accepted peer takes two descriptors (one keeps its answers going after it ends its
    // sending): the listeners' full slots need more than the usual 1,024.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 16384);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    GuardedApplication<QApplication> application(argc, argv);
    // The identity About, the splash, message boxes and greetings show.
    QApplication::setApplicationName(frmMain::kProductName);
    QApplication::setApplicationVersion(ProgramIdentity::BuildVersion());
    QApplication::setOrganizationName(ProgramIdentity::CompanyName());
    QApplication::setApplicationDisplayName(frmMain::Title());
    CommonWidgets::Install();
    application.setQuitOnLastWindowClosed(true);
    frmMain window;

    // A service manager's stop (SIGTERM) or Ctrl+C ends the run as the Exit command does,
    // without the question: the breaks stop and every log and reconcile line is written.
    std::unique_ptr<QSocketNotifier> notifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
        notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        hvGeneral::ConnectGuarded(notifier.get(), &QSocketNotifier::activated, &window, [&] {
            char byte;
            [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
            window.Shutdown();
            application.quit();
        });
        struct sigaction action {};
        StopSignal::SetWriteEnd(g_signalPipe[1]);
        action.sa_handler = StopSignal::OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }

    // What an earlier run killed half way left in the scratch space.
    ScratchSpace::Sweep();
    if (!window.Startup()) return 1;
    window.show();
    return application.exec();
}
