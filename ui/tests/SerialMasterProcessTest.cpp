// The program as a process, following a serial master on a COM port (a pseudo-terminal here):
// the master's break code plays the current break on every split.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>

#include "testsupport/CardSimulator.h"
#include "ui/DemoProfile.h"
#include "testsupport/StationProcess.h"
#include "ui/tests/StationFiles.h"

namespace {

// Whether a split has written a reconcile line: its first item has played.
bool HasReconciled(const QString& profileFolder, int split) {
    QDirIterator files(DemoProfile::SourceFolder(profileFolder, split), {"*.rec"}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.size() > 0) return true;
    }
    return false;
}

TEST(SerialMasterProcessTest, ABreakCodeFromTheSerialMasterPlaysTheBreakOnEverySplit) {
    static int argc = 1;
    static char name[] = "SerialMasterProcessTest";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

    CardSimulator master;
    TestSupport::StationProcess station(ORVANENET4_PROGRAM);
    station.Environment().insert("ORVANE_AUDIO_OUTPUT", "null");
    ASSERT_TRUE(station.Valid());
    // The first run makes the demo profile, which keeps its settings from then on.
    ASSERT_TRUE(station.Start());
    ASSERT_TRUE(station.Stop());

    // Breaks play only when told to; the serial master on COM5, framed by "<" and ">".
    const QString folder = station.ProfileFolder();
    ASSERT_TRUE(StationFiles::Rewrite(folder + "/Settings.ini", [&](QByteArray& text) {
        text.replace("AutoPlayLogItems=1", "AutoPlayLogItems=0");
        text += "[Network]\r\nMasterMode=3\r\n[Serial]\r\nEnabled=1\r\nMode=2\r\nPortNumber=5\r\n"
                "CommSettings=9600,n,8,1\r\nProfileName=Packets.ns4\r\nDeviceMap=COM5=" +
                master.Path().toUtf8() + "\r\n";
    }));
    QFile profile(folder + "/Packets.ns4");
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("[General]\r\nProfileName=Packets\r\nProfileMode=1\r\n[CommandCodes]\r\n"
                  "StartCode=%3C\r\nEndCode=%3E\r\n[IncomingSerialCodes]\r\n%3CBR%3E=BREAK\r\n");
    profile.close();

    // Without the demo switch, which would write the demo's settings again.
    ASSERT_TRUE(station.Start({"/Profile=Demo"}));
    EXPECT_FALSE(HasReconciled(folder, 1) || HasReconciled(folder, 2));
    // Waits in the port until the program has opened it.
    master.Send("<BR>");
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return HasReconciled(folder, 1) && HasReconciled(folder, 2); }, 90000,
        &station.Process()));
    EXPECT_TRUE(station.Stop());
}

}  // namespace
