/*
 * Turns a now-playing text file into a list of log items, using text field rules loaded from a
 * settings file. CheckSource drives a pass: ReadSource fetches the text if the file is new and
 * quiet, the text is dealt out in pieces, and MakeItem applies a set of rules to each piece. With
 * LinePerItem each line is a piece and the first rule set serves them all; otherwise each rule set
 * gets the whole text. SourceLastModified carries over between passes so that an unchanged file is
 * not processed again.
 */
#include "network/cZPRFileSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <cerrno>
#include <cstring>

#include "platform/utility/GeneralUtilities.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/utility/TextFile.h"
#include "common/hvGeneral.h"

namespace {

// A now-playing list is short; a file of more lines is cut here.
constexpr int kMaxItems = 1000;

QString ErrorText(int number, const QString& description) {
    return QString::number(number) + QStringLiteral(", ") + description;
}

QString SystemError(int number) {
    return ErrorText(number, QString::fromLocal8Bit(std::strerror(number)));
}

// Nanoseconds are cut to whole milliseconds: 12 s and 345678901 ns give 12345 ms.
QDateTime ModifiedTime(const struct stat& info) {
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

// Compares to the nanosecond, finer than ModifiedTime, so that a write within the same millisecond
// still shows.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Closes the descriptor when it goes.
struct FileDescriptor {
    // -1 stands for not open, which makes a failed open harmless to the destructor. The object
    // must not be copied, or the same descriptor would be closed twice.
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

void Exit(const QString& text) {
    hvGeneral::DebugLog(text, hvGeneral::dbmNormal, hvGeneral::hvOutdent);
}

}  // namespace

// One rule set exists from the start, since CheckSource uses ItemFields[0] for every line even
// when no settings were read.
cZPRFileSource::cZPRFileSource() : logItems_(std::make_shared<::LogItems>()) {
    ItemFields.push_back(std::make_unique<ItemFieldSet>());
}

cZPRFileSource::~cZPRFileSource() = default;

// False means that there is no such file or that it is empty, and then nothing is changed. True
// says only that the file was read, not that it held any item section.
bool cZPRFileSource::ReadFromConfigFile(const QString& ProfileFileName) {
    const QFileInfo info(ProfileFileName);
    if (ProfileFileName.isEmpty() || !info.isFile() || info.size() <= 0) return false;
    const PrivateProfile::Snapshot file(ProfileFileName);
    LinePerItem =
        file.GetInt(QStringLiteral("ZPRSourceSettings"), QStringLiteral("LinePerItem"), 1) != 0;
    for (int i = 1; i <= kMaxItems; ++i) {
        // Item 1 is "ZPRItem.Current", item 2 "ZPRItem.Next01", item 11 "ZPRItem.Next10". The
        // first section that is missing or empty ends the list, so sections after a gap are not
        // read.
        const QString section =
            i == 1 ? QStringLiteral("ZPRItem.Current")
                   : QStringLiteral("ZPRItem.Next%1").arg(i - 1, 2, 10, QLatin1Char('0'));
        if (file.GetSection(section).isEmpty()) break;
        if (ItemFields.size() < static_cast<size_t>(i))
            ItemFields.push_back(std::make_unique<ItemFieldSet>());
        ItemFieldSet& fields = *ItemFields[static_cast<size_t>(i - 1)];
        fields.Title.ReadFromConfigFile(file, section, QStringLiteral("Title"));
        fields.Artist.ReadFromConfigFile(file, section, QStringLiteral("Artist"));
        fields.Type.ReadFromConfigFile(file, section, QStringLiteral("Type"));
        fields.Status.ReadFromConfigFile(file, section, QStringLiteral("Status"));
        fields.HDReference.ReadFromConfigFile(file, section, QStringLiteral("HDReference"));
        fields.Length.ReadFromConfigFile(file, section, QStringLiteral("Length"));
        // One rule set serves all lines, so the "Next" sections are not needed.
        if (LinePerItem) break;
    }
    return true;
}

// The file is read through one descriptor, its size and time taken before and after: a file
// replaced by a rename is read whole from the old or the new one, and a file written in place
// while being read is refused until it is quiet.
cZPRFileSource::ReadResult cZPRFileSource::ReadSource(bool previewMode, QString& text) {
    // Backslashes are accepted as separators: "\list\now.txt" becomes "/list/now.txt". A path with
    // a drive letter is not absolute on this platform and is refused below.
    const QString path = QString(SourceLocation).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!QDir::isAbsolutePath(path)) {
        Exit(QStringLiteral("Exit CheckSource as SourceLocation is not a file path"));
        return ReadResult::Failed;
    }
    FileDescriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        Exit(QStringLiteral("Exit CheckSource as file not found"));
        return ReadResult::Failed;
    }
    hvGeneral::DebugLog(QStringLiteral("Reading FileDateTime of ") + SourceLocation);
    struct stat before {};
    int number = 0;
    // A directory can be opened for reading, so the type is checked as well; anything but a
    // regular file is reported as EISDIR.
    if (file.fd < 0 || ::fstat(file.fd, &before) != 0)
        number = errno;
    else if (!S_ISREG(before.st_mode))
        number = EISDIR;
    if (number != 0) {
        Exit(QStringLiteral("Exit CheckSource as failed to read FileDateTime of file. Error:") +
             SystemError(number));
        return ReadResult::Failed;
    }
    const QDateTime modified = ModifiedTime(before);
    Exit(QStringLiteral("LastModified=") +
         modified.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    // The test is for equality, not for a later time, so a file replaced by an older one is read
    // too. A preview reads regardless and leaves the stored time alone, so the next normal check
    // still sees the file as it would have.
    if (!previewMode && modified == SourceLastModified) {
        Exit(QStringLiteral("Exit CheckSource as file has not changed"));
        return ReadResult::Unchanged;
    }
    const auto failed = [](const QString& why) {
        Exit(QStringLiteral("Exit CheckSource as failed to read contents of file. Error:") + why);
        return ReadResult::Failed;
    };
    if (before.st_size > MaxSourceBytes) return failed(SystemError(EFBIG));
    // The spare byte reveals growth: for a file of 100 bytes the buffer takes 101, and a count of
    // 101 fails the comparison with the size below, as does a count under 100.
    QByteArray bytes(static_cast<qsizetype>(before.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::read(file.fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        // A read may be interrupted or return fewer bytes than asked for, so the loop goes on
        // until end of file or a full buffer.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(SystemError(errno));
        if (n == 0) break;
        got += n;
    }
    struct stat after {};
    if (::fstat(file.fd, &after) != 0) return failed(SystemError(errno));
    if (!SameFile(before, after) || got != before.st_size)
        return failed(ErrorText(EAGAIN, QStringLiteral("the file changed while it was read")));
    // A writer often empties a file before filling it, so an empty file is believed only once its
    // time is at least SettleMilliseconds old. A time in the future gives a negative age and is
    // refused as well.
    if (got == 0 && modified.msecsTo(QDateTime::currentDateTimeUtc()) < SettleMilliseconds)
        return failed(ErrorText(EAGAIN, QStringLiteral("the file is being written")));
    bytes.truncate(got);
    // Line by line, as the line breaks stand: a line that is not UTF-8 is Windows-1252.
    QStringList lines;
    // Splitting at "\n" leaves any "\r" at the end of its line; CheckSource deals with those.
    for (const QByteArray& line : bytes.split('\n')) lines.append(TextFile::DecodeLine(line));
    text = lines.join(QLatin1Char('\n'));
    // Only a file read whole counts as seen, so that a failed read is tried again.
    if (!previewMode) SourceLastModified = modified;
    return ReadResult::Read;
}

// The rule set is not const because GetField stores the found positions in it. A rule that finds
// nothing gives an empty text, so an item is made in any case.
LogItemPtr cZPRFileSource::MakeItem(ItemFieldSet& fields, const QString& text,
                                    bool& statusIsC) const {
    auto item = std::make_shared<LogItem>();
    item->SetTextField(2, fields.Type.GetField(text, QString()).trimmed());
    item->SetTitle(fields.Title.GetField(text, QString()).trimmed());
    item->SetTextField(1, fields.Artist.GetField(text, QString()).trimmed());
    item->SetHDReference(fields.HDReference.GetField(text, QString()).trimmed());
    const QString length = fields.Length.GetField(text, QString());
    if (!length.isEmpty()) {
        // Short texts are filled with zeros on the left to eight characters, "3:45" becoming
        // "00003:45"; longer ones pass unchanged. Without a length text the item keeps the lengths
        // it was created with.
        item->SetAudioLength(static_cast<float>(
            GeneralUtilities::TimeTextToSeconds(length.rightJustified(8, QLatin1Char('0')), 2)));
        item->SetScheduledLength(item->AudioLength());
    }
    statusIsC = fields.Status.HasSettings() &&
                fields.Status.GetField(text, QString()).trimmed().toUpper() == QLatin1String("C");
    return item;
}

// True means that the list was rebuilt, in a preview too. False covers both a failure and an
// unchanged file, and the earlier items then stay, since the list is cleared only after a
// successful read.
bool cZPRFileSource::CheckSource(bool PreviewMode) {
    hvGeneral::DebugLog(QStringLiteral("Start CheckSource PreviewMode=") +
                            (PreviewMode ? QStringLiteral("True") : QStringLiteral("False")),
                        hvGeneral::dbmNormal, hvGeneral::hvIndent);
    if (SourceLocation.isEmpty()) {
        Exit(QStringLiteral("Exit CheckSource as no SourceLocation"));
        return false;
    }
    hvGeneral::DebugLog(QStringLiteral("SourceLocation=") + SourceLocation);
    QString text;
    if (ReadSource(PreviewMode, text) != ReadResult::Read) return false;

    QStringList pieces;
    qsizetype first = 1;
    if (LinePerItem) {
        if (text.isEmpty()) text = QStringLiteral(" ");
        // The pairs must go first, or each "\r\n" would become two breaks with an empty item
        // between. A break at the end of the text adds a last, empty piece: "A\r\nB\r\n" gives
        // three.
        text.replace(QLatin1String("\r\n"), QLatin1String("\r"))
            .replace(QLatin1Char('\n'), QLatin1Char('\r'));
        pieces = text.split(QLatin1Char('\r'));
        first = 0;
    } else {
        // One copy of the text per rule set, so the index into ItemFields below stays in range.
        for (size_t i = 0; i < ItemFields.size(); ++i) pieces.append(text);
    }
    if (pieces.size() > kMaxItems) pieces.resize(kMaxItems);
    logItems_->Clear();
    hvGeneral::DebugLog(QStringLiteral("Min=%1 Max=%2").arg(first).arg(first + pieces.size() - 1));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        hvGeneral::DebugLog(QStringLiteral("Process item ") + QString::number(first + i));
        ItemFieldSet& fields = *ItemFields[LinePerItem ? 0 : static_cast<size_t>(i)];
        bool statusIsC = false;
        const LogItemPtr item = MakeItem(fields, pieces[i], statusIsC);
        // A status of "C" on the first piece puts a blank item ahead of it, so three pieces give
        // four items and the first piece lands second. On later pieces the status has no effect.
        if (i == 0 && statusIsC) logItems_->Add(std::make_shared<LogItem>());
        logItems_->Add(item);
    }
    Exit(QStringLiteral("Finished CheckSource"));
    return true;
}
