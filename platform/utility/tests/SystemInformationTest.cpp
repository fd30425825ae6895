/*
 * Checks the reported system, computer name and folder against what uname, QSysInfo and the
 * environment say on the machine that runs the tests. The last two tests set a value that would
 * outlive them, so each takes it back before it ends.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <QSysInfo>

#include "platform/utility/SystemInformation.h"

TEST(SystemInformation, ReportsTheNtFamilyWithTheKernelRelease) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const QString release = QString::fromLocal8Bit(names.release);
    for (const SystemInformation::OSVersion& v :
         {SystemInformation::GetOSVersion(), SystemInformation::GetOSVersionEx()}) {
        EXPECT_EQ(v.PlatformId, 2);
        EXPECT_EQ(v.ProductType, 1);
        EXPECT_EQ(v.Name, QString::fromLocal8Bit(names.sysname));
        EXPECT_EQ(v.Release, release);
        // The version numbers must be the beginning of the kernel release: 6 and 8 fit a release
        // such as 6.8.0.
        EXPECT_TRUE(
            release.startsWith(QStringLiteral("%1.%2").arg(v.MajorVersion).arg(v.MinorVersion)))
            << release.toStdString();
        EXPECT_TRUE(v.ServicePack.isEmpty());
    }
    EXPECT_TRUE(SystemInformation::DataAccessInstalled());
    EXPECT_TRUE(SystemInformation::BrowserInstalled());
}

TEST(SystemInformation, ComputerNameIsTheHostNameUnlessATestSetsOne) {
    EXPECT_EQ(SystemInformation::ComputerName(), QSysInfo::machineHostName());
    SystemInformation::SetTestComputerName("STUDIO1");
    EXPECT_EQ(SystemInformation::ComputerName(), "STUDIO1");
    // A null name removes the test name, and the host name is reported again.
    SystemInformation::SetTestComputerName(QString());
    EXPECT_EQ(SystemInformation::ComputerName(), QSysInfo::machineHostName());
}

TEST(SystemInformation, WindowsFolderLiesBelowTheRoot) {
    qputenv("ORVANE_ROOT", "/tmp/orvane-root");
    EXPECT_EQ(SystemInformation::WindowsFolder(), "/tmp/orvane-root/Windows");
    qunsetenv("ORVANE_ROOT");
}
