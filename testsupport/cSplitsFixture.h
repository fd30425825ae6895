#pragma once
// The splits object with three splits on the test clock, their players real and paced by the
// clock, a hardware card whose output lines follow the audio, and a recorder in place of the
// link manager. Hardware line changes and messages to the master land in one list, in order.
//
// Logs of today: split 1 plays 10:00 (cart 201, 20 s) and 11:00 (203); split 2 plays 10:00
// (202, 15 s) and 11:00 (203); split 3 has only 11:00 (203), so it lacks the 10:00 break.
// Card 1: line 1 "Audio Running", line 2 "Audio Run Ended", line 3 the source line, line 4
// the group-active line of group 12.
#include <QDir>
#include <QFile>
#include <memory>

#include "hardware/HWActionTable.h"
#include "hardware/Hardware3_FN.h"
#include "engine/ILinkManager.h"
#include "testsupport/cSplitFixture.h"
#include "engine/cSplits.h"

class RecordingLinkManager : public ILinkManager {
public:
    explicit RecordingLinkManager(QStringList& events) : events_(events) {}
    bool usesXML = false;
    bool MasterUsesXML() const override { return usesXML; }
    bool SendMessageToMaster(const QString& message) override {
        events_ << message;
        return true;
    }
    bool SendLogPlayerStatusXMLToMaster() override {
        events_ << QStringLiteral("LOG STATUSXML");
        return true;
    }
    bool SendCGPlayerStatusXMLToMaster(qint16 player) override {
        events_ << QStringLiteral("CG STATUSXML %1").arg(player);
        return true;
    }

private:
    QStringList& events_;
};

class RecordingLines : public IHardware3Callback {
public:
    explicit RecordingLines(QStringList& events) : events_(events) {}
    void ProcessHardware(qint16, qint16) override {}
    void PreSetHardware(qint16, qint16, qint32&, bool&) override {}
    void PostSetHardware(qint16 card, qint16 line, qint32 value) override {
        events_ << QStringLiteral("line %1=%2").arg((card - 1) * 100 + line).arg(value);
    }

private:
    QStringList& events_;
};

class SplitsFixture : public SplitFixture {
protected:
    static constexpr float kTen = 36000;
    static constexpr float kEleven = 39600;
    static constexpr qint32 kAudioRunningLine = 1;
    static constexpr qint32 kAudioRunEndedLine = 2;
    static constexpr qint32 kSourceLine = 3;
    static constexpr qint32 kGroupActiveLine = 4;

    void SetUp() override {
        SplitFixture::SetUp();
        AddPlayableCart("201", 20);
        AddPlayableCart("202", 15);
        AddPlayableCart("203", 10);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_TEST_DATA "/splits/Settings.ini"),
                                ProfileDataFolder + "/Settings.ini"));
        PutLog(1,
               "10:00:00|    |     201|Cart 201|  20|A\r\n\r\n11:00:00|    |     203|Cart 203|  "
               "10|B\r\n");
        PutLog(2,
               "10:00:00|    |     202|Cart 202|  15|C\r\n\r\n11:00:00|    |     203|Cart 203|  "
               "10|D\r\n");
        PutLog(3, "11:00:00|    |     203|Cart 203|  10|E\r\n");
        AddLine(kAudioRunningLine, HWActionMiscOutput, 3);
        AddLine(kAudioRunEndedLine, HWActionMiscOutput, 2);
        AddLine(kSourceLine, 0, 0);
        AddLine(kGroupActiveLine, HWActionNetGroupActive, 12);
        Hardware3_FN::HWCards[1].Type = HWCardSerial;
        Service<IHardware3Callback>::Set(&lines_);
        SetLinkManager(&link_);

        splits_ = std::make_unique<cSplits>();
        splits_->SetCartStore(store_);
        splits_->SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(splits_->ReadSettings("Profile1"));
        ASSERT_TRUE(splits_->LoadProfile("Profile1"));
        splits_->Settings()->SourceLine = kSourceLine;
        splits_->Settings()->SourceMuteDuringLogPlay = true;
        ASSERT_TRUE(splits_->OpenLogFileByDate(kToday));
        events_.clear();
    }
    void TearDown() override {
        splits_.reset();
        SplitFixture::TearDown();
    }

    void PutLog(int split, const QByteArray& text) {
        const QString folder = ProfileDataFolder + QStringLiteral("/Split %1 LogFiles").arg(split);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(WriteFile(folder + "/260115.log", text));
    }
    static void AddLine(qint32 line, qint32 action, qint32 data1) {
        HWLineInfo& info = Hardware3_FN::HWCards[1].Lines[line];
        info.Type = HWLineOutput;
        info.Action = action;
        info.ActionData[1] = data1;
    }

    // Clock and players advance in steps of 0.1 s.
    void Run(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            Clock::Advance(100);
            for (qint16 s = 1; s <= splits_->NumberSplits(); ++s)
                splits_->Split(s)->Players()->Tick();
        }
    }
    // The events so far, taken.
    QStringList Take() {
        QStringList taken = events_;
        events_.clear();
        return taken;
    }
    static QString Date(float seconds) {
        return hvGeneral::FormatISO8601(SDate{kToday, seconds}, true, true);
    }
    SDate Current() const { return splits_->GetCurrentBreakDate(); }
    Player* LogPlayer(qint16 split) const { return splits_->Split(split)->Players()->Item(1); }

    QStringList events_;
    RecordingLinkManager link_{events_};
    RecordingLines lines_{events_};
    std::unique_ptr<cSplits> splits_;
};
