// OrvaneNet4: the main window on the profile of the command line.
#include <QApplication>

#include "frmMain.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(true);
    frmMain window;
    if (!window.Startup()) return 1;
    window.show();
    return application.exec();
}
