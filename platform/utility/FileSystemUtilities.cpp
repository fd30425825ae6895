/*
 * Splits and joins paths as text, asks the file system about files and folders, and copies or
 * moves files. Paths are turned to "/" before they are split or looked up, so the text helpers
 * deal with one separator. CopyFile narrows its source to one file and passes it to
 * CopyFilesWithProgress, which resolves the source to a list, adds up the sizes and hands the
 * files in turn to one CopyJob. Nothing is kept between calls.
 */
#include "platform/utility/FileSystemUtilities.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>

#include "platform/utility/OrvaneRoot.h"
#include "platform/utility/WindowsConstants.h"

namespace FileSystemUtilities {
namespace {

const QChar Slash = QLatin1Char('/');

bool HasWildcards(const QString& name) {
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// "?" one character, "*" any run; nothing else is special.
bool WildcardMatch(QStringView pattern, QStringView name) {
    // starP is the last "*" seen and starN the place in the name where its run ends for now. On a
    // mismatch that "*" takes one more character and matching resumes just after it; without a "*"
    // the match fails. For "a*b" and "acb" the star first takes nothing, "b" fails against "c",
    // the star takes "c" and "b" then matches.
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) ++p;
    return p == pattern.size();
}

// Files matching a pattern in its file-name part, in name order, as full paths.
QStringList MatchingFiles(const QString& pattern) {
    const QString folder = FolderPart(pattern);
    const QString namePattern = FileNamePart(pattern);
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    QStringList result;
    // Hidden entries must be asked for, or names that start with a dot would not match. The name
    // order decides which file FileLength measures.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names)
        if (WildcardMatch(namePattern, name))
            result << (folder.isEmpty()                ? name
                       : folder == QStringLiteral("/") ? folder + name
                                                       : folder + Slash + name);
    return result;
}

// Leaves the last character, so "//" becomes "/" and not an empty path.
QString WithoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(Slash)) path.chop(1);
    return path;
}

// Failure is not reported: the copy is complete by then and still counts as done.
void KeepModificationTime(const QString& source, const QString& target) {
    struct stat info {};
    if (::stat(QFile::encodeName(source).constData(), &info) != 0) return;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = info.st_mtim;
    ::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, 0);
}

// One batch of copies or moves. done_ runs on from file to file, so the percentage covers the
// whole batch. The receiver is held by reference and must outlive the job.
class CopyJob {
public:
    CopyJob(const QString& caption, const CopyProgress& progress, qint64 totalBytes)
        : caption_(caption), progress_(progress), total_(totalBytes) {}

    // False when the receiver asked to stop.
    bool Report(const QString& file) {
        if (!progress_) return true;
        bool cancel = false;
        // A batch of empty files has a total of 0 and reports 100 instead of dividing by zero.
        const int percent = total_ > 0 ? static_cast<int>(done_ * 100 / total_) : 100;
        progress_(caption_, file, percent, cancel);
        return !cancel;
    }

    // QSaveFile writes to a temporary file that takes the target's name at commit(), so a return
    // before that leaves an existing target as it was.
    int Copy(const QString& source, const QString& target) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) return CopyFailed;
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly)) return CopyFailed;
        constexpr qint64 BlockBytes = 1 << 20;
        QByteArray block;
        for (;;) {
            block = in.read(BlockBytes);
            // An empty block means the end of the file or a read error. in.error() tells them
            // apart below, before commit() could put a shortened copy in place.
            if (block.isEmpty()) break;
            if (out.write(block) != block.size()) {
                out.cancelWriting();
                return CopyFailed;
            }
            done_ += block.size();
            if (!Report(source)) {
                out.cancelWriting();
                return CopyCancelled;
            }
        }
        if (in.error() != QFileDevice::NoError || !out.commit()) return CopyFailed;
        KeepModificationTime(source, target);
        return CopyOk;
    }

    int Move(const QString& source, const QString& target, qint64 size) {
        if (std::rename(QFile::encodeName(source).constData(),
                        QFile::encodeName(target).constData()) == 0) {
            // A rename copies no blocks, so the whole size is counted at once.
            done_ += size;
            return CopyOk;
        }
        // EXDEV means the two paths lie on different file systems, where the data has to be
        // copied. Other errors end the move.
        if (errno != EXDEV) return CopyFailed;
        const int copied = Copy(source, target);
        if (copied != CopyOk) return copied;
        return QFile::remove(source) ? CopyOk : CopyFailed;
    }

private:
    QString caption_;
    const CopyProgress& progress_;
    qint64 total_;
    qint64 done_ = 0;
};

}  // namespace

QString ForwardSlashes(const QString& path) {
    QString result = path;
    result.replace(QLatin1Char('\\'), Slash);
    return result;
}

// For the folder "/data/" and the name "a\.\b//c" the parts are a, b and c and the result is
// "/data/a/b/c".
bool JoinInFolder(const QString& folder, const QString& name, QString& result) {
    result.clear();
    const QString n = ForwardSlashes(name);
    if (n.isEmpty() || n.contains(QChar(0)) || n.startsWith(Slash)) return false;
    if (n.size() >= 2 && n.at(1) == QLatin1Char(':') && n.at(0).unicode() < 128 &&
        n.at(0).isLetter())
        return false;
    QStringList parts;
    for (const QString& part : n.split(Slash, Qt::SkipEmptyParts)) {
        if (part == QStringLiteral(".")) continue;
        // Refused even where it would stay inside, as in "a/../b".
        if (part == QStringLiteral("..")) return false;
        parts << part;
    }
    if (parts.isEmpty()) return false;
    // An empty folder leaves the result relative, and "/" gains no second slash.
    QString base = WithoutTrailingSlashes(ForwardSlashes(folder));
    if (!base.isEmpty() && !base.endsWith(Slash)) base += Slash;
    const QString joined = base + parts.join(Slash);
    if (joined.size() > WindowsConstants::MaxPathLength) return false;
    result = joined;
    return true;
}

bool IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // Bytes count, not characters: 128 two-byte letters make 256 and are refused.
    if (name.toUtf8().size() > 255) return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0) return false;
    return true;
}

bool FileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(ForwardSlashes(path)).isFile();
}

bool FolderExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(ForwardSlashes(path)).isDir();
}

double FileLength(const QString& path) {
    if (path.isEmpty()) return -1;
    const QString p = ForwardSlashes(path);
    if (HasWildcards(FileNamePart(p))) {
        const QStringList matches = MatchingFiles(p);
        if (matches.isEmpty()) return -1;
        return static_cast<double>(QFileInfo(matches.first()).size());
    }
    const QFileInfo info(p);
    return info.isFile() ? static_cast<double>(info.size()) : -1;
}

std::optional<qint64> FileTime(const QString& path) {
    if (!FileExists(path)) return std::nullopt;
    return QFileInfo(ForwardSlashes(path)).lastModified().toMSecsSinceEpoch();
}

bool CreateFolder(const QString& folder, int flags) {
    Q_UNUSED(flags);
    if (folder.isEmpty()) return false;
    const QString p = ForwardSlashes(folder);
    // The result of mkpath is not used; the test afterwards decides, so a file of that name gives
    // false.
    QDir().mkpath(p);
    return QFileInfo(p).isDir();
}

QString SpecialFolder(int folderId) {
    QString folder;
    if (folderId == 35)
        folder = OrvaneRoot::CommonAppData();
    else if (folderId == 36)
        folder = OrvaneRoot::WindowsFolder();
    else
        return QString();
    CreateFolder(folder);
    return folder;
}

QString TempFolder() { return QDir::tempPath(); }

QString FileExtension(const QString& path) {
    const QString name = FileNamePart(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString FileNamePart(const QString& path) {
    const QString p = ForwardSlashes(path);
    return p.mid(p.lastIndexOf(Slash) + 1);
}

QString FolderPart(const QString& path, int flags) {
    Q_UNUSED(flags);
    const QString p = ForwardSlashes(path);
    const qsizetype slash = p.lastIndexOf(Slash);
    if (slash < 0) return QString();
    if (slash == 0) return QString(Slash);
    return WithoutTrailingSlashes(p.left(slash));
}

QString PathWithoutExtension(const QString& path) {
    const QString p = ForwardSlashes(path);
    const qsizetype nameStart = p.lastIndexOf(Slash) + 1;
    const qsizetype dot = p.lastIndexOf(QLatin1Char('.'));
    // A dot before nameStart belongs to a folder: in "a.b/c" it is at 1 and the name starts at 4,
    // so the path comes back whole.
    return dot >= nameStart ? p.left(dot) : p;
}

QString FileTitle(const QString& path) {
    const QString p = ForwardSlashes(path);
    const QString trimmed = WithoutTrailingSlashes(p);
    // The disk decides here: "a/b.c" gives "b.c" when it is a folder and "b" otherwise.
    if (trimmed != p || FolderExists(trimmed)) return FileNamePart(trimmed);
    return FileNamePart(PathWithoutExtension(trimmed));
}

QString ParentFolder(const QString& folder) {
    // Without the trim "a/b/c/" would give "a/b/c". The root is its own parent.
    return FolderPart(WithoutTrailingSlashes(ForwardSlashes(folder)));
}

int CopyFilesWithProgress(const QString& source, const QString& destination, const QString& caption,
                          bool move, const CopyProgress& progress) {
    const QString src = ForwardSlashes(source);
    const QString dst = WithoutTrailingSlashes(ForwardSlashes(destination));
    if (src.isEmpty() || dst.isEmpty()) return src.isEmpty() ? CopyNoSource : CopyFailed;
    const bool pattern = HasWildcards(FileNamePart(src));
    const QStringList files = pattern                   ? MatchingFiles(src)
                              : QFileInfo(src).isFile() ? QStringList{src}
                                                        : QStringList{};
    if (files.isEmpty()) return CopyNoSource;

    const bool intoFolder = pattern || QFileInfo(dst).isDir();
    const QString folder = intoFolder ? dst : FolderPart(dst);
    if (!folder.isEmpty() && !CreateFolder(folder)) return CopyFailed;

    qint64 total = 0;
    for (const QString& file : files) total += QFileInfo(file).size();
    CopyJob job(caption, progress, total);
    for (const QString& file : files) {
        if (!job.Report(file)) return CopyCancelled;
        const QString target = intoFolder ? folder + Slash + FileNamePart(file) : dst;
        // Move needs the size beforehand, because a renamed source is gone from its path. Files
        // already done stay in place when a later one fails.
        const int result =
            move ? job.Move(file, target, QFileInfo(file).size()) : job.Copy(file, target);
        if (result != CopyOk) return result;
    }
    // The files are done by now, so a cancel set in this last call has no effect.
    job.Report(QString());
    return CopyOk;
}

int CopyFile(const QString& source, const QString& destination) {
    const QString src = ForwardSlashes(source);
    // Wildcards are refused here, because CopyFilesWithProgress would take them as a pattern and
    // could copy several files.
    if (HasWildcards(FileNamePart(src)) || !QFileInfo(src).isFile()) return CopyNoSource;
    return CopyFilesWithProgress(src, destination, QString(), false);
}

}  // namespace FileSystemUtilities
