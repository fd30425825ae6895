#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/registry/Registry.h"

// The sender of a support file, kept per user (registry, current user's hive, key
// "Software\Halvane\SupportFile": Name, Company, Email, Phone).
struct SupportPersonalDetails {
    QString Name;
    QString Company;
    QString Email;
    QString Phone;

    void Load();
    bool Save() const;
    // A name and a plausible e-mail address are needed before a file is made.
    bool Complete() const;
    static bool ValidEmail(const QString& address);
};

// Where support files are sent: the machine-wide key "SOFTWARE\Halvane\SupportFile" with
// UploadServer, UploadPort (21), UploadFolder, UploadUser (empty: anonymous), UploadTLS
// (0 TLS when offered, 1 TLS required), UploadCAFile (certificates trusted beside the
// system's, for a server with a certificate of its own), CustomerID and CustomerName, SupportEmail. The
// upload password is no setting: it is read from SecretsFolder()/SupportUpload.pwd, a file
// readable by its owner only.
struct SupportUploadSettings {
    QString Server;
    int Port = 21;
    QString Folder;
    QString User;
    bool RequireTls = false;
    QString CaFile;
    QString CustomerID;
    QString CustomerName;
    QString SupportEmail;

    static constexpr const char* kKey = "SOFTWARE\\Halvane\\SupportFile";
    static SupportUploadSettings Load();
};

// Gathers what support needs into one zip archive, the support file, and sends it by FTP or
// saves it locally.
//
// The archive holds:
//   SupportFile.txt  title, support tag, reason, sender, program and time
//   Manifest.txt     every entry with its size and where it came from, every value removed
//                    and every file left out, with the reason
//   Registry/<hive>/<key path>.reg   the keys asked for, in the registry editor's text form
//   <folder>/<file name>             the files asked for, in the folder the caller names
//                                    ("Files" by default); a second file of the same name
//                                    gets " (2)" before its extension
//
// It never holds a secret: values whose names speak of a password, secret, token or key are
// replaced by "<removed>" in registry keys and INI files; files of the secrets folder and
// of the directory of users (password hashes), and key and certificate files, are left out,
// whatever path or link leads to them. The archive and everything made for it live in a
// private folder (mode 0700) that Cleanup removes.
//
// Generate and Upload answer codes: 0 done; Generate 1 the personal details must be edited
// first, 2 failed (CreateFailed raised), 3 cancelled; Upload 1 no connection to the server,
// 2 not sent (declined, or failed: SendFailed raised), 5 cancelled by the user, 6 no upload
// target configured, 9 the e-mail address is not valid.
class SupportFileGenerator : public QObject {
    Q_OBJECT
public:
    enum GenerateResult { Made = 0, DetailsNeeded = 1, CreateFailedCode = 2, CreateCancelled = 3 };
    enum UploadResult {
        Sent = 0,
        NoConnection = 1,
        NotSent = 2,
        UploadCancelled = 5,
        NoUploadTarget = 6,
        InvalidEmail = 9
    };
    // Reason code of SendQuery: the file is large.
    static constexpr qint32 kLargeFileQuery = qint32(0x80040001u);
    static constexpr qint64 kLargeFileBytes = 20 * 1024 * 1024;

    explicit SupportFileGenerator(QObject* parent = nullptr);
    ~SupportFileGenerator() override;

    QString LineBreak = QStringLiteral("\r\n");
    QString ConfigSection;
    QString SupportTag;
    QString Title;
    QString Reason;

    // Forgets the keys and files of the last file (Reset), then reads the personal details
    // and makes the private folder (Prepare).
    void Reset();
    void Prepare();
    void AddRegistryKey(Registry::Hive hive, const QString& key);
    void AddFile(const QString& path, const QString& folder = QString());
    // The private folder, for files made only to go into the archive (cart exports).
    QString WorkFolder() const { return workFolder_; }

    qint32 Generate(bool showProgress);
    SupportPersonalDetails& PersonalDetails() { return details_; }
    QString FileName() const { return fileName_; }
    // The names of the archive's entries, in order, once made.
    QStringList EntryNames() const { return entryNames_; }

    qint32 Upload(const QString& file, const QString& customerID, const QString& customerName,
                  const QString& splitName);
    // Asks where to save (the chooser; without one, or unattended, the save folder) and copies
    // the file there.
    void SaveToLocal();
    // The playout system's support folder; empty: "Halvane/Support" in the documents folder.
    void SetSaveFolder(const QString& folder) { saveFolder_ = folder; }
    using SaveChooser = std::function<QString(const QString& suggestedPath)>;
    void SetSaveChooser(SaveChooser chooser) { chooser_ = std::move(chooser); }
    void Cleanup();

    // Below the root; never part of a support file.
    static QString SecretsFolder();
    static bool IsSecretName(const QString& name);

signals:
    void CreateStarted();
    void CreateProgress(float value, bool& cancel);
    void CreateFinished(qint32 result);
    void CreateFailed(qint32 number, const QString& description);
    void SendStarted();
    void SendProgress(float value, bool& cancel);
    void SendFinished();
    void SendFailed(qint32 number, const QString& description);
    void SendQuery(qint32 reason, bool& cancel);
    void SaveFinished(const QString& path);
    void SaveFailed(const QString& path, const QString& description);

private:
    struct Source {
        QString path;
        QString folder;
    };
    struct RegistryKey {
        Registry::Hive hive;
        QString key;
    };
    bool IsSecretFile(const QString& path, QString& why) const;
    QByteArray RegistryText(const RegistryKey& key, QStringList& removed) const;
    QString SupportText() const;

    QList<Source> files_;
    QList<RegistryKey> keys_;
    QString workFolder_;
    QString fileName_;
    QStringList entryNames_;
    SupportPersonalDetails details_;
    SaveChooser chooser_;
    QString saveFolder_;
};
