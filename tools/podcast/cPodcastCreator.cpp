/*
 * Holds a podcast's settings in memory, moves them to and from an ini file, and exports a cart as
 * an audio file in the chosen format. One ini layout serves two places, the contact's folder and a
 * shared profile folder; small wrappers pick the path and common readers and writers do the work.
 * Destination settings go into the publisher member, while the FTP password is kept in an
 * owner-only file of its own. Connection settings and podcast details are written separately, so
 * saving one leaves the other's keys alone. Signals from the publisher and the audio copier are
 * merged into one progress stream.
 */
#include "tools/podcast/cPodcastCreator.h"

#include "common/cartdecoder/AudioTransfer.h"

#include <cerrno>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/registry/SettingsTable.h"
#include "common/SupportFileGenerator.h"
#include "platform/utility/TextFile.h"
#include "common/Tools4_Common.h"
#include "tools/podcast/frmSettings.h"
#include "common/hvGeneral.h"

namespace podcast {

namespace {

// These section names and the key names used with them are the file format: changing one would
// make existing settings files read as defaults.
const QString kFileDetails = QStringLiteral("FileDetails");
const QString kAudioDetails = QStringLiteral("AudioDetails");
const QString kPodcastDetails = QStringLiteral("PodcastDetails");
const QString kItemDetails = QStringLiteral("ItemDetails");
const QString kPassword = QStringLiteral("Password");
// Bounds what ReadPassword takes in, so that a wrong or swollen file is not pulled into memory
// whole.
constexpr int kMaxPasswordBytes = 4096;

void AppLog(const QString& text) { Tools4_Common::WriteAppLog(QString(), text); }

}  // namespace

cPodcastCreator::cPodcastCreator(QObject* parent) : QObject(parent) {
    // This listener takes just the overall value and leaves the cancel flag alone, so it cannot
    // stop a publish. The value is clamped before it becomes an int, and nearbyint in its default
    // mode rounds halves to even: 62.5 is shown as 62.
    hvGeneral::ConnectGuarded(&publisher_, &cFilePublisher::PublishProgress, this,
                              [this](double, double overall, bool&) {
                                  emit Progress(int(std::nearbyint(std::clamp(overall, 0.0, 100.0))));
                              },
                              Qt::DirectConnection);
    using hvGeneral::ConnectGuarded;
    // The copier's signals are passed on directly, in the thread that emits them, so the display
    // can move while CopyAudioFile still blocks inside ExportCartToPodCast.
    ConnectGuarded(&copier_, &cCopyAudioFileNCT::AddAudioStart, this, [this](bool&) {
        emit ProgressStart(QStringLiteral(" Adding Audio file..."));
        emit Progress(0);
    }, Qt::DirectConnection);
    ConnectGuarded(&copier_, &cCopyAudioFileNCT::AddAudioProgress, this,
                   [this](bool&, qint16 percent) { emit Progress(percent); }, Qt::DirectConnection);
    ConnectGuarded(&copier_, &cCopyAudioFileNCT::AddAudioEnd, this, [this] {
        emit ProgressFinish(QStringLiteral("Finished Adding Audio file..."));
        emit Progress(100);
    }, Qt::DirectConnection);
    // Scanning and adding share the one Progress signal and each starts it again at 0, so a job
    // with both fills the bar twice; the ProgressStart text tells which is running.
    ConnectGuarded(&copier_, &cCopyAudioFileNCT::ScanAudioStart, this, [this](bool&) {
        emit ProgressStart(QStringLiteral("Scanning Audio file..."));
        emit Progress(0);
    }, Qt::DirectConnection);
    ConnectGuarded(&copier_, &cCopyAudioFileNCT::ScanAudioProgress, this,
                   [this](bool&, qint16 percent) { emit Progress(percent); }, Qt::DirectConnection);
    ConnectGuarded(&copier_, &cCopyAudioFileNCT::ScanAudioEnd, this, [this] {
        emit ProgressFinish(QStringLiteral(" Finished Scanning Audio file..."));
        emit Progress(100);
    }, Qt::DirectConnection);
}

::AudioFormat cPodcastCreator::DefaultFormat() {
    ::AudioFormat format;
    // Serves in three places: as the default text for a settings file without a format, as the
    // state that a format text is applied to, and as the fallback for an invalid format in
    // ExportCartToPodCast.
    format.SetTypeCode(kMp3);
    format.SetFormatTag(85);
    format.SetSampleRate(44100);
    format.SetChannels(2);
    format.SetBitsPerSample(16);
    format.SetBitrate(128);
    return format;
}

QString cPodcastCreator::ScrambleText(const QString& text) {
    // Printable ASCII mirrored end for end ("!" <-> "~"); every other character kept.
    QString out = text;
    // A character c becomes 0x9F - c, so 'A' (0x41) turns into '^' (0x5E) and back again. Being
    // its own inverse, the one function both scrambles and restores; ReadPassword uses it to
    // restore. A blank (0x20) lies outside the range and stays.
    for (QChar& c : out)
        if (c.unicode() >= 0x21 && c.unicode() <= 0x7E) c = QChar(char16_t(0x21 + 0x7E - c.unicode()));
    return out;
}

int cPodcastCreator::OfferedTypeMask() {
    // Each type code is a single bit, so the offered ones add up to a mask: 46 without WMA and 62
    // with it. GetAudioTypeExtension translates the same codes.
    int mask = 2 | 4 | 8 | 32;
    const auto file = AudioTransfer::AudioFilePtr::Adopt(new HlvAUDIOFILE2Lib::CAudioFile2());
    com::VariantBool wma = 0;
    // Whether WMA is available is known only at run time: it is switched on for a throwaway object
    // and read back, since a call that succeeds need not mean that the switch took. A failure of
    // either call leaves WMA out.
    if (com::Succeeded(file->SetWmaFormatEnabled(com::VariantTrue)) && com::Succeeded(file->WmaFormatEnabled(&wma)) &&
        wma != 0)
        mask |= 16;
    return mask;
}

QString cPodcastCreator::GetAudioTypeExtension(int typeCode) {
    // Takes one code at a time: a combined mask such as 6 (2 and 4) matches no case and gives an
    // empty text, like an unknown code.
    switch (typeCode) {
        case 2: return QStringLiteral("wav");
        case 4: return QStringLiteral("mp3");
        case 8: return QStringLiteral("ogg");
        case 16: return QStringLiteral("wma");
        case 32: return QStringLiteral("mp2");
        default: return QString();
    }
}

QString cPodcastCreator::GetAudioMediaType(int typeCode) {
    switch (typeCode) {
        case 2: return QStringLiteral("audio/wave");
        // MP3 and MP2 share one media type, so the type code cannot be won back from it.
        case 4:
        case 32: return QStringLiteral("audio/mpeg");
        case 8: return QStringLiteral("application/ogg");
        case 16: return QStringLiteral("audio/x-ms-wma");
        default: return QString();
    }
}

QString cPodcastCreator::PasswordFile(const QString& iniPath) {
    // Named from the settings file's place, so that no name from outside forms the path.
    const QByteArray key = QCryptographicHash::hash(QFileInfo(iniPath).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(24);
    // The absolute path is hashed, so a relative path to the same file finds the same password; 24
    // hex digits keep 96 bits of the hash. The name hangs on the place, so a settings file that is
    // moved or renamed no longer finds its password.
    return SupportFileGenerator::SecretsFolder() + QStringLiteral("/PodcastCreator3-") +
           QString::fromLatin1(key) + QStringLiteral(".pwd");
}

void cPodcastCreator::ReadPassword(const QString& path) {
    // Emptied first, so that the password of settings loaded earlier does not survive into
    // settings that have none. The early returns for a missing, open or unreadable file rely on
    // this.
    publisher_.Password.clear();
    const QString legacy = PrivateProfile::GetString(kFileDetails, kPassword, QString(), path);
    if (!legacy.isEmpty()) {
        // Moved out of the settings file once; it stays there only when it cannot be kept safely.
        publisher_.Password = ScrambleText(legacy);
        // WritePassword takes the text from publisher_.Password, so the assignment has to come
        // first. The old key is deleted only once the file is written; if that fails, this run
        // still has the password and the next read tries the move again.
        if (WritePassword(path)) {
            PrivateProfile::DeleteKey(kFileDetails, kPassword, path);
            AppLog(QStringLiteral("The FTP password was moved out of the settings file"));
        }
        // An old key wins over an existing password file, which is not even looked at.
        return;
    }
    const QString file = PasswordFile(path);
    if (!QFileInfo::exists(file)) return;
    // One of these four bits is enough to bar the file, write access included. WritePassword
    // leaves none of them set.
    const auto open = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther;
    if (QFile::permissions(file) & open) {
        hvGeneral::DebugLog(QStringLiteral("The FTP password file may be read by others and is not used: ") + file, 5);
        return;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return;
    // UTF-8 matches what WritePassword stores. Nothing is trimmed, so a line break added by hand
    // would become part of the password.
    publisher_.Password = QString::fromUtf8(in.read(kMaxPasswordBytes));
}

bool cPodcastCreator::WritePassword(const QString& path) const {
    const QString file = PasswordFile(path);
    // An empty password means that none is kept: the file is removed, and one that is already
    // absent counts as success.
    if (publisher_.Password.isEmpty()) return !QFileInfo::exists(file) || QFile::remove(file);
    const QString folder = SupportFileGenerator::SecretsFolder();
    if (!QDir().mkpath(folder)) return false;
    // The folder is closed to others before the file is written, which covers the moment until the
    // file gets its own permissions. Failing to set those fails the whole call, because
    // ReadPassword passes over a file that others may open.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!TextFile::WriteFileAtomically(file, publisher_.Password.toUtf8())) return false;
    return QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool cPodcastCreator::ReadSettingsFromIni(const QString& path) {
    qint32 type = 1, port = 21, security = 0, maxTls = 12;
    bool passive = true;
    QString location, user, base, formatText, caFile;
    const QString defaultFormat = DefaultFormat().FormatString();
    SettingsTable::Table rows;
    // Each row ties a key to a variable and a default. The variables get their values in Read, so
    // nothing may use them before that.
    rows.push_back(SettingsTable::Integer(kFileDetails, "DestinationType", type, 1));
    // A port outside 1 to 65535 falls back to 21. The range also guards the cast to quint16 below,
    // where 70000 would wrap to 4464.
    rows.push_back(SettingsTable::Integer(kFileDetails, "PortNumber", port, 21).Within(1, 65535).OutsideIsDefault());
    rows.push_back(SettingsTable::Flag(kFileDetails, "FTPPassiveMode", passive, true));
    rows.push_back(SettingsTable::Integer(kFileDetails, "FTPSecurity", security, 0).Within(0, 1));
    rows.push_back(SettingsTable::Integer(kFileDetails, "FTPMaxTLS", maxTls, 12).Within(12, 13).OutsideIsDefault());
    rows.push_back(SettingsTable::Text(kFileDetails, "CAFile", caFile, QString()));
    rows.push_back(SettingsTable::Text(kFileDetails, "DestinationLocation", location, kExampleDestination));
    rows.push_back(SettingsTable::Text(kFileDetails, "Username", user, QString()));
    rows.push_back(SettingsTable::Text(kFileDetails, "PublishedBaseLocation", base, kExampleBase));
    rows.push_back(SettingsTable::Text(kAudioDetails, "Format", formatText, defaultFormat));
    // The podcast fields are bound straight to the members, so a read overwrites them at once; the
    // destination values pass through locals, as some must be converted before the publisher can
    // take them.
    rows.push_back(SettingsTable::Text(kPodcastDetails, "Title", PodcastTitle, "Radio Station Title"));
    rows.push_back(SettingsTable::Text(kPodcastDetails, "Description", PodcastDescription, "Description of Station"));
    rows.push_back(SettingsTable::Text(kPodcastDetails, "URL", PodcastURL, "www.example.org"));
    rows.push_back(SettingsTable::Text(kPodcastDetails, "Copyright", PodcastCopyright, "Copyright My Station"));
    rows.push_back(SettingsTable::Text(kPodcastDetails, "Filename", PodcastFilename, "podcast.xml"));
    rows.push_back(SettingsTable::Text(kPodcastDetails, "TempLocation", TempLocation, FileSystemUtilities::TempFolder()));
    // An episode without a page of its own has no link: an example address is never published.
    rows.push_back(SettingsTable::Text(kItemDetails, "URL", ItemURL, QString()));
    rows.push_back(SettingsTable::Text(kItemDetails, "FileName", ItemFilename, "podcast.mp3"));
    QString published;
    rows.push_back(SettingsTable::Text(kItemDetails, "Published", published, QString()));
    rows.push_back(SettingsTable::Text(kItemDetails, "Live", LiveAudio, QString()));
    SettingsTable::Read(rows, PrivateProfile::Snapshot(path));
    // '|' is refused in a destination name, so it can part them. Only names of this podcast's
    // own form are taken: an older version noted the configured name too.
    PublishedAudio.clear();
    // "a-20261217T221500123.mp3|podcast.mp3" gives one name: the second has no time mark and is
    // dropped. As the list is written back from PublishedAudio, a dropped name also vanishes from
    // the file at the next WritePodcastDetails.
    for (const QString& name : published.split(u'|', Qt::SkipEmptyParts))
        if (IsEpisodeName(name)) PublishedAudio << name;
    // Tested before the fallback below, so that a refused name can also be replaced from the list.
    // With two or more names there is no telling which is live, and LiveAudio stays empty.
    if (!IsEpisodeName(LiveAudio)) LiveAudio.clear();
    // An older version noted only the live audio after a publish.
    if (LiveAudio.isEmpty() && PublishedAudio.size() == 1) LiveAudio = PublishedAudio.first();
    publisher_.DestinationType = type;
    publisher_.PortNumber = quint16(port);
    publisher_.FTPPassiveMode = passive;
    publisher_.FTPSRequired = security == 1;
    publisher_.FTPMaxTLS = maxTls == 13 ? FtpTlsCeiling::Tls13 : FtpTlsCeiling::Tls12;
    publisher_.CAFile = caFile;
    publisher_.DestinationLocation = location;
    publisher_.UserName = user;
    publisher_.PublishedBaseLocation = base;
    // Reset first, so that the format of settings loaded earlier is not what the text is applied
    // to.
    format_ = DefaultFormat();
    format_.SetFormatString(formatText);
    // This can write as well as read: an old password key is moved to the password file and
    // deleted from the settings file.
    ReadPassword(path);
    AppLog(QStringLiteral("Loaded Settings OK"));
    return true;
}

bool cPodcastCreator::WriteSettingsToIni(const QString& path) {
    if (path.isEmpty()) return false;
    if (!FileSystemUtilities::CreateFolder(QFileInfo(path).absolutePath())) return false;
    // The reverse of the conversions in ReadSettingsFromIni: the table needs variables to bind, so
    // the flag and the TLS ceiling are turned back into numbers here. A new setting needs a row in
    // both methods.
    qint32 type = publisher_.DestinationType, port = publisher_.PortNumber;
    qint32 security = publisher_.FTPSRequired ? 1 : 0;
    qint32 maxTls = publisher_.FTPMaxTLS == FtpTlsCeiling::Tls13 ? 13 : 12;
    bool passive = publisher_.FTPPassiveMode;
    QString location = publisher_.DestinationLocation, user = publisher_.UserName;
    QString base = publisher_.PublishedBaseLocation, caFile = publisher_.CAFile;
    QString formatText = format_.FormatString();
    SettingsTable::Table rows;
    // OmitDefault keeps a value that equals its default out of the file. The defaults from here to
    // PublishedBaseLocation therefore have to match those of ReadSettingsFromIni: a port of 21 is
    // left out and comes back as 21.
    rows.push_back(SettingsTable::Integer(kFileDetails, "DestinationType", type, 1).OmitDefault());
    rows.push_back(SettingsTable::Integer(kFileDetails, "PortNumber", port, 21).OmitDefault());
    rows.push_back(SettingsTable::Flag(kFileDetails, "FTPPassiveMode", passive, true).OmitDefault());
    rows.push_back(SettingsTable::Integer(kFileDetails, "FTPSecurity", security, 0).OmitDefault());
    rows.push_back(SettingsTable::Integer(kFileDetails, "FTPMaxTLS", maxTls, 12).OmitDefault());
    rows.push_back(SettingsTable::Text(kFileDetails, "CAFile", caFile, QString()).OmitDefault());
    rows.push_back(SettingsTable::Text(kFileDetails, "DestinationLocation", location, kExampleDestination).OmitDefault());
    rows.push_back(SettingsTable::Text(kFileDetails, "Username", user, QString()).OmitDefault());
    rows.push_back(SettingsTable::Text(kFileDetails, "PublishedBaseLocation", base, kExampleBase).OmitDefault());
    // The default is empty here, unlike in ReadSettingsFromIni, so the format is written out even
    // when it equals DefaultFormat, and a later change of that default does not alter saved
    // settings.
    rows.push_back(SettingsTable::Text(kAudioDetails, "Format", formatText, QString()).OmitDefault());
    PrivateProfile::Batch batch(path);
    SettingsTable::Write(rows, batch);
    // The password is not among the rows; its old key is deleted in the same batch, in case
    // ReadPassword could not move it.
    batch.DeleteKey(kFileDetails, kPassword);
    const bool written = batch.Commit();
    // WritePassword stands first so that it runs even when the commit failed; the other way round,
    // && would skip it. The result is true only when both succeeded.
    return WritePassword(path) && written;
}

bool cPodcastCreator::WritePodcastDetails(const QString& path) {
    if (path.isEmpty()) return false;
    if (!FileSystemUtilities::CreateFolder(QFileInfo(path).absolutePath())) return false;
    // The destination, the audio format and the password have no rows here, so noting what was
    // published does not rewrite the connection settings.
    SettingsTable::Table rows;
    rows.push_back(SettingsTable::Text(kPodcastDetails, "Title", PodcastTitle, QString()).OmitDefault());
    rows.push_back(SettingsTable::Text(kPodcastDetails, "Description", PodcastDescription, QString()).OmitDefault());
    rows.push_back(SettingsTable::Text(kPodcastDetails, "URL", PodcastURL, QString()).OmitDefault());
    rows.push_back(SettingsTable::Text(kPodcastDetails, "Copyright", PodcastCopyright, QString()).OmitDefault());
    rows.push_back(SettingsTable::Text(kPodcastDetails, "Filename", PodcastFilename, "podcast.xml").OmitDefault());
    rows.push_back(SettingsTable::Text(kPodcastDetails, "TempLocation", TempLocation, FileSystemUtilities::TempFolder()).OmitDefault());
    rows.push_back(SettingsTable::Text(kItemDetails, "URL", ItemURL, QString()).OmitDefault());
    rows.push_back(SettingsTable::Text(kItemDetails, "FileName", ItemFilename, QString()).OmitDefault());
    // Joined with the sign that ReadSettingsFromIni splits on, so the two must change together. An
    // empty list gives an empty text, which reads back as an empty list.
    QString published = PublishedAudio.join(u'|');
    rows.push_back(SettingsTable::Text(kItemDetails, "Published", published, QString()).OmitDefault());
    rows.push_back(SettingsTable::Text(kItemDetails, "Live", LiveAudio, QString()).OmitDefault());
    PrivateProfile::Batch batch(path);
    SettingsTable::Write(rows, batch);
    batch.Commit();
    return true;
}

bool cPodcastCreator::IsEpisodeName(const QString& name) {
    // Two endings pass: the mark of EpisodeName (eight digits, T, nine digits, an optional
    // extension) and the ".tmp" with index of TemporaryName. "show-20261217T221500123.mp3" and
    // "show.tmp1" match; "podcast.mp3" does not. A change to the form of either name has to be
    // followed here, or names already noted would be dropped on reading.
    static const QRegularExpression own(QStringLiteral("(-\\d{8}T\\d{9}(\\.[^./]*)?|\\.tmp\\d+)$"));
    return !name.isEmpty() && own.match(name).hasMatch();
}

QString cPodcastCreator::ShownFolder(const ContactPtr& contact) {
    // A contact's folder is named by its GUID, which logs the user on without a password: the
    // logs, which others may read, never hold it.
    static const QRegularExpression guid(QStringLiteral(
        "\\{?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}?"));
    QString folder = contact ? contact->ContactFolder() : QString();
    // The contact's own GUID is masked first, whatever its form or case, even one that the general
    // pattern would miss; the pattern then catches others in the path. Braces are taken off
    // because the folder may be named without them.
    if (contact && !contact->Guid().isEmpty()) {
        QString bare = contact->Guid();
        bare.remove(u'{').remove(u'}');
        folder.replace(bare, QStringLiteral("********"), Qt::CaseInsensitive);
    }
    return folder.replace(guid, QStringLiteral("********"));
}

QString cPodcastCreator::ContactFile(const ContactPtr& contact) const {
    // The contact is not tested for null here; the callers turn a missing one away first.
    return contact->ContactFolder() + u'/' + QLatin1String(kFileName);
}

QString cPodcastCreator::SharedFile() const {
    // With an empty ProfileFolder this would name a file at the root of the disk, so the callers
    // test for that before asking.
    return ProfileFolder + u'/' + QLatin1String(kFileName);
}

bool cPodcastCreator::ReadSettingsFromContactFolder(const ContactPtr& contact) {
    if (!contact) return false;
    AppLog(QStringLiteral("Loading Settings for Contact '") + contact->Name() + QStringLiteral("' From '") +
           ShownFolder(contact) + u'\'');
    // Fills the same members as ReadSettingsFromAllUsers, and the two are not merged: the last
    // read is in force, and a key missing from the contact's file takes its default, not the
    // shared value.
    const bool read = ReadSettingsFromIni(ContactFile(contact));
    AppLog(QStringLiteral("Loaded Settings Finished"));
    return read;
}

bool cPodcastCreator::ReadSettingsFromAllUsers() {
    AppLog(QStringLiteral("Loading Settings"));
    if (ProfileFolder.isEmpty()) return false;
    sharedFile_ = SharedFile();
    FileSystemUtilities::CreateFolder(ProfileFolder);
    return ReadSettingsFromIni(sharedFile_);
}

bool cPodcastCreator::WriteSettingsToContactFolder(const ContactPtr& contact) {
    if (!contact) return false;
    AppLog(QStringLiteral("Writing Settings for Contact '") + contact->Name() + QStringLiteral("' To '") +
           ShownFolder(contact) + u'\'');
    return WriteSettingsToIni(ContactFile(contact));
}

bool cPodcastCreator::WriteSettingsToAllUsers() {
    if (ProfileFolder.isEmpty()) return false;
    return WriteSettingsToIni(SharedFile());
}

bool cPodcastCreator::WritePodcastDetailsToContactFolder(const ContactPtr& contact) {
    if (!contact) return false;
    AppLog(QStringLiteral("Writing Podcast Details for Contact '") + contact->Name() + QStringLiteral("' To '") +
           ShownFolder(contact) + u'\'');
    // The same file as WriteSettingsToContactFolder uses, under other keys, so the two can be
    // called in either order.
    return WritePodcastDetails(ContactFile(contact));
}

bool cPodcastCreator::WritePodcastDetailsToIni() {
    if (ProfileFolder.isEmpty()) return false;
    return WritePodcastDetails(SharedFile());
}

bool cPodcastCreator::DisplaySettings(QWidget* owner) {
    frmSettings dialog(owner);
    // A false from the dialog ends here with nothing written to the settings file.
    if (!dialog.DisplaySettings(this)) return false;
    // Saves to the current contact's file, not to the shared one. Without a directory a null
    // contact is passed, and the save answers false.
    return WriteSettingsToContactFolder(Directory ? Directory->CurrentContact() : ContactPtr());
}

bool cPodcastCreator::ExportCartToPodCast(const QString& cart, const QString& destination,
                                          ::AudioFormat* format) {
    exportError_.clear();
    if (cart.isEmpty() || destination.isEmpty() || !Store) return false;
    bool ok = false;
    const HDItemPtr item = Store->ReadItem(cart, HDItem::PartAll, &ok);
    if (!ok || !item) {
        exportError_ = QStringLiteral("The cart cannot be read");
        return false;
    }
    // The cart has been read by now, so an unreadable cart does not cost the existing file.
    // Removing the old file before the copy means that a file which cannot be replaced is found
    // before the long work starts.
    if (FileSystemUtilities::FileLength(destination) >= 0 && !QFile::remove(destination)) {
        exportError_ = hvGeneral::ReportError(QStringLiteral("deleting the old file ") + destination,
                                              hvGeneral::errPermissionDenied, false);
        return false;
    }
    ::AudioFormat chosen = format ? *format : format_;
    // A format from the caller goes before the one from the settings, and an invalid choice falls
    // back to the default. `format` works both ways: it receives the choice here and, after the
    // copy, what the copier left in `used`.
    if (!chosen.IsValid()) chosen = DefaultFormat();
    if (format) *format = chosen;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the wait cursor and pending repaints through before the long copy. User input stays
    // queued, so a second click cannot start another export inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    auto used = std::make_shared<::AudioFormat>(chosen);
    float start = -1, end = -1;
    const int code = copier_.CopyAudioFile(item->AudioFile(), destination, used, start, end, false, 128, false);
    // Override cursors are stacked, so the one set above needs this restore; a return added
    // between the two would leave the wait cursor on.
    QApplication::restoreOverrideCursor();
    if (format) *format = *used;
    const QString error = code == 0 ? QString() : copier_.GetLastErrorDescription();

    // A copy that failed with an error text is recorded too, with that text after the destination
    // and 0 in the place of 1. The early returns above come before this and leave no record.
    if (Directory && Directory->History())
        Directory->History()->AddRecord(2, 8, QStringLiteral("PodCast Exported"),
                                        cart.trimmed() + QStringLiteral(" to '") + destination +
                                            QStringLiteral("' ") + error,
                                        error.isEmpty() ? 1 : 0, 0);
    exportError_ = error;
    return error.isEmpty();
}

}  // namespace podcast
