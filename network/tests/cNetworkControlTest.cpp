/*
 * Checks cNetworkControl against real files: its sections of Settings.ini, the choice of a master
 * by hardware lines or by name, and the serial profile it compiles. Fields() flattens a control
 * into "name=value" texts, so two controls, or a control and kDefaultFields, compare in one step,
 * and SetEveryField supplies values for the round trips. Order matters: the profile folder is set
 * before a read or write, and a save without a name works only after a read has supplied one.
 * Later tests reach the control through cSettings and count file renames, to see that both save as
 * one.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include "platform/utility/FileSystemUtilities.h"
#include "hardware/HWActionTable.h"
#include "testsupport/HardwareFixture.h"
#include "platform/registry/PrivateProfile.h"
#include "testsupport/SettingsTableChecks.h"
#include "common/Tools4_Common.h"
#include "network/cNetworkControl.h"

namespace {

// A fresh root with the profile "Test" and an empty hardware table.
class NetworkControlTest : public HardwareFixture {
protected:
    void SetUp() override {
        HardwareFixture::SetUp();
        ProfileName = "Test";
        // Built from Root(), so the base SetUp has to run first. The folder is not made here,
        // because making it is part of what ReadSettings is tested for.
        ProfileDataFolder = Root() + "/profiles/Test";
    }

    QString Ini() const { return ProfileDataFolder + "/Settings.ini"; }
    // Makes the folder itself, since a test may write the file before anything was read, and
    // replaces what the file held. A failed ASSERT ends this helper but not the test that called
    // it.
    void WriteIni(const QByteArray& text) const {
        ASSERT_TRUE(QDir().mkpath(ProfileDataFolder));
        QFile file(Ini());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray IniBytes() const { return Read(Ini()); }
    // Unlike WriteIni it makes no folder, so the path must lie in one that exists.
    static void WriteFile(const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Gives the keys in the order of the file, so a comparison with a list checks the order too.
    QStringList Keys(const QString& section) const {
        return PrivateProfile::GetKeys(section, Ini());
    }

    // A control that has read the profile, so that its own saves know the name.
    std::unique_ptr<cNetworkControl> ReadControl() const {
        auto control = std::make_unique<cNetworkControl>();
        control->SetProfileFolder(ProfileDataFolder);
        EXPECT_TRUE(control->ReadSettings("Test"));
        return control;
    }

    static OneBasedArray<HWCardInfo, HWMaxCards>& HWCards() { return Hardware3_FN::HWCards; }

    // Card 1 with `lines` lines, each an input of the master-selection action unless told.
    static void SelectionLines(int lines) {
        HWCards()[1].Type = HWCardAdvantech;
        // The number of lines bounds what belongs to the card. With 0 the card is there but has
        // nothing to select with.
        HWCards()[1].TotalLines = static_cast<qint16>(lines);
        for (int n = 1; n <= lines; ++n) {
            Line(n).Type = HWLineInput;
            Line(n).Action = HWActionNetSelMasterBCD;
        }
    }
};

// Every field the file keeps and every used master entry, as "name=value".
QStringList Fields(const cNetworkControl& c) {
    // Shows a bool as 1 or 0, so that the expected texts look like the lines of the file.
    const auto b = [](bool value) { return QString(value ? "1" : "0"); };
    QStringList fields{
        "MasterMode=" + QString::number(c.MasterMode),
        "MasterAddress=" + c.MasterAddress,
        "MasterOrvaneControlPort=" + QString::number(c.MasterOrvaneControlPort),
        "AllowSlaveConnections=" + b(c.AllowSlaveConnections),
        "AllowTCPControl=" + b(c.AllowTCPControl),
        "SlaveConnectionPort=" + QString::number(c.SlaveConnectionPort),
        "RespondSlavePlayCommands=" + b(c.RespondSlavePlayCommands),
        "RespondSlaveOtherCommands=" + b(c.RespondSlaveOtherCommands),
        "RespondMasterPlayCommands=" + b(c.RespondMasterPlayCommands),
        "RespondMasterOtherCommands=" + b(c.RespondMasterOtherCommands),
        "RespondSplitConnPlayCommands=" + b(c.RespondSplitConnPlayCommands),
        "RespondSplitConnOtherCommands=" + b(c.RespondSplitConnOtherCommands),
        "SendPlayFromHardware=" + b(c.SendPlayFromHardware),
        "SerialEnabled=" + b(c.SerialEnabled),
        "SerialProfileName=" + c.SerialProfileName,
        "SerialMode=" + QString::number(c.SerialMode),
        "SerialRemoteAddress=" + c.SerialRemoteAddress,
        "SerialPortNumber=" + QString::number(c.SerialPortNumber),
        "ZPRSource=" + c.ZPRFileSource->SourceLocation,
        "SerialCommSettings=" + c.SerialCommSettings,
        "SerialCommHandshaking=" + QString::number(c.SerialCommHandshaking),
        "ZPROnAirShowAdvertsNow=" + b(c.ZPROnAirShowAdvertsNow),
        "ZPROnAirShowGroupsNow=" + b(c.ZPROnAirShowGroupsNow),
    };
    // An entry counts as used when its mode, address or source is set, so an untouched table adds
    // nothing and kDefaultFields needs no master lines. An entry 7 with address A, mode 2 and no
    // source gives "Master7=A|2|".
    for (qint16 n = 1; n <= cNetworkControl::MaxMasters; ++n)
        if (c.MasterHWBCDMode(n) != 0 || !c.MasterHWBCDAddress(n).isEmpty() ||
            !c.MasterHWBCDZPRSource(n).isEmpty())
            fields << QString("Master%1=%2|%3|%4")
                          .arg(n)
                          .arg(c.MasterHWBCDAddress(n))
                          .arg(c.MasterHWBCDMode(n))
                          .arg(c.MasterHWBCDZPRSource(n));
    return fields;
}

// In the order of Fields(), as the lists are compared place by place. These are the values after a
// read; a control that has read nothing holds other ones, such as 0 for SlaveConnectionPort.
const QStringList kDefaultFields{
    "MasterMode=0",
    "MasterAddress=",
    "MasterOrvaneControlPort=6969",
    "AllowSlaveConnections=0",
    "AllowTCPControl=0",
    "SlaveConnectionPort=6931",
    "RespondSlavePlayCommands=1",
    "RespondSlaveOtherCommands=1",
    "RespondMasterPlayCommands=1",
    "RespondMasterOtherCommands=1",
    "RespondSplitConnPlayCommands=1",
    "RespondSplitConnOtherCommands=1",
    "SendPlayFromHardware=0",
    "SerialEnabled=0",
    "SerialProfileName=",
    "SerialMode=0",
    "SerialRemoteAddress=",
    "SerialPortNumber=0",
    "ZPRSource=",
    "SerialCommSettings=9600,n,8,1",
    "SerialCommHandshaking=0",
    "ZPROnAirShowAdvertsNow=1",
    "ZPROnAirShowGroupsNow=0",
};

TEST_F(NetworkControlTest, NewProfileReadsDefaults) {
    const struct {
        const char* name;
        const char* file;  // nullptr: no file at all
    } cases[] = {
        {"missing file", nullptr},
        {"empty file", ""},
        {"other sections only", "[General]\r\nNumberSplits=4\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the file of the case before, so that "missing file" is true whatever the
        // order of the cases.
        QFile::remove(Ini());
        if (c.file) WriteIni(c.file);
        const auto control = ReadControl();
        EXPECT_EQ(Fields(*control), kDefaultFields);
        EXPECT_EQ(control->IniFile, Ini());
        // The read makes the profile folder even when there is no file in it to read.
        EXPECT_TRUE(QDir(ProfileDataFolder).exists());
    }
}

TEST_F(NetworkControlTest, PresentKeysReadTheirLeadingNumber) {
    // A key that is present with no value does not fall back to its default:
    // "RespondSlavePlayCommands=" reads as 0, where a missing key gives 1. Text without a leading
    // number is 0 too, " 12abc" is 12, and -1 turns a bool on. CommSettings is text, so there an
    // empty value stays empty instead of becoming "9600,n,8,1".
    const struct {
        const char* line;
        const char* field;  // as Fields() shows it
    } cases[] = {
        {"[Network]\r\nRespondSlavePlayCommands=\r\n", "RespondSlavePlayCommands=0"},
        {"[Network]\r\nSlaveConnectionPort=\r\n", "SlaveConnectionPort=0"},
        {"[Network]\r\nMasterMode=two\r\n", "MasterMode=0"},
        {"[Network]\r\nAllowTCPControl=-1\r\n", "AllowTCPControl=1"},
        {"[Serial]\r\nPortNumber= 12abc\r\n", "SerialPortNumber=12"},
        {"[ZPR]\r\nOnAirShowAdvertsNow=0\r\n", "ZPROnAirShowAdvertsNow=0"},
        // Values too large for their field are held to its range.
        {"[Serial]\r\nCommHandshaking=40000\r\n", "SerialCommHandshaking=32767"},
        {"[Serial]\r\nCommHandshaking=-40000\r\n", "SerialCommHandshaking=-32768"},
        {"[Network]\r\nSlaveConnectionPort=99999999999\r\n", "SlaveConnectionPort=2147483647"},
        {"[Serial]\r\nCommSettings=\r\n", "SerialCommSettings="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Replaces the whole file, so that each case has its one key and the rest at their
        // defaults.
        WriteIni(c.line);
        EXPECT_TRUE(Fields(*ReadControl()).contains(c.field));
    }
}

// Every field away from its default, master entries with texts a read would otherwise change.
void SetEveryField(cNetworkControl& c) {
    c.MasterMode = 2;
    c.MasterAddress = "STUDIO2:7000";
    c.MasterOrvaneControlPort = 7969;
    c.AllowSlaveConnections = true;
    c.AllowTCPControl = true;
    c.SlaveConnectionPort = 7931;
    c.RespondSlavePlayCommands = false;
    c.RespondSlaveOtherCommands = false;
    c.RespondMasterPlayCommands = false;
    c.RespondMasterOtherCommands = false;
    c.RespondSplitConnPlayCommands = false;
    c.RespondSplitConnOtherCommands = false;
    c.SendPlayFromHardware = true;
    c.SerialEnabled = true;
    c.SerialProfileName = "rcs.ns4";
    c.SerialMode = 2;
    // The blanks at both ends belong to the value. A reader of such files commonly trims them, so
    // the writer has to protect them for the round trip to hold.
    c.SerialRemoteAddress = " controller:5000 ";
    c.SerialPortNumber = 3;
    c.ZPRFileSource->SourceLocation = "\\\\server\\nowplaying.txt";
    c.SerialCommSettings = "19200,e,7,2";
    c.SerialCommHandshaking = 3;
    c.ZPROnAirShowAdvertsNow = false;
    c.ZPROnAirShowGroupsNow = true;
    c.SetMasterHWBCDAddress(1, "STUDIO3");
    c.SetMasterHWBCDMode(1, 2);
    // Quotes around a whole value are commonly taken off by a read, so these have to come back as
    // part of the text.
    c.SetMasterHWBCDAddress(7, "\"quoted\"");
    c.SetMasterHWBCDMode(7, 3);
    c.SetMasterHWBCDZPRSource(7, "C:\\np\\feed.xml");
    // Entries 200 and 255 are each set in one part only, a negative mode and an address, to show
    // that either alone is kept. 255 is the last entry of the table.
    c.SetMasterHWBCDMode(200, -1);
    c.SetMasterHWBCDAddress(255, "'last'");
}

TEST_F(NetworkControlTest, WrittenSettingsReadBackTheSame) {
    // Starts with a mode for entry 9 in the file, so that freeing the entry below gives the save a
    // key to remove.
    WriteIni("[General]\r\nNumberSplits=4\r\n[Network]\r\nMasterHWBCDMode9=2\r\n");
    auto written = ReadControl();
    SetEveryField(*written);
    written->SetMasterHWBCDMode(9, 0);
    // WriteSettings takes the name by reference and may fill it in, so a variable is needed and
    // not a literal.
    QString name = "Test";
    ASSERT_TRUE(written->WriteSettings(name));

    const auto read = ReadControl();
    EXPECT_EQ(Fields(*read), Fields(*written));
    EXPECT_EQ(read->MasterHWBCDAddress(7), "\"quoted\"");
    EXPECT_EQ(read->SerialRemoteAddress, " controller:5000 ");
    // Other sections are not ours; a freed entry leaves no keys.
    EXPECT_EQ(PrivateProfile::GetString("General", "NumberSplits", "", Ini()), "4");
    // The unusual default tells a key that is gone from one that is there with 0 or no text.
    EXPECT_EQ(PrivateProfile::GetString("Network", "MasterHWBCDMode9", "<absent>", Ini()),
              "<absent>");
}

// The settings dialog edits a copy and hands it back: nothing stored may be lost on the way.
TEST_F(NetworkControlTest, TheStoredCopyCarriesEveryStoredKey) {
    auto source = ReadControl();
    SetEveryField(*source);
    // Fields() does not list these four, so only the comparison of the file's bytes takes them in.
    source->ListenAddress = "127.0.0.2";
    source->AllowedPeers = "10.1.0.0/16";
    source->AllowRemoteMacros = true;
    source->SerialDeviceMap = "COM3=/dev/ttyUSB0";
    QString name = "Test";
    ASSERT_TRUE(source->WriteSettings(name));
    const QByteArray expected = IniBytes();

    auto copy = ReadControl();
    copy->SerialMonitorPort = 5123;  // from the serial profile: not the copy's to change
    copy->SerialIgnoreCommands = true;  // a hardware input's switch, never stored
    // Takes over the stored values and nothing else: the monitor port and the ignore switch just
    // set on the copy must come through unchanged.
    copy->SetStored(source->Stored());
    EXPECT_EQ(Fields(*copy), Fields(*source));
    EXPECT_EQ(copy->SerialMonitorPort, 5123);
    EXPECT_TRUE(copy->SerialIgnoreCommands);
    ASSERT_TRUE(copy->WriteSettings(name));
    EXPECT_EQ(IniBytes(), expected);
}

TEST_F(NetworkControlTest, DefaultsWriteEveryKeyButNoMasterTable) {
    auto control = ReadControl();
    QString name = "Test";
    ASSERT_TRUE(control->WriteSettings(name));
    // AllowRemoteMacros is written even at its default, while ListenAddress and AllowedPeers leave
    // no key in this section and SerialDeviceMap none in [Serial].
    EXPECT_EQ(Keys("Network"),
              QStringList({"MasterAddress", "MasterOrvaneControlPort", "MasterMode",
                           "AllowSlaveConnections", "SlaveConnectionPort", "AllowTCPControl",
                           "RespondSlavePlayCommands", "RespondSlaveOtherCommands",
                           "RespondMasterPlayCommands", "RespondMasterOtherCommands",
                           "RespondSplitConnPlayCommands", "RespondSplitConnOtherCommands",
                           "SendPlayFromHardware", "AllowRemoteMacros"}));
    EXPECT_EQ(Keys("ZPR"), QStringList({"OnAirShowAdvertsNow", "OnAirShowGroupsNow"}));
    EXPECT_EQ(Keys("Serial"),
              QStringList({"Enabled", "Mode", "RemoteAddress", "ZPRSource", "PortNumber",
                           "CommHandshaking", "CommSettings", "ProfileName"}));
    // Index 6 is the seventh entry, counted from 0, which matches the place of CommSettings in the
    // list above. It also shows that the commas are written as they are.
    EXPECT_EQ(PrivateProfile::GetSection("Serial", Ini()).at(6), "CommSettings=9600,n,8,1");
}

TEST_F(NetworkControlTest, MasterEntryKeysAreWrittenOnlyAwayFromTheirDefaults) {
    auto control = ReadControl();
    control->SetMasterHWBCDAddress(7, "STUDIO3");
    control->SetMasterHWBCDMode(7, 2);
    // Entry 12 has a source and nothing else, so it must give one key, and entry 7 must give none
    // for its missing source. The three parts of an entry are judged one by one.
    control->SetMasterHWBCDZPRSource(12, "feed.txt");
    // Left empty on purpose: the save then uses the name the control took from its read.
    QString name;
    ASSERT_TRUE(control->WriteSettings(name));
    QStringList masterKeys;
    for (const QString& key : Keys("Network"))
        if (key.startsWith("MasterHWBCD")) masterKeys << key;
    EXPECT_EQ(masterKeys,
              QStringList({"MasterHWBCDAddress7", "MasterHWBCDMode7", "MasterHWBCDZPRSource12"}));
    // Master entries come first in the section, ahead of MasterAddress, which leads it when there
    // are none.
    EXPECT_EQ(PrivateProfile::GetSection("Network", Ini()).first(), "MasterHWBCDAddress7=STUDIO3");
}

TEST_F(NetworkControlTest, AValueTheFileCannotHoldWritesNothing) {
    auto control = ReadControl();
    QString name = "Test";
    ASSERT_TRUE(control->WriteSettings(name));
    // A good save comes first, so that there is a complete file whose bytes can be compared.
    const QByteArray before = IniBytes();
    // A valid change made together with the bad one. If the save wrote key by key until it met the
    // bad value, the new port could end up in the file.
    control->SlaveConnectionPort = 1234;
    // A value has one line in the file. Written as it stands, this one would break off after
    // STUDIO2 and open a second [General] section.
    control->MasterAddress = "STUDIO2\r\n[General]";
    EXPECT_FALSE(control->WriteSettings(name));
    EXPECT_EQ(IniBytes(), before);
}

TEST_F(NetworkControlTest, ProfileNames) {
    // Built by hand and not by ReadControl, because the first checks need a control that has not
    // read a profile and so knows no name.
    cNetworkControl control;
    control.SetProfileFolder(ProfileDataFolder);
    QString name;
    EXPECT_FALSE(control.WriteSettings(name));
    EXPECT_FALSE(QFile::exists(Ini()));
    // An empty name is refused before anything is touched: the port keeps its 0 instead of the
    // default 6931, and no folder is made.
    EXPECT_FALSE(control.ReadSettings(""));
    EXPECT_EQ(control.SlaveConnectionPort, 0);
    EXPECT_FALSE(QDir(ProfileDataFolder).exists());

    ASSERT_TRUE(control.ReadSettings("Test"));
    // The name is still empty here. After the read the control knows "Test", saves under it and
    // hands it back through the reference.
    ASSERT_TRUE(control.WriteSettings(name));
    EXPECT_EQ(name, "Test");
    EXPECT_TRUE(QFile::exists(Ini()));
}

TEST_F(NetworkControlTest, MasterTableOutsideItsRangeReadsEmptyAndIgnoresWrites) {
    cNetworkControl control;
    control.SetProfileFolder(ProfileDataFolder);
    // The table runs from 1 to 255, so 0 and 256 are its direct neighbours, and -1 and 32767 stand
    // for indexes far off.
    for (const qint16 index : {qint16(0), qint16(256), qint16(-1), qint16(32767)}) {
        SCOPED_TRACE(index);
        control.SetMasterHWBCDAddress(index, "X");
        control.SetMasterHWBCDMode(index, 2);
        control.SetMasterHWBCDZPRSource(index, "Y");
        EXPECT_EQ(control.MasterHWBCDAddress(index), "");
        EXPECT_EQ(control.MasterHWBCDMode(index), 0);
        EXPECT_EQ(control.MasterHWBCDZPRSource(index), "");
    }
    // Comparing with an untouched control shows that no write landed in some other entry, as it
    // would if an index were wrapped into the range.
    EXPECT_EQ(Fields(control), Fields(cNetworkControl()));
}

TEST_F(NetworkControlTest, InputLinesSelectTheMasterAsABinaryNumber) {
    const struct {
        const char* name;
        int lines;
        QList<int> on;
        int entry;  // 0: nothing changes
    } cases[] = {
        {"first and third of three", 3, {1, 3}, 5},
        {"only the second", 3, {2}, 2},
        {"eight lines all on", 8, {1, 2, 3, 4, 5, 6, 7, 8}, 255},
        {"nine lines all on", 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
        {"only the ninth of twelve", 12, {9}, 0},
        {"all off", 3, {}, 0},
        {"no selection lines", 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines and the saved file of the case before would count in this one, so both go before
        // the new lines are set up.
        Hardware3_FN::HWCards = {};
        QFile::remove(Ini());
        SelectionLines(c.lines);
        for (int line : c.on) Line(line).State = true;
        auto control = ReadControl();
        // Each entry gets a name with its own number, so a wrong sum would show as the wrong
        // station and not just as an empty address.
        for (qint16 n = 1; n <= 255; ++n) {
            control->SetMasterHWBCDMode(n, 2);
            control->SetMasterHWBCDAddress(n, QString("STATION%1").arg(n));
        }
        int raised = 0;
        QObject::connect(control.get(), &cNetworkControl::ConfigurationChanged, [&] { ++raised; });
        // Removed once more just before the call, so that a file found afterwards can only come
        // from the save it made.
        QFile::remove(Ini());

        // The return value, the signal and the save go together: an entry that is applied gives
        // all three, and a number without an entry gives none and leaves the master alone.
        EXPECT_EQ(control->CheckHardwareNMBCD(), c.entry != 0);
        EXPECT_EQ(raised, c.entry != 0 ? 1 : 0);
        EXPECT_EQ(QFile::exists(Ini()), c.entry != 0);
        EXPECT_EQ(control->MasterAddress, c.entry ? QString("STATION%1").arg(c.entry) : "");
        EXPECT_EQ(control->MasterMode, c.entry ? 2 : 0);
    }
}

TEST_F(NetworkControlTest, OnlyInputSelectionLinesOfCardOneCount) {
    SelectionLines(3);
    Line(1).Type = HWLineOutput;  // not counted: line 2 becomes the first bit
    Line(2).State = true;
    HWCards()[2].Type = HWCardAdvantech;
    HWCards()[2].TotalLines = 1;
    Line(101) = Line(3);
    Line(101).State = true;
    auto control = ReadControl();
    control->SetMasterHWBCDMode(1, 2);
    control->SetMasterHWBCDAddress(1, "ONE");
    EXPECT_TRUE(control->CheckHardwareNMBCD());
    EXPECT_EQ(control->MasterAddress, "ONE");
}

TEST_F(NetworkControlTest, ApplyingAnEntry) {
    // In mode 3 the form of the address decides: 16 is a TCP port to listen on (serial mode 1), 15
    // a COM port (2), and a host with a port a TCP client (0). So bare numbers change their
    // meaning between 15 and 16. The source is taken over in mode 3 alone, and the network master
    // is left as it was there and for the playout program.
    const struct {
        const char* name;
        qint32 mode;
        const char* address;
        const char* expected;  // mode, address, serial mode, remote address, port, source
    } cases[] = {
        {"network master", 2, "STUDIO3", "2|STUDIO3|2|old:1|9|old.txt"},
        {"TCP port to listen on", 3, "16", "3|OLDMASTER|1|old:1|16|feed.txt"},
        {"COM port", 3, "15", "3|OLDMASTER|2|old:1|15|feed.txt"},
        {"TCP client", 3, "ctl.example:4000", "3|OLDMASTER|0|ctl.example:4000|9|feed.txt"},
        {"playout program", 1, "ignored", "1|OLDMASTER|2|old:1|9|old.txt"},
        {"free entry clears the master", 0, "", "0||2|old:1|9|old.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionLines(1);
        Line(1).State = true;
        auto control = ReadControl();
        // The read above may have picked up what the case before saved, so the six compared fields
        // are set afresh. Their values are easy to tell apart, which makes the expected text show
        // what an entry touched: "2|STUDIO3|2|old:1|9|old.txt" changed the address alone.
        control->MasterMode = 2;
        control->MasterAddress = "OLDMASTER";
        control->SerialMode = 2;
        control->SerialRemoteAddress = "old:1";
        control->SerialPortNumber = 9;
        control->ZPRFileSource->SourceLocation = "old.txt";
        control->SetMasterHWBCDMode(1, c.mode);
        control->SetMasterHWBCDAddress(1, c.address);
        control->SetMasterHWBCDZPRSource(1, "feed.txt");
        int raised = 0;
        QObject::connect(control.get(), &cNetworkControl::ConfigurationChanged, [&] { ++raised; });

        ASSERT_TRUE(control->CheckHardwareNMBCD());
        EXPECT_EQ(QString("%1|%2|%3|%4|%5|%6")
                      .arg(control->MasterMode)
                      .arg(control->MasterAddress)
                      .arg(control->SerialMode)
                      .arg(control->SerialRemoteAddress)
                      .arg(control->SerialPortNumber)
                      .arg(control->ZPRFileSource->SourceLocation),
                  c.expected);
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(Fields(*ReadControl()), Fields(*control));  // saved
    }
}

TEST_F(NetworkControlTest, SetMasterByName) {
    auto control = ReadControl();
    control->SetMasterHWBCDAddress(3, "studio4");  // free: never chosen
    // The entry to be found: it is in mode 2 and its address is the name asked for, apart from
    // case. MasterAddress then takes the entry's own spelling, "studio4", and not the "STUDIO4" of
    // the call.
    control->SetMasterHWBCDAddress(5, "studio4");
    control->SetMasterHWBCDMode(5, 2);
    control->SetMasterHWBCDAddress(6, "STUDIO4:7000");
    control->SetMasterHWBCDMode(6, 2);
    control->SetMasterHWBCDAddress(8, "Studio4");
    control->SetMasterHWBCDMode(8, 3);
    int raised = 0;
    QObject::connect(control.get(), &cNetworkControl::ConfigurationChanged, [&] { ++raised; });

    EXPECT_FALSE(control->SetMasterByName("STUDIO9"));
    EXPECT_EQ(raised, 0);
    // Neither the read nor the failed search has written a file.
    EXPECT_FALSE(QFile::exists(Ini()));

    EXPECT_TRUE(control->SetMasterByName("STUDIO4"));
    EXPECT_EQ(control->MasterMode, 2);
    EXPECT_EQ(control->MasterAddress, "studio4");
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(PrivateProfile::GetString("Network", "MasterAddress", "", Ini()), "studio4");
}

TEST_F(NetworkControlTest, RespondToCommandType) {
    cNetworkControl control;
    control.SetProfileFolder(ProfileDataFolder);
    // Play and other commands are set the opposite way for slaves and masters, so looking at the
    // wrong pair of flags, or the wrong one of a pair, turns the answer round.
    control.RespondSlavePlayCommands = true;
    control.RespondSlaveOtherCommands = false;
    control.RespondMasterPlayCommands = false;
    control.RespondMasterOtherCommands = true;
    // Sources 3 and 40 follow the slave flags, and -1, 1 and 2 the master flags. 0 and -2 belong
    // to neither and get no response.
    const struct {
        qint32 source;
        bool play;
        bool other;
    } cases[] = {
        {3, true, false}, {40, true, false}, {-1, false, true},  {1, false, true},
        {2, false, true}, {0, false, false}, {-2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(control.RespondToCommandType(c.source, true), c.play);
        EXPECT_EQ(control.RespondToCommandType(c.source, false), c.other);
    }
    // Now the four flags are on. Source 0 is still refused, so its earlier answers did not hang on
    // a flag that happened to be off.
    control.RespondSlaveOtherCommands = control.RespondMasterPlayCommands = true;
    EXPECT_FALSE(control.RespondToCommandType(0, true));
    EXPECT_FALSE(control.RespondToCommandType(0, false));
}

TEST_F(NetworkControlTest, NewerSerialProfilesAreCopiedFromTheProgramFolder) {
    const QString program = GeneralUtilities::App().Path;
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QDir().mkpath(ProfileDataFolder));
    // Writes a file and then sets its age. The flush has to come before setFileTime, since bytes
    // written out later, on closing, would make the file new again.
    const auto put = [](const QString& path, const QByteArray& text, int minutesAgo) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo),
                                     QFileDevice::FileModificationTime));
    };
    put(program + "/newer.ns4", "program", 1);
    put(ProfileDataFolder + "/newer.ns4", "profile", 10);
    put(program + "/older.ns4", "program", 10);
    put(ProfileDataFolder + "/older.ns4", "profile", 1);
    // Both get the same age, but the profile's copy is made second and so is not the older one. A
    // copy is made only when the program's file is newer, so the profile keeps its own.
    put(program + "/SAME.NS4", "program", 5);
    put(ProfileDataFolder + "/SAME.NS4", "profile", 5);
    // Age plays no part when the profile has no such file: this one is copied although it is ten
    // minutes old.
    put(program + "/missing.ns4", "program", 10);
    put(program + "/other.txt", "program", 1);

    // The copying is a side effect of reading the settings, so the control itself is not needed.
    ReadControl();
    EXPECT_EQ(Read(ProfileDataFolder + "/newer.ns4"), "program");
    EXPECT_EQ(Read(ProfileDataFolder + "/older.ns4"), "profile");
    EXPECT_EQ(Read(ProfileDataFolder + "/SAME.NS4"), "profile");
    EXPECT_EQ(Read(ProfileDataFolder + "/missing.ns4"), "program");
    EXPECT_FALSE(QFile::exists(ProfileDataFolder + "/other.txt"));
}

TEST_F(NetworkControlTest, SerialProfileNamesStayInTheProfileFolder) {
    WriteIni("[Serial]\r\nProfileName=../../escape.ns4\r\n");
    // Two levels up from profiles/Test is Root(), so the name leads to a file that exists. The
    // refusal then cannot come from a missing file.
    WriteFile(Root() + "/escape.ns4", "[General]\r\nProfileMode=11\r\n");
    auto control = ReadControl();
    // The name is kept as it was read. It is turned down when the profile is to be loaded, which
    // leaves the mode at 0 and not at the 11 in that file.
    EXPECT_EQ(control->SerialProfileName, "../../escape.ns4");
    EXPECT_FALSE(control->ReloadSerialProfile(ProfileDataFolder));
    EXPECT_EQ(control->SerialProfileMode, 0);
    // A proper name this time, but without a file. The reload fails too, and the mode set by hand
    // must survive it.
    control->SerialProfileName = "rcs.ns4";
    control->SerialProfileMode = 11;
    EXPECT_FALSE(control->ReloadSerialProfile(ProfileDataFolder));
    EXPECT_EQ(control->SerialProfileMode, 11);
}

TEST_F(NetworkControlTest, ReadingTheSettingsReadsTheChosenSerialProfile) {
    WriteIni("[Serial]\r\nProfileName=rcs.ns4\r\n");
    // Codes write a byte as % and two hex digits: %02 becomes the byte 2, and %03%0D the byte 3
    // and a carriage return. PacketLength is held to 32767, the top of a 16-bit field.
    WriteFile(ProfileDataFolder + "/rcs.ns4",
              "[General]\r\nProfileMode=11\r\nMonitorPort=6932\r\n"
              "[CommandCodes]\r\nStartCode=%02\r\nEndCode=%03%0D\r\nPacketLength=99999\r\n");
    const auto control = ReadControl();
    EXPECT_EQ(control->SerialProfileMode, 11);
    EXPECT_EQ(control->SerialMonitorPort, 6932);
    EXPECT_EQ(control->SerialStartCode, "\x02");
    EXPECT_EQ(control->SerialEndCode, "\x03\r");
    EXPECT_EQ(control->SerialPacketLength, 32767);
}

TEST_F(NetworkControlTest, SerialCodesCompileIntoTheCodeTable) {
    const QString profile = Root() + "/codes.ns4";
    // Known words shrink to two letters without regard to case, as in KI, TE or CA9. GROUP keeps
    // its number without leading zeros, so 012 gives GR12, and no number gives GR0. Unknown text
    // such as XY3 stays as it is. In a code, %01 is a byte and + a blank. The line with an empty
    // code and the one without "=" are dropped.
    WriteFile(profile,
              "[General]\r\nMonitorPort=12\r\n"
              "[IncomingSerialCodes]\r\n"
              "A=GROUP 5\r\nB=cart 9\r\nC=Break now\r\nD=KILL\r\nE=TESTING\r\nF=XY3\r\n"
              "G=GROUP\r\nH=GROUP 012\r\n"
              "=GROUP 1\r\nno equals\r\n"
              "%01AB%0D=GROUP 7\r\n"
              "K+1=other code\r\n");
    cNetworkControl control;
    control.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(control.ReadSerialProfile(profile));
    // The profile names no mode, and a missing one reads as 1.
    EXPECT_EQ(control.SerialProfileMode, 1);
    EXPECT_EQ(control.SerialMonitorPort, 12);
    // Each pair ends in a blank, the last one too. The literal is split after \x01 because A and B
    // are hex digits and would be read as part of the escape.
    EXPECT_EQ(control.SerialControlString,
              "A=GR5 B=CA9 C=BR D=KI E=TE F=XY3 G=GR0 H=GR12 \x01"
              "AB\r=GR7 K 1=other code ");

    // Only the section's first 30000 characters count: lines of 29 characters and their
    // ends, so 1000 of them.
    QByteArray codes = "[IncomingSerialCodes]\r\n";
    // P, 17 digits, "=GROUP " and 4 digits make the 29 characters. With one more for the end of a
    // line, 30000 / 30 is 1000 lines, so a third of these 1500 must be left out.
    for (int n = 1; n <= 1500; ++n)
        codes += QString("P%1=GROUP %2\r\n")
                     .arg(n, 17, 10, QChar('0'))
                     .arg(n, 4, 10, QChar('0'))
                     .toLatin1();
    WriteFile(profile, codes);
    ASSERT_TRUE(control.ReadSerialProfile(profile));
    EXPECT_TRUE(control.SerialControlString.contains("P00000000000000999=GR999 "));
    EXPECT_FALSE(control.SerialControlString.contains("P00000000000001001="));
    EXPECT_LE(control.SerialControlString.size(), 30000);
}

TEST_F(NetworkControlTest, AProfileThatCannotBeReadChangesNothing) {
    const QString profile = Root() + "/rcs.ns4";
    WriteFile(profile,
              "[General]\r\nProfileMode=11\r\n[CommandCodes]\r\nStartCode=S\r\n"
              "[IncomingSerialCodes]\r\nA=KILL\r\n");
    cNetworkControl control;
    control.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(control.ReadSerialProfile(profile));
    for (const QString& unread : {Root() + "/missing.ns4", Root() + "/empty.ns4"}) {
        // A file that exists but holds nothing is treated like a missing one: the read reports
        // failure and does not reset the control to defaults.
        WriteFile(Root() + "/empty.ns4", "");
        EXPECT_FALSE(control.ReadSerialProfile(unread));
        // One value from each section of the good profile, to show that the failed read did not
        // clear part of them on its way.
        EXPECT_EQ(control.SerialProfileMode, 11);
        EXPECT_EQ(control.SerialStartCode, "S");
        EXPECT_EQ(control.SerialControlString, "A=KI ");
    }
}

TEST_F(NetworkControlTest, IgnoreSectionsAreLeftOutOfTheLog) {
    const QString profile = Root() + "/log.ns4";
    // A prefix and suffix cut out each stretch from one to the other, so two secrets leave "rest
    // ". Start counts from 1: with "abcd" the first section removes 2 characters and leaves "cd",
    // and the second removes 1 of those and leaves "d". The search minds case, so "<T>ab;" stays.
    const struct {
        const char* name;
        QByteArray logging;
        QString message;
        QString logged;
    } cases[] = {
        {"prefix and suffix",
         "IgnoreSectionCount=1\r\nIgnoreSection1.Prefix=<t>\r\n"
         "IgnoreSection1.Suffix=</t>\r\n",
         "<t>secret</t>rest <t>secret</t>", "rest "},
        {"removed as written, case and all",
         "IgnoreSectionCount=1\r\nIgnoreSection1.Prefix=<t>\r\nIgnoreSection1.Suffix=;\r\n",
         "<t>ab;<T>ab;", "<T>ab;"},
        {"a changed field removes nothing",
         "IgnoreSectionCount=1\r\nIgnoreSection1.Prefix=<t>\r\nIgnoreSection1.Suffix=;\r\n"
         "IgnoreSection1.CorrectCase=1\r\n",
         "<t>ab;rest", "<t>ab;rest"},
        {"each section works on what the one before left",
         "IgnoreSectionCount=2\r\nIgnoreSection1.Start=1\r\nIgnoreSection1.Length=2\r\n"
         "IgnoreSection2.Start=1\r\nIgnoreSection2.Length=1\r\n",
         "abcd", "d"},
        {"a section without settings", "IgnoreSectionCount=1\r\nIgnoreSection1.CorrectCase=1\r\n",
         "abc", "abc"},
        {"no sections", "IgnoreSectionCount=0\r\n", "<t>x</t>", "<t>x</t>"},
    };
    cNetworkControl control;
    control.SetProfileFolder(ProfileDataFolder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // First a profile with three sections, read into the same control. If the next read did
        // not replace them, section 3 would still be at work and could change the message.
        WriteFile(profile, "[Logging]\r\nIgnoreSectionCount=3\r\nIgnoreSection3.Start=1\r\n");
        ASSERT_TRUE(control.ReadSerialProfile(profile));
        WriteFile(profile, "[Logging]\r\n" + c.logging);
        ASSERT_TRUE(control.ReadSerialProfile(profile));
        EXPECT_EQ(control.SerialProcessString(c.message), c.logged);
    }
}

TEST_F(NetworkControlTest, GeneralSettingsReadAndWriteTheNetworkSections) {
    cNetworkControl* control = nullptr;
    // Makes cSettings use a cNetworkControl. The callback is told of each one made, so control
    // follows along when the second cSettings below makes its own.
    cNetworkControl::InstallAsDefault([&control](cNetworkControl& made) { control = &made; });
    {
        cSettings settings;
        settings.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(settings.ReadSettings("Test"));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(settings.NetworkControl(), control);
        EXPECT_EQ(Fields(*control), kDefaultFields);
        EXPECT_TRUE(settings.NetworkControl()->OnAirShowAdvertsNow());
        EXPECT_FALSE(settings.NetworkControl()->OnAirShowGroupsNow());
        // Belongs to [General], so the save has to put the values of both objects into one file.
        settings.SetNumberSplits(3);
        SetEveryField(*control);
        ASSERT_TRUE(settings.WriteSettings());
    }
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(settings.ReadSettings("Test"));
    EXPECT_EQ(settings.NumberSplits(), 3);
    // Has read no file, but SetEveryField sets what Fields() shows, so it can serve as the
    // expected state.
    cNetworkControl expected;
    expected.SetProfileFolder(ProfileDataFolder);
    SetEveryField(expected);
    EXPECT_EQ(Fields(*control), Fields(expected));
}

// Sees the files renamed within a folder, as an atomic rewrite puts a file in place: each
// rewrite moves a temporary file of a name of its own (so the events do not merge).
class RenameCounter {
public:
    explicit RenameCounter(const QString& folder) {
        // Non-blocking, so that the read in Count returns -1 once the queue is empty. A blocking
        // read would wait there for the next rename.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // A rename within a folder gives two events, moved from and moved to. Watching one of them
        // counts each rename once. The folder has to exist by now.
        if (fd_ >= 0) inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_FROM);
    }
    ~RenameCounter() {
        if (fd_ >= 0) close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    // How many files were renamed since the last call.
    int Count() {
        int count = 0;
        // The kernel writes inotify_event structs into this buffer, and they are read in place, so
        // it needs their alignment.
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        while ((length = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // An event without a name is not about a file in the folder, so it does not count.
                if (event->len) ++count;
                // Events differ in size: a fixed header, then len bytes of name with its padding.
                // A read returns whole events, so these steps end exactly at length.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd_ = -1;
};

TEST_F(NetworkControlTest, OneSaveOfTheGeneralSettingsRewritesTheFileOnce) {
    cNetworkControl* control = nullptr;
    cNetworkControl::InstallAsDefault([&control](cNetworkControl& made) { control = &made; });
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(settings.ReadSettings("Test"));
    // Set up after the read, which makes the folder, and before the save, as events from before
    // the watch are not reported.
    RenameCounter renames(ProfileDataFolder);
    ASSERT_TRUE(renames.Ok());
    ASSERT_NE(control, nullptr);
    SetEveryField(*control);
    settings.SetNumberSplits(4);
    ASSERT_TRUE(settings.WriteSettings());
    // The general settings and the network sections were both changed. Saved one after the other
    // they would give two renames.
    EXPECT_EQ(renames.Count(), 1);
    EXPECT_EQ(PrivateProfile::GetInt("General", "NumberSplits", 0, Ini()), 4);
    EXPECT_EQ(PrivateProfile::GetString("Network", "MasterAddress", {}, Ini()), "STUDIO2:7000");
}

TEST_F(NetworkControlTest, ASaveOfTheGeneralSettingsIsAllOrNothing) {
    cNetworkControl* control = nullptr;
    cNetworkControl::InstallAsDefault([&control](cNetworkControl& made) { control = &made; });
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(settings.ReadSettings("Test"));
    const QByteArray before = IniBytes();
    ASSERT_NE(control, nullptr);
    // Valid in itself, but it has to be held back together with the address below, which the file
    // cannot hold.
    settings.SetNumberSplits(4);
    control->MasterAddress = "line\nbreak";
    EXPECT_FALSE(settings.WriteSettings());
    EXPECT_EQ(IniBytes(), before);
}

}  // namespace

TEST_F(NetworkControlTest, EveryKeyOfTheFileRoundTrips) {
    // The shared check knows the class only through these two functions, one to read and one to
    // write, and both have to use the file named by Ini(). They capture nothing, so the folder and
    // the name are given again inside.
    SettingsTableChecks::CheckRoundTrip<cNetworkControl>(
        Ini(),
        [](cNetworkControl& control) {
            control.SetProfileFolder(ProfileDataFolder);
            return control.ReadSettings("Test");
        },
        [](cNetworkControl& control) {
            QString name = "Test";
            return control.WriteSettings(name);
        });
}
