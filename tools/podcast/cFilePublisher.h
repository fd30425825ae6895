#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "common/cWinINET.h"

namespace ScratchSpace {
class HeldFolder;
}

namespace podcast {

// Publishes prepared files to a folder or an FTP server.
//
// The caller first prepares each file (copied, or written from a text, into the publisher's
// private preparation folder under its destination name), then PublishFiles sends them all. A
// folder receives copies, each replacing its file atomically. An FTP server receives every file
// under a temporary name first; only when all have arrived are they renamed to their final
// names, in the order they were prepared, and the renames stop at the first failure, so a file
// prepared last (the feed) never goes live pointing at files that did not. A file that already
// bears a final name is replaced by the rename itself where the server allows it; otherwise it
// is renamed aside, the new file renamed in, and the old one removed only then (renamed back
// when the new one could not be put in place).
//
// Destination names come from settings that a person types: a name is refused unless it is
// relative, free of "." and ".." parts, control characters, wildcards and characters that
// name drives or streams, so that every prepared, copied, deleted or remote file stays below
// its folder. The remote folder of the destination is checked the same way.
class cFilePublisher : public QObject {
    Q_OBJECT
public:
    enum Destination { FtpServer = 1, Folder = 2 };
    static constexpr int kMaxNameTries = 100;
    static constexpr int kMaxNameChars = 255;

    explicit cFilePublisher(QObject* parent = nullptr);
    ~cFilePublisher() override;

    QString PreparationPath;
    qint32 DestinationType = FtpServer;
    QString DestinationLocation;
    QString PublishedBaseLocation;
    quint16 PortNumber = 21;
    QString UserName;
    QString Password;  // never logged or shown
    bool FTPPassiveMode = true;
    // TLS when the server offers it, or always when required; a CA file for a server with a
    // certificate of its own.
    bool FTPSRequired = false;
    QString CAFile;
    // Names at the destination that the files published now replace: removed once every
    // prepared file is in place (names refused by SafeDestinationName are left alone). After a
    // publish, Removed holds those of them that are no longer there.
    QStringList Superseded;
    QStringList Removed;
    // The newest TLS version offered ("FTPMaxTLS" 12 or 13 in the settings).
    FtpTlsCeiling FTPMaxTLS = FtpTlsCeiling::Tls12;

    void Clear();
    int PreparedFilesCount() const { return int(prepared_.size()); }
    bool AddFileToPrepared(const QString& sourceFilename, const QString& destFileName);
    bool WritePreparedFile(const QString& destFileName, const QByteArray& page);
    // The prepared file's path below the preparation folder; empty for a refused name.
    QString GetPreparedFileName(const QString& destFileName) const;
    bool PublishFiles();

    // Why the last publish or preparation failed, for the operator; empty after success.
    QString LastFailure() const { return lastFailure_; }

    // The name with "\" read as "/" and leading separators removed, or empty when refused.
    static QString SafeDestinationName(const QString& name);
    // `name` ("folder/show.mp3") with a mark of `utc` before its extension
    // ("folder/show-20261217T221500123.mp3"): a name of its own for each publish.
    static QString EpisodeName(const QString& name, const QDateTime& utc);
    // The address of `name` below the base location: each part percent-encoded, so that no
    // character of a name (blank, '#', '%') changes what the address names.
    QString PublishedAddress(const QString& name) const;
    // The name the `index`-th prepared file (from 1) bears on an FTP server until all have
    // arrived: "folder/show.tmp1" for "folder/show.mp3".
    static QString TemporaryName(const QString& name, int index);
    // "server/folder/" split; false when the folder part is refused.
    static bool SplitLocation(const QString& location, QString& server, QString& folder);

signals:
    void PublishBegin();
    void PublishStatus(const QString& currentStatus, const QString& overallStatus);
    void PublishProgress(double currentProgress, double overallProgress, bool& cancelUpload);
    void PublishFinish(bool successful);

private:
    bool PublishToFolder();
    bool PublishToFtp();
    void RemoveSuperseded(const QString& folder);
    bool FTPPutFile(const QString& localPath, const QString& remoteName);
    bool FTPRenameFile(const QString& existingName, const QString& newName);
    QString UnusedRemoteName(const QString& folder);
    bool ReportProgress(double current, double overall);
    void SetPublishAction(const QString& current, const QString& overall);
    void Fail(const QString& why);

    std::unique_ptr<ScratchSpace::HeldFolder> preparation_;
    QStringList prepared_;
    std::unique_ptr<cInternetSession> session_;
    std::unique_ptr<cFtpConnection> connection_;
    cWinINET clsWinINET_;
    QString uploadTitle_;
    QString currentStatus_;
    QString overallStatus_;
    double lastOverall_ = 0;
    // The overall progress a file's transfer moves between, from its start to its end.
    double transferFrom_ = 0;
    double transferTo_ = 0;
    QString lastFailure_;
};

}  // namespace podcast
