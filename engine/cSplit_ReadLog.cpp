/*
 * Reads a day's advert log from disk and cuts it into breaks, a break being a run of lines with
 * the same time. ReadBreakFromFile gathers one run and reports where the next begins; ReadLogFile
 * and GetBreakFromFile follow these positions through the file. Positions count from 1, so a seek
 * takes off 1, and 0 means none. OpenLogFileByDate must set the current date before it loads,
 * because ReadLogFile takes the day for the entries from there. The lookups that end in FromFile
 * leave the loaded breaks alone.
 */
#include <QFile>
#include <cerrno>

#include "AdvertLog_FN.h"
#include "FileSystemUtilities.h"
#include "HDItem.h"
#include "PlaySysAudio.h"
#include "Tools4_Common.h"
#include "cSplit.h"
#include "hvGeneral.h"

namespace {

using AdvertLog_FN::TrimBlanks;

constexpr int kCartParts = HDItem::PartTexts | HDItem::PartAudio;

// The cart of the item from the cart store, and its playable length; a missing cart leaves
// the item without one.
void ReadCart(LogItem& item) {
    const HDItemPtr cart =
        CartStore ? CartStore->ReadItem(item.HDReference(), kCartParts) : HDItemPtr();
    item.SetHDItem(cart);
    // Without a cart the audio length stays at the 0 that GetLogItemFromLogLine gave it.
    if (cart) item.SetAudioLength(cart->Extro(1));
}

// Opens a log of a length that a log can have.
bool OpenLog(QFile& file, const QString& path) {
    // Cleared so that an error number found by ReadLogFile after a failure does not stem from some
    // earlier call.
    errno = 0;
    const double length = FileSystemUtilities::FileLength(path);
    if (length <= 0 || length > cSplit::kMaxLogFileBytes) return false;
    file.setFileName(FileSystemUtilities::ForwardSlashes(path));
    return file.open(QIODevice::ReadOnly);
}

// The next line and the position (from 1) of its first byte; false at the end of the file
// and when the file cannot be read on.
bool NextLine(QIODevice& file, QString& line, qint64& lineStart) {
    if (file.atEnd()) return false;
    lineStart = file.pos() + 1;
    line = hvGeneral::ReadTextLine(&file);
    // A read that did not move the position counts as the end; otherwise the callers' loops would
    // run forever on a file that cannot be read on.
    return file.pos() + 1 > lineStart;
}

}  // namespace

// Without a chain code of its own the split takes the lines of every chain. The line must already
// be normalised.
bool cSplit::BelongsToSplit(const QString& normalisedLine) const {
    return TXChainCode.isEmpty() || AdvertLog_FN::GetLogLineChainCode(normalisedLine)
                                            .compare(TXChainCode, Qt::CaseInsensitive) == 0;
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
    breaks_.clear();
    CurrentLogFileName = GetDestLogFileName(LogDate, false);
    // Seconds of -1 mean that no break is current, and stay so when the log turns out to hold none
    // for this split.
    currentBreakDate_ = SDate{LogDate, -1};
    CheckForUpdatedLogFile(false, true);
    return LoadCurrentLogFile();
}

// The breaks are gathered aside and moved in at the end; a failed read leaves the split with no
// breaks, not with those of another log.
bool cSplit::LoadCurrentLogFile() {
    BreakCollection breaks;
    const bool read = ReadLogFile(CurrentLogFileName, breaks);
    breaks_ = read ? std::move(breaks) : BreakCollection();
    return read;
}

// A missing or empty log gives false without an entry in the error log; one that exists but cannot
// be opened is reported. A log without lines for this split still gives true, with no breaks.
bool cSplit::ReadLogFile(const QString& path, BreakCollection& breaks) {
    breaks.clear();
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
    qint64 position = 1;
    while (!file.atEnd() && position != 0) {
        qint64 next = 0;
        const LogItemsPtr items =
            ReadBreakFromFile(currentBreakDate_.Day, &file, position, next, false);
        if (items) InsertBreak(breaks, items);
        // The position has to advance, or the same run would be read again without end. A missing
        // break alone is no reason to stop, since the run may belong to other chains.
        if (next <= position) break;
        position = next;
    }
    if (!breaks.isEmpty()) {
        currentBreakDate_.Seconds = breaks.first().Items->Item(1)->BreakTime();
        currentBreakIndex_ = 1;
        currentBreakLoaded_ = false;
    }
    return true;
}

// Returns the run's entries for this split, or null when it has none, so a caller has to look at
// NextPos to go on. If lines at one time fill bytes 1 to 200 and another time starts at byte 201,
// NextPos becomes 201.
LogItemsPtr cSplit::ReadBreakFromFile(qint32 LogDate, QIODevice* FileNo, qint64 StartPos,
                                      qint64& NextPos, bool ReadHDItems) {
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
    while (NextLine(*FileNo, line, lineStart)) {
        if (TrimBlanks(line).isEmpty()) continue;
        const QString normalised = AdvertLog_FN::NormaliseLogLine(line);
        const float time = AdvertLog_FN::GetLogLineTime(normalised);
        if (!timed) {
            timed = true;
            breakTime = time;
        } else if (time != breakTime) {
            // This line already belongs to the next break, so the file goes back to its first
            // byte.
            FileNo->seek(lineStart - 1);
            NextPos = lineStart;
            break;
        }
        // Tested after the time: a line of another chain is left out, but it still sets the time
        // of the run or ends it.
        if (!BelongsToSplit(normalised)) continue;
        const LogItemPtr item = GetLogItemFromLogLine(normalised, ReadHDItems);
        if (!item) continue;
        item->SetFilePosition(static_cast<double>(lineStart));
        item->SetLogDate(LogDate);
        items->Add(item);
    }
    // No other time followed. In a file of 500 bytes this gives 501, which a further call refuses
    // as beyond the end.
    if (NextPos == 0) NextPos = FileNo->pos() + 1;
    return items->Count() > 0 ? items : nullptr;
}

LogItemPtr cSplit::GetLogItemFromLogLine(const QString& line, bool ReadHDItems) const {
    if (TrimBlanks(line).isEmpty()) return nullptr;
    const QString normalised = AdvertLog_FN::NormaliseLogLine(line);
    auto item = std::make_shared<LogItem>();
    item->SetBreakTime(AdvertLog_FN::GetLogLineTime(normalised));
    item->SetSchedulerReference(AdvertLog_FN::GetLogLineSchedulerRef(normalised));
    item->SetItemMode(2);
    item->SetItemKind(4);
    item->SetTitle(AdvertLog_FN::GetLogLineTitle(normalised));
    item->SetHDReference(AdvertLog_FN::GetLogLineCart(normalised, AudioHDOffset));
    item->SetAudioLength(0);
    const float length = AdvertLog_FN::GetLogLineLength(normalised);
    if (item->HDReference() == LogItems::TimeStretchReference) {
        // A time stretch line carries its length in the same field, but it is kept apart so that
        // it does not count as scheduled length.
        item->SetScheduledLength(0);
        item->SetTimeStretchLength(length);
    } else {
        item->SetScheduledLength(length);
    }
    if (ReadHDItems) ReadCart(*item);
    item->SetNotes(AdvertLog_FN::GetLogLineNotes(normalised));
    item->SetPresetB(50);
    item->SetPresetA(50);
    return item;
}

// Takes the first line in file order that belongs to this split and is not before EarliestTime,
// and moves EarliestTime to its time. When there is none it returns 0 and leaves EarliestTime
// alone.
qint64 cSplit::GetFirstBreakFromFileNo(QIODevice* FileNo, float& EarliestTime) {
    if (!FileNo || !FileNo->isOpen() || !FileNo->seek(0)) return 0;
    QString line;
    qint64 lineStart = 0;
    while (NextLine(*FileNo, line, lineStart)) {
        if (TrimBlanks(line).isEmpty()) continue;
        const QString normalised = AdvertLog_FN::NormaliseLogLine(line);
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
    float earliest = BreakDate.Seconds;
    const qint64 start = GetFirstBreakFromFileNo(&file, earliest);
    if (start <= 0 || !file.seek(start - 1)) return 0;
    float total = 0;
    QString line;
    qint64 lineStart = 0;
    while (NextLine(file, line, lineStart)) {
        if (TrimBlanks(line).isEmpty()) break;
        const QString normalised = AdvertLog_FN::NormaliseLogLine(line);
        // The search may have found a later break. Asked for 36000 in a log that has only 39600,
        // it starts at that line, stops here at once and returns 0.
        if (AdvertLog_FN::GetLogLineTime(normalised) > BreakDate.Seconds) break;
        if (!BelongsToSplit(normalised) || !CartStore) continue;
        const HDItemPtr cart = CartStore->ReadItem(
            AdvertLog_FN::GetLogLineCart(normalised, AudioHDOffset), kCartParts);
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
        // Carts are read for the matching break alone, which spares the cart store the breaks
        // passed on the way.
        if (items && items->Item(1)->BreakTime() == BreakDate.Seconds) {
            for (int i = 1; i <= items->Count(); ++i) {
                if (const LogItemPtr item = items->Item(i)) ReadCart(*item);
            }
            return items;
        }
        if (next <= position) break;
        position = next;
    }
    return nullptr;
}
