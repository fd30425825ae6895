// CXMigration4: moves the cart store's carts above 10,000 between a single location and
// separate folders. Besides the common switches of the cart tools:
//   /MIGRATE=SEPARATE   run the migration to separate folders (or complete it) without
//                       questions and end
//   /MIGRATE=SINGLE     the same back to the single location
// With /MIGRATE the exit code is 0 when the run went to its end, 1 when it stopped (the
// reason is in the migration log), 2 when the program could not start; a program that cannot
// start says why on stderr and in the application log (ToolStartup.h).
#include <QApplication>

#include "common/widgets/CommonWidgets.h"
#include "common/GuardedApplication.h"
#include "platform/registry/ScratchSpace.h"
#include "tools/common/ToolStartup.h"
#include "tools/migration/frmMain.h"

int main(int argc, char** argv) {
    ToolStartup::ChooseDisplay();
    GuardedApplication<QApplication> application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CXMigration4"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(migration::frmMain::kTitle));
    CommonWidgets::Install();
    // What killed runs left in the scratch space goes before this run makes its own.
    ScratchSpace::Sweep();
    QString migrate;
    for (const QString& argument : QApplication::arguments().mid(1))
        if (argument.startsWith(QStringLiteral("/MIGRATE="), Qt::CaseInsensitive))
            migrate = argument.mid(9).toUpper();
    migration::frmMain window;
    if (!window.Startup()) return ToolStartup::Refuse(ToolStartup::Migration);
    if (migrate == QStringLiteral("SEPARATE") || migrate == QStringLiteral("SINGLE")) {
        ToolStartup::EchoMessages();
        if (migrate == QStringLiteral("SEPARATE"))
            window.MigrateToSeparateFolders();
        else
            window.MigrateToSingleLocation();
        const int code = window.LastResult().stopReason.isEmpty() ? 0 : 1;
        window.close();
        return code;
    }
    if (!migrate.isEmpty()) {
        ToolStartup::Tell(ToolStartup::Migration,
                          QStringLiteral("/MIGRATE=") + migrate +
                              QStringLiteral(" is no migration: /MIGRATE=SEPARATE or /MIGRATE=SINGLE."));
        return ToolStartup::kCouldNotStart;
    }
    window.show();
    return application.exec();
}
