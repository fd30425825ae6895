/*
 * Feeds text to the serial reader in pieces, as a port would deliver it, and compares three
 * things: what was read, what was logged and what still waits in the buffer. Table rows drive the
 * two parameterised suites. A serial row gets its own reader and profile and is drained with Next
 * after each arrival; a monitor row needs no reader, since those functions are static and keep
 * their state in the caller's buffer. The plain tests cover the buffer bound, attribute values and
 * the notice about a profile that cannot frame.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "testsupport/QStringPrinter.h"
#include "network/serialinput/cSerialPacketReader.h"

namespace {

using Kind = cSerialPacketReader::Message::Kind;

// A row that gives {} for its profile takes all of these defaults: packets framed by start and end
// code, no fixed length and a table of three keys.
struct Profile {
    int mode = cSerialPacketReader::PacketMode;
    const char* start = "\x02";
    const char* end = "\x03";
    qint16 length = 0;
    // Keys include their start and end codes, and a blank closes each entry. The literal is split
    // before BR because a hex escape takes every hex digit that follows: written in one piece,
    // \x02B would be the single character 0x2B.
    const char* table = "\x02G1\x03=GR1 \x02G2\x03=GR2 \x02" "BR\x03=BR ";
};

// Rows are filled by position, so a new field belongs at the end with a default, or every row has
// to change.
struct Case {
    const char* name;
    Profile profile;
    QStringList arrivals;   // text as it arrives, piece by piece
    QStringList expected;   // what is read, after each arrival in turn, in Describe's form
    QStringList logs;
    const char* left = "";  // what waits in the buffer at the end
};

// Turns a message into its kind and the fields that kind uses, so a wrong kind fails even if the
// values agree. Text is left out, so no row checks it.
QString Describe(const cSerialPacketReader::Message& m) {
    switch (m.kind) {
    case Kind::Code: return "code " + m.Code;
    case Kind::CartGroupKey: return "key " + QString::number(m.Key);
    case Kind::RangeToggle: return "toggle";
    // Seconds counts from midnight: 08:15:00 gives 8 * 3600 + 15 * 60 = 29700, and the offset
    // digits 002 give 2, hence "cue 29700 +2".
    case Kind::BreakCue: return QString("cue %1 +%2").arg(m.Seconds).arg(m.Offset);
    case Kind::MasterIdentity: return "master " + m.UID;
    }
    // The switch has no default, so a compiler can warn when a new kind is not handled; this
    // return covers the path after it.
    return {};
}

// The length counts the start code: \x02 and AB1 make the four characters of one packet. With a
// fifth character, as in \x02AB1X, nothing is read and nothing stays.
const Profile kLength4{cSerialPacketReader::PacketMode, "\x02", "", 4,
                       "\x02" "AB1=GR1 \x02" "CD2=GR2 AB1C=KI "};
// RCS rows need no start code, end code or length, because the mode decides how messages are cut.
// Table keys carry the leading @, so the arrival @z finds the entry @Z.
const Profile kRCS{cSerialPacketReader::RCSMode, "", "", 0, "@1=GR7 @Z=XY "};

// In SplitOverArrivals, \x02G and then 1 give no message; the third piece brings the end code, GR1
// is read, and the second \x02 stays as the start of a next packet. A row with empty logs also
// asserts silence: an unknown packet disappears without a log line, while text before a start code
// is logged.
const Case kCases[] = {
    {"StartAndEnd", {}, {"\x02G1\x03"}, {"code GR1"}, {}},
    {"TwoPacketsInOneArrival", {}, {"\x02G1\x03\x02" "BR\x03"}, {"code GR1", "code BR"}, {}},
    {"TextBeforeStartDropped", {}, {"xy\x02G1\x03"}, {"code GR1"},
     {"DISCARD : xy : PREVALID START CODE"}},
    {"IncompletePacketBeforeNewStart", {}, {"\x02G1\x02G2\x03"}, {"code GR2"},
     {"DISCARD : \x02G1 : NO END CODE"}},
    {"SplitOverArrivals", {}, {"\x02G", "1", "\x03\x02"}, {"code GR1"}, {}, "\x02"},
    {"CaseIgnored", {}, {"\x02g1\x03"}, {"code GR1"}, {}},
    {"UnknownPacketConsumed", {}, {"\x02ZZ\x03\x02G2\x03"}, {"code GR2"}, {}},
    {"LoneEndCodeIsNoPacket", {}, {"\x03"}, {}, {}},
    {"EmptyTableDropsEverything", {cSerialPacketReader::PacketMode, "\x02", "\x03", 0, ""},
     {"\x02G1\x03"}, {}, {}},
    // A packet is a whole key: never the tail of a longer one.
    {"PacketMatchesWholeKeysOnly",
     {cSerialPacketReader::PacketMode, "", "\x03", 0, "AG1\x03=KI G1\x03=GR1 "},
     {"1\x03G1\x03"}, {"code GR1"}, {}},
    {"FirstEntryOfAKeyCounts",
     {cSerialPacketReader::PacketMode, "", "\x03", 0, "G1\x03=GR1 G1\x03=KI "},
     {"G1\x03"}, {"code GR1"}, {}},

    {"LengthOnePacket", kLength4, {"\x02" "AB1"}, {"code GR1"}, {}},
    {"LengthThreeWait", kLength4, {"\x02" "AB"}, {}, {}, "\x02" "AB"},
    {"LengthFiveDroppedWhole", kLength4, {"\x02" "AB1X"}, {}, {}},
    {"LengthBackToBack", kLength4, {"\x02" "AB1\x02" "CD2"}, {"code GR1", "code GR2"}, {}},
    {"LengthStartTooEarly", kLength4, {"\x02" "A\x02" "CD2"}, {"code GR2"},
     {"DISCARD : \x02" "A : NOT IN PACKET"}},
    {"LengthSplitOverArrivals", kLength4, {"\x02" "C", "D2"}, {"code GR2"}, {}},
    {"LengthWithoutStartCode", {cSerialPacketReader::PacketMode, "", "", 4, "AB1C=KI "},
     {"AB1CAB1", "C"}, {"code KI", "code KI"}, {}},
    // Such a profile can never cut a packet: the text stays, noted once.
    {"NoFramingLeavesBuffer", {cSerialPacketReader::PacketMode, "\x02", "", 0, ""},
     {"\x02G1", "\x03"}, {}, {"Serial profile has neither an end code nor a packet length; "
                              "serial text is not read"}, "\x02G1\x03"},
    {"OtherModeLeavesBuffer", {7, "", "", 0, ""}, {"@B"}, {}, {}, "@B"},

    {"RCSKey", kRCS, {"@B"}, {"key 2"}, {}},
    {"RCSKeysFirstAndLast", kRCS, {"@A@T"}, {"key 1", "key 20"}, {}},
    {"RCSLowerCaseKeyActsAsCapital", kRCS, {"@b@t"}, {"key 2", "key 20"}, {}},
    {"RCSToggle", kRCS, {"@?"}, {"toggle"}, {}},
    {"RCSKeysUToYDoNothing", kRCS, {"@U@V@W@X@Y@u@y"}, {}, {}},
    {"RCSLoneAtWaits", kRCS, {"@", "B"}, {"key 2"}, {}},
    {"RCSOtherKeyFromTable", kRCS, {"@1@2@z"}, {"code GR7", "code XY"}, {}},
    {"RCSBreakCue", kRCS, {"Y 08:15:00 002"}, {"cue 29700 +2"}, {}},
    {"RCSBreakCueLowerCase", kRCS, {"y 08:15:00 000"}, {"cue 29700 +0"}, {}},
    {"RCSBreakCueWaits", kRCS, {"Y 08:15:0", "0 001"}, {"cue 29700 +1"}, {}},
    {"RCSBreakCueWithoutTimeDropped", kRCS, {"Y xx:15:00 000@B"}, {"key 2"},
     {"DISCARD : Y xx:15:00 000 : NO TIME"}},
    {"RCSMaster", kRCS, {"<MASTER UID=\"RCS-7\">"}, {"master RCS-7"}, {}},
    {"RCSMasterSplit", kRCS, {"<MASTER UI", "D=\"RCS-7\">@C"}, {"master RCS-7", "key 3"}, {}},
    {"RCSOtherElementDropped", kRCS, {"<Slave status=\"OK\">@C"}, {"key 3"}, {}},
    {"RCSElementWaits", kRCS, {"<MASTER"}, {}, {}, "<MASTER"},
    {"RCSOtherCharactersDropped", kRCS, {"\r\nZ!@D"}, {"key 4"}, {}},
};

class SerialPacketReaderTest : public ::testing::TestWithParam<Case> {};

TEST_P(SerialPacketReaderTest, Reads) {
    const Case& c = GetParam();
    cSerialPacketReader reader;
    QStringList logs;
    // Set before the profile and the first read, since lines logged without a receiver are lost
    // and the comparison of logs would miss them.
    reader.OnLog = [&](const QString& line) { logs << line; };
    reader.SetProfile(c.profile.mode, c.profile.start, c.profile.end, c.profile.length,
                      c.profile.table);
    QString buffer;
    QStringList read;
    // The buffer is drained after each piece, not once at the end. Otherwise "@" followed by "B"
    // would be seen only as "@B", and no row would show that an incomplete message waits.
    for (const QString& piece : c.arrivals) {
        cSerialPacketReader::AppendBounded(buffer, piece);
        cSerialPacketReader::Message message;
        while (reader.Next(buffer, message)) read << Describe(message);
    }
    EXPECT_EQ(read, c.expected);
    EXPECT_EQ(logs, c.logs);
    // Also catches text taken too early or left behind, which the list of messages alone would not
    // show.
    EXPECT_EQ(buffer, QString(c.left));
}

// The row's name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Cases, SerialPacketReaderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 65534 characters plus 3 is one over the bound of 65536, so one "a" goes from the front and the
// new text stays whole.
TEST(SerialBuffer, KeepsTheNewestTextWithinItsBound) {
    QString buffer(cSerialPacketReader::MaxBufferChars - 2, QLatin1Char('a'));
    EXPECT_EQ(cSerialPacketReader::AppendBounded(buffer, "bcd"), 1);
    EXPECT_EQ(buffer.size(), cSerialPacketReader::MaxBufferChars);
    EXPECT_TRUE(buffer.endsWith("abcd"));
    // The buffer is full here, and the new text alone is 5 over the bound. All 65536 old
    // characters and the first 5 new ones go, which makes the count MaxBufferChars + 5.
    EXPECT_EQ(cSerialPacketReader::AppendBounded(
                  buffer, QString(cSerialPacketReader::MaxBufferChars + 5, QLatin1Char('z'))),
              cSerialPacketReader::MaxBufferChars + 5);
    EXPECT_EQ(buffer, QString(cSerialPacketReader::MaxBufferChars, QLatin1Char('z')));
}

// Expected elements are written without their closing "/>", as TakeMonitorElements returns them.
struct MonitorCase {
    const char* name;
    QStringList arrivals;
    QStringList elements;
    const char* left;
};

// In Backspace the \b removes the X before it, so STATUX\bS? becomes STATUS?. In
// LineEndBlocksTheConnection the \r\n becomes one CR; that CR keeps the buffer from being a pure
// run of elements, so the second arrival is not taken either.
const MonitorCase kMonitorCases[] = {
    {"Status", {"<Control cmd=\"STATUS?\" />"}, {"<Control cmd=\"STATUS?\" "}, ""},
    {"TwoInOneArrival", {"<Control cmd=\"STATUS?\" /><control cmd=\"CONNECT\" host=\"h\" port=\"1\"/>"},
     {"<Control cmd=\"STATUS?\" ", "<control cmd=\"CONNECT\" host=\"h\" port=\"1\""}, ""},
    {"SplitOverArrivals", {"<Control cmd=\"STA", "TUS?\" />"}, {"<Control cmd=\"STATUS?\" "}, ""},
    {"Backspace", {"<Control cmd=\"STATUX\bS?\" />"}, {"<Control cmd=\"STATUS?\" "}, ""},
    // A client that ends its elements with a line end is never read.
    {"LineEndBlocksTheConnection",
     {"<Control cmd=\"STATUS?\" />\r\n", "<Control cmd=\"STATUS?\" />\n"}, {},
     "<Control cmd=\"STATUS?\" />\r<Control cmd=\"STATUS?\" />\r"},
    {"TextBeforeBlocks", {"x<Control cmd=\"STATUS?\" />"}, {}, "x<Control cmd=\"STATUS?\" />"},
};

class MonitorBufferTest : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorBufferTest, TakesElements) {
    const MonitorCase& c = GetParam();
    QString buffer;
    QStringList elements;
    for (const QString& piece : c.arrivals) {
        cSerialPacketReader::AppendMonitorText(buffer, piece);
        // Taken after each arrival, so a split element must survive an attempt that finds it
        // incomplete.
        elements << cSerialPacketReader::TakeMonitorElements(buffer);
    }
    EXPECT_EQ(elements, c.elements);
    EXPECT_EQ(buffer, QString(c.left));
}

INSTANTIATE_TEST_SUITE_P(Cases, MonitorBufferTest, ::testing::ValuesIn(kMonitorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(ElementAttributes, QuotedOrUpToTheNextBlank) {
    // Has a quoted value, an unquoted one and a name that ends in another name: host must give
    // rcs1, not the "no" of xhost.
    const QString element = "<Control cmd=\"CONNECT\" host=rcs1 port=\"5000\" xhost=\"no\"";
    EXPECT_EQ(cSerialPacketReader::AttributeValue(element, "CMD"), "CONNECT");
    EXPECT_EQ(cSerialPacketReader::AttributeValue(element, "host"), "rcs1");
    EXPECT_EQ(cSerialPacketReader::AttributeValue(element, "port"), "5000");
    EXPECT_EQ(cSerialPacketReader::AttributeValue(element, "status"), "");
    // Without a closing quote the value runs to the end of the element.
    EXPECT_EQ(cSerialPacketReader::AttributeValue("<Control cmd=\"STATUS?", "cmd"), "STATUS?");
}

namespace {

TEST(SerialPacketReader, AProfileThatCannotFrameIsNotedOncePerProfile) {
    cSerialPacketReader reader;
    QStringList logs;
    reader.OnLog = [&](const QString& line) { logs << line; };
    QString buffer = "\x02G1";
    cSerialPacketReader::Message message;
    // Setting an equal profile again must not reset the notice, so three rounds log one line.
    for (int i = 0; i < 3; ++i) {
        reader.SetProfile(cSerialPacketReader::PacketMode, "\x02", "", 0, "");
        EXPECT_FALSE(reader.Next(buffer, message));
    }
    EXPECT_EQ(logs.size(), 1);
    // A different start code makes it a new profile, which still cannot frame and is therefore
    // noted once more.
    reader.SetProfile(cSerialPacketReader::PacketMode, "\x03", "", 0, "");
    EXPECT_FALSE(reader.Next(buffer, message));
    EXPECT_EQ(logs.size(), 2);
    EXPECT_EQ(buffer, "\x02G1");
}

}  // namespace
