#pragma once
// A split below a temporary root with its own cart store, profile folder and debug log, the
// clock standing at 15 January 2026, 10:00 local time.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringList>
#include <vector>

#include "engine/AdvertLog_FN.h"
#include "platform/utility/Clock.h"
#include "platform/utility/GeneralUtilities.h"
#include "engine/ISplitsHost.h"
#include "common/MessageService.h"
#include "testsupport/QStringPrinter.h"
#include "testsupport/StoreFixture.h"
#include "platform/utility/TextFile.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "common/hvGeneral.h"

// The split with the players and the break cue of a test: a log player status to choose, and
// the cues it was asked for.
class TestSplit : public cSplit {
public:
    struct Cue {
        SDate date;
        bool forceSet;
        bool updateDisplay;
    };

    // The profile folder, as the splits object hands it over; a split that is a member of a
    // fixture is made before the fixture's SetUp knows the folder and gets it there.
    explicit TestSplit(const QString& profileFolder = QString()) { SetProfileFolder(profileFolder); }

    qint32 status = 18;  // closed
    std::vector<Cue> cues;
    // What successive InitialiseAudio calls answer (true once the list is used up), and what
    // the audio settings dialog answers.
    std::vector<bool> audioStarts;
    bool audioDialogAnswer = false;
    int audioDialogShown = 0;

    qint32 LogStatus() const override { return status; }
    bool BreakCueSD(const SDate& date, bool forceSet, bool updateDisplay) override {
        cues.push_back({date, forceSet, updateDisplay});
        return true;
    }
    bool InitialiseAudio() override {
        if (audioStarts.empty()) return true;
        const bool started = audioStarts.front();
        audioStarts.erase(audioStarts.begin());
        return started;
    }

    using cSplit::BreakCount;
    using cSplit::BreakKey;
    using cSplit::StoredBreak;

    // "HH:MM:SS cart cart ..." for every stored break.
    QStringList Breaks() const {
        QStringList breaks;
        for (qint16 i = 1; i <= BreakCount(); ++i) {
            const LogItemsPtr items = StoredBreak(i);
            QString text = DateTimeUtilities::SecondsToText(GetBreakTime(i), 2);
            for (int j = 1; j <= items->Count(); ++j) text += ' ' + items->Item(j)->HDReference();
            breaks << text;
        }
        return breaks;
    }

protected:
    bool ShowAudioSettingsDialog() override {
        ++audioDialogShown;
        return audioDialogAnswer;
    }
};

// A split with real players on the output the backend makes, and its own break cue.
class PlayingSplit : public TestSplit {
public:
    bool InitialiseAudio() override { return cSplit::InitialiseAudio(); }
    qint32 LogStatus() const override { return cSplit::LogStatus(); }
    bool BreakCueSD(const SDate& date, bool forceSet, bool updateDisplay) override {
        return cSplit::BreakCueSD(date, forceSet, updateDisplay);
    }
};

class FakeSplitsHost : public ISplitsHost {
public:
    cSettings* settings = nullptr;
    cCartGroups* cartGroups = nullptr;
    SDate currentBreak{0, -1};
    SDate firstBreak{0, 0};
    mutable std::vector<SDate> firstBreakAsked;

    cSettings* Settings() const override { return settings; }
    cCartGroups* CartGroups() const override { return cartGroups; }
    SDate GetCurrentBreakDate() const override { return currentBreak; }
    SDate GetFirstBreak(const SDate& start) const override {
        firstBreakAsked.push_back(start);
        return firstBreak;
    }

    // The notifications, as "BreakNearEnd 1 9.99", "GroupReachedExtro 1 2" ...; with `flagsOf`
    // they set that split's flags as the splits object does, so that repeats stop.
    bool logRunning = false;
    cSplit* flagsOf = nullptr;
    std::vector<QString> notified;
    bool LogRunning() const override { return logRunning; }
    void NotifyBreakNearEnd(qint16 split, float seconds) override {
        notified.push_back(QStringLiteral("BreakNearEnd %1 %2").arg(split).arg(seconds));
        if (flagsOf) flagsOf->SetReached(cSplit::Moment::NearEnd, true);
    }
    void NotifyBreakReachedExtro(qint16 split) override {
        notified.push_back(QStringLiteral("BreakReachedExtro %1").arg(split));
        if (flagsOf) flagsOf->SetReached(cSplit::Moment::ReachedExtro, true);
    }
    void NotifyBreakAudioCompleted(qint16 split) override {
        notified.push_back(QStringLiteral("BreakAudioCompleted %1").arg(split));
        if (flagsOf) flagsOf->SetReached(cSplit::Moment::AudioCompleted, true);
    }
    void NotifyCartGroupNearEnd(qint16 split, qint16 k, float seconds) override {
        notified.push_back(QStringLiteral("GroupNearEnd %1 %2 %3").arg(split).arg(k).arg(seconds));
        if (flagsOf) flagsOf->SetCGNearEnd(k, true);
    }
    void NotifyCartGroupReachedExtro(qint16 split, qint16 k) override {
        notified.push_back(QStringLiteral("GroupReachedExtro %1 %2").arg(split).arg(k));
        if (flagsOf && k >= 1 && k <= 4) flagsOf->SetCGReachedExtro(k, true);
    }
    void NotifyCartGroupAudioCompleted(qint16 split, qint16 k) override {
        notified.push_back(QStringLiteral("GroupAudioCompleted %1 %2").arg(split).arg(k));
        if (flagsOf) flagsOf->SetCGAudioCompleted(k, true);
    }
};

class SplitFixture : public StoreFixture {
protected:
    static constexpr qint32 kToday = 46037;  // 15 January 2026

    void SetUp() override {
        StoreFixture::SetUp();
        AddCart("101", "Soap Advert 30s", 29.6f);
        AddCart("102", "Car Dealer", 20);
        AddCart("103", "Radio Promo", 10.4f);
        ProfileDataFolder = Root() + "/Profile";
        ASSERT_TRUE(QDir().mkpath(ProfileDataFolder));
        ProfileName = "Profile1";
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime));
        GeneralUtilities::SetDebugMode(hvGeneral::dbmNormal);
        GeneralUtilities::SetDebugPath(Root() + "/logs/");
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            messages_ << message.text;
            return MessageService::OK;
        });
        SetSplitsHost(&host_);
    }

    QString Root() const { return root_.path(); }
    QString SourceFolder() const { return Root() + "/In"; }
    QString DestFolder() const { return Root() + "/Out"; }
    static QString Data(const QString& name) {
        return QStringLiteral(ORVANE_TEST_DATA "/splitlogs/") + name;
    }

    void AddCart(const QString& cart, const QString& title, float playable) {
        HDItem item;
        item.SetTitle(title);
        item.SetAudioLength(1, playable);
        item.SetExtro(1, playable);
        ASSERT_TRUE(store_->SaveItem(cart, item, HDItem::PartAll));
    }

    // A cart the players can play: its audio file is there, without a decoder the players
    // time it from its lengths.
    void AddPlayableCart(const QString& cart, float playable) {
        HDItem item;
        item.SetTitle("Cart " + cart);
        item.SetAudioLength(1, playable);
        item.SetAudioEnd(1, playable);
        item.SetExtro(1, playable);
        item.SetFileType(2);
        ASSERT_TRUE(store_->SaveItem(cart, item, HDItem::PartAll));
        ASSERT_TRUE(WriteFile(store_->AudioPath(cart, 2), "audio"));
    }

    // One entry of a break: a cart with its scheduled length, or the "TSTRETCH" line with the
    // length the break is to last.
    struct Entry {
        const char* cart;
        float length;
    };
    static LogItemsPtr MakeBreak(float time, std::initializer_list<Entry> entries) {
        auto items = std::make_shared<LogItems>();
        for (const Entry& entry : entries) {
            auto item = std::make_shared<LogItem>();
            item->SetBreakTime(time);
            item->SetItemKind(4);
            item->SetHDReference(entry.cart);
            if (item->HDReference() == LogItems::TimeStretchReference)
                item->SetTimeStretchLength(entry.length);
            else
                item->SetScheduledLength(entry.length);
            items->Add(item);
        }
        return items;
    }

    // Split 1 with its log folders in the root, its log player closed.
    void Configure(TestSplit& split) {
        QDir().mkpath(SourceFolder());
        QDir().mkpath(DestFolder());
        split.SplitName = "Split 1";
        split.LogSourceDirectoryRaw = SourceFolder();
        split.LogDestinationDirectoryRaw = DestFolder();
        split.LogFileExtension = "log";
        split.LogFileRecExtension = "rec";
        split.LogFileDateFormat = "yymmdd";
        ASSERT_TRUE(split.WriteSettings("Profile1", 1));
    }

    // The source log of a day, given its last-write time.
    static void PutFile(const QString& path, const QByteArray& bytes, const QDateTime& written) {
        ASSERT_TRUE(WriteFile(path, bytes));
        SetWritten(path, written);
    }
    static void SetWritten(const QString& path, const QDateTime& written) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    // Long enough ago, by the real clock of the file system, to be well before any copy.
    static QDateTime HourAgo() { return QDateTime::currentDateTime().addSecs(-3600); }

    // The carts of the split's reconcile lines of today.
    static QStringList ReconciledCarts(const cSplit& split) {
        QStringList carts;
        QStringList lines;
        TextFile::ReadLines(split.GetDestLogFileName(kToday, true), lines);
        for (const QString& line : lines) carts << AdvertLog_FN::GetLogLineCart(line, 0);
        return carts;
    }

    QString DebugText() const {
        QByteArray all;
        for (const QString& name : QDir(Root() + "/logs").entryList(QDir::Files))
            all += ReadFile(Root() + "/logs/" + name);
        return QString::fromUtf8(all);
    }

    FakeSplitsHost host_;
    QStringList messages_;
};
