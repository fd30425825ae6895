#pragma once
// The program's main window started offscreen on the built-in demo profile, at 10:00 of a
// fixed day in a scratch root, with the messages it would show collected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "platform/utility/Clock.h"
#include "common/MessageService.h"
#include "platform/registry/PrivateProfile.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"
#include "engine/cSettings.h"
#include "engine/cSplits.h"
#include "ui/frmMain.h"

class DemoWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept to the end of the process: the widgets of the engine's globals outlive the test.
        EnsureWidgetApplication("orvanenet4");
        // A fixed morning, so that the demo day has breaks still to come whenever the test runs.
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime));
        ASSERT_TRUE(root_.isValid());
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            messages_ << message.text;
            return answer_;
        });
    }
    void TearDown() override { window_.reset(); }
    void Start(const QString& switches = QString()) {
        Tools4_Common::SetProgramCommandLine(QStringLiteral("/Profile=Demo /DEMO ") + switches);
        window_ = std::make_unique<frmMain>();
        ASSERT_TRUE(window_->Startup());
        window_->show();
    }

    // The window's network settings, as the program reaches them.
    static INetworkControl& Network() { return *Splits->Settings()->NetworkControl(); }
    // Changes the window's link settings as a settings dialog would, saving nothing.
    template <class Change>
    static void ChangeLinks(Change change) {
        INetworkControl::LinkSettings links = Network().Links();
        change(links);
        Network().SetLinks(links);
    }
    // Puts keys into [Network] of the profile's Settings.ini and has the window read it again.
    static void WriteNetworkKeys(std::initializer_list<std::pair<const char*, QString>> keys) {
        const QString file = ProfileDataFolder + QStringLiteral("/Settings.ini");
        for (const auto& [key, value] : keys)
            ASSERT_TRUE(PrivateProfile::WriteString(QStringLiteral("Network"),
                                                    QString::fromLatin1(key), value, file));
        ASSERT_TRUE(Network().ReadSettings(ProfileName));
    }

    TempRoot root_;
    ProcessStateGuard state_;
    std::unique_ptr<frmMain> window_;
    QStringList messages_;
    MessageService::Answer answer_ = MessageService::No;
};
