#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/audioengine/HDItem.h"

// The record of one play of a cart, made by a player when the item ends and completed by the
// program before it goes into the station play log.
class PlayLog {
public:
    // Size of the hardware line bit set: 300 lines, 8 to a byte.
    static constexpr int HardwareLineBytes = 38;
    // Flags bit: the cart's PlayLogValue(1) goes into ExtraValue.
    static constexpr qint32 FlagPlayLogValue = 0x2000;

    HDItemPtr HDItem() const { return item_; }
    void SetHDItem(const HDItemPtr& item) { item_ = item; }
    // Day number (automation dates) and seconds since midnight when the item started.
    qint32 StartDay() const { return startDay_; }
    void SetStartDay(qint32 day) { startDay_ = day; }
    float StartTime() const { return startTime_; }
    void SetStartTime(float seconds) { startTime_ = seconds; }
    // Seconds played.
    float Duration() const { return duration_; }
    void SetDuration(float seconds) { duration_ = seconds; }
    QString SchedulerReference() const { return schedulerReference_; }
    void SetSchedulerReference(const QString& reference) { schedulerReference_ = reference; }
    qint32 PlayNumber() const { return playNumber_; }
    void SetPlayNumber(qint32 number) { playNumber_ = number; }

    QString ComputerName() const { return computerName_; }
    void SetComputerName(const QString& name) { computerName_ = name; }
    qint32 StationID() const { return stationId_; }
    void SetStationID(qint32 id) { stationId_ = id; }
    QString UserName() const { return userName_; }
    void SetUserName(const QString& name) { userName_ = name; }
    // Bit (i - 1) mod 8 of byte (i - 1) / 8 is set when hardware line i was on.
    QByteArray HardwareLines() const { return hardwareLines_; }
    void SetHardwareLines(const QByteArray& lines) { hardwareLines_ = lines; }
    qint32 Flags() const { return flags_; }
    void SetFlags(qint32 flags) { flags_ = flags; }
    float ExtraValue() const { return extraValue_; }
    void SetExtraValue(float value) { extraValue_ = value; }
    QString StudioName() const { return studioName_; }
    qint32 OnAirMode() const { return onAirMode_; }

private:
    HDItemPtr item_;
    qint32 startDay_ = 0;
    float startTime_ = 0;
    float duration_ = 0;
    QString schedulerReference_;
    qint32 playNumber_ = 0;
    QString computerName_;
    qint32 stationId_ = 0;
    QString userName_;
    QByteArray hardwareLines_;
    qint32 flags_ = 0;
    float extraValue_ = 0;
    QString studioName_;
    qint32 onAirMode_ = 0;
};

using PlayLogPtr = std::shared_ptr<PlayLog>;
