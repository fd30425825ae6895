/*
 * Checks how FTP replies are read: the data port out of a passive reply, and the line on which a
 * reply of several lines ends.
 */
#include <gtest/gtest.h>

#include "platform/comm/FtpSession.h"

// The data port of a passive reply as the server writes it, and only where it names one.
TEST(FtpSessionReplies, PassivePortsAreReadFromTheirReplies) {
    // In a 227 reply the last two numbers are the port's high and low byte: 195,80 gives 195 * 256
    // + 80 = 50000. A port of 70000 or a byte of 300 is out of range and yields 0.
    const struct {
        int code;
        const char* reply;
        quint16 port;
    } cases[] = {
        {229, "229 Entering Extended Passive Mode (|||6446|)", 6446},
        {229, "229 EPSV ok (!!!21000!)", 21000},
        {229, "229 Entering Extended Passive Mode (|||70000|)", 0},
        {229, "229 Entering Extended Passive Mode (|||0|)", 0},
        {229, "229 Entering Extended Passive Mode", 0},
        {227, "227 Entering Passive Mode (127,0,0,1,195,80).", 195 * 256 + 80},
        {227, "227 Entering Passive Mode (10,1,2,3,4,5)", 4 * 256 + 5},
        {227, "227 Entering Passive Mode (127,0,0,1,300,1)", 0},
        {227, "227 Entering Passive Mode", 0},
        {200, "200 (|||6446|)", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FtpSession::PassivePort(c.code, c.reply), c.port) << c.reply;
}

TEST(FtpSessionReplies, AReplyEndsOnTheLineWithItsCodeAndABlank) {
    int code = 0;
    // The dash opens a longer reply, and its code is kept in the variable for the calls that
    // follow.
    EXPECT_FALSE(FtpSession::EndsReply("230-Welcome", code));
    EXPECT_EQ(code, 230);
    EXPECT_FALSE(FtpSession::EndsReply(" 220 not the end", code));
    EXPECT_FALSE(FtpSession::EndsReply("220 another code", code));
    EXPECT_TRUE(FtpSession::EndsReply("230 Login successful.", code));
    // Zero means no reply is open, so the next line sets the code anew.
    code = 0;
    EXPECT_TRUE(FtpSession::EndsReply("200", code));
    EXPECT_EQ(code, 200);
}
