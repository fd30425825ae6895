#pragma once
#include <QObject>
#include <QString>

#include "platform/audioengine/AudioFormat.h"
#include "platform/directory/Contact.h"
#include "platform/directory/HVDirectory.h"
#include "platform/playout/PlaySysAudio.h"
#include "tools/copyaudio/cCopyAudioFileNCT.h"
#include "tools/podcast/cFilePublisher.h"

namespace podcast {

// The podcast creator's model: the podcast's settings and details, kept in PodcastCreator3.ini,
// the file publisher, the podcast's audio format, and the export of a cart's audio.
//
// The FTP password is no setting: it lives in a file of its own in the private secrets folder
// (mode 0600 in a 0700 folder), one per settings file, and is never logged or shown. A password
// that an older version left scrambled in the settings file is read once, moved there and
// removed from the settings file.
class cPodcastCreator : public QObject {
    Q_OBJECT
public:
    static constexpr int kMp3 = 4;
    static constexpr char kFileName[] = "PodcastCreator3.ini";
    static constexpr char kExampleDestination[] = "ftp.example.org/uploads/podcasts/";
    static constexpr char kExampleBase[] = "www.example.org/podcasts/";

    explicit cPodcastCreator(QObject* parent = nullptr);

    QString TempLocation;
    QString PodcastTitle;
    QString PodcastDescription;
    QString PodcastURL;
    QString PodcastCopyright;
    QString PodcastFilename;
    QString ItemURL;
    QString ItemFilename;
    // What this podcast may have put at the destination: the audio of earlier publishes and
    // the temporary names of their uploads, each noted before its upload starts. A publish
    // removes them once its feed is in place, all but the audio of the feed it replaced
    // (LiveAudio), which a client that read that feed a moment before may still fetch; that
    // one goes with the publish after. Nothing else at the destination is ever removed.
    QStringList PublishedAudio;
    QString LiveAudio;

    // What the export and the history record use; the window hands them over.
    PlaySysAudioPtr Store;
    HVDirectoryPtr Directory;
    // The folder of the settings shared by all users, handed over by the program.
    QString ProfileFolder;

    ::AudioFormat& AudioFormat() { return format_; }
    cFilePublisher* FilePublisher() { return &publisher_; }
    cCopyAudioFileNCT* AudioConvert() { return &copier_; }

    bool ReadSettingsFromContactFolder(const ContactPtr& contact);
    bool ReadSettingsFromAllUsers();
    bool WriteSettingsToContactFolder(const ContactPtr& contact);
    bool WriteSettingsToAllUsers();
    bool WritePodcastDetailsToContactFolder(const ContactPtr& contact);
    bool WritePodcastDetailsToIni();
    // The settings dialog, modal; on OK the settings are saved to the current contact's file.
    bool DisplaySettings(QWidget* owner = nullptr);

    // The cart's audio into the file, in `format` (this object's format when none); the
    // format used is handed back. A history record tells what became of it.
    bool ExportCartToPodCast(const QString& cart, const QString& destination,
                             ::AudioFormat* format = nullptr);
    // Why the last export failed; empty after success.
    QString LastExportError() const { return exportError_; }

    bool ReadSettingsFromIni(const QString& path);
    bool WriteSettingsToIni(const QString& path);
    bool WritePodcastDetails(const QString& path);

    // The default format: MP3, 44,100 Hz, 2 channels, 128 kbit/s.
    static ::AudioFormat DefaultFormat();
    // The scramble older versions kept the password in; its own inverse.
    static QString ScrambleText(const QString& text);
    // Where the password of a settings file is kept.
    static QString PasswordFile(const QString& iniPath);
    // Extension and media type of the feed's enclosure by type code; empty for others.
    static QString GetAudioTypeExtension(int typeCode);
    // The kinds of file a podcast can be published in, as type-code bits for the format
    // chooser: WAV, MP3, Ogg Vorbis and MP2, and WMA where the audio library writes it.
    static int OfferedTypeMask();
    static QString GetAudioMediaType(int typeCode);
    // Whether `name` is of the form this podcast gives its audio (EpisodeName) or their
    // temporary names on a server (cFilePublisher::TemporaryName).
    static bool IsEpisodeName(const QString& name);
    // The contact's folder as the logs show it: without the GUID its name holds.
    static QString ShownFolder(const ContactPtr& contact);

signals:
    void ProgressStart(const QString& caption);
    void Progress(int percent);
    void ProgressFinish(const QString& caption);

private:
    QString ContactFile(const ContactPtr& contact) const;
    QString SharedFile() const;
    void ReadPassword(const QString& path);
    bool WritePassword(const QString& path) const;

    cFilePublisher publisher_;
    cCopyAudioFileNCT copier_;
    ::AudioFormat format_;
    QString sharedFile_;
    QString exportError_;
};

}  // namespace podcast
