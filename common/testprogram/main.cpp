// Usage: tools4_testprogram <program> [command line ...]
// <program> is OrvaneNet4, OrvaneNetCGEditor4, CXProcessor4, CXPodcastCreator4 or CXMigration4.
// Starts as that program's main window does, writes what the start-up left as "name=value"
// lines, opens the program's application log and writes one line to it, then shuts down: at
// once, or, with TOOLS4_HOLD set, when its standard input ends. Exit code 0 when the start-up
// succeeded, 1 when it refused, 2 for an unknown program.
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <iostream>
#include <string>

#include "platform/utility/Clock.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/GuardedApplication.h"
#include "common/Tools4_Common.h"

namespace {

struct Program {
    const char* name;
    const char* toolKey;
    int options;
    int groups;
    const Tools4_Common::ProgramCopy* copy;
    const char* logFolder;  // below the log root; none for a program without an application log
    int logFlags;
};

const Program kPrograms[] = {
    {"OrvaneNet4", "Orvane Network", 4, 65535, &Tools4_Common::NetworkCopy, "/Orvane Network v4",
     6},
    {"OrvaneNetCGEditor4", "Orvane Network Cart Group Editor", 4, 65535,
     &Tools4_Common::NetworkCopy, nullptr, 0},
    {"CXProcessor4", "Cartrix Processor", 7, 256, &Tools4_Common::CartrixToolsCopy,
     "/Logs/Cartrix Processor", 5},
    {"CXPodcastCreator4", "Podcast Creator", 7, 256, &Tools4_Common::CartrixToolsCopy,
     "/Logs/Podcast Creator", 6},
    {"CXMigration4", "Cartrix Migration", 7, 256, &Tools4_Common::CartrixToolsCopy,
     "/Logs/Cartrix Migration", 5},
};

const char* YesNo(bool value) { return value ? "yes" : "no"; }

void OpenAppLog(const Program& program) {
    if (program.logFolder == nullptr) return;
    // OrvaneNet4 logs below the playout system's log root, the cart tools below its data folder.
    const QString root =
        program.options & 1 ? CartStore->DataFolder() : PlayoutInterface->Folder(4);
    Tools4_Common::OpenAppLog(root + QString::fromUtf8(program.logFolder), program.logFlags);
    Tools4_Common::WriteAppLog(QStringLiteral("TestProgram"), QStringLiteral("Started"));
}

}  // namespace

int main(int argc, char** argv) {
    GuardedApplication<QCoreApplication> application(argc, argv);
    const QStringList arguments = application.arguments();
    const Program* program = nullptr;
    for (const Program& candidate : kPrograms)
        if (arguments.size() > 1 && arguments[1] == QLatin1String(candidate.name))
            program = &candidate;
    if (program == nullptr) return 2;

    GeneralUtilities::AppInfo app;
    app.EXEName = app.ProductName = app.Title = QString::fromUtf8(program->name);
    app.Path = QCoreApplication::applicationDirPath();
    GeneralUtilities::SetApp(app);
    Tools4_Common::SetProgramCommandLine(Tools4_Common::CommandLineFromArguments(arguments.mid(2)));
    // The start-up's pauses pass on the test clock without sleeping.
    Clock::SetTestTime(QDateTime::currentDateTime());

    QTextStream out(stdout);
    const bool started =
        Tools4_Common::InitialiseTool(QString::fromUtf8(program->toolKey), program->options, true,
                                      QString(), program->groups, *program->copy);
    out << "Result=" << (started ? "true" : "false") << '\n';
    if (!started) out << "Refusal=" << Tools4_Common::StartupRefusal() << '\n';
    if (started) {
        OpenAppLog(*program);
        const ContactPtr user = UserDirectory ? UserDirectory->CurrentContact() : nullptr;
        out << "ProfileName=" << ProfileName << '\n'
            << "ProfileDataFolder=" << ProfileDataFolder << '\n'
            << "NumberPlayers=" << GlobalAudioSettings->NumberPlayers() << '\n'
            << "PlayoutInterface=" << YesNo(PlayoutInterface != nullptr) << '\n'
            << "CartStore=" << YesNo(CartStore != nullptr) << '\n'
            << "UserDirectory=" << YesNo(UserDirectory != nullptr) << '\n'
            << "CurrentUser=" << (user ? user->LoginName() : QString()) << '\n'
            << "AppLogFileName=" << Tools4_Common::AppLogFileName() << '\n';
    }
    out << "Ready" << Qt::endl;

    if (qEnvironmentVariableIsSet("TOOLS4_HOLD"))
        for (std::string line; std::getline(std::cin, line);) {
        }

    Tools4_Common::TerminateTool();
    out << "Terminated CartStore=" << YesNo(CartStore != nullptr)
        << " PlayoutInterface=" << YesNo(PlayoutInterface != nullptr)
        << " GlobalAudioSettings=" << YesNo(GlobalAudioSettings != nullptr)
        << " UserDirectory=" << YesNo(UserDirectory != nullptr) << Qt::endl;
    return started ? 0 : 1;
}
