// The window that counts a serial master's test commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include "testsupport/QStringPrinter.h"
#include "testsupport/WindowTest.h"
#include "network/cNetworkControl.h"
#include "ui/frmCommTest.h"
#include "network/frmNetworkManager.h"

namespace {

// Checks a counting window of which one is shared while it is open. ShowTestCommand opens it or
// counts one more in the open one, and after a close it begins again at 1 in a new window. The
// second test reaches the same count through serial data, given to a manager that the window has
// been told to follow.
TEST(frmCommTest, CountsWhileOpenAndStartsAgainAfterOK) {
    EnsureWidgetApplication();
    frmCommTest* window = frmCommTest::ShowTestCommand();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Test Command Recieved"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_TRUE(window->cmdOK->isDefault());
    EXPECT_EQ(frmCommTest::ShowTestCommand(), window);
    EXPECT_EQ(window->lblTestCount->text(), QStringLiteral("2"));

    QTest::mouseClick(window->cmdOK, Qt::LeftButton);
    // The closed window is destroyed by a deferred delete, and without a running event loop the
    // test has to deliver that itself before Current can be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmCommTest::Current(), nullptr);

    frmCommTest* again = frmCommTest::ShowTestCommand();
    EXPECT_EQ(again->lblTestCount->text(), QStringLiteral("1"));
    // Escape closes it as OK does.
    QTest::keyClick(again, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmCommTest::Current(), nullptr);
}

TEST(frmCommTest, OpensForTheSerialMastersTestCode) {
    EnsureWidgetApplication();
    cNetworkControl settings;
    settings.SerialProfileMode = 1;
    settings.SerialEndCode = "#";
    settings.SerialControlString = "TE#=TE ";
    frmNetworkManager manager(&settings);
    // Has to come before the data, since the window opens in answer to what this manager receives.
    frmCommTest::Follow(&manager);
    // Three commands arrive in one piece, so the text must be cut at each end code for the count
    // to reach 3.
    manager.hvcommSerial_DataArrival("TE#TE#TE#");
    ASSERT_NE(frmCommTest::Current(), nullptr);
    EXPECT_EQ(frmCommTest::Current()->lblTestCount->text(), QStringLiteral("3"));
    frmCommTest::Current()->close();
}

}  // namespace
