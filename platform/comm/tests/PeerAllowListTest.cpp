/*
 * Checks, without opening a socket or device, how text settings become peer ranges, serial device
 * paths and host/port pairs. Each test feeds literal text to a parsing function and compares the
 * result with a table or fixed values. The peer cases run as parameterized tests, passing the list
 * through Parse and the result to Allows, while the other tables are looped over inside one test.
 * Nothing is shared between tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/comm/PeerAllowList.h"
#include "platform/comm/uComm3.h"

namespace {

struct AllowCase {
    // Null selects PeerAllowList::DefaultText(); any other value is parsed as written.
    const char* list;
    const char* peer;
    bool allowed;
};

class AllowListTable : public ::testing::TestWithParam<AllowCase> {};

TEST_P(AllowListTable, MatchesAddressesAndRanges) {
    const AllowCase& c = GetParam();
    const QString list = c.list ? QString::fromLatin1(c.list) : PeerAllowList::DefaultText();
    EXPECT_EQ(PeerAllowList::Allows(PeerAllowList::Parse(list), QHostAddress(QString::fromLatin1(c.peer))), c.allowed)
        << (c.list ? c.list : "(default)") << " vs " << c.peer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllowListTable,
    ::testing::Values(
        // The default: loopback and private ranges in, the internet out.
        AllowCase{nullptr, "127.0.0.1", true}, AllowCase{nullptr, "127.255.0.9", true},
        AllowCase{nullptr, "::1", true}, AllowCase{nullptr, "10.200.3.4", true},
        AllowCase{nullptr, "172.16.0.1", true}, AllowCase{nullptr, "172.31.255.254", true},
        AllowCase{nullptr, "172.32.0.1", false}, AllowCase{nullptr, "172.15.255.255", false},
        AllowCase{nullptr, "192.168.1.20", true}, AllowCase{nullptr, "192.169.0.1", false},
        AllowCase{nullptr, "8.8.8.8", false}, AllowCase{nullptr, "fd12:3456::1", true},
        AllowCase{nullptr, "fe80::1", false}, AllowCase{nullptr, "2001:db8::1", false},
        // An IPv4 peer on a dual-stack listener is matched as IPv4.
        AllowCase{nullptr, "::ffff:192.168.0.7", true}, AllowCase{nullptr, "::ffff:8.8.8.8", false},
        // Single addresses, separators, and entries that are not addresses.
        AllowCase{"127.0.0.1;127.0.0.2", "127.0.0.2", true}, AllowCase{"127.0.0.1 127.0.0.2", "127.0.0.3", false},
        AllowCase{"203.0.113.0/24", "203.0.113.77", true}, AllowCase{"203.0.113.0/24", "203.0.114.1", false},
        AllowCase{"2001:db8::/32", "2001:db8:ffff::1", true}, AllowCase{"0.0.0.0/0", "8.8.8.8", true},
        AllowCase{"localhost, 10.0.0.0/33, *", "127.0.0.1", false}, AllowCase{"", "127.0.0.1", false}));

TEST(AllowListParse, ReportsEntriesItLeavesOut) {
    QStringList invalid;
    // Mixes comma, semicolon and a double space as separators. The doubled space must not yield an
    // empty entry, and /40 is rejected because an IPv4 prefix ends at 32.
    const auto ranges = PeerAllowList::Parse(QStringLiteral("10.0.0.0/8, bogus;192.168.0.0/40  ::1"), &invalid);
    EXPECT_EQ(ranges.size(), 2);
    EXPECT_EQ(invalid, (QStringList{QStringLiteral("bogus"), QStringLiteral("192.168.0.0/40")}));
}

TEST(SerialDevicePath, MapsComNumbersThroughTheSetting) {
    // Keys may be in lower case, padded with spaces or a bare number. COM5 has no path, so it
    // falls back like the unmapped COM2: number n becomes /dev/ttyS(n-1), giving /dev/ttyS4.
    const QString map = QStringLiteral("COM1=/dev/ttyUSB0; com3 = /dev/ttyACM1,4=/tmp/port4,COM5=");
    const struct {
        int number;
        const char* path;
    } cases[] = {{1, "/dev/ttyUSB0"}, {2, "/dev/ttyS1"}, {3, "/dev/ttyACM1"}, {4, "/tmp/port4"},
                 {5, "/dev/ttyS4"},   {16, "/dev/ttyS15"}, {0, ""},          {-3, ""}, {257, ""}};
    for (const auto& c : cases) EXPECT_EQ(SerialDevicePath(c.number, map), QString::fromLatin1(c.path)) << c.number;
    EXPECT_EQ(SerialDevicePath(1, QString()), QStringLiteral("/dev/ttyS0"));
}

TEST(SplitHostPort, AcceptsHostColonPortOnly) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        // Surrounding spaces are trimmed and brackets removed from the host. An IPv6 address
        // without brackets is refused, since its last colon could belong to the address.
        int port;
    } cases[] = {{"127.0.0.1:6931", true, "127.0.0.1", 6931}, {" master.local:80 ", true, "master.local", 80},
                 {"[::1]:6931", true, "::1", 6931},            {"127.0.0.1", false, "", 0},
                 {"127.0.0.1:0", false, "", 0},                {"127.0.0.1:65536", false, "", 0},
                 {"::1:6931", false, "", 0},                   {":6931", false, "", 0},
                 {"host:12ab", false, "", 0}};
    for (const auto& c : cases) {
        // Starts true, so a refused row passes only if SplitHostPort itself writes false.
        bool ok = true;
        const auto [host, port] = uComm3::SplitHostPort(QString::fromLatin1(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        // Host and port are compared for accepted text only; refused rows hold fillers there.
        if (c.ok) {
            EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

}  // namespace
