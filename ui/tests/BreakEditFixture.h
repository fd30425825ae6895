#pragma once
// The two-split demo day (breaks 10:00 to 10:08, North and South) loaded in the engine, with
// two more carts, a list cart, and the notices to the master collected.
#include <QApplication>
#include <QFile>

#include "ui/tests/DemoFixture.h"
#include "ui/DemoProfile.h"
#include "platform/audioengine/HDItem.h"
#include "engine/ILinkManager.h"
#include "testsupport/Screenshots.h"
#include "testsupport/WindowTest.h"
#include "engine/cSplit.h"

class BreakEditFixture : public DemoFixture {
protected:
    static constexpr float kTen = 36000;
    static constexpr float kCurrent = kTen + 120;  // 10:02, cued

    struct RecordingLink : ILinkManager {
        QStringList sent;
        bool SendMessageToMaster(const QString& message) override {
            sent << message;
            return true;
        }
    };

    void SetUp() override {
        EnsureWidgetApplication();
        WriteDemo(kTen, 5);
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 1), Qt::LocalTime));
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            messages_ << message.text;
            return MessageService::OK;
        });
        SaveCart("905", "Ferry Times", 12, QString());
        SaveCart("906", "Weekend List", 0, QStringLiteral("903,905"));
        LoadSplits();
        splits_->Settings()->BreakLengthMismatchThreshold = 20;
        ASSERT_TRUE(splits_->OpenLogFileByDate(kToday));
        ASSERT_TRUE(splits_->BreakCueSD(SDate{kToday, kCurrent}, true, false, 0, false));
        SetLinkManager(&link_);
    }
    void TearDown() override {
        SetLinkManager(nullptr);
        DemoFixture::TearDown();
    }

    void SaveCart(const QString& reference, const QString& title, float length,
                  const QString& notes) {
        HDItem item;
        item.SetTitle(title);
        item.SetLength(length);
        item.SetAudioLength(1, length);
        item.SetAudioEnd(1, length);
        item.SetExtro(1, length);
        item.SetFileType(2);
        if (!notes.isEmpty()) item.SetNotes(1, notes);
        ASSERT_TRUE(store_->SaveItem(reference, item, HDItem::PartAll));
    }

    cSplit* Split(int n) const { return splits_->Split(static_cast<qint16>(n)); }
    QString LogFile(int n) const { return Split(n)->CurrentLogFileName; }
    QByteArray LogBytes(int n) const { return ReadFile(LogFile(n)); }

    // The break at that time as the engine reads it back from the split's log file: each
    // line as "cart" or "TSTRETCH=<seconds>".
    QStringList BreakInFile(int n, float time) const {
        return Carts(Split(n)->GetBreakFromFile(SDate{kToday, time}));
    }
    // The same of the break the split holds in memory; empty when it has none at that time.
    QStringList BreakInMemory(int n, float time) const {
        const cSplit::BreakIndex index = Split(n)->GetBreakIndexByTime(time);
        return Carts(index > 0 ? Split(n)->GetBreak(index, 0, false) : nullptr);
    }
    static QStringList Carts(const LogItemsPtr& items) {
        QStringList carts;
        for (int k = 1; items && k <= items->Count(); ++k) {
            const LogItemPtr line = items->Item(k);
            carts << (line->HDReference() == LogItems::TimeStretchReference
                          ? QStringLiteral("TSTRETCH=%1").arg(line->TimeStretchLength())
                          : QString::number(line->HDReference().toInt()));
        }
        return carts;
    }
    // Where a picture of a window goes.
    static QString PictureFile(const QString& name) { return TestSupport::ShotPath(name); }

    RecordingLink link_;
    QStringList messages_;
};
