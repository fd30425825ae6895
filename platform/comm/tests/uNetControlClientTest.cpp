#include <gtest/gtest.h>

#include "testsupport/ZPRSimulator.h"
#include "platform/comm/uNetControlClient.h"

namespace {

TEST(uNetControlClient, WalksTheStatesAndLeavesReconnectingToItsOwnerWhenAsked) {
    EnsureCoreApplication();
    ZPRSimulator zpr;
    ASSERT_TRUE(zpr.Start());
    uNetControlClient client;
    QList<qint32> states;
    int reconnects = 0;
    QStringList lost;
    QObject::connect(&client, &uNetControlClient::StatusChanged,
                     [&] { states << client.Status(); });
    QObject::connect(&client, &uNetControlClient::ReconnectRequired, [&] { ++reconnects; });
    QObject::connect(&client, &uNetControlClient::ControlLost,
                     [&](const QString& reason) { lost << reason; });

    ASSERT_TRUE(client.Connect("127.0.0.1", zpr.Port(), 1, 0, "OrvNet.TEST\r\nCONTROL GRANTED"));
    ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return client.Status() == 4; }));
    EXPECT_EQ(states, QList<qint32>({1, 2, 3, 4}));
    EXPECT_EQ(zpr.hellos, QStringList({"OrvNet.TEST  CONTROL GRANTED"}));

    zpr.TakeControl();
    ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return client.Status() == 3; }));
    EXPECT_EQ(lost, QStringList({"Another station"}));

    zpr.Kill();
    ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return reconnects == 1; }));
    EXPECT_EQ(client.Status(), 0);
    EXPECT_FALSE(client.SendMessage("nobody listens"));
    // Without automatic reconnection the link stays down until the owner connects again.
    ASSERT_TRUE(zpr.Start(zpr.Port()));
    QTest::qWait(300);
    EXPECT_EQ(zpr.connections, 1);
    EXPECT_EQ(client.Status(), 0);
}

}  // namespace
