#pragma once
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>

#include "hardware/Hardware3_FN.h"
#include "testsupport/LogFixture.h"

// A receiver that writes down what it is told, and can cancel, change the value or act on a
// line the way the main window does.
class RecordingReceiver : public IHardware3Callback {
public:
    QStringList Calls;
    std::function<void(qint32& value, bool& cancel)> OnPre;
    std::function<void(qint16 card, qint16 line)> OnProcess;

    void ProcessHardware(qint16 CardNumber, qint16 LineNumber) override {
        Calls << QStringLiteral("Process %1,%2").arg(CardNumber).arg(LineNumber);
        if (OnProcess) OnProcess(CardNumber, LineNumber);
    }
    void PreSetHardware(qint16 CardNumber, qint16 LineNumber, qint32& NewValue,
                        bool& Cancel) override {
        Calls << QStringLiteral("Pre %1,%2,%3").arg(CardNumber).arg(LineNumber).arg(NewValue);
        if (OnPre) OnPre(NewValue, Cancel);
    }
    void PostSetHardware(qint16 CardNumber, qint16 LineNumber, qint32 LineValue) override {
        Calls << QStringLiteral("Post %1,%2,%3").arg(CardNumber).arg(LineNumber).arg(LineValue);
    }
};

// An empty hardware table with no receiver, every debug line written below a fresh root, and
// the clock standing at 7 March 2024, 14:05:09.000 local time (a whole second, so that a pulse
// end is exact in its single-precision seconds).
class HardwareFixture : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        GeneralUtilities::SetDebugMode(hvGeneral::dbmAll);
        SetTime(QTime(14, 5, 9));
    }

    static void SetTime(const QTime& time) {
        Clock::SetTestTime(QDateTime(QDate(2024, 3, 7), time, Qt::LocalTime));
    }

    static void EnableCards() {
        for (HWCardInfo& card : Hardware3_FN::HWCards) card.Type = HWCardAdvantech;
    }

    static HWLineInfo& Line(qint32 hardwareNo) {
        qint16 card = 0;
        qint16 line = 0;
        Hardware3_FN::SplitHardwareNo(hardwareNo, card, line);
        return Hardware3_FN::HWCards[card].Lines[line];
    }

    // The lines of today's debug file, each without its time and the one blank after it, so
    // that the indent shows as four blanks per step.
    QStringList LogLines() const {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(Read(LogFile())).split("\r\n"))
            if (!line.isEmpty()) lines << line.mid(12);
        return lines;
    }

    void ClearLog() const { QFile::remove(LogFile()); }
};

// Every field of two line records alike.
inline bool SameLine(const HWLineInfo& a, const HWLineInfo& b) {
    if (a.Type != b.Type || a.State != b.State || a.PrevState != b.PrevState ||
        a.ActiveLow != b.ActiveLow || a.Flash != b.Flash || a.PulseEnd.Day != b.PulseEnd.Day ||
        a.PulseEnd.Seconds != b.PulseEnd.Seconds || a.Description != b.Description ||
        a.Colour != b.Colour || a.Action != b.Action)
        return false;
    for (int k = 1; k <= 4; ++k)
        if (a.ActionData[k] != b.ActionData[k] || a.StringData[k] != b.StringData[k]) return false;
    return true;
}
