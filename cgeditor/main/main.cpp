// OrvaneNetCGEditor4: the cart groups of one OrvaneNet4 settings folder.
#include <QApplication>

#include "common/widgets/CommonWidgets.h"
#include "common/GuardedApplication.h"
#include "cgeditor/OrvaneCGEditor4_FN.h"
#include "platform/utility/ProgramIdentity.h"
#include "platform/registry/ScratchSpace.h"

// Sets up the Qt application and its identity, then hands over to OrvaneCGEditor4_FN::Main, whose
// result is the exit code. The application object must come first, since Qt needs one before any
// widget and Main opens a splash window early.
int main(int argc, char** argv) {
    GuardedApplication<QApplication> application(argc, argv);
    QApplication::setApplicationName(OrvaneCGEditor4_FN::kProductName);
    QApplication::setApplicationVersion(ProgramIdentity::BuildVersion());
    QApplication::setOrganizationName(ProgramIdentity::CompanyName());
    QApplication::setApplicationDisplayName(OrvaneCGEditor4_FN::kTitle);
    CommonWidgets::Install();
    ScratchSpace::Sweep();
    return OrvaneCGEditor4_FN::Main();
}
