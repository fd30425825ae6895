/*
 * Reports the computer's name and system version to the programs. The name comes from a
 * process-wide override under a mutex, or from QSysInfo when that is empty; the version is read
 * from uname on each call.
 */
#include "platform/utility/SystemInformation.h"

#include <sys/utsname.h>

#include <QRegularExpression>
#include <QSysInfo>
#include <mutex>

#include "platform/utility/OrvaneRoot.h"

namespace SystemInformation {
namespace {

std::mutex mutex;
QString testComputerName;

}  // namespace

QString ComputerName() {
    {
        // The lock covers just the check and copy of the override; the host name is looked up
        // after it is released.
        std::lock_guard lock(mutex);
        if (!testComputerName.isEmpty()) return testComputerName;
    }
    return QSysInfo::machineHostName();
}

void SetTestComputerName(const QString& name) {
    std::lock_guard lock(mutex);
    testComputerName = name;
}

OSVersion GetOSVersion() {
    OSVersion version;
    utsname names{};
    if (uname(&names) != 0) return version;
    version.Name = QString::fromLocal8Bit(names.sysname);
    version.Release = QString::fromLocal8Bit(names.release);
    // Missing parts capture as empty text, which toInt turns into 0: "6.1-rc2" gives 6, 1 and 0.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(version.Release);
    if (match.hasMatch()) {
        version.MajorVersion = match.captured(1).toInt();
        version.MinorVersion = match.captured(2).toInt();
        version.BuildNumber = match.captured(3).toInt();
    }
    return version;
}

OSVersion GetOSVersionEx() { return GetOSVersion(); }

bool DataAccessInstalled() { return true; }

bool BrowserInstalled() { return true; }

QString WindowsFolder() { return OrvaneRoot::WindowsFolder(); }

}  // namespace SystemInformation
