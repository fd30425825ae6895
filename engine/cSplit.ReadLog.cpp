/*
 * Turns log files into breaks, which are runs of playable lines with the same break time.
 * ReadLogFile takes a whole file into memory and calls ReadBreak again and again, each call
 * returning one break and the position where the next begins; the other readers work on the open
 * file to find one break or its length. Positions count bytes from 1, which leaves 0 to mean that
 * nothing was found. Lines that cannot be played are passed over, and so are lines of another
 * chain code when items are collected.
 */
#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <cerrno>
#include <vector>

#include "engine/AdvertLog_FN.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/audioengine/HDItem.h"
#include "platform/playout/PlaySysAudio.h"
#include "platform/utility/TextFile.h"
#include "engine/cSplit.h"
#include "common/hvGeneral.h"

namespace {

using AdvertLog_FN::TrimBlanks;

constexpr int kCartParts = HDItem::PartTexts | HDItem::PartAudio;

// The cart of the item from the cart store, and its playable length; a missing cart leaves
// the item without one.
void ReadCart(LogItem& item, PlaySysAudio* store) {
    const HDItemPtr cart = store ? store->ReadItem(item.HDReference(), kCartParts) : HDItemPtr();
    item.SetHDItem(cart);
    // Without a cart the audio length stays as it was, which is the 0 set by
    // GetLogItemFromLogLine.
    if (cart) item.SetAudioLength(cart->Extro(1));
}

// Opens a log of a length that a log can have.
bool OpenLog(QFile& file, const QString& path) {
    // Cleared so that an error left by an earlier call is not reported for this file. If it is
    // still 0 after a failure, ReadLogFile reports errPathFileAccess instead.
    errno = 0;
    const double length = FileSystemUtilities::FileLength(path);
    if (length <= 0 || length > cSplit::kMaxLogFileBytes) return false;
    file.setFileName(FileSystemUtilities::ForwardSlashes(path));
    return file.open(QIODevice::ReadOnly);
}

// TooLong is kept apart from Line so that ReadBreak can report such a line instead of taking its
// empty text for a blank one.
enum class Read { Line, TooLong, End };

// The next line and the position (from 1) of its first byte; End at the end of the file and
// when the file cannot be read on. A line too long for any log comes back empty as TooLong.
Read NextLine(QIODevice& file, QString& line, qint64& lineStart) {
    line.clear();
    if (file.atEnd()) return Read::End;
    lineStart = file.pos() + 1;
    if (auto* buffer = qobject_cast<QBuffer*>(&file)) {
        // A log read into memory is cut where it lies, as TextFile::ReadLine cuts a file.
        const QByteArray& data = buffer->data();
        // For the bytes AB, carriage return, line feed, C the feed lies at offset 3: the line is
        // AB, the buffer moves to offset 4 and the next line starts at position 5.
        const qint64 feed = data.indexOf('\n', buffer->pos());
        const qint64 end = feed < 0 ? data.size() : feed;
        QByteArray bytes = data.sliced(buffer->pos(), end - buffer->pos());
        // A last line without a line feed runs to the end of the data, and the buffer is then at
        // its end, which stops the next call.
        buffer->seek(feed < 0 ? end : end + 1);
        bytes.removeIf([](char c) { return c == '\r'; });
        if (bytes.size() > hvGeneral::kMaxTextLineBytes) return Read::TooLong;
        line = TextFile::DecodeLine(bytes);
        return Read::Line;
    }
    const TextFile::LineRead read = TextFile::ReadLine(file, hvGeneral::kMaxTextLineBytes, line);
    const auto* device = qobject_cast<QFileDevice*>(&file);
    // A read that does not move the position forward counts as the end, like a device error;
    // otherwise the loops of the callers would never finish.
    if ((device && device->error() != QFileDevice::NoError) || file.pos() + 1 <= lineStart) {
        line.clear();
        return Read::End;
    }
    return read == TextFile::LineRead::TooLong ? Read::TooLong : Read::Line;
}

// The next line that can be played, or an empty one, for the readers that pass over the rest
// without a word: lines too long and lines that LogLineFault finds fault with.
bool NextPlayableLine(QIODevice& file, AdvertLog_FN::LogLine& parsed, qint64& lineStart) {
    QString line;
    for (;;) {
        const Read read = NextLine(file, line, lineStart);
        if (read == Read::End) return false;
        // A line that is too long has no text to parse, so the search goes on with the one after
        // it.
        if (read != Read::Line) continue;
        parsed = AdvertLog_FN::LogLine(line);
        if (AdvertLog_FN::LogLineFault(parsed).isEmpty()) return true;
    }
}

// No more lines than this are named in the error log for one reading of a log; the rest are
// counted, so that a damaged file cannot flood the log.
constexpr int kNamedSkippedLines = 20;

}  // namespace

// An empty TXChainCode accepts every line. Otherwise blanks around the line's code and differences
// of case do not matter: with TXChainCode set to AB, a line coded " ab " belongs to the split.
bool cSplit::BelongsToSplit(const AdvertLog_FN::LogLine& line) const {
    return TXChainCode.isEmpty() ||
           AdvertLog_FN::TrimBlanks(line.ChainCode()).compare(TXChainCode, Qt::CaseInsensitive) ==
               0;
}

// The local log when it holds anything, else the source log; empty when neither does.
QString cSplit::LogFileOfDay(qint32 logDate) const {
    const QString destination = GetDestLogFileName(logDate, false);
    if (FileSystemUtilities::FileLength(destination) > 0) return destination;
    const QString source = GetSourceLogFileName(logDate, false);
    if (FileSystemUtilities::FileLength(source) > 0) return source;
    return QString();
}

bool cSplit::OpenLogFileByDate(qint32 LogDate) {
    // The day comes first, because ReadLogFile stamps the items with the day it gets from breaks_.
    breaks_.OpenDay(LogDate);
    CurrentLogFileName = GetDestLogFileName(LogDate, false);
    // Called with false for the import, since the log is loaded in the next step anyway. The file
    // name must be set by now, as the check gives up without one.
    CheckForUpdatedLogFile(false, true);
    return LoadCurrentLogFile();
}

bool cSplit::LoadCurrentLogFile() {
    damagedCartsReported_.clear();
    // The file is read into a separate collection, so breaks_ changes in one step. A failed read
    // empties the day; the former breaks are not kept.
    cBreakCollection breaks;
    const bool read = ReadLogFile(CurrentLogFileName, breaks);
    breaks_.Replace(read ? std::move(breaks) : cBreakCollection());
    return read;
}

struct cSplit::SkippedLines {
    QString path;
    int count = 0;
};

void cSplit::ReportSkippedLine(SkippedLines& skipped, qint64 position, const QString& why) {
    if (++skipped.count > kNamedSkippedLines) return;
    WriteToErrorLog(QStringLiteral("Skipped the line at byte %1 of the log file (%2): %3")
                        .arg(position)
                        .arg(skipped.path, why));
}

// Returns false for a missing or empty file, one that cannot be opened, or one with too many
// breaks, and leaves the collection empty in each case. A log without a single break for this
// split still counts as read.
bool cSplit::ReadLogFile(const QString& path, cBreakCollection& breaks) {
    breaks.Clear();
    const double length = FileSystemUtilities::FileLength(path);
    if (path.isEmpty() || length <= 0) return false;
    QFile file;
    if (!OpenLog(file, path)) {
        const int number =
            errno ? hvGeneral::ErrorNumberFromErrno(errno) : hvGeneral::errPathFileAccess;
        WriteToErrorLog(QStringLiteral("[Code:E%1]Opening the log file during ReadLogFile (%2)")
                            .arg(number)
                            .arg(path));
        return false;
    }
    // Each break ends by stepping back to the first line of the next one; in memory that costs
    // nothing, on the file it would cost a read of the disk per break.
    QByteArray bytes = file.readAll();
    // A read error is reported but does not end the load; the bytes that did arrive are still
    // parsed.
    if (file.error() != QFileDevice::NoError) {
        WriteToErrorLog(QStringLiteral("Reading the log file during ReadLogFile (%1): %2")
                            .arg(path, file.errorString()));
    }
    QBuffer log(&bytes);
    log.open(QIODevice::ReadOnly);
    SkippedLines skipped{path};
    // Placed all at once: one by one, breaks that come out of time order each move the rest.
    std::vector<LogItemsPtr> read;
    qint64 position = 1;
    while (!log.atEnd() && position != 0) {
        qint64 next = 0;
        // A null result means that no line of this break belongs to the split; the position moves
        // on all the same.
        const LogItemsPtr items =
            ReadBreak(breaks_.CurrentDate().Day, &log, position, next, false, &skipped);
        if (cBreakCollection::Admits(items)) {
            if (cBreakCollection::Index(read.size()) >= cBreakCollection::kMaxBreaks) {
                WriteToErrorLog(QStringLiteral("The log file (%1) holds more than %2 breaks, more "
                                               "than a day can; it is not loaded")
                                    .arg(path)
                                    .arg(cBreakCollection::kMaxBreaks));
                // Nothing has been inserted yet, so the caller's collection is still empty here.
                return false;
            }
            read.push_back(items);
        }
        // Guards against an endless loop: without progress, reading stops with the breaks found so
        // far.
        if (next <= position) break;
        position = next;
    }
    breaks.InsertAll(read);
    if (skipped.count > kNamedSkippedLines) {
        WriteToErrorLog(QStringLiteral("Skipped %1 more lines of the log file (%2)")
                            .arg(skipped.count - kNamedSkippedLines)
                            .arg(path));
    }
    return true;
}

LogItemsPtr cSplit::ReadBreakFromFile(qint32 LogDate, QIODevice* FileNo, qint64 StartPos,
                                      qint64& NextPos, bool ReadHDItems) {
    // Without a record of skipped lines ReadBreak passes over bad lines silently, so only the load
    // of a whole log writes to the error log about them.
    return ReadBreak(LogDate, FileNo, StartPos, NextPos, ReadHDItems, nullptr);
}

LogItemsPtr cSplit::ReadBreak(qint32 LogDate, QIODevice* FileNo, qint64 StartPos, qint64& NextPos,
                              bool ReadHDItems, SkippedLines* skipped) {
    // NextPos stays 0 when the start position cannot be used. In other cases it is set even if the
    // result is null, which lets the callers step over breaks that hold nothing for this split.
    NextPos = 0;
    if (!FileNo || !FileNo->isOpen() || StartPos <= 0 || StartPos > FileNo->size() ||
        !FileNo->seek(StartPos - 1)) {
        return nullptr;
    }
    auto items = std::make_shared<LogItems>();
    bool timed = false;
    float breakTime = -1;
    QString line;
    qint64 lineStart = 0;
    for (Read read; (read = NextLine(*FileNo, line, lineStart)) != Read::End;) {
        if (read == Read::TooLong) {
            if (skipped)
                ReportSkippedLine(*skipped, lineStart, QStringLiteral("it is longer than 1 MiB"));
            continue;
        }
        if (TrimBlanks(line).isEmpty()) continue;
        const AdvertLog_FN::LogLine normalised(line);
        // A line that cannot be played neither starts nor ends a break.
        const QString fault = AdvertLog_FN::LogLineFault(normalised);
        if (!fault.isEmpty()) {
            if (skipped && BelongsToSplit(normalised))
                ReportSkippedLine(*skipped, lineStart, fault);
            continue;
        }
        const float time = AdvertLog_FN::GetLogLineTime(normalised);
        // The first playable line sets the time, even if it belongs to another split. With times
        // 3600, 3600 and 7200 on lines starting at 1, 41 and 81, the break covers the first two
        // lines and NextPos is 81.
        if (!timed) {
            timed = true;
            breakTime = time;
        } else if (time != breakTime) {
            // Steps back to the start of the line that opens the next break. Without this, a final
            // break of one line would leave the device at its end, and the loops that test atEnd
            // would miss it.
            FileNo->seek(lineStart - 1);
            NextPos = lineStart;
            break;
        }
        if (!BelongsToSplit(normalised)) continue;
        const LogItemPtr item = GetLogItemFromLogLine(normalised, ReadHDItems);
        if (!item) continue;
        item->SetFilePosition(static_cast<double>(lineStart));
        item->SetLogDate(LogDate);
        items->Add(item);
    }
    // At the end of the log this is one past the last byte, a position that ReadBreak refuses as a
    // start.
    if (NextPos == 0) NextPos = FileNo->pos() + 1;
    return items->Count() > 0 ? items : nullptr;
}

LogItemPtr cSplit::GetLogItemFromLogLine(const QString& line, bool ReadHDItems) const {
    if (TrimBlanks(line).isEmpty()) return nullptr;
    return GetLogItemFromLogLine(AdvertLog_FN::LogLine(line), ReadHDItems);
}

LogItemPtr cSplit::GetLogItemFromLogLine(const AdvertLog_FN::LogLine& normalised,
                                         bool ReadHDItems) const {
    auto item = std::make_shared<LogItem>();
    item->SetBreakTime(AdvertLog_FN::GetLogLineTime(normalised));
    item->SetSchedulerReference(AdvertLog_FN::GetLogLineSchedulerRef(normalised).toString());
    item->SetItemMode(2);
    item->SetItemKind(4);
    item->SetTitle(AdvertLog_FN::GetLogLineTitle(normalised).toString());
    item->SetHDReference(AdvertLog_FN::GetLogLineCart(normalised, AudioHDOffset).toString());
    item->SetAudioLength(0);
    const float length = AdvertLog_FN::GetLogLineLength(normalised);
    // For a time stretch entry the length on the line is the stretch itself, so it is stored apart
    // and the scheduled length is 0.
    if (item->HDReference() == LogItems::TimeStretchReference) {
        item->SetScheduledLength(0);
        item->SetTimeStretchLength(length);
    } else {
        item->SetScheduledLength(length);
    }
    // Must follow SetAudioLength(0), which would otherwise wipe out the length taken from the
    // cart.
    if (ReadHDItems) ReadCart(*item, cartStore_.get());
    item->SetNotes(AdvertLog_FN::GetLogLineNotes(normalised).toString());
    item->SetPresetB(50);
    item->SetPresetA(50);
    return item;
}

// EarliestTime goes in as the lower limit and comes back as the time of the line found; it is
// unchanged when the result is 0. The first match in file order wins, not the smallest time: a
// limit of 3000 with lines at 1800, 3600 and 3200 gives 3600.
qint64 cSplit::GetFirstBreakFromFileNo(QIODevice* FileNo, float& EarliestTime) {
    if (!FileNo || !FileNo->isOpen() || !FileNo->seek(0)) return 0;
    AdvertLog_FN::LogLine normalised;
    qint64 lineStart = 0;
    while (NextPlayableLine(*FileNo, normalised, lineStart)) {
        if (TrimBlanks(normalised.Text()).isEmpty()) continue;
        if (!BelongsToSplit(normalised)) continue;
        const float time = AdvertLog_FN::GetLogLineTime(normalised);
        if (time >= EarliestTime) {
            EarliestTime = time;
            return lineStart;
        }
    }
    return 0;
}

LogItemsPtr cSplit::GetFirstBreakFromFile(qint32 LogDate, float& EarliestTime) {
    if (LogDate <= 0) return nullptr;
    const QString destination = GetDestLogFileName(LogDate, false);
    const QString path = FileSystemUtilities::FileExists(destination)
                             ? destination
                             : GetSourceLogFileName(LogDate, false);
    QFile file;
    if (!OpenLog(file, path)) return nullptr;
    const qint64 start = GetFirstBreakFromFileNo(&file, EarliestTime);
    qint64 next = 0;
    // ReadBreakFromFile seeks to the start itself, so it does not matter that the search has
    // already read past that line.
    return start > 0 ? ReadBreakFromFile(LogDate, &file, start, next, false) : nullptr;
}

float cSplit::GetBreakLengthFromFile(const SDate& BreakDate) {
    const QString path = LogFileOfDay(BreakDate.Day);
    if (path.isEmpty()) return 0;
    QFile file;
    if (!OpenLog(file, path)) {
        Debug(QStringLiteral("GetBreakLengthFromFile: couldn't open ") + path);
        return 0;
    }
    // A copy, because the search overwrites it with the time it finds, while the loop below needs
    // the time that was asked for.
    float earliest = BreakDate.Seconds;
    const qint64 start = GetFirstBreakFromFileNo(&file, earliest);
    // The search has consumed the first line of the break, so the file goes back to count that
    // line too.
    if (start <= 0 || !file.seek(start - 1)) return 0;
    float total = 0;
    AdvertLog_FN::LogLine normalised;
    qint64 lineStart = 0;
    while (NextPlayableLine(file, normalised, lineStart)) {
        if (TrimBlanks(normalised.Text()).isEmpty()) break;
        // Also covers a day without the wanted break: asked for 3600 in a log that goes on at
        // 7200, the search stops at 7200 and the loop ends at once with a total of 0.
        if (AdvertLog_FN::GetLogLineTime(normalised) > BreakDate.Seconds) break;
        if (!BelongsToSplit(normalised) || !cartStore_) continue;
        const HDItemPtr cart =
            ReadBreakCart(AdvertLog_FN::GetLogLineCart(normalised, AudioHDOffset).toString());
        // A cart without audio adds nothing; the others add their playable length, Extro(1),
        // rather than their full audio length.
        if (cart && cart->AudioLength(1) > 0) total += cart->Extro(1);
    }
    return total;
}

LogItemsPtr cSplit::GetBreakFromFile(const SDate& BreakDate) {
    const QString path = LogFileOfDay(BreakDate.Day);
    if (path.isEmpty()) return nullptr;
    QFile file;
    if (!OpenLog(file, path)) {
        Debug(QStringLiteral("GetBreakFromFile: couldn't open ") + path);
        return nullptr;
    }
    qint64 position = 1;
    while (!file.atEnd()) {
        qint64 next = 0;
        const LogItemsPtr items = ReadBreakFromFile(BreakDate.Day, &file, position, next, false);
        // The time must match exactly; a later break is not taken in its place. Carts are fetched
        // only once the break is found, which spares reading those of all the breaks before it.
        if (items && items->Item(1)->BreakTime() == BreakDate.Seconds) {
            for (int i = 1; i <= items->Count(); ++i) {
                const LogItemPtr item = items->Item(i);
                if (!item) continue;
                item->SetHDItem(ReadBreakCart(item->HDReference()));
                if (const HDItemPtr cart = item->HDItem()) item->SetAudioLength(cart->Extro(1));
            }
            return items;
        }
        if (next <= position) break;
        position = next;
    }
    return nullptr;
}
