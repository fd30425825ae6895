#pragma once
// The two-split demo profile written to a scratch store and profile folder, with the program's
// globals pointing at it, and the engine's splits object that a test starts on it.
#include <memory>

#include "platform/utility/Clock.h"
#include "ui/DemoProfile.h"
#include "common/MessageService.h"
#include "testsupport/StoreFixture.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "engine/cSplits.h"

class DemoFixture : public StoreFixture {
protected:
    static constexpr qint32 kToday = 46037;  // Thursday 15 January 2026

    // Writes `count` breaks from `first` seconds of today.
    void WriteDemo(float first, int count) {
        StoreFixture::SetUp();
        ProfileDataFolder = root_.path() + "/Profile";
        ProfileName = "Profile1";
        MessageService::SetPresenter(
            [](const MessageService::Message&) { return MessageService::OK; });
        ASSERT_TRUE(DemoProfile::Write(ProfileDataFolder, store_, kToday, first, count));
    }
    // The engine on the profile as the program loads it.
    void LoadSplits() {
        splits_ = std::make_unique<cSplits>();
        splits_->SetCartStore(store_);
        splits_->SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(splits_->ReadSettings(ProfileName));
        ASSERT_TRUE(splits_->LoadProfile(ProfileName));
        splits_->Settings()->CueLogItemsImmediately = false;
    }
    void TearDown() override {
        splits_.reset();
        StoreFixture::TearDown();
    }

    std::unique_ptr<cSplits> splits_;
};
