/*
 * Gathers files under their destination names in a private folder, then sends the whole list to a
 * local folder or an FTP server in the order it was prepared. Names are cleaned on the way in, and
 * that cleaned list drives the copies, uploads, renames and clean-up. PublishFiles brackets the
 * work with begin and finish signals and hands over to one of two routes. Both stop at the first
 * file that fails, and superseded files are removed only after full success. Progress signals
 * carry a cancel flag back from the receivers, and the first failure text is kept for the
 * operator.
 */
#include "tools/podcast/cFilePublisher.h"

#include <algorithm>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/utility/Conversions.h"
#include "platform/utility/FileSystemUtilities.h"
#include "common/MessageService.h"
#include "platform/registry/ScratchSpace.h"
#include "platform/utility/TextFile.h"
#include "common/hvGeneral.h"

namespace podcast {

namespace {

// Judges one part of a path, between two slashes. Refusing an empty part also rules out "a//b" and
// a leading slash, since splitting either yields an empty piece.
bool SafePart(const QString& part) {
    if (part.isEmpty() || part == u'.' || part == QStringLiteral("..")) return false;
    // Windows drops a dot or blank at the end of a name, so "show." and "show" would be one file
    // there while the list held them as two.
    if (part.endsWith(u'.') || part.endsWith(u' ')) return false;
    for (const QChar c : part) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
        if (QStringLiteral("*?[]<>|:\"").contains(c)) return false;
    }
    return true;
}

// "a/b/c" with every part a plain name; empty allowed only when `allowEmpty`.
bool SafeRelativePath(const QString& path, bool allowEmpty) {
    // An empty path means the top of the destination: acceptable for the remote folder, which may
    // be left out, but not for a file.
    if (path.isEmpty()) return allowEmpty;
    if (path.size() > 1024) return false;
    for (const QString& part : path.split(u'/'))
        if (!SafePart(part) || part.size() > cFilePublisher::kMaxNameChars) return false;
    return true;
}

}  // namespace

cFilePublisher::cFilePublisher(QObject* parent) : QObject(parent) {
    // A folder of this publisher's own in the private scratch space: nobody else can place or
    // link a file where the prepared files are written and later deleted, and what a killed
    // run leaves there is swept.
    preparation_ = ScratchSpace::NewFolder(QStringLiteral("HVFilePublisher"));
    // When no scratch folder could be made, PreparationPath stays empty: GetPreparedFileName then
    // gives nothing and AddFileToPrepared says so in a message.
    if (preparation_) PreparationPath = preparation_->path();
    session_ = std::make_unique<cInternetSession>();
    // The connection is direct because `cancel` is a reference: it has to be set before the
    // emitting call returns, which a queued delivery could not do.
    hvGeneral::ConnectGuarded(
        &clsWinINET_, &cWinINET::UploadProgress, this,
        [this](qint16 percent, bool& cancel) {
            SetPublishAction(QStringLiteral("Uploading ") + uploadTitle_, overallStatus_);
            // The overall progress follows the bytes, so that a long upload is seen to move.
            const double overall = transferFrom_ + (transferTo_ - transferFrom_) * std::clamp(int(percent), 0, 100) / 100.0;
            // ReportProgress stands first so that the signal goes out even when `cancel` is
            // already true; the other way round, || would skip the call. With two files the second
            // moves the overall value from 25 to 50, so at 40 percent it is 25 + 25 * 0.4 = 35.
            cancel = ReportProgress(percent, overall) || cancel;
        },
        Qt::DirectConnection);
}

cFilePublisher::~cFilePublisher() {
    // The preparation folder is still held at this point, as members are destroyed after this
    // body.
    Clear();
}

QString cFilePublisher::SafeDestinationName(const QString& name) {
    QString path = name;
    // Backslashes are turned before the checks, so "\pod\show.mp3" is judged as "pod/show.mp3".
    // Cleaning a cleaned name changes nothing, which lets GetPreparedFileName take names straight
    // from prepared_.
    path.replace(u'\\', u'/');
    while (path.startsWith(u'/')) path.remove(0, 1);
    return SafeRelativePath(path, false) && cWinINET::IsSafeRemoteName(path) ? path : QString();
}

QString cFilePublisher::EpisodeName(const QString& name, const QDateTime& utc) {
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot starts an extension only when the last part has a character before it. In "v1.2/show"
    // the dot lies before the slash and in "pod/.hidden" directly after it, so both get the mark
    // at the very end.
    const qsizetype at = dot > slash + 1 ? dot : name.size();
    // UTC keeps the marks in order when clocks change for summer time, and the milliseconds tell
    // apart two publishes within one second.
    return name.left(at) + u'-' + utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")) + name.mid(at);
}

QString cFilePublisher::TemporaryName(const QString& name, int index) {
    // The index separates files that differ only in extension: "show.mp3" as file 1 and "show.xml"
    // as file 2 become "show.tmp1" and "show.tmp2". The same list gives the same names again, so
    // FTPPutFile can find and delete what a broken publish left.
    return FileSystemUtilities::PathWithoutExtension(name) + QStringLiteral(".tmp") + QString::number(index);
}

QString cFilePublisher::PublishedAddress(const QString& name) const {
    QStringList parts;
    // Encoding goes part by part because toPercentEncoding would turn the slashes into %2F as
    // well: "pod/my show.mp3" gives "pod/my%20show.mp3". No separator is put after the base
    // location, so the base must bring its own.
    for (const QString& part : name.split(u'/')) parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    return PublishedBaseLocation + parts.join(u'/');
}

bool cFilePublisher::SplitLocation(const QString& location, QString& server, QString& folder) {
    const qsizetype slash = location.indexOf(u'/');
    server = slash < 0 ? location : location.left(slash);
    folder = slash < 0 ? QString() : location.mid(slash + 1);
    // Closing slashes are taken off just for the check, where they would count as empty parts; the
    // caller gets the folder as typed. "host/pod/" gives "host" and "pod/", while "host" alone
    // gives an empty folder, which passes. An empty server is left for PublishToFtp to refuse.
    QString bare = folder;
    while (bare.endsWith(u'/')) bare.chop(1);
    return SafeRelativePath(bare, true);
}

QString cFilePublisher::GetPreparedFileName(const QString& destFileName) const {
    const QString name = SafeDestinationName(destFileName);
    // An unset preparation folder must end here: the path would otherwise begin with "/" and point
    // at the root of the disk.
    if (name.isEmpty() || PreparationPath.isEmpty()) return QString();
    return PreparationPath + u'/' + name;
}

void cFilePublisher::Clear() {
    // Deletes the files and leaves the subfolders made for them. The paths are built from
    // PreparationPath as it is now, so changing that public member between preparing and clearing
    // would make this look in the wrong place.
    for (const QString& name : std::as_const(prepared_)) {
        const QString path = GetPreparedFileName(name);
        if (!path.isEmpty()) QFile::remove(path);
    }
    prepared_.clear();
}

void cFilePublisher::Fail(const QString& why) {
    // The first reason is kept and later ones reach just the log, so a call that can fail has to
    // empty lastFailure_ at its start, or an old reason would mask the new one.
    if (lastFailure_.isEmpty()) lastFailure_ = why;
    hvGeneral::DebugLog(why, 5);
}

bool cFilePublisher::AddFileToPrepared(const QString& sourceFilename, const QString& destFileName) {
    lastFailure_.clear();
    if (PreparationPath.isEmpty()) {
        MessageService::Show(QStringLiteral("The Preparation Area has not been set so no files can be added"),
                             MessageService::Icon::Warning);
        return false;
    }
    if (sourceFilename.isEmpty() || destFileName.isEmpty()) return false;
    if (FileSystemUtilities::FileLength(sourceFilename) < 0) return false;
    const QString target = GetPreparedFileName(destFileName);
    if (target.isEmpty()) {
        Fail(QStringLiteral("The file name '") + destFileName + QStringLiteral("' cannot be used at the destination"));
        return false;
    }
    // The name may hold folders, as in "2026/show.mp3", which have to exist before the copy.
    FileSystemUtilities::CreateFolder(QFileInfo(target).absolutePath());
    if (FileSystemUtilities::CopyFile(sourceFilename, target) != FileSystemUtilities::CopyOk) {
        Fail(QStringLiteral("The file '") + sourceFilename + QStringLiteral("' could not be prepared"));
        return false;
    }
    // The cleaned spelling is listed, since RemoveSuperseded compares by plain text and the remote
    // names are built straight from it. The order of these calls is the order of publishing, so
    // the feed has to be prepared last. Duplicates are not filtered: a name prepared twice is sent
    // twice.
    prepared_.append(SafeDestinationName(destFileName));
    return true;
}

bool cFilePublisher::WritePreparedFile(const QString& destFileName, const QByteArray& page) {
    lastFailure_.clear();
    // An empty page is answered with false and not listed, so a blank feed cannot replace a live
    // one.
    if (destFileName.isEmpty() || page.isEmpty()) return false;
    const QString target = GetPreparedFileName(destFileName);
    if (target.isEmpty()) {
        Fail(QStringLiteral("The file name '") + destFileName + QStringLiteral("' cannot be used at the destination"));
        return false;
    }
    FileSystemUtilities::CreateFolder(QFileInfo(target).absolutePath());
    if (!TextFile::WriteFileAtomically(target, page)) {
        Fail(QStringLiteral("The file '") + destFileName + QStringLiteral("' could not be prepared"));
        return false;
    }
    prepared_.append(SafeDestinationName(destFileName));
    return true;
}

void cFilePublisher::SetPublishAction(const QString& current, const QString& overall) {
    // Equal pairs are dropped, which keeps the upload handler from repeating its text at each
    // percent. A caller that passes overallStatus_ itself leaves the overall text as it was.
    if (current == currentStatus_ && overall == overallStatus_) return;
    emit PublishStatus(current, overall);
    currentStatus_ = current;
    overallStatus_ = overall;
}

// True when a receiver asked to cancel.
bool cFilePublisher::ReportProgress(double current, double overall) {
    lastOverall_ = overall;
    // Receivers share this one flag, and the last to write it decides. A receiver should therefore
    // write to it just to cancel, and not set it back to false.
    bool cancel = false;
    emit PublishProgress(current, overall, cancel);
    return cancel;
}

bool cFilePublisher::PublishFiles() {
    lastFailure_.clear();
    Removed.clear();
    // This way out comes before PublishBegin, so a receiver that is told of a begin is also told
    // of the finish, and of neither when no destination is set.
    if (DestinationLocation.isEmpty()) {
        lastFailure_ = QStringLiteral("No destination has been set");
        return false;
    }
    emit PublishBegin();
    SetPublishAction(QString(), QStringLiteral("Preparing..."));
    ReportProgress(0, 0);
    bool result = false;
    // DestinationType is a plain number taken from the settings, so a value outside the enum can
    // arrive; it ends in the last branch.
    if (DestinationType == Folder)
        result = PublishToFolder();
    else if (DestinationType == FtpServer)
        result = PublishToFtp();
    else
        Fail(QStringLiteral("The destination type is not known"));
    SetPublishAction(QStringLiteral("Finished"), overallStatus_);
    result ? ReportProgress(100, 100) : ReportProgress(0, 0);
    emit PublishFinish(result);
    return result;
}

bool cFilePublisher::PublishToFolder() {
    bool result = true;
    const int n = PreparedFilesCount();
    QString base = DestinationLocation;
    // One kind of separator makes the stripping and joining below simple. The length test there
    // keeps a bare "/" from being cut to nothing.
    base.replace(u'\\', u'/');
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    for (int i = 1; i <= n; ++i) {
        const QString name = prepared_.at(i - 1);
        const QString local = GetPreparedFileName(name);
        const QString destination = base + u'/' + name;
        SetPublishAction(QStringLiteral("Copying ") + destination, QStringLiteral("Uploading Files"));
        if (ReportProgress(0, Conversions::RoundHalfEven(double(i) / n * 100))) {
            Fail(QStringLiteral("Publishing was cancelled"));
            return false;
        }
        // Each copy replaces its file atomically: a reader sees the old or the new file.
        const int copied = FileSystemUtilities::CopyFilesWithProgress(
            local, destination,
            QStringLiteral("Publishing ") + FileSystemUtilities::FileTitle(destination) + QStringLiteral("..."),
            false);
        if (copied != FileSystemUtilities::CopyOk) {
            Fail(QStringLiteral("The file '") + destination + QStringLiteral("' could not be written"));
            // What comes after (the feed) must not point at a file that was not published.
            return false;
        }
        // Files copied before a cancel stay at the destination. With the feed prepared last, the
        // old feed is still the live one unless the last copy had just ended.
        bool cancel = false;
        emit PublishProgress(100, double(i) / n * 100, cancel);
        if (cancel) {
            Fail(QStringLiteral("Publishing was cancelled"));
            return false;
        }
    }
    // Only now that the feed describes the new audio is the audio it described before of no use.
    if (result) RemoveSuperseded(base);
    return result;
}

void cFilePublisher::RemoveSuperseded(const QString& folder) {
    for (const QString& superseded : std::as_const(Superseded)) {
        const QString name = SafeDestinationName(superseded);
        // A name that was just published again must survive: without the second test, a fixed
        // "show.mp3" noted as superseded would be deleted right after its new version went live.
        if (name.isEmpty() || prepared_.contains(name)) continue;
        bool gone = false;
        if (DestinationType == Folder) {
            // `folder` comes without a closing slash on this route, but with one, or empty, on the
            // FTP route; hence the different joins.
            const QString path = folder + u'/' + name;
            gone = !QFileInfo(path).isFile() || QFile::remove(path);
        } else if (connection_ && connection_->IsOpen()) {
            // Exists is asked only when Delete failed, to tell a file that was already missing,
            // which counts as gone, from one the server would not give up.
            gone = connection_->Delete(folder + name) || !connection_->Exists(folder + name);
        }
        if (gone) Removed.append(superseded);
    }
}

bool cFilePublisher::PublishToFtp() {
    QString server, folder;
    if (!SplitLocation(DestinationLocation, server, folder) || server.isEmpty()) {
        Fail(QStringLiteral("The FTP destination '") + DestinationLocation + QStringLiteral("' cannot be used"));
        return false;
    }
    // An empty folder stays empty, so that names remain relative to where the log-on lands; a
    // slash would anchor them at the server's root.
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    const int n = PreparedFilesCount();
    connection_ = std::make_unique<cFtpConnection>();
    SetPublishAction(QStringLiteral("Connecting to the FTP Server '") + server + QStringLiteral("'..."),
                     overallStatus_);
    if (!connection_->Open(*session_, server, PortNumber, UserName, Password, FTPPassiveMode,
                           FTPSRequired ? FtpSecurity::Required : FtpSecurity::Offered, CAFile, FTPMaxTLS)) {
        // Copied now because connection_.reset() further down takes the connection, and its
        // response, away.
        const QString response = connection_->LastResponse();
        // A server with a certificate of its own is trusted only when named: say where.
        const QString hint = response.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)
                                 ? QStringLiteral("\n\nThe server's certificate is not trusted. A server with a "
                                                  "certificate of its own (self-signed, or from a private "
                                                  "authority) is trusted by naming that certificate, in PEM, as "
                                                  "CAFile=<file> in [FileDetails] of the user's "
                                                  "PodcastCreator3.ini, or by adding it to the system's store "
                                                  "(README, \"The podcast creator\").")
                                 : QString();
        hvGeneral::ReportError(
            QStringLiteral("opening the connection to the FTP server") +
                (response.isEmpty() ? QString()
                                    : QStringLiteral(", and the problem was reported as \n\n") + response) +
                hint,
            0, false);
        Fail(QStringLiteral("The FTP server could not be reached or refused the log-on") +
             (response.isEmpty() ? QString() : QStringLiteral(": ") + response) + hint);
        connection_.reset();
        return false;
    }

    bool result = n > 0;
    if (n == 0) Fail(QStringLiteral("There was nothing to publish"));
    // Index i - 1 means the same file in prepared_, `temporary` and `finals`. A filled entry in
    // `temporary` marks an upload that has still to be renamed or deleted.
    QStringList temporary(n), finals(n);
    SetPublishAction(QString(), QStringLiteral("Uploading Files..."));
    if (result && ReportProgress(0, 0)) result = false;
    for (int i = 1; result && i <= n; ++i) {
        const QString name = prepared_.at(i - 1);
        SetPublishAction(QStringLiteral("Uploading ") + name + QStringLiteral("..."), overallStatus_);
        // Uploads fill the first half of the overall scale and renames the second. For the second
        // of four files the limits are 12.5, rounded to the even 12, and 25.
        transferFrom_ = Conversions::RoundHalfEven(double(i - 1) / n * 50);
        transferTo_ = Conversions::RoundHalfEven(double(i) / n * 50);
        if (ReportProgress(0, transferFrom_)) {
            Fail(QStringLiteral("Publishing was cancelled"));
            result = false;
            break;
        }
        const QString local = GetPreparedFileName(name);
        finals[i - 1] = folder + name;
        if (FileSystemUtilities::FileLength(local) <= 0) continue;
        // Noted before the upload starts, so that the clean-up also covers a file that broke off
        // halfway.
        temporary[i - 1] = TemporaryName(finals[i - 1], i);
        hvGeneral::DebugLog(QStringLiteral("Uploading Temp File to ") + temporary[i - 1], 5);
        if (!FTPPutFile(local, temporary[i - 1])) {
            const QString text = QStringLiteral("There was a problem uploading '") + local +
                                 QStringLiteral("' to '") + temporary[i - 1] +
                                 QStringLiteral("' and the response was : ") + connection_->LastResponse();
            MessageService::Show(text, MessageService::Icon::Warning);
            Fail(text);
            result = false;
            break;
        }
        if (ReportProgress(100, Conversions::RoundHalfEven(double(i) / n * 50))) {
            Fail(QStringLiteral("Publishing was cancelled"));
            result = false;
        }
    }

    if (result) {
        SetPublishAction(QString(), QStringLiteral("Publishing Files..."));
        if (ReportProgress(0, 50)) result = false;
    }
    for (int i = 1; result && i <= n; ++i) {
        const QString name = prepared_.at(i - 1);
        SetPublishAction(QStringLiteral("Publishing ") + name + QStringLiteral("..."), overallStatus_);
        if (ReportProgress(0, Conversions::RoundHalfEven(double(i) / n * 50 + 50))) {
            result = false;
            break;
        }
        hvGeneral::DebugLog(QStringLiteral("Renaming uploaded page - ") + temporary[i - 1] +
                                QStringLiteral(" to ") + finals[i - 1], 5);
        if (!FTPRenameFile(temporary[i - 1], finals[i - 1])) {
            const QString text = QStringLiteral("There was a problem renaming '") + temporary[i - 1] +
                                 QStringLiteral("' to '") + finals[i - 1] +
                                 QStringLiteral("' and the response was : ") + connection_->LastResponse();
            MessageService::Show(text, MessageService::Icon::Warning);
            Fail(text);
            // The files after this one (the feed last) would point at what is not there.
            result = false;
            break;
        }
        // The file is live now; clearing its entry keeps the clean-up below from asking for its
        // deletion.
        temporary[i - 1].clear();
        if (ReportProgress(100, Conversions::RoundHalfEven(double(i) / n * 50 + 50))) result = false;
    }
    // Temporaries that were never put in place are of no use to anyone.
    for (const QString& left : std::as_const(temporary))
        if (!left.isEmpty()) connection_->Delete(left);
    if (result) RemoveSuperseded(folder);
    if (result) {
        SetPublishAction(QString(), QStringLiteral("Finished Publishing Files..."));
        ReportProgress(0, 100);
    }
    // Success and failure after the log-on both pass through here, so the connection is closed
    // either way.
    SetPublishAction(QString(), QStringLiteral("Closing Connections..."));
    ReportProgress(0, 100);
    SetPublishAction(QStringLiteral("Closing Connection to FTP Server..."), overallStatus_);
    connection_.reset();
    ReportProgress(100, 100);
    return result;
}

QString cFilePublisher::UnusedRemoteName(const QString& folder) {
    // Draws from 1 to 100000 (the upper bound is exclusive), filled to five digits as in
    // "ZPR00042.TMP". An empty result means no free name turned up or the connection is gone, and
    // FTPRenameFile treats both as a refusal.
    for (int tries = 0; tries < kMaxNameTries && connection_ && connection_->IsOpen(); ++tries) {
        const quint32 n = QRandomGenerator::global()->bounded(1u, 100001u);
        const QString candidate = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("ZPR") +
                                  QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0')) + QStringLiteral(".TMP");
        if (!connection_->Exists(candidate)) return candidate;
    }
    return QString();
}

bool cFilePublisher::FTPPutFile(const QString& localPath, const QString& remoteName) {
    if (!connection_ || !connection_->IsOpen() || localPath.isEmpty() || remoteName.isEmpty()) return false;
    // A temporary left by an earlier publish that failed is of no use: it goes.
    if (connection_->Exists(remoteName) && !connection_->Delete(remoteName)) return false;
    // The progress handler set up in the constructor reads this title while UploadFile runs, so it
    // is set before the call and emptied after.
    uploadTitle_ = FileSystemUtilities::FileTitle(localPath);
    const qint32 code = clsWinINET_.UploadFile(localPath, remoteName, QString(), QString(), session_.get(),
                                               connection_.get(), false, true);
    uploadTitle_.clear();
    return code == cWinINET::UploadSuccessful;
}

bool cFilePublisher::FTPRenameFile(const QString& existingName, const QString& newName) {
    if (!connection_ || !connection_->IsOpen() || existingName.isEmpty() || newName.isEmpty()) return false;
    if (!connection_->Exists(newName)) return connection_->Rename(existingName, newName);
    // Most servers replace the occupant in one step: the live file is never missing.
    if (connection_->Rename(existingName, newName)) return true;
    // Otherwise the occupant has to make room, but only once the new file has shown that it
    // can be moved at all: a server that refuses it leaves the live file untouched.
    const QString folder = FileSystemUtilities::FolderPart(newName);
    // For a live "pod/show.mp3" the steps are: the new file to one ZPR name, the live file to
    // another, the new file to "pod/show.mp3", the old one deleted. The final name is vacant just
    // between the second rename and the third.
    const QString moved = UnusedRemoteName(folder);
    if (moved.isEmpty() || !connection_->Rename(existingName, moved)) return false;
    // Asked for after the first move, so that the name the new file has just taken is seen as in
    // use and not drawn again.
    const QString aside = UnusedRemoteName(folder);
    if (aside.isEmpty() || !connection_->Rename(newName, aside)) {
        // The clean-up in PublishToFtp knows the new file by its temporary name, so it has to bear
        // that name again to be deleted.
        connection_->Rename(moved, existingName);
        return false;
    }
    if (!connection_->Rename(moved, newName)) {
        // Read before the renames below, which bring responses of their own.
        const QString response = connection_->LastResponse();
        // The old file goes back first, so that the live name is filled again as soon as possible.
        connection_->Rename(aside, newName);
        connection_->Rename(moved, existingName);
        hvGeneral::DebugLog(QStringLiteral("Restored ") + newName + QStringLiteral(" after: ") + response, 5);
        return false;
    }
    // A failed deletion does not change the result: the new file is already live under its name.
    connection_->Delete(aside);
    return true;
}

}  // namespace podcast
