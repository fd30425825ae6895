#pragma once
// A cart store of its own below a temporary root for each test, and the process as at start-up
// afterwards.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "platform/playout/PlaySysGeneral.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        general_ = OpenStore(false);
        ASSERT_TRUE(general_);
        store_ = general_->PlaySysAudio();
    }
    void TearDown() override { general_.reset(); }

    // A playout object on the test profile whose store uses the default folders of a layout.
    std::unique_ptr<PlaySysGeneral> OpenStore(bool extended) {
        auto general = std::make_unique<PlaySysGeneral>();
        if (!general->Open(QStringLiteral("Test"), PlaySysGeneral::GroupAll)) return nullptr;
        general->StoreFolders() = StoreFolders::Defaults(StoreRoot(), extended);
        if (!general->LoadSettings(PlaySysGeneral::GroupCartStore)) return nullptr;
        return general;
    }
    QString StoreRoot() const {
        return root_.path() + QStringLiteral("/ProgramData/Orvane/Cartrix");
    }
    static bool WriteFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    static QByteArray ReadFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TempRoot root_;
    ProcessStateGuard state_;
    std::unique_ptr<PlaySysGeneral> general_;
    PlaySysAudioPtr store_;
};
