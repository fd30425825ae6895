#include <QFile>

#include "testsupport/HardwareFixture.h"
#include "platform/registry/Registry.h"
#include "platform/utility/TextFile.h"

using namespace Hardware3_FN;
using Registry::Hive;

class HardwareProfileSaveTest : public HardwareFixture {};

// A profile is saved whole or not at all: a save the hive cannot hold is reported and leaves
// the profile stored before it as it was, rather than half of the new one over half the old.
TEST_F(HardwareProfileSaveTest, ASaveTheHiveCannotHoldIsReportedAndKeepsTheStoredProfile) {
    const QString profile = QStringLiteral("SOFTWARE\\Halvane\\Hardware\\Profiles\\Studio B");
    const QString card = profile + QStringLiteral("\\Card1");
    Registry::WriteLong(Hive::LocalMachine, card, "Type", HWCardSerial);
    Registry::WriteLong(Hive::LocalMachine, card, "Reference", 1);
    ASSERT_TRUE(ReadHardwareSettings(profile, false));
    HWCards[1].Lines[1].Description = QStringLiteral("Mic 1");
    ASSERT_TRUE(WriteHardwareSettings(profile));
    QFile hive(Root() + QStringLiteral("/registry/machine.reg"));
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    const QByteArray before = hive.readAll();
    hive.close();

    // Each of these fits; both together do not.
    HWCards[1].Reference = 2;
    HWCards[1].Lines[1].Description = QString(TextFile::DefaultMaxFileBytes * 6 / 10, u'x');
    HWCards[1].Lines[2].Description = HWCards[1].Lines[1].Description;
    EXPECT_FALSE(WriteHardwareSettings(profile));

    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    EXPECT_TRUE(hive.readAll() == before) << "the hive changed";
    ASSERT_TRUE(ReadHardwareSettings(profile, false));
    EXPECT_EQ(HWCards[1].Reference, 1);
    EXPECT_EQ(HWCards[1].Lines[1].Description, "Mic 1");
}
