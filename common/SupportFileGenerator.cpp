/*
 * Gathers registry keys and files into one ZIP archive for support, then uploads it or copies it
 * to a folder. Prepare loads the sender's details and makes a private work folder; AddRegistryKey
 * and AddFile only note what is wanted. Generate decides what goes in, replaces values whose names
 * suggest secrets, and writes the archive with a manifest of what was taken, removed and left out.
 * It leaves the path in fileName_, which SaveToLocal needs, while Upload is given its file.
 * Cleanup deletes the work folder and the archive in it, so uploading or saving must come first.
 */
#include "common/SupportFileGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cstdlib>

#include "platform/utility/Clock.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/directory/HVDirectory.h"
#include "common/MessageService.h"
#include "platform/utility/OrvaneRoot.h"
#include "platform/utility/SystemInformation.h"
#include "platform/utility/TextFile.h"
#include "common/Tools4_Common.h"
#include "platform/playout/ZipWriter.h"
#include "common/cWinINET.h"
#include "common/hvGeneral.h"

namespace {

const QString kPersonalKey = QStringLiteral("Software\\Halvane\\SupportFile");
const QString kRemoved = QStringLiteral("<removed>");
// INI files are read whole to filter their lines, so this bounds the memory one of them can take.
constexpr qint64 kMaxIniBytes = 16 * 1024 * 1024;

QString HiveName(Registry::Hive hive) {
    return hive == Registry::Hive::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                                : QStringLiteral("HKEY_CURRENT_USER");
}

QString Quoted(const QString& text) {
    QString out = text;
    // Backslashes are doubled first; done after the quotes, this would also double the backslashes
    // put before them. The text a\"b" becomes "a\\\"b\"" with its outer quotes.
    out.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    // Line breaks are written as \r and \n, so a value cannot spill over into a line of its own.
    out.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    return u'"' + out + u'"';
}

// Whether `path` lies in `folder` (both resolved through links).
bool Inside(const QString& path, const QString& folder) {
    // Only the folder is resolved here; the caller passes a path that is already canonical.
    const QString base = QFileInfo(folder).canonicalFilePath();
    // A folder that does not exist resolves to an empty text, and without the first test every
    // absolute path would then start with "/" and count as inside. The added slash keeps
    // "/a/secrets2" out of "/a/secrets".
    return !base.isEmpty() && (path == base || path.startsWith(base + u'/'));
}

// A name that the archive and an FTP server both take: letters, digits, "-", "_", ".".
QString SafeName(const QString& text) {
    QString out;
    // The limit of 128 is needed because isLetterOrNumber also accepts accented and non-Latin
    // letters. Each refused character becomes one "_", so "Studio 1/A" gives "Studio_1_A".
    for (const QChar ch : text)
        out += (ch.isLetterOrNumber() && ch.unicode() < 128) || ch == u'-' || ch == u'_' || ch == u'.'
                   ? ch
                   : QChar(u'_');
    return out;
}

}  // namespace

// ---- Personal details and upload settings --------------------------------------------------

void SupportPersonalDetails::Load() {
    using RegistryAccess::ReadRegistryString;
    const auto hive = Registry::Hive::CurrentUser;
    Name = ReadRegistryString(hive, kPersonalKey, QStringLiteral("Name"));
    Company = ReadRegistryString(hive, kPersonalKey, QStringLiteral("Company"));
    Email = ReadRegistryString(hive, kPersonalKey, QStringLiteral("Email"));
    Phone = ReadRegistryString(hive, kPersonalKey, QStringLiteral("Phone"));
}

bool SupportPersonalDetails::Save() const {
    Registry::Batch batch(Registry::Hive::CurrentUser);
    batch.WriteString(kPersonalKey, QStringLiteral("Name"), Name);
    batch.WriteString(kPersonalKey, QStringLiteral("Company"), Company);
    batch.WriteString(kPersonalKey, QStringLiteral("Email"), Email);
    batch.WriteString(kPersonalKey, QStringLiteral("Phone"), Phone);
    return batch.Commit();
}

// Generate refuses to start until this holds. Company and phone may stay empty.
bool SupportPersonalDetails::Complete() const {
    return !Name.trimmed().isEmpty() && ValidEmail(Email);
}

bool SupportPersonalDetails::ValidEmail(const QString& address) {
    static const QRegularExpression form(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    return address.size() <= 254 && form.match(address.trimmed()).hasMatch();
}

SupportUploadSettings SupportUploadSettings::Load() {
    const Registry::Snapshot machine(Registry::Hive::LocalMachine);
    const QString key = QLatin1String(kKey);
    SupportUploadSettings settings;
    settings.Server = machine.ReadRegistryString(key, QStringLiteral("UploadServer")).trimmed();
    // 21 applies when no port is stored; the check below also turns stored values such as 0 or
    // 70000 into 21.
    settings.Port = machine.ReadRegistryLong(key, QStringLiteral("UploadPort"), 21);
    settings.Folder = machine.ReadRegistryString(key, QStringLiteral("UploadFolder")).trimmed();
    settings.User = machine.ReadRegistryString(key, QStringLiteral("UploadUser")).trimmed();
    settings.RequireTls = machine.ReadRegistryLong(key, QStringLiteral("UploadTLS")) != 0;
    settings.CaFile = machine.ReadRegistryString(key, QStringLiteral("UploadCAFile")).trimmed();
    settings.CustomerID = machine.ReadRegistryString(key, QStringLiteral("CustomerID"));
    settings.CustomerName = machine.ReadRegistryString(key, QStringLiteral("CustomerName"));
    settings.SupportEmail = machine.ReadRegistryString(key, QStringLiteral("SupportEmail"));
    if (settings.Port < 1 || settings.Port > 65535) settings.Port = 21;
    return settings;
}

// ---- SupportFileGenerator ------------------------------------------------------------------

SupportFileGenerator::SupportFileGenerator(QObject* parent) : QObject(parent) {}

// The work folder goes with the object, so an archive that was neither sent nor saved is lost
// here.
SupportFileGenerator::~SupportFileGenerator() { Cleanup(); }

QString SupportFileGenerator::SecretsFolder() { return OrvaneRoot::Root() + QStringLiteral("/secrets"); }

bool SupportFileGenerator::IsSecretName(const QString& name) {
    static const char* const words[] = {"password", "passwd", "pwd",        "secret",
                                        "token",    "credential", "apikey", "privatekey"};
    // The words are looked for anywhere in the name and in any letter case, so "UploadPassword"
    // matches, and so does "TokenCount". New words in the list must be lower case or they will
    // never match.
    const QString lower = name.toLower();
    for (const char* word : words)
        if (lower.contains(QLatin1String(word))) return true;
    return false;
}

void SupportFileGenerator::Reset() {
    // Must run while workFolder_ still names the old folder. The sender's details and
    // ConfigSection are kept for the next file.
    Cleanup();
    files_.clear();
    keys_.clear();
    entryNames_.clear();
    fileName_.clear();
    SupportTag.clear();
    Title.clear();
    Reason.clear();
}

void SupportFileGenerator::Prepare() {
    details_.Load();
    // The details are read again at each call, but an existing work folder is kept, along with an
    // archive already in it.
    if (!workFolder_.isEmpty()) return;
    QByteArray pattern = QFile::encodeName(FileSystemUtilities::TempFolder() +
                                           QStringLiteral("/orvane-support-XXXXXX"));
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer. If it
    // fails, workFolder_ stays empty and Generate reports that.
    if (::mkdtemp(pattern.data())) workFolder_ = QFile::decodeName(pattern);  // mode 0700
}

void SupportFileGenerator::AddRegistryKey(Registry::Hive hive, const QString& key) {
    keys_.append({hive, key});
}

void SupportFileGenerator::AddFile(const QString& path, const QString& folder) {
    // Nothing is checked yet: a missing or refused file is found by Generate, which lists it in
    // the manifest as left out.
    files_.append({path, folder.isEmpty() ? QStringLiteral("Files") : folder});
}

// True means that the file must stay out, and only then is the reason set. A missing file also
// gives true, as it cannot be added.
bool SupportFileGenerator::IsSecretFile(const QString& path, QString& why) const {
    // Links are followed first, so a harmless-looking link into the secrets folder is judged by
    // its target. The name of the link is tested as well as that of the target.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty()) {
        why = QStringLiteral("missing");
        return true;
    }
    const QString name = QFileInfo(real).fileName();
    const QString extension = QFileInfo(real).suffix().toLower();
    static const QStringList keyFiles{"key", "pem", "p12", "pfx", "pwd", "secret", "crt"};
    if (Inside(real, SecretsFolder()) || Inside(real, HVDirectory::DefaultFolder()) ||
        IsSecretName(name) || IsSecretName(QFileInfo(path).fileName()) ||
        keyFiles.contains(extension)) {
        why = QStringLiteral("holds secrets");
        return true;
    }
    return false;
}

// Writes the key and everything below it as registry export text, parents before their subkeys,
// and adds the full path of each replaced value to the list. A key that does not exist gives just
// the header line.
QByteArray SupportFileGenerator::RegistryText(const RegistryKey& key, QStringList& removed) const {
    const Registry::Snapshot snapshot(key.hive);
    QString out = QStringLiteral("REGEDIT4") + LineBreak;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const QString&, int)> walk = [&](const QString& path, int depth) {
        // The starting key has depth 0, so keys up to 64 levels below it are written and deeper
        // ones are skipped.
        if (depth > 64) return;
        out += LineBreak + u'[' + HiveName(key.hive) + u'\\' + path + u']' + LineBreak;
        for (const QString& name : snapshot.ValueNames(path)) {
            QString data;
            if (IsSecretName(name)) {
                // The name stays with a placeholder as its data, so the reader can see that the
                // value exists.
                data = Quoted(kRemoved);
                removed << HiveName(key.hive) + u'\\' + path + u'\\' + name;
            } else {
                switch (snapshot.TypeOf(path, name)) {
                    case Registry::ValueType::Long: {
                        qint32 number = 0;
                        snapshot.ReadLong(path, name, number);
                        // Read as unsigned, so that -1 is written as dword:ffffffff and 10 as
                        // dword:0000000a.
                        data = QStringLiteral("dword:") + GeneralUtilities::HexText(quint32(number), 8).toLower();
                        break;
                    }
                    case Registry::ValueType::Binary: {
                        QByteArray bytes;
                        snapshot.ReadBinary(path, name, bytes);
                        // The two bytes 1 and 255 are written as hex:01,ff.
                        data = QStringLiteral("hex:") + QString::fromLatin1(bytes.toHex(','));
                        break;
                    }
                    default: {
                        QString text;
                        snapshot.ReadString(path, name, text);
                        data = Quoted(text);
                    }
                }
            }
            out += Quoted(name) + u'=' + data + LineBreak;
        }
        for (const QString& sub : snapshot.SubKeys(path)) walk(path + u'\\' + sub, depth + 1);
    };
    if (snapshot.KeyExists(key.key)) walk(key.key, 0);
    return out.toUtf8();
}

QString SupportFileGenerator::SupportText() const {
    const GeneralUtilities::AppInfo app = GeneralUtilities::App();
    QStringList lines{
        Title,
        QStringLiteral("Support ID: ") + SupportTag,
        QStringLiteral("Created: ") + Clock::Now().toString(Qt::ISODate),
        QStringLiteral("Program: %1 v%2.%3.%4").arg(app.ProductName).arg(app.Major).arg(app.Minor).arg(app.Revision),
        QStringLiteral("Computer: ") + SystemInformation::ComputerName(),
        QStringLiteral("Section: ") + ConfigSection,
        QStringLiteral("Sender: ") + details_.Name,
        QStringLiteral("Company: ") + details_.Company,
        QStringLiteral("E-mail: ") + details_.Email,
        QStringLiteral("Phone: ") + details_.Phone,
        QString(),
        QStringLiteral("Reason:"),
    };
    lines += Reason.split(u'\n');
    // The reason is split at line feeds only, so the carriage returns of "\r\n" are still there
    // and are taken out before LineBreak joins the lines.
    for (QString& line : lines) line.remove(u'\r');
    return lines.join(LineBreak) + LineBreak;
}

qint32 SupportFileGenerator::Generate(bool showProgress) {
    hvGeneral::Trace trace(QStringLiteral("SupportFileGenerator.Generate"));
    // The comma writes the trace first and then returns the code. This comes before CreateStarted,
    // so incomplete details cause no signals at all.
    if (!details_.Complete()) return trace.Exit(QStringLiteral(" : details needed")), DetailsNeeded;
    emit CreateStarted();
    // The shared way out for failures: it deletes a half-written archive and clears fileName_, so
    // that SaveToLocal cannot pick it up.
    auto fail = [&](const QString& description) {
        if (!fileName_.isEmpty()) QFile::remove(fileName_);
        fileName_.clear();
        emit CreateFailed(0, description);
        trace.Exit(QStringLiteral(" : ") + description);
        return qint32(CreateFailedCode);
    };
    // Makes up for a missing call to Prepare as far as the folder is concerned; the details were
    // already checked above.
    if (workFolder_.isEmpty()) Prepare();
    if (workFolder_.isEmpty()) return fail(QStringLiteral("No private folder could be made for it"));

    // What goes in, decided before anything is written, so that the manifest comes first.
    struct Entry {
        QString name;
        QString source;  // empty for generated entries
        QByteArray bytes;
        bool generated = false;
    };
    QList<Entry> entries;
    QStringList removed;
    QStringList leftOut;
    QSet<QString> taken{QStringLiteral("SupportFile.txt"), QStringLiteral("Manifest.txt")};
    // Gives each entry its own name, compared without letter case because some systems would
    // unpack "Log.txt" and "log.txt" onto each other. A second "Files/log.txt" becomes "Files/log
    // (2).txt" and a third "Files/log (3).txt", each built from the wanted name and not from the
    // last try.
    auto unique = [&taken](const QString& wanted) {
        QString name = wanted;
        for (int n = 2; taken.contains(name.toLower()); ++n) {
            const QFileInfo info(wanted);
            const QString folder = info.path() == QLatin1String(".") ? QString() : info.path() + u'/';
            name = folder + info.completeBaseName() + QStringLiteral(" (%1)").arg(n) +
                   (info.suffix().isEmpty() ? QString() : u'.' + info.suffix());
        }
        taken.insert(name.toLower());
        return name;
    };
    for (const RegistryKey& key : keys_) {
        Entry entry;
        // The parts of the key become folders in the archive: Software\X of the current user is
        // stored as Registry/HKEY_CURRENT_USER/Software/X.reg. The copy is needed because replace
        // changes the string it is called on.
        entry.name = unique(QStringLiteral("Registry/") + HiveName(key.hive) + u'/' +
                            QString(key.key).replace(u'\\', u'/') + QStringLiteral(".reg"));
        entry.source = HiveName(key.hive) + u'\\' + key.key;
        entry.bytes = RegistryText(key, removed);
        entry.generated = true;
        entries.append(entry);
    }
    QSet<QString> sources;
    for (const Source& file : files_) {
        QString why;
        if (IsSecretFile(file.path, why)) {
            leftOut << file.path + u'\t' + why;
            continue;
        }
        // A file that two lists name (play logs and the playout files) goes in once.
        const QString real = QFileInfo(file.path).canonicalFilePath();
        if (sources.contains(real)) continue;
        sources.insert(real);
        Entry entry;
        entry.source = file.path;
        // Only the folder is reduced to plain characters; the file keeps its own name.
        entry.name = unique(SafeName(file.folder) + u'/' + QFileInfo(file.path).fileName());
        // INI files are read and filtered line by line and then stored from memory; other files go
        // in as they are on disk.
        if (QFileInfo(file.path).suffix().compare(QLatin1String("ini"), Qt::CaseInsensitive) == 0) {
            QStringList lines;
            if (!TextFile::ReadLines(file.path, lines, kMaxIniBytes)) {
                leftOut << file.path + QStringLiteral("\tunreadable");
                continue;
            }
            for (QString& line : lines) {
                // Lines without "=" or with nothing before it have no name to judge and stay as
                // they are.
                const qsizetype equals = line.indexOf(u'=');
                if (equals > 0 && IsSecretName(line.left(equals))) {
                    removed << entry.name + u'\t' + line.left(equals).trimmed();
                    // Everything after the first "=" is replaced: "Password = abc" becomes
                    // "Password =<removed>".
                    line = line.left(equals + 1) + kRemoved;
                }
            }
            entry.bytes = TextFile::EncodeLines(lines);
            entry.generated = true;
        }
        entries.append(entry);
    }

    QStringList manifest{QStringLiteral("This support file holds:")};
    manifest << QStringLiteral("SupportFile.txt\tthe title, reason and sender");
    for (const Entry& entry : entries) {
        // A filtered file is listed with the size of its new text, which can differ from the size
        // on disk.
        const qint64 size = entry.generated ? entry.bytes.size() : QFileInfo(entry.source).size();
        manifest << QStringLiteral("%1\t%2 bytes\t%3").arg(entry.name).arg(size).arg(entry.source);
    }
    manifest << QString() << QStringLiteral("Values removed because they hold secrets:");
    manifest += removed.isEmpty() ? QStringList{QStringLiteral("(none)")} : removed;
    manifest << QString() << QStringLiteral("Files left out:");
    manifest += leftOut.isEmpty() ? QStringList{QStringLiteral("(none)")} : leftOut;
    manifest << QString()
             << QStringLiteral("A support file never holds passwords, the secrets folder or the "
                               "directory's password hashes.");

    QString tag = SupportTag;
    // The brackets go first, since SafeName would turn them into underscores: "[AB12]" gives a
    // name that starts with "SupportFile-AB12-", and an empty tag leaves no double dash.
    tag.remove(u'[').remove(u']');
    fileName_ = workFolder_ + QStringLiteral("/SupportFile-") +
                (tag.isEmpty() ? QString() : SafeName(tag) + u'-') +
                Clock::Now().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".zip");
    QFile out(fileName_);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("The file could not be made: ") + out.errorString());
    ZipWriter zip(out);
    const QDateTime now = Clock::Now();
    if (!zip.AddBytes(QStringLiteral("SupportFile.txt"), SupportText().toUtf8(), now) ||
        !zip.AddBytes(QStringLiteral("Manifest.txt"), TextFile::EncodeLines(manifest), now))
        return fail(QStringLiteral("The file could not be written"));
    // Replaces the names of an earlier run, but only once the first two entries have been written.
    entryNames_ = QStringList{QStringLiteral("SupportFile.txt"), QStringLiteral("Manifest.txt")};
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        // Generated entries come from memory; the others are read from their source only now, so a
        // file that vanished since the list was made ends the run here.
        const bool added = entry.generated ? zip.AddBytes(entry.name, entry.bytes, now)
                                           : zip.AddFile(entry.name, entry.source);
        if (!added) return fail(QStringLiteral("The file ") + entry.source + QStringLiteral(" could not be added"));
        entryNames_ << entry.name;
        bool cancel = false;
        // Progress counts entries and not bytes: the second of four gives 50. The receiver answers
        // through the cancel reference, and without showProgress there is no chance to cancel.
        if (showProgress) emit CreateProgress(float(100.0 * (i + 1) / entries.size()), cancel);
        if (cancel) {
            // Cancelling is not a failure: the partial archive is removed, but no CreateFailed is
            // sent and the return code alone tells the caller.
            out.close();
            QFile::remove(fileName_);
            fileName_.clear();
            trace.Exit(QStringLiteral(" : cancelled"));
            return CreateCancelled;
        }
    }
    // Flushing before close matters because close returns nothing, so a disk that is full would
    // otherwise go unnoticed.
    if (!zip.Finish() || !out.flush()) return fail(QStringLiteral("The file could not be written"));
    out.close();
    emit CreateFinished(Made);
    return Made;
}

qint32 SupportFileGenerator::Upload(const QString& file, const QString& customerID,
                                    const QString& customerName, const QString& splitName) {
    // customerName and splitName appear only in the trace; neither affects what is sent or where.
    hvGeneral::Trace trace(QStringLiteral("SupportFileGenerator.Upload"),
                           QStringLiteral(" ") + customerName + QStringLiteral(", ") + splitName);
    const SupportUploadSettings settings = SupportUploadSettings::Load();
    if (settings.Server.isEmpty()) return trace.Exit(QStringLiteral(" : no server")), NoUploadTarget;
    if (!SupportPersonalDetails::ValidEmail(details_.Email)) return InvalidEmail;
    if (QFileInfo(file).size() > kLargeFileBytes) {
        // Sending goes on unless a receiver of the signal sets cancel.
        bool cancel = false;
        emit SendQuery(kLargeFileQuery, cancel);
        if (cancel) return trace.Exit(QStringLiteral(" : declined")), NotSent;
    }
    QString password;
    const QString passwordFile = SecretsFolder() + QStringLiteral("/SupportUpload.pwd");
    if (QFileInfo::exists(passwordFile)) {
        const auto open = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther;
        // One group or other bit for reading or writing is enough to refuse: mode 0600 passes,
        // 0640 does not. The check comes before the file is read. Without such a file the password
        // stays empty.
        if (QFile::permissions(passwordFile) & open) {
            emit SendFailed(0, QStringLiteral("The upload password file may be read by others: ") +
                                   passwordFile);
            return NotSent;
        }
        QStringList lines;
        if (TextFile::ReadLines(passwordFile, lines, 4096) && !lines.isEmpty()) password = lines.first();
    }

    emit SendStarted();
    cWinINET ftp;
    ftp.SetFtpPort(settings.Port);
    ftp.SetFtpSecurity(settings.RequireTls ? FtpSecurity::Required : FtpSecurity::Offered,
                       settings.CaFile);
    // The connection must be direct, because the answer comes back through the cancel reference,
    // which has to be set before the upload continues.
    connect(&ftp, &cWinINET::UploadProgress, this,
            [this](qint16 progress, bool& cancel) { emit SendProgress(float(progress), cancel); },
            Qt::DirectConnection);
    // Cleaned because it becomes part of a file name: folder "in" and customer "C 12" give
    // "in/C_12-" followed by the name of the archive.
    const QString customer = SafeName(customerID.trimmed());
    const QString remote = (settings.Folder.isEmpty() ? QString() : settings.Folder + u'/') +
                           (customer.isEmpty() ? QString() : customer + u'-') +
                           QFileInfo(file).fileName();
    const qint32 result = ftp.UploadFile(file, settings.Server + u'/' + remote, settings.User,
                                         password, nullptr, nullptr, true, true);
    switch (result) {
        case cWinINET::UploadSuccessful:
            emit SendFinished();
            return Sent;
        // These two, and cancelling, are told by the return code alone; SendFailed is kept for the
        // other results.
        case cWinINET::NoInternetConnection:
        case cWinINET::UnableToConnect:
            return trace.Exit(QStringLiteral(" : no connection")), NoConnection;
        case cWinINET::UserCancelled:
            return trace.Exit(QStringLiteral(" : cancelled")), UploadCancelled;
        default:
            emit SendFailed(result, cWinINET::GetUploadResultDescription(result));
            return trace.Exit(QStringLiteral(" : failed")), NotSent;
    }
}

void SupportFileGenerator::SaveToLocal() {
    hvGeneral::Trace trace(QStringLiteral("SupportFileGenerator.SaveToLocal"));
    // Empty before a successful Generate and again after Cleanup; there is then nothing to save,
    // and no signal is sent.
    if (fileName_.isEmpty()) return;
    QString folder = saveFolder_;
    if (folder.isEmpty())
        folder = FileSystemUtilities::SpecialFolder(35) + QStringLiteral("/Halvane/Support");
    // Made here, so that the save dialog opens in it rather than wherever the program runs.
    FileSystemUtilities::CreateFolder(folder);
    QString path = folder + u'/' + QFileInfo(fileName_).fileName();
    // The chooser gets the suggested path and returns the one to use, or an empty one to cancel.
    // With no chooser, or no person there, the suggestion is taken as it is.
    if (chooser_ && !MessageService::Unattended()) path = chooser_(path);
    if (path.isEmpty()) return trace.Exit(QStringLiteral(" : cancelled"));
    // A copy, not a move, so the archive stays in the work folder and can still be uploaded or
    // saved again.
    if (FileSystemUtilities::CopyFile(fileName_, path) == FileSystemUtilities::CopyOk)
        emit SaveFinished(path);
    else
        emit SaveFailed(path, QStringLiteral("The file could not be written there"));
}

void SupportFileGenerator::Cleanup() {
    // The test is essential: a QDir made from an empty path means the current directory, which
    // would then be deleted with all it holds.
    if (!workFolder_.isEmpty()) QDir(workFolder_).removeRecursively();
    // With the path cleared, a second call does nothing and the next Prepare makes a new folder.
    workFolder_.clear();
    fileName_.clear();
}
