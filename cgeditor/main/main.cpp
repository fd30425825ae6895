// OrvaneNetCGEditor4: the cart groups of one OrvaneNet4 settings folder.
#include <QApplication>

#include "CommonWidgets.h"
#include "GuardedApplication.h"
#include "OrvaneCGEditor4_FN.h"
#include "ProgramIdentity.h"
#include "ScratchSpace.h"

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
