/*
 * Works out how long breaks and cart groups last across the splits, mainly as the shortest and
 * longest length among them. For a date range, each split first fills its own list, from the
 * loaded log for its current day and from the log file for other days. The lists are then merged
 * by time, so that breaks at the same moment become one entry, and the XML text is built from the
 * merged entries. A separate lookup picks the split's version of a loaded break that has the most
 * items.
 */
#include <QFile>
#include <algorithm>
#include <vector>

#include "engine/OrvaneNet4_CommonFN.h"
#include "platform/utility/FileSystemUtilities.h"
#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "common/hvGeneral.h"

using hvGeneral::Trace;

namespace {

// Just short of the 86400 seconds of a full day; it closes each day of a range except the last.
constexpr float kEndOfDay = 86399.99f;
// The step past a break found in the loaded log, so that the next search finds the next one.
constexpr float kNextBreakStep = 0.01f;

struct BreakLength {
    SDate date;
    float length = 0;
};
using SplitBreaks = std::vector<BreakLength>;

// The breaks of one day's log file from `from` to `to` (seconds of the day). A break without
// a line of the split is passed over, so a shared log with chain codes gives every break of
// this split. An unreadable file gives what was read before.
void AppendBreaksFromFile(cSplit& split, qint32 day, float from, float to, SplitBreaks& breaks) {
    // The destination log is preferred when it exists, and the source log is the fallback.
    const QString destination = split.GetDestLogFileName(day, false);
    const QString path = FileSystemUtilities::FileExists(destination)
                             ? destination
                             : split.GetSourceLogFileName(day, false);
    if (path.isEmpty() || !(FileSystemUtilities::FileLength(path) > 0)) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    float time = from;
    qint64 position = split.GetFirstBreakFromFileNo(&file, time);
    while (position > 0 && position <= file.size()) {
        qint64 next = 0;
        const LogItemsPtr items = split.ReadBreakFromFile(day, &file, position, next, true);
        if (items) {
            const float breakTime = items->Item(1)->BreakTime();
            // Breaks are expected in time order, so the first one past the end of the range stops
            // the reading.
            if (breakTime > to) break;
            breaks.push_back({SDate{day, breakTime}, OrvaneNet4_FN::GetBreakExpectedLength(items, split.CartStore().get())});
        }
        // The position has to grow on each pass. If the read leaves next at 0 or at the current
        // position, the loop ends here instead of reading the same break forever.
        if (next <= position) break;
        position = next;
    }
}

void AppendBreaksFromLog(cSplit& split, qint32 day, float from, float to, SplitBreaks& breaks) {
    float time = from;
    // The search comes first because time is then taken as the start of the break it found, and
    // only that value can be compared with the end of the range.
    while (split.GetFirstBreakIndexByTime(time) != 0 && time <= to) {
        breaks.push_back({SDate{day, time}, split.GetBreakLength(time)});
        // Late in the day neighbouring float values are about 0.0078 seconds apart, so a step
        // below roughly 0.004 could be rounded away and the same break found again.
        time += kNextBreakStep;
    }
}

// Shortest and longest of the splits' lengths, a split's 0 (no break, no cart) included.
void ShortestAndLongest(const std::vector<float>& lengths, float& shortest, float& longest) {
    shortest = 0;
    longest = 0;
    // Without this return, min_element and max_element would give the end iterator, which must not
    // be dereferenced.
    if (lengths.empty()) return;
    shortest = *std::min_element(lengths.begin(), lengths.end());
    longest = *std::max_element(lengths.begin(), lengths.end());
}

QString LengthText(float seconds) { return OrvaneNet4_CommonFN::SingleText(seconds); }

QString IsoUtc(const SDate& stamp) { return hvGeneral::FormatISO8601(stamp, true, true); }

}  // namespace

// When this returns false the three lengths keep the caller's values, unlike GetCartGroupLength,
// which sets them before its checks.
bool cSplits::GetBreakLengths(const SDate& sdBreak, float& ShortestLength, float& LongestLength,
                              float& PriorityLength) {
    Trace trace(QStringLiteral("GetBreakLengths"),
                QStringLiteral(":") + DateTimeUtilities::StampText(sdBreak, 2));
    if (NotLoaded(trace)) return false;
    if (sdBreak.Day <= 0) return trace.Exit(QStringLiteral(" : Invalid Date")), false;
    PriorityLength = -1;
    std::vector<float> lengths;
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        cSplit* split = Split(index);
        if (!split) continue;
        // The loaded log can answer only for the split's current day; any other day is looked up
        // in its file.
        lengths.push_back(split->GetCurrentBreakDate().Day == sdBreak.Day
                              ? split->GetBreakLength(sdBreak.Seconds)
                              : split->GetBreakLengthFromFile(sdBreak));
    }
    ShortestAndLongest(lengths, ShortestLength, LongestLength);
    return true;
}

bool cSplits::GetCartGroupLength(qint16 GroupNumber, float& ShortestLength, float& LongestLength,
                                 float& PriorityLength, bool ReturnActualLengths) {
    ShortestLength = 0;
    LongestLength = 0;
    PriorityLength = -1;
    Trace trace(QStringLiteral("GetCartGroupLength"), QStringLiteral(":%1").arg(GroupNumber));
    if (NotLoaded(trace) || !ValidGroup(GroupNumber, trace)) return false;
    const std::shared_ptr<cCartGroup> definition = cartGroups_->CartGroup(GroupNumber);
    // A stretched group lasts its required length whatever its carts hold. With 30 required, both
    // lengths become 30 and no split is asked, unless the caller wants the actual lengths.
    if (settings_->TimeStretchCartGroups && !ReturnActualLengths && definition &&
        definition->RequiredLength > 0) {
        ShortestLength = LongestLength = definition->RequiredLength;
        return true;
    }
    std::vector<float> lengths;
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        if (cSplit* split = Split(index)) lengths.push_back(split->GetCartGroupLength(GroupNumber));
    }
    ShortestAndLongest(lengths, ShortestLength, LongestLength);
    return true;
}

std::optional<QList<BreakLengthEntry>> cSplits::GetBreakLengthsRange(const SDate& sdStart,
                                                                     const SDate& sdEnd) {
    Trace trace(QStringLiteral("GetBreakLengthsRange"),
                QStringLiteral(":") + DateTimeUtilities::StampText(sdStart, 2) +
                    QStringLiteral(" to ") + DateTimeUtilities::StampText(sdEnd, 2));
    if (NotLoaded(trace)) return std::nullopt;
    if (numberSplits_ <= 0) return trace.Exit(QStringLiteral(" as No Splits Loaded")), std::nullopt;
    if (sdStart.Day < 1 || DateTimeUtilities::CompareStamps(sdEnd, sdStart) < 0)
        return trace.Exit(QStringLiteral(" as not valid date range")), std::nullopt;

    // One list per split, at its number minus one. A missing split keeps an empty list and so
    // makes the shortest length of every entry 0.
    std::vector<SplitBreaks> lists(numberSplits_);
    for (qint32 day = sdStart.Day; day <= sdEnd.Day; ++day) {
        // A range from day 10 at 3600 to day 12 at 7200 takes day 10 from 3600 on, the whole of
        // day 11, and day 12 up to 7200.
        const float from = day == sdStart.Day ? sdStart.Seconds : 0.0f;
        const float to = day == sdEnd.Day ? sdEnd.Seconds : kEndOfDay;
        for (qint16 index = 1; index <= numberSplits_; ++index) {
            cSplit* split = Split(index);
            if (!split) continue;
            if (split->GetCurrentBreakDate().Day == day)
                AppendBreaksFromLog(*split, day, from, to, lists[index - 1]);
            else
                AppendBreaksFromFile(*split, day, from, to, lists[index - 1]);
        }
    }

    QList<BreakLengthEntry> entries;
    std::vector<size_t> positions(lists.size(), 0);
    // Each pass takes the earliest unread time and moves on every list that has it. If split 1 has
    // 30 seconds at 100 and 20 at 200, and split 2 has only 25 at 200, the entries are 0 to 30 at
    // time 100 and 20 to 25 at time 200.
    for (;;) {
        const SDate* earliest = nullptr;
        for (size_t s = 0; s < lists.size(); ++s) {
            if (positions[s] >= lists[s].size()) continue;
            const SDate& date = lists[s][positions[s]].date;
            if (!earliest || DateTimeUtilities::CompareStamps(date, *earliest) < 0)
                earliest = &date;
        }
        if (!earliest) break;
        const SDate date = *earliest;
        // Negative means no length seen yet. Once a split lacking the break sets it to 0, no later
        // length can raise it again.
        float shortest = -1;
        float longest = 0;
        for (size_t s = 0; s < lists.size(); ++s) {
            if (positions[s] < lists[s].size() &&
                DateTimeUtilities::StampsEqual(lists[s][positions[s]].date, date)) {
                const float length = lists[s][positions[s]++].length;
                if (shortest < 0 || shortest > length) shortest = length;
                longest = std::max(longest, length);
            } else {
                shortest = 0;  // this split lacks the break
            }
        }
        entries.append({DateTimeUtilities::StampToDate(date), shortest, longest, longest});
    }
    return entries;
}

QString cSplits::GetBreakLengthsRangeXML(const SDate& sdStart, const SDate& sdEnd) {
    const std::optional<QList<BreakLengthEntry>> entries = GetBreakLengthsRange(sdStart, sdEnd);
    // A rejected range gives an empty string, while a valid range without breaks still gives the
    // outer element with nothing in it.
    if (!entries) return QString();
    QString xml = QStringLiteral("<logBreaksRange start=\"%1\" end=\"%2\">")
                      .arg(IsoUtc(sdStart), IsoUtc(sdEnd));
    for (const BreakLengthEntry& entry : *entries) {
        xml += QStringLiteral("<break><itemDate>") +
               IsoUtc(DateTimeUtilities::DateToStamp(entry.BreakDate)) +
               QStringLiteral("</itemDate><itemLength>");
        if (entry.ShortestLength >= 0)
            xml += QStringLiteral("<shortest>%1</shortest>").arg(LengthText(entry.ShortestLength));
        // Lengths equal to the one before are left out: 30, 30, 30 writes only the shortest, and
        // 20, 30, 30 writes the shortest and the longest.
        if (entry.LongestLength >= 0 && entry.LongestLength != entry.ShortestLength)
            xml += QStringLiteral("<longest>%1</longest>").arg(LengthText(entry.LongestLength));
        if (entry.PriorityLength >= 0 && entry.PriorityLength != entry.LongestLength)
            xml += QStringLiteral("<priority>%1</priority>").arg(LengthText(entry.PriorityLength));
        xml += QStringLiteral("</itemLength></break>");
    }
    return xml + QStringLiteral("</logBreaksRange>");
}

LogItemsPtr cSplits::GetLargestBreak(float BreakTime) {
    LogItemsPtr largest;
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        cSplit* split = Split(index);
        const qint16 found = split ? split->GetBreakIndexByTime(BreakTime) : qint16(0);
        if (found == 0) continue;
        const LogItemsPtr items = split->GetBreak(found, 0, true);
        // Size is the number of items, not the playing time. On a tie the lower split number wins,
        // and the result is null when no split has the break.
        if (items && (!largest || items->Count() > largest->Count())) largest = items;
    }
    return largest;
}
