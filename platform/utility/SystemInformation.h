#pragma once
#include <QString>

// The computer the program runs on.
namespace SystemInformation {

// The version record of the Windows calls. PlatformId is always 2 (the NT family), so that
// the programs take their NT paths; the numbers are the Linux kernel's release ("6.1.0" gives
// 6, 1 and 0). The kernel numbers are not Windows versions: a caller that names the system
// from them should use Name and Release instead.
struct OSVersion {
    int PlatformId = 2;
    int MajorVersion = 0;
    int MinorVersion = 0;
    int BuildNumber = 0;
    int ProductType = 1;  // 1 workstation
    QString ServicePack;  // none on Linux
    QString Name;         // "Linux"
    QString Release;      // the kernel release as uname gives it, "6.1.0-18-amd64"
};

// The computer's network name (the host name), or the name a test set.
QString ComputerName();
// Tests may pretend to run on another computer; an empty name goes back to the host name.
void SetTestComputerName(const QString& name);

OSVersion GetOSVersion();
OSVersion GetOSVersionEx();

// The Windows programs refused to start without the data access components and the browser
// component; on Linux nothing of the kind has to be installed, so both are always there.
bool DataAccessInstalled();
bool BrowserInstalled();

// The folder the programs take for the Windows folder (special folder 36, below the root).
QString WindowsFolder();

}  // namespace SystemInformation
