/*
 * Tests the protocol functions on plain byte arrays, then a SerialIOCard talking to a
 * CardSimulator through a mapped port. The fixture supplies the application object that the port's
 * notifications need. Since traffic moves only while events are processed, the card tests wait for
 * a condition before they check results.
 */
#include <QTemporaryDir>

#include "testsupport/CardSimulator.h"
#include "platform/hwdrivers/SerialIOCard.h"

using namespace SerialIOProtocol;

namespace {

// Member order matters: app_ is built before the simulator and the card and destroyed after them.
class SerialIOCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_FALSE(sim_.Path().isEmpty());
        // COM3 leads to the simulator; COM4 names a path in the fresh temporary folder where
        // nothing exists.
        card_.SerialDeviceMap = "COM3=" + sim_.Path() + ";COM4=" + root_.path() + "/no-such-tty";
    }

    // QCoreApplication keeps referring to argc and argv, so these members come before app_ and
    // outlive it.
    int argc_ = 1;
    char name_[5] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    QTemporaryDir root_;
    CardSimulator sim_;
    SerialIOCard card_;
};

}  // namespace

TEST(SerialIOProtocolTest, MessagesToTheCard) {
    EXPECT_EQ(ConfigureMessage(5), "!C5\r");
    EXPECT_EQ(ConfigureMessage(0), "!C0\r");
    EXPECT_EQ(WriteMessage(255), "!W255\r");
    EXPECT_EQ(ReadMessage(), "!R\r");
}

TEST(SerialIOProtocolTest, InputRepliesAndOthers) {
    struct Case {
        QByteArray reply;
        bool isInput;
        quint8 levels;
    };
    // Covers a missing number (0), a stop at the first non-digit ("12AB" is 12), wrapping (300 -
    // 256 = 44) and a sign (-1 is 255).
    const Case cases[] = {{"!I5\r", true, 5},     {"!I\r", true, 0},        {"!I12AB\r", true, 12},
                          {"!I255\r", true, 255}, {"!I300\r", true, 44},    {"!I-1\r", true, 255},
                          {"!I99999999999999999999\r", true, 255},  // 10^20 - 1 modulo 256
                          {"!A1\r", false, 0},    {"!N\r", false, 0},       {"!X5\r", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.constData());
        quint8 levels = 77;
        EXPECT_EQ(ParseInputReply(c.reply, levels), c.isInput);
        // Levels are compared for input replies alone; for the others just the refusal is checked.
        if (c.isInput) {
            EXPECT_EQ(levels, c.levels);
        }
    }
}

TEST(SerialIOProtocolTest, RepliesNobodyTakesAreBounded) {
    ReplyBuffer buffer;
    // Each reply is 4 to 6 bytes, so 10000 of them come to at least 40000, far beyond MaxBuffered.
    for (int i = 0; i < 10000; ++i) buffer.Append("!I" + QByteArray::number(i % 256) + '\r');
    EXPECT_LE(buffer.Pending().size(), ReplyBuffer::MaxBuffered);
    QByteArray reply;
    ASSERT_TRUE(buffer.TakeReply(reply));
    EXPECT_TRUE(reply.startsWith("!I"));  // whole replies are kept
    QByteArray last;
    while (buffer.TakeReply(reply)) last = reply;
    // The newest reply must survive the dropping: 9999 % 256 is 15, so "!I15" comes last.
    EXPECT_EQ(last, "!I" + QByteArray::number(9999 % 256) + '\r');
}

TEST_F(SerialIOCardTest, TalksToTheCardOverTheMappedPort) {
    SerialIOCard& card = card_;
    int events = 0;
    card.OnReceived = [&] { ++events; };
    QString error;
    ASSERT_TRUE(card.Open(3, error)) << error.toStdString();
    EXPECT_TRUE(card.IsOpen());

    // Set before the read request goes out, so that the answer carries 5.
    sim_.InputLevels = 5;
    card.Send(ConfigureMessage(0x0F));
    card.Send(WriteMessage(0xA0));
    card.Send(ReadMessage());
    // Send merely queues, so the messages reach the simulator while the wait runs. Their masks
    // arrive in decimal: 0x0F as 15, 0xA0 as 160.
    ASSERT_TRUE(WaitUntil([&] { return sim_.Received.size() == 3; }));
    EXPECT_EQ(sim_.Received, QList<QByteArray>({"!C15\r", "!W160\r", "!R\r"}));

    QByteArray reply;
    ASSERT_TRUE(WaitUntil([&] { return card.TakeReply(reply); }));
    // One reply may arrive in several reads, so the exact number of callbacks is not fixed.
    EXPECT_GE(events, 1);
    quint8 levels = 0;
    ASSERT_TRUE(ParseInputReply(reply, levels));
    EXPECT_EQ(levels, 5);

    card.Close();
    EXPECT_FALSE(card.IsOpen());
    card.Send(ReadMessage());  // a closed card sends nothing
    // Gives a message wrongly sent after the close a chance to arrive before the count is checked.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(sim_.Received.size(), 3);
}

TEST_F(SerialIOCardTest, RepliesAreCutFromWhateverArrives) {
    SerialIOCard& card = card_;
    QString error;
    ASSERT_TRUE(card.Open(3, error)) << error.toStdString();
    QList<QByteArray> replies;
    // Takes every complete reply and leaves an unfinished one in the card's buffer.
    const auto drain = [&] {
        for (QByteArray reply; card.TakeReply(reply);) replies << reply;
    };

    // Noise before the reply is dropped; a reply waits for its CR, in a later read.
    sim_.Send("xx!i5");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    drain();
    EXPECT_TRUE(replies.isEmpty());
    sim_.Send("\r");
    ASSERT_TRUE(WaitUntil([&] { drain(); return !replies.isEmpty(); }));
    EXPECT_EQ(replies, QList<QByteArray>({"!I5\r"}));

    // Two replies in one read come out in order; an over-long line without CR is dropped.
    replies.clear();
    // "!A1" comes out too: the card hands over any reply, and telling input levels apart is left
    // to ParseInputReply.
    sim_.Send("!I5\r!a1\r!I0\r");
    ASSERT_TRUE(WaitUntil([&] { drain(); return replies.size() == 3; }));
    EXPECT_EQ(replies, QList<QByteArray>({"!I5\r", "!A1\r", "!I0\r"}));

    replies.clear();
    // With its "!" this is 267 characters, over the limit of 256. The result is the same whether
    // it arrives with the next text or in pieces.
    sim_.Send("!" + QByteArray(ReplyBuffer::MaxPending + 10, '7'));
    sim_.Send("junk!I9\r");
    ASSERT_TRUE(WaitUntil([&] { drain(); return !replies.isEmpty(); }));
    EXPECT_EQ(replies, QList<QByteArray>({"!I9\r"}));
}

// Two ways to fail: COM4 is mapped to a path that does not exist, and 0 is below the first port
// number.
TEST_F(SerialIOCardTest, AMissingPortDoesNotOpen) {
    SerialIOCard& card = card_;
    QString error;
    EXPECT_FALSE(card.Open(4, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(card.IsOpen());
    EXPECT_FALSE(card.Open(0, error));
}
