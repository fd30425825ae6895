/*
 * Helpers for INI values, temporary files, ISO time texts and remembering which version of a file
 * a user has seen. MarkFileSeen stores a file's write time in the user's registry as UTC text, and
 * IsFileNewerThanSeen compares the file with that mark later. Both take the time from FileSecond,
 * so they agree to the second. HasUpdatesFileChanged and MarkUpdatesFileSeen apply the pair to the
 * program's updates file.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <cerrno>
#include <cmath>

#include "platform/utility/FileSystemUtilities.h"
#include "common/MessageService.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/registry/Registry.h"
#include "common/hvGeneral.h"

namespace hvGeneral {

namespace {

// Read and written under the key the caller passes; under another name the marks already stored
// would no longer be found.
const QString kSeenValue = QStringLiteral("UpdateInformationFileDateUTC");

// Names tried before giving up; a folder where this many random names are all taken is not
// one to write into.
constexpr int kTempFileAttempts = 100;
// The longest temporary folder the programs accept, as the Windows call's buffer.
constexpr int kMaxTempFolderChars = 1023;

// At most three characters: "My App 2" gives "MYA". A title without letters or digits gives an
// empty prefix, and the name then rests on the random part alone.
QString TempPrefix() {
    QString prefix;
    for (const QChar ch : GeneralUtilities::App().Title.toUpper()) {
        if (prefix.size() == 3) break;
        // Only letters and digits, so the prefix can never reach outside the folder.
        if (ch.isLetterOrNumber()) prefix += ch;
    }
    return prefix;
}

// A 32-bit random number as eight hex digits, padded on the left: 255 becomes "000000FF".
QString UniquePart() {
    return QString::number(QRandomGenerator::system()->generate(), 16)
        .toUpper()
        .rightJustified(8, QLatin1Char('0'));
}

// The last write of a file to the whole second (as the Windows programs saw it), in
// milliseconds since the epoch.
bool FileSecond(const QString& file, qint64& ms) {
    if (!FileSystemUtilities::FileExists(file)) return false;
    const std::optional<qint64> time = FileSystemUtilities::FileTime(file);
    if (!time) return false;
    // Rounds down on both sides of 1970: 1999 gives 1000, and -1500 gives -2499 / 1000 = -2, so
    // -2000. Plain division would round negative times up.
    ms = (*time >= 0 ? *time / 1000 : (*time - 999) / 1000) * 1000;
    return true;
}

}  // namespace

bool WriteINIString(const QString& section, const QString& key, const QString& value,
                    const QString& iniFile, const QString& defaultValue) {
    // A value equal to the default is not stored; its key is deleted. Whoever reads it must
    // therefore use the same default.
    if (value == defaultValue) return PrivateProfile::DeleteKey(section, key, iniFile);
    return PrivateProfile::WriteString(section, key, value, iniFile);
}

void WriteINIString(PrivateProfile::Batch& batch, const QString& section, const QString& key,
                    const QString& value, const QString& defaultValue) {
    if (value == defaultValue) {
        batch.DeleteKey(section, key);
    } else {
        batch.WriteString(section, key, value);
    }
}

// Creates an empty file and returns its path, or an empty string on failure. The file stays on
// disk to hold the name, so the caller has to remove it.
QString GetTempFile(const QString& folder, const QString& extension) {
    Trace trace(QStringLiteral("GetTempFile"));
    // The destructor writes this line at whichever return is taken.
    trace.SetFinishLine(QStringLiteral("End GetTempFile"));
    try {
        for (int attempt = 0; attempt < kTempFileAttempts; ++attempt) {
            trace.Log(QStringLiteral("Assign a string"));
            QString where = folder;
            if (where.isEmpty()) {
                trace.Log(QStringLiteral("Get the user's temp path"));
                where = FileSystemUtilities::TempFolder();
                // Only a missing or overlong temporary folder brings up a message; the other
                // failures show in the empty result alone.
                if (where.isEmpty() || where.size() > kMaxTempFolderChars) {
                    MessageService::Show(
                        QStringLiteral("Error getting a temporary file name :") +
                            QString::number(where.isEmpty() ? ENOENT : ENAMETOOLONG),
                        MessageService::Icon::Stop);
                    return QString();
                }
            }
            trace.Log(QStringLiteral("AlphaNum the app.title"));
            const QString prefix = TempPrefix();
            trace.Log(QStringLiteral("Call GetTempFilename"));
            QString path;
            if (!FileSystemUtilities::JoinInFolder(
                    where, prefix + UniquePart() + QLatin1Char('.') + extension, path))
                return QString();
            trace.Log(QStringLiteral("Process the return"));
            const QByteArray name = QFile::encodeName(path);
            int fd;
            do {
                // O_EXCL makes creating the file the test for a free name, so two processes cannot
                // both get the same one. Mode 0600 keeps other users out of it.
                fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);
            } while (fd < 0 && errno == EINTR);
            if (fd >= 0) {
                ::close(fd);
                return path;
            }
            // Only a taken name is worth another random number; other errors, such as a missing
            // folder, would come back each time.
            if (errno != EEXIST) return QString();
        }
    } catch (...) {
    }
    return QString();
}

DateValue DateFromSDate(const SDate& stamp) {
    // -1 in either field marks a stamp without a date and comes back as -1, before any arithmetic
    // is done on it.
    if (stamp.Seconds == -1.0f || stamp.Day == -1) return -1;
    // Rounded to whole seconds: 59.6 becomes 60.
    return DateTimeUtilities::StampToDate(
        DateTimeUtilities::MakeStamp(stamp.Day, std::nearbyint(double(stamp.Seconds))));
}

// Writes the stamp as it stands, without converting or naming a zone; MarkFileSeen passes UTC.
QString FormatDateTimeISO(const SDate& stamp) {
    const QDate day = DateTimeUtilities::DateTimeOf(stamp.Day, Qt::UTC).date();
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') +
           DateTimeUtilities::SecondsToText(stamp.Seconds, 2);
}

QString FormatISO8601(const SDate& stamp, bool toUtc, bool addZone) {
    const SDate record = toUtc ? DateTimeUtilities::StampToUtc(stamp) : stamp;
    // Qt::UTC here only keeps the clock reading from being shifted again; the conversion, if asked
    // for, is already done.
    QString text = DateTimeUtilities::DateTimeOf(DateFromSDate(record), Qt::UTC)
                       .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    // The Z appears only on a converted time; addZone without toUtc has no effect.
    if (toUtc && addZone) text += QLatin1Char('Z');
    return text;
}

QString GetUpdatesFileName() {
    const GeneralUtilities::AppInfo app = GeneralUtilities::App();
    const QString named = app.Path + QLatin1Char('/') + app.EXEName + QStringLiteral(".rtf");
    if (FileSystemUtilities::FileExists(named)) return named;
    // Returned without checking that it exists; FileSecond turns a missing file away later.
    return app.Path + QStringLiteral("/Updates.rtf");
}

// A missing file is never newer, and a file without a stored mark always is.
bool IsFileNewerThanSeen(const QString& file, const QString& registryKey) {
    qint64 fileMs = 0;
    if (!FileSecond(file, fileMs)) return false;
    const QString stored = RegistryAccess::ReadRegistryString(Registry::Hive::CurrentUser,
                                                              registryKey, kSeenValue, QString());
    if (stored.trimmed().isEmpty()) return true;

    // Older versions stored the time in the system's own date format, as local time.
    const QLocale locale = QLocale::system();
    // Both local formats are tried first; text in the ISO form that MarkFileSeen writes is meant
    // to fail them and reach the UTC comparison below.
    QDateTime local = locale.toDateTime(stored.trimmed(), QLocale::ShortFormat);
    if (!local.isValid()) local = locale.toDateTime(stored.trimmed(), QLocale::LongFormat);
    if (local.isValid()) {
        // Both sides are local time here, to match the old stored form.
        return DateTimeUtilities::FileTimeToDate(fileMs) > DateTimeUtilities::DateValueOf(local);
    }
    // Compared in UTC, so that the hour repeated when summer time ends cannot confuse it.
    SDate seen;
    DateTimeUtilities::ParseIsoStamp(stored, seen);
    const DateValue fileUtc =
        DateTimeUtilities::DateValueOf(QDateTime::fromMSecsSinceEpoch(fileMs, Qt::UTC));
    // Strictly later, so the marked version itself does not count: a file written at 10:00:00.700
    // is stored as 10:00:00 and cut to 10:00:00 again here.
    return fileUtc > DateTimeUtilities::StampToDate(seen);
}

void MarkFileSeen(const QString& file, const QString& registryKey) {
    qint64 fileMs = 0;
    // If the file is missing, the earlier mark stays as it was.
    if (!FileSecond(file, fileMs)) return;
    const SDate utc =
        DateTimeUtilities::DateToStamp(QDateTime::fromMSecsSinceEpoch(fileMs, Qt::UTC));
    RegistryAccess::WriteRegistryString(Registry::Hive::CurrentUser, registryKey, kSeenValue,
                                        FormatDateTimeISO(utc));
}

bool HasUpdatesFileChanged(const QString& registryKey) {
    return IsFileNewerThanSeen(GetUpdatesFileName(), registryKey);
}

void MarkUpdatesFileSeen(const QString& registryKey) {
    MarkFileSeen(GetUpdatesFileName(), registryKey);
}

}  // namespace hvGeneral
