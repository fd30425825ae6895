/*
 * Turns a label log into lines of the Advert Log layout, its breaks sorted by time.
 * ConvertLabelLogFile feeds the source line by line to a Conversion, which looks up carts in the
 * store, gathers the lines of the open break and files them when the break time changes. Finish
 * closes the last break, SortedLines puts the breaks in order and Write sends them out in one
 * piece. Nothing is written before that, so a failure in reading or converting leaves the
 * destination untouched. The first failure ends the work and is reported once.
 */
#include "engine/LabelLog.h"

#include <QFileDevice>
#include <QIODevice>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/AdvertLog_FN.h"
#include "platform/utility/Conversions.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/audioengine/HDItem.h"
#include "platform/playout/PlaySysAudio.h"
#include "platform/utility/TextFile.h"
#include "common/hvGeneral.h"
#include "common/modSorts.h"

namespace LabelLog {
namespace {

using AdvertLog_FN::LogLineColumns;
using AdvertLog_FN::TrimBlanks;

// One finished break in the sort table: its time in milliseconds and its place (from 1) in
// the list of finished breaks. Only these 8 bytes move while sorting.
struct SortPair {
    // CompareSortPairs hands the address of the whole pair to the time comparison, so this field
    // has to stay first.
    int32_t milliseconds;
    int32_t position;
};
static_assert(sizeof(SortPair) == 8);

// By time; breaks of the same time keep the order of the source.
int16_t CompareSortPairs(const void* first, const void* second, int32_t reserved1,
                         int32_t reserved2) {
    const auto* a = static_cast<const SortPair*>(first);
    const auto* b = static_cast<const SortPair*>(second);
    const int16_t byTime = modSorts::CompareLongsCallback(a, b, reserved1, reserved2);
    if (byTime != 0) return byTime;
    // A shell sort does not keep equal elements in order by itself, so the position decides:
    // breaks 2 and 5, both at 36000000 ms, stay in that order.
    return modSorts::CompareLongs(&a->position, &b->position, reserved1, reserved2);
}

float RecordTime(const QString& line) {
    return static_cast<float>(
        GeneralUtilities::TimeTextToSeconds(LogLineColumns(line, 1, 8).toString(), 2));
}

int32_t Milliseconds(float seconds) {
    // An infinite or NaN time has no whole-number value; such a break sorts as midnight.
    if (!std::isfinite(seconds)) return 0;
    return Conversions::RoundHalfEven32(static_cast<double>(seconds) * 1000.0);
}

struct Failure {
    int number = 0;
    QString description;
};

// Holds the converted output in memory: current_ is the open break, breaks_ the finished ones.
// Record is called for each line, then Finish once, then SortedLines; after a false return the
// caller stops using it.
class Conversion {
public:
    explicit Conversion(PlaySysAudio* store) : store_(store) {}

    bool Record(const QString& line, Failure& failure) {
        const QString kind = LogLineColumns(line, 10, 4).toString().toUpper();
        if (kind == QLatin1String("SOFT")) {
            // A SOFT record without a time leaves the open break and its stretch as they are.
            if (TrimBlanks(LogLineColumns(line, 1, 8)).isEmpty()) return true;
            const float time = RecordTime(line);
            // Exact comparison works because equal time texts give the same float. A SOFT
            // repeating the time continues the break. Closing comes before the assignments below,
            // because CloseBreak writes the old breakTime_ and stretchLength_.
            if (breakTime_ >= 0 && time != breakTime_ && itemsAdded_) {
                if (!CloseBreak(failure)) return false;
                itemsAdded_ = false;
            }
            breakTime_ = time;
            stretchLength_ = -1;
            stretchStart_ = 0;
        } else if (kind == QLatin1String("TSON")) {
            stretchStart_ = RecordTime(line);
        } else if (kind == QLatin1String("TSOF")) {
            // TSON at 10:00:00 and TSOF at 10:02:30 give 36150 - 36000 = 150 seconds. Without a
            // TSON since the last timed SOFT, the start is 0.
            stretchLength_ = RecordTime(line) - stretchStart_;
        } else if (kind == QLatin1String("SPOT") || kind == QLatin1String("LINK")) {
            if (!store_) {
                failure = {hvGeneral::errObjectNotSet, QString()};
                return false;
            }
            const QString cart = TrimBlanks(LogLineColumns(line, 15, 8)).toString();
            const HDItemPtr item = store_->ReadItem(cart, HDItem::PartTexts | HDItem::PartAudio);
            // A cart for which the store returns no item still gets its line, with the title and
            // extro of a default HDItem.
            const HDItem found = item ? *item : HDItem();
            if (!AddLine(AdvertLog_FN::MakeLogLineFromSeconds(
                             breakTime_, QString(), cart, found.Title(), QString(), found.Extro(1)),
                         failure)) {
                return false;
            }
            itemsAdded_ = true;
        }
        return true;
    }

    bool Finish(Failure& failure) { return CloseBreak(failure); }

    // Every break in time order, each followed by an empty line.
    QStringList SortedLines() {
        QStringList lines;
        if (sortTable_.empty()) return lines;
        // heldLines_ leaves out the empty separators, so one per break is added: 10 lines in 3
        // breaks need 13.
        lines.reserve(heldLines_ + static_cast<qsizetype>(sortTable_.size()));
        modSorts::ShellSortMemory(sortTable_.data(), static_cast<int32_t>(sortTable_.size()),
                                  sizeof(SortPair), CompareSortPairs);
        for (const SortPair& pair : sortTable_) {
            lines += breaks_[static_cast<size_t>(pair.position) - 1];
            lines += QString();
        }
        return lines;
    }

private:
    bool AddLine(const QString& line, Failure& failure) {
        // The limit covers the whole source, stretch lines included, since closing a break does
        // not lower heldLines_.
        if (heldLines_ >= kMaxConvertedLines) {
            failure = {hvGeneral::errOutOfMemory, QString()};
            return false;
        }
        current_ += line;
        ++heldLines_;
        return true;
    }

    bool CloseBreak(Failure& failure) {
        if (current_.isEmpty()) return true;
        // The stretch line follows the break's items and bears the break's time. A length of 0 or
        // less, or the initial -1, adds none.
        if (stretchLength_ > 0) {
            const QString title = QStringLiteral("<< Time Stretch to ") +
                                  DateTimeUtilities::SecondsToText(stretchLength_, 2) +
                                  QStringLiteral(" >>");
            if (!AddLine(AdvertLog_FN::MakeLogLineFromSeconds(breakTime_, QString(),
                                                              QStringLiteral("TSTRETCH"), title,
                                                              QString(), stretchLength_),
                         failure)) {
                return false;
            }
        }
        breaks_.push_back(std::move(current_));
        current_.clear();
        // Read after the push_back, so size() is the position counted from 1, which SortedLines
        // turns back into an index.
        sortTable_.push_back({Milliseconds(breakTime_), static_cast<int32_t>(breaks_.size())});
        return true;
    }

    PlaySysAudio* store_;
    // Stays -1 until the first SOFT record that has a time.
    float breakTime_ = -1;
    float stretchLength_ = -1;
    float stretchStart_ = 0;
    QStringList current_;
    bool itemsAdded_ = false;
    std::vector<QStringList> breaks_;
    std::vector<SortPair> sortTable_;
    qsizetype heldLines_ = 0;
};

int Progress(const QIODevice& source) {
    const qint64 length = source.size();
    if (length <= 0) return 0;
    // Position 249 of 1000 bytes gives 25. The cap at 1000 keeps the cast to int in range before
    // the clamp to 0-100.
    const double percent = static_cast<double>(source.pos() + 1) / length * 100.0;
    return GeneralUtilities::ClampLong(static_cast<int>(std::min(percent, 1000.0)), 0, 100);
}

bool ReadFailed(const QIODevice& source, Failure& failure) {
    // Only file devices are asked for an error; a source of another kind, such as a memory buffer,
    // counts as read.
    const auto* file = qobject_cast<const QFileDevice*>(&source);
    if (!file || file->error() == QFileDevice::NoError) return false;
    failure = {hvGeneral::errDeviceIO, file->errorString()};
    return true;
}

bool Write(QIODevice& destination, const QStringList& lines, Failure& failure) {
    const QByteArray bytes = TextFile::EncodeLines(lines);
    // Cleared so that a number left by an earlier call is not reported as the cause; if it is
    // still 0 after a failure, errDeviceIO is used.
    errno = 0;
    bool written = destination.write(bytes) == bytes.size();
    if (auto* file = qobject_cast<QFileDevice*>(&destination); written && file) {
        // File devices buffer what is written, so a full disk may show only when flushed.
        written = file->flush();
    }
    if (written) return true;
    const int number = errno ? hvGeneral::ErrorNumberFromErrno(errno) : hvGeneral::errDeviceIO;
    failure = {number, destination.errorString()};
    return false;
}

}  // namespace

bool ConvertLabelLogFile(QIODevice& source, QIODevice& destination, PlaySysAudio* cartStore,
                         const std::function<void(int progress)>& progress) {
    Conversion conversion(cartStore);
    Failure failure;
    bool ok = true;
    while (ok && !source.atEnd()) {
        if (progress) progress(Progress(source));
        const QString line = hvGeneral::ReadTextLine(&source);
        if (ReadFailed(source, failure)) {
            ok = false;
        } else if (!TrimBlanks(line).isEmpty()) {
            ok = conversion.Record(line, failure);
        }
    }
    // No SOFT record follows the last break, so Finish closes it. The short circuit skips the
    // writing after a failure and keeps that failure's number and description for the report.
    ok = ok && conversion.Finish(failure) && Write(destination, conversion.SortedLines(), failure);
    if (!ok) {
        hvGeneral::ReportError(QStringLiteral("writing to the local log file \n"), failure.number,
                               false, failure.description);
    }
    return ok;
}

}  // namespace LabelLog
