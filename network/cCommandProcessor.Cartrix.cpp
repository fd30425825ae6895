/*
 * Carries out the cart sub-commands of a command line: copying, moving, deleting, importing and
 * exporting, singly or over a range. ProcessCartrixCommand wraps CartrixCommand in indented log
 * lines and hands it the sub-command in upper case; each branch there cuts its own fields, checks
 * the cart references, and only then calls the audio store. Refused input usually leaves a "Failed
 * - ..." log line, and the answer is Success or Fail. Export names are joined to the folder given
 * by ExportFolder, so exports need a playout with a data folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/FileSystemUtilities.h"
#include "common/Tools4_Common.h"
#include "network/cCommandProcessor.h"
#include "common/hvGeneral.h"

using hvGeneral::DebugLog;

namespace {

using Conversions::FiniteLeadingNumber;
using Conversions::RoundHalfEven;

void Say(const QString& text) { DebugLog(text, hvGeneral::dbmAll); }

// The parameters cut at ",", with the first quoted text standing for `marker` in them.
QStringList CutQuoted(QString parameters, const QString& marker, QString& quoted) {
    // A quoted text may hold commas: "a,b.wav",100 becomes ####,100 before the split, giving two
    // fields, with a,b.wav in `quoted`. Without a closing quote nothing is replaced, `quoted`
    // stays empty and the text is split at every comma.
    quoted.clear();
    const qsizetype open = parameters.indexOf(QLatin1Char('"'));
    if (open >= 0) {
        const qsizetype close = parameters.indexOf(QLatin1Char('"'), open + 1);
        if (close > open) {
            quoted = parameters.mid(open + 1, close - open - 1);
            parameters.replace(parameters.mid(open, close - open + 1), marker);
        }
    }
    return parameters.split(QLatin1Char(','));
}

}  // namespace

// An empty result means that there is no place to export to; the callers have to test for it
// before building a path.
QString cCommandProcessor::ExportFolder() const {
    return playout_ && !playout_->DataFolder().isEmpty()
               ? playout_->DataFolder() + QStringLiteral("/Exports")
               : QString();
}

qint32 cCommandProcessor::ProcessCartrixCommand(const QString& SubCommand,
                                                const QString& Parameters, bool SilentMode) {
    DebugLog(QStringLiteral("Start ProcessCartrixCommand ") + Parameters, hvGeneral::dbmNormal,
             hvGeneral::hvIndent);
    // The many early returns lie inside CartrixCommand, so the outdent below is reached after each
    // of them and the log indent stays balanced. The comparisons there rely on the upper case made
    // here.
    const qint32 result = CartrixCommand(SubCommand.toUpper(), Parameters, SilentMode);
    DebugLog(QStringLiteral("ProcessCartrixCommand End"), hvGeneral::dbmNormal,
             hvGeneral::hvOutdent);
    return result;
}

qint32 cCommandProcessor::CartrixCommand(const QString& sub, const QString& parameters,
                                         bool SilentMode) {
    // Tested before the sub-command is looked at, so even an unknown one without parameters gets
    // this message.
    if (parameters.isEmpty()) {
        Say(QStringLiteral("Failed - missing: 'Reference1[,Reference2][,Reference3][,Reference4]'"));
        return Fail;
    }
    static const QStringList live = {"PLAY", "CUE", "PAUSE", "CLOSE", "EJECT", "ITEM"};
    if (live.contains(sub)) {
        Say(QStringLiteral("Failed - Live Commands disabled in this product"));
        return Fail;
    }
    PlaySysAudio* store = playout_ ? playout_->PlaySysAudio().get() : nullptr;
    // Also false when there is no store. The branches below use `store` without a null test of
    // their own, so each has to pass a `valid` check first.
    const auto valid = [&](const QString& cart) { return store && store->IsValidReference(cart); };
    void* owner = ownerWindow_;
    // The first empty cart between start and end, or none with its debug line.
    const auto targetInRange = [&](const QString& start, const QString& end, QString& target) {
        target = start;
        // A range of one cart is taken as it is, without asking whether the cart is empty.
        if (end == start) return true;
        const QString candidate = store->FirstEmptyFrom(start, 0);
        // The search is given only the start, so its find is checked against the end as well.
        if (!candidate.isEmpty() && store->InRange(candidate, start, end)) {
            target = candidate;
            return true;
        }
        Say(QStringLiteral("Failed - No empty carts between ") + start + QStringLiteral(" and ") +
            end);
        return false;
    };
    // Names from the line are files of the export folder; nothing leaves it.
    const auto exportPath = [&](const QString& name, QString& path) {
        const QString folder = ExportFolder();
        if (folder.isEmpty() || !FileSystemUtilities::JoinInFolder(folder, name, path)) {
            Say(QStringLiteral("Failed - invalid export path: ") + name);
            return false;
        }
        // The folder is made before anything is written, so a name with a new subfolder works; if
        // that fails, the result is false with no log line from here.
        return FileSystemUtilities::CreateFolder(FileSystemUtilities::FolderPart(path));
    };

    if (sub == QLatin1String("COPY") || sub == QLatin1String("MOVE")) {
        const QStringList fields = parameters.split(QLatin1Char(','));
        if (fields.size() < 2) {
            Say(QStringLiteral("Failed - missing: 'Cart,StartCart[,EndCart]'"));
            return Fail;
        }
        const QString source = fields[0].trimmed();
        QString target = fields[1].trimmed();
        // The comma operator writes the log line first and then returns Fail; the same form is
        // used for the refusals below.
        if (!valid(source)) return Say(QStringLiteral("Failed - Invalid Cart Reference: ") + source), Fail;
        if (!valid(target))
            return Say(QStringLiteral("Failed - Invalid Start Cart for Range: ") + target), Fail;
        // Compares with the start cart before a range is searched, so a source equal to the start
        // is refused even when an end cart is given.
        if (source == target)
            return Say(QStringLiteral("Failed - Source and Destination cannot be the same")), Fail;
        if (fields.size() >= 3) {
            const QString end = fields[2].trimmed();
            if (!valid(end))
                return Say(QStringLiteral("Failed - Invalid End Cart For Range: ") + end), Fail;
            if (!targetInRange(fields[1].trimmed(), end, target)) return Fail;
        }
        const bool done = sub == QLatin1String("COPY") ? store->CopyItem(source, target, -1, 0)
                                                        : store->MoveItem(source, target, -1, 0);
        return done ? Success : Fail;
    }
    if (sub == QLatin1String("DELETE")) {
        // split gives at least one element, so index 0 exists; further fields are ignored.
        const QString cart = parameters.split(QLatin1Char(','))[0].trimmed();
        if (!valid(cart)) return Say(QStringLiteral("Failed - Invalid Cart Reference: ") + cart), Fail;
        return store->DeleteItem(cart, -32767) ? Success : Fail;
    }
    if (sub == QLatin1String("IMPORTFILE")) {
        QString quoted;
        QStringList fields = CutQuoted(parameters, QStringLiteral("####"), quoted);
        // With a quote in the line, the quoted text is the file name and takes the place of the
        // marker. Unlike the other fields, the name is not trimmed.
        if (!quoted.isEmpty() || parameters.contains(QLatin1Char('"'))) fields[0] = quoted;
        if (fields.size() < 2) {
            Say(QStringLiteral(
                "Failed - missing: 'Filename,StartCart[,EndCart][,Delete][,NormalisePercent]'"));
            return Fail;
        }
        const QString file = fields[0];
        if (FileSystemUtilities::FileLength(file) <= 0)
            return Say(QStringLiteral("Failed - invalid file - '") + file + QLatin1Char('\'')), Fail;
        const QString start = fields[1].trimmed();
        if (!valid(start))
            return Say(QStringLiteral("Failed - Invalid Start Cart Reference: ") + start), Fail;
        bool deleteFile = false;
        int percent = -1;
        QString end;
        // The third field is either DELETE or the end cart. After DELETE there, later fields are
        // not read and percent stays -1. An empty third field, as in a.wav,100,,DELETE, leaves out
        // the range but still reads the fourth field, so the file goes to cart 100 and is then
        // deleted.
        if (fields.size() >= 3) {
            if (fields[2].trimmed().toUpper() == QLatin1String("DELETE")) {
                deleteFile = true;
            } else {
                end = fields[2].trimmed();
                if (fields.size() >= 4)
                    deleteFile = fields[3].trimmed().toUpper() == QLatin1String("DELETE");
                if (fields.size() >= 5)
                    percent = static_cast<int>(std::clamp<qint64>(
                        RoundHalfEven(FiniteLeadingNumber(fields[4])), -32768, 32767));
            }
        }
        QString target = start;
        if (!end.isEmpty()) {
            if (!valid(end))
                return Say(QStringLiteral("Failed - Invalid End Cart For Range: ") + end), Fail;
            if (!targetInRange(start, end, target)) return Fail;
        }
        // DELETE removes the file just imported and nothing else: a regular file (not a link
        // to another), still the one that was read.
        struct stat before {};
        // Taken before the import, as `before` is what the file is compared with afterwards. lstat
        // looks at the name itself and does not follow a link, so a link is refused here, before
        // anything is imported.
        if (deleteFile && (::lstat(QFile::encodeName(file).constData(), &before) != 0 || !S_ISREG(before.st_mode))) {
            Say(QStringLiteral("Failed - only a regular file can be imported and deleted - '") + file + QLatin1Char('\''));
            return Fail;
        }
        qint16 error = 0;
        const bool done =
            FileSystemUtilities::FileExtension(file).toUpper() == QLatin1String("ZIP")
                ? store->ImportArchive(owner, target, file, percent, SilentMode)
                : store->ImportAudioFile(owner, target, file, 4, percent, &error, 0, -1, SilentMode);
        if (done && deleteFile) {
            struct stat after {};
            const QByteArray path = QFile::encodeName(file);
            // Device and inode together identify a file, so a different file now standing under
            // the same name is left alone. The import has succeeded by then, and Success is
            // returned even if the file stays.
            if (::lstat(path.constData(), &after) == 0 && S_ISREG(after.st_mode) && after.st_dev == before.st_dev &&
                after.st_ino == before.st_ino)
                ::unlink(path.constData());
            else
                Say(QStringLiteral("The imported file was replaced meanwhile and is left as it is - '") + file +
                    QLatin1Char('\''));
        }
        return done ? Success : Fail;
    }
    if (sub == QLatin1String("EXPORT") || sub == QLatin1String("EXPORTFILE")) {
        QString quoted;
        QStringList fields = CutQuoted(parameters, QStringLiteral("####"), quoted);
        // The quoted text is taken as the file name: 100,"a,b.wav" is cut to 100 and ####, and the
        // marker is replaced by a,b.wav.
        if (parameters.contains(QLatin1Char('"')) && fields.size() >= 2) fields[1] = quoted;
        if (fields.size() < 2) {
            Say(QStringLiteral("Failed - missing: 'Cart,Filename[,Delete]'"));
            return Fail;
        }
        const QString cart = fields[0].trimmed();
        if (!valid(cart)) return Say(QStringLiteral("Failed - Invalid Cart Reference: ") + cart), Fail;
        QString path;
        if (!exportPath(fields[1].trimmed(), path)) return Fail;
        // A third field DELETE is read and, the file just written being the result, changes
        // nothing here.
        const bool done = FileSystemUtilities::FileExtension(path).toUpper() == QLatin1String("ZIP")
                              ? store->ExportArchive(owner, cart, path, nullptr, 0, QString(), false)
                              : store->ExportAudioFile(owner, cart, path);
        return done ? Success : Fail;
    }
    if (sub == QLatin1String("EXPORTRANGE") || sub == QLatin1String("EXPORTRANGETRANSPORT")) {
        QString path, format;
        QStringList fields = CutQuoted(parameters, QStringLiteral("####"), path);
        // The first cut takes one quoted text, so a second needs another pass over the rejoined
        // fields. For 100,110,"a,b","c,d" the first pass gives path a,b and the second gives
        // format c,d, leaving 100,110,####,:::: as fields.
        if (fields.join(QLatin1Char(',')).contains(QLatin1Char('"')))
            fields = CutQuoted(fields.join(QLatin1Char(',')), QStringLiteral("::::"), format);
        if (fields.size() < 3) {
            Say(QStringLiteral("Failed - missing: '<StartCartNumber>,<EndCartNumber>,<Path>[,FilenameFormat][,Newer]'"));
            return Fail;
        }
        const QString start = fields[0].trimmed();
        const QString end = fields[1].trimmed();
        if (fields[2].trimmed() != QLatin1String("####")) path = fields[2].trimmed();
        if (fields.size() >= 4 && fields[3].trimmed() != QLatin1String("::::"))
            format = fields[3].trimmed();
        const bool newer = fields.size() >= 5 && fields[4].toUpper() == QLatin1String("NEWER");
        // With no sixth field hours is 0, which turns the age test in the loop off.
        const qint64 hours = fields.size() >= 6 ? RoundHalfEven(FiniteLeadingNumber(fields[5])) : 0;
        if (!valid(start))
            return Say(QStringLiteral("Failed - Invalid Start Cart Reference: ") + start), Fail;
        if (!valid(end))
            return Say(QStringLiteral("Failed - Invalid End Cart Reference: ") + end), Fail;
        QString folder;
        if (path.trimmed().isEmpty() || path.trimmed() == QLatin1String(".")) {
            folder = ExportFolder();
            if (folder.isEmpty() || !FileSystemUtilities::CreateFolder(folder)) return Fail;
        } else if (!exportPath(path.trimmed() + QStringLiteral("/x"), folder)) {
            return Fail;
        } else {
            folder = FileSystemUtilities::FolderPart(folder);
        }
        const bool transport = sub.contains(QLatin1String("TRANSPORT"));
        const QDateTime now = DateTimeUtilities::NowDateTime();
        bool allDone = true;
        // The step sits in the loop head, so the continue statements below still move on to the
        // next cart. An empty reference or one outside the range ends the loop.
        for (QString cart = start; !cart.isEmpty() && store->InRange(cart, start, end);
             cart = store->NextReference(cart)) {
            const HDItemPtr item = store->ReadItem(cart, 3);
            // A cart without an item or without its audio file is passed over and does not count
            // as a failure, so a range with nothing to export returns Success.
            if (!item || !QFileInfo(item->AudioFile()).isFile()) continue;
            const QDateTime fileTime = QFileInfo(item->AudioFile()).lastModified();
            const QString target =
                folder + QLatin1Char('/') + CartrixSettings::ItemFileName(*item, format) +
                (transport ? QStringLiteral(".zip")
                           : QLatin1Char('.') + FileSystemUtilities::FileExtension(item->AudioFile()));
            bool exportIt = true;
            if (hours > 0) {
                // Hour boundaries between the file's time and now.
                const qint64 hourOf = fileTime.toSecsSinceEpoch() / 3600;
                const qint64 hourNow = now.toSecsSinceEpoch() / 3600;
                // Counts hour boundaries, not elapsed time. With hours 1, a file from 09:59 is
                // skipped at 10:00, one minute later, while a file from 10:00 is still exported at
                // 10:59.
                if (hourNow - hourOf >= hours) exportIt = false;
            }
            // Skips the cart only when the target exists and is strictly newer than the audio
            // file; equal times export it again.
            if (newer && exportIt && QFileInfo(target).isFile() &&
                QFileInfo(target).lastModified() > fileTime)
                exportIt = false;
            if (!exportIt) continue;
            const bool done =
                transport ? store->ExportArchive(nullptr, cart, target, nullptr, 0, QString(), false)
                          : store->ExportAudioFile(nullptr, cart, target);
            // The item's details go only into a file that was written. One failure makes the final
            // result Fail, but the remaining carts are still tried.
            if (done)
                item->WriteInfoToFile(target, 4099, SilentMode);
            else
                allDone = false;
        }
        return allDone ? Success : Fail;
    }
    // An unknown sub-command ends here and fails without a log line of its own.
    return Fail;
}
