#pragma once
#include <QString>
#include <array>
#include <memory>

#include "platform/audioengine/HDItem.h"

// One entry of a break: a line of the day's log, or the time-stretch line (reference
// "TSTRETCH") whose TimeStretchLength is the length the break is to be stretched to.
class LogItem {
public:
    static constexpr int TextFieldCount = 3;

    // Seconds since midnight of the break the line belongs to.
    float BreakTime() const { return breakTime_; }
    void SetBreakTime(float seconds) { breakTime_ = seconds; }
    // The scheduler's own reference of the line, kept untrimmed.
    QString SchedulerReference() const { return schedulerReference_; }
    void SetSchedulerReference(const QString& reference) { schedulerReference_ = reference; }
    QString Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    QString HDReference() const { return hdReference_; }
    void SetHDReference(const QString& reference) { hdReference_ = reference; }
    float ScheduledLength() const { return scheduledLength_; }
    void SetScheduledLength(float seconds) { scheduledLength_ = seconds; }
    float TimeStretchLength() const { return timeStretchLength_; }
    void SetTimeStretchLength(float seconds) { timeStretchLength_ = seconds; }
    // The cart's playable length once the cart was read, else 0.
    float AudioLength() const { return audioLength_; }
    void SetAudioLength(float seconds) { audioLength_ = seconds; }
    // The cart, once read; none otherwise.
    HDItemPtr HDItem() const { return item_; }
    void SetHDItem(const HDItemPtr& item) { item_ = item; }
    QString Notes() const { return notes_; }
    void SetNotes(const QString& notes) { notes_ = notes; }

    // 4 for a log line, 3 for a now-playing group entry.
    int ItemKind() const { return itemKind_; }
    void SetItemKind(int kind) { itemKind_ = kind; }
    int ItemMode() const { return itemMode_; }
    void SetItemMode(int mode) { itemMode_ = mode; }
    int PresetA() const { return presetA_; }
    void SetPresetA(int value) { presetA_ = value; }
    int PresetB() const { return presetB_; }
    void SetPresetB(int value) { presetB_ = value; }
    // The same four values under the names the operator interface uses.
    int Value10() const { return itemKind_; }
    void SetValue10(int value) { itemKind_ = value; }
    int Value16() const { return itemMode_; }
    void SetValue16(int value) { itemMode_ = value; }
    int Value22() const { return presetA_; }
    void SetValue22(int value) { presetA_ = value; }
    int Value24() const { return presetB_; }
    void SetValue24(int value) { presetB_ = value; }

    // Byte position (from 1) of the line in its log file, and the log's day number.
    double FilePosition() const { return filePosition_; }
    void SetFilePosition(double position) { filePosition_ = position; }
    double LogDate() const { return logDate_; }
    void SetLogDate(double day) { logDate_ = day; }

    // Texts 1 to 3 (now-playing entries); empty outside that range.
    QString TextField(int index) const;
    void SetTextField(int index, const QString& text);

    // Every field as text (SerialText.h), the cart included with its own serialisation.
    // `flags` is kept for the callers, who pass 0; no value changes the text.
    QString Serialise(int flags = 0) const;
    // Reads a text of Serialise. With `reset` the fields that the text does not carry take
    // their defaults, otherwise they keep their values. False (the entry unchanged) for a
    // text that is not an entry's; pairs appended after the entry's own are not read.
    bool Deserialise(const QString& text, bool reset = true);

private:
    float breakTime_ = 0;
    QString schedulerReference_;
    QString title_;
    QString hdReference_;
    float scheduledLength_ = 0;
    float timeStretchLength_ = 0;
    float audioLength_ = 0;
    HDItemPtr item_;
    QString notes_;
    int itemKind_ = 0;
    int itemMode_ = 0;
    int presetA_ = 0;
    int presetB_ = 0;
    double filePosition_ = 0;
    double logDate_ = 0;
    std::array<QString, TextFieldCount> textFields_;
};

using LogItemPtr = std::shared_ptr<LogItem>;
