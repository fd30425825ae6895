#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "platform/audioengine/AudioSettings.h"
#include "platform/playout/CartrixSettings.h"
#include "platform/audioengine/HDItem.h"
#include "platform/playout/StoreFolders.h"

// The cart store (the Cartrix): carts 1 to 100,000 on disk, in the folders of the folder
// table that its playout object made active (PlaySysGeneral::LoadSettings). Every cart's
// information is a record of its block's list file (CartRecord.h, StoreFolders.h); its audio
// is "<cart number>.<extension>" in the same folder, the extension following the file type:
// 2 ".wav", 4 ".mp3", 8 ".ogg", 16 ".wma", 32 ".mp2". A change of a cart, record and files
// together, is one crash-safe transaction (CartStoreIO.h), so after a crash at any moment
// every reader finds the old cart or the new one.
//
// Cart numbers from outside are checked (CartReference.h) and a cart's files are named from
// its number alone: nothing from outside names a path outside the store's folders.
//
// Several processes and computers may use one store at once. A computer may take a block to
// itself (PlaySysGeneral::LockBlock); the others' changes of that block's list file are then
// refused until it lets go.
class PlaySysAudio {
public:
    // SaveItem's error results.
    enum SaveError {
        SaveOk = 0,
        SaveInvalidCart = 1,
        SaveStoreClosed = 2,
        SaveTextsTooLong = 3,
        SaveBlockLocked = 4,
        SaveNoAudioFile = 5,
        SaveWriteFailed = 6,
        SaveRecordUnreadable = 7,
    };
    // DeleteItem flags: an abandoned recording is removed only while its title still reads
    // "Recording", so that a flag from a recorder can never remove a real cart.
    static constexpr int DeleteAbandonedRecording = -32768;

    PlaySysAudio();
    ~PlaySysAudio();
    PlaySysAudio(const PlaySysAudio&) = delete;
    PlaySysAudio& operator=(const PlaySysAudio&) = delete;

    AudioSettingsPtr AudioSettings() const { return audioSettings_; }
    void SetAudioSettings(const AudioSettingsPtr& settings) { audioSettings_ = settings; }
    // The playout system's data folder (its logs are below it).
    QString DataFolder() const { return dataFolder_; }
    // None until the store is open.
    CartrixSettings* Settings() { return open_ ? &settings_ : nullptr; }
    bool IsOpen() const { return open_; }

    // The cart, or none when the number names no cart, the cart was never saved or was
    // deleted, or its record cannot be read. `parts` (HDItem::Part...) says which fields are
    // filled; the rest keep their defaults. The cart's AudioFile is its audio path for its
    // file type and Exists tells whether that file is there. `ok` tells whether a cart came
    // back.
    HDItemPtr ReadItem(const QString& cart, int parts, bool* ok = nullptr);
    // Every cart of the store in number order, for lists of the whole store: each block's
    // records read in one piece. `parts` as for ReadItem, but no audio file is looked at
    // (AudioFile stays empty, Exists false). Damaged records are left out.
    QList<HDItemPtr> ReadAllItems(int parts);
    // Whether the cart's record is there but cannot be read (its check sum or layout is
    // wrong, or its list file cannot be read): such a cart is damaged, not missing.
    bool RecordDamaged(const QString& cart) const;

    // Saves the fields of `parts` of `item` as cart `cart` (the item's own reference is not
    // used); the stored fields of the other parts stay as they were, or take their defaults
    // for a new cart. With `importAudio` not 0 and the audio part saved, an item whose
    // AudioFile names another file than the cart's audio path for its FileType brings that
    // file in: it is copied into the store as the cart's audio in the same transaction as the
    // record (the file itself is left alone). `flags` is kept for the callers and changes
    // nothing. True when saved; `error` gets a SaveError.
    bool SaveItem(const QString& cart, const HDItem& item, int parts, int importAudio = 0,
                  int flags = 0, int* error = nullptr);

    // Removes the cart: its record and every file "<cart number>.*" of its folder, in one
    // transaction. False when there was nothing to remove, the block is locked by another
    // computer, or (DeleteAbandonedRecording) the cart is not an abandoned recording.
    bool DeleteItem(const QString& cart, int flags);

    // Whether the text can name a cart (CartReference.h); the store need not be open.
    bool IsValidReference(const QString& cart) const;
    // Whether all three texts are carts and first <= cart <= last.
    bool InRange(const QString& cart, const QString& first, const QString& last) const;
    // The highest cart number that holds a cart, as text; "0" when there is none. `flags`
    // is kept for the callers, who pass 0.
    QString LastReference(int flags = 0);
    // Where the cart's audio file is for a file type (2, 4, 8, 16, 32), or for its own type
    // with -1 (the WAV path when it has none); empty for an invalid cart, an unknown type or
    // a closed store.
    QString AudioPath(const QString& cart, int fileType);
    // The cart's place between `first` and `last` in percent (0 to 100).
    float RangePercent(const QString& cart, const QString& first, const QString& last) const;

    // Writes the cart, its files and its information (entry "Cart.txt", the cart's
    // serialisation), into a zip archive at `file`, replacing it atomically. The owner,
    // archiver, flags, text and shown arguments are kept for the callers and change nothing.
    // False when the cart is missing or the archive cannot be written.
    bool ExportArchive(void* owner, const QString& cart, const QString& file, void* archiver,
                       int flags, const QString& text, bool shown, int* error = nullptr);

    // Cart numbers in order: the first, the one after `cart` (empty after the last or for no
    // cart), and the first cart at or after `start` that holds nothing, neither record nor
    // files (empty when there is none). `flags` is kept for the callers, who pass 0.
    QString FirstReference() const;
    QString NextReference(const QString& cart) const;
    QString FirstEmptyFrom(const QString& start, int flags = 0);

    // Copies the cart, record and files, over `target` (whose files go), in one transaction of
    // the target's folder. MoveItem does the same and empties the source: within one folder in
    // the same transaction, so that after a crash at any moment the cart stands at exactly one
    // of the two numbers with its audio; between folders the copy is done first and the source
    // removed after it, so a crash between the two leaves the cart at both numbers, never at
    // none. `flags` and `options` are kept for the callers. False, the store as it was, for
    // carts that are not valid or the same, a source that holds no cart, a locked block or a
    // failed write.
    bool CopyItem(const QString& source, const QString& target, int flags = -1, int options = 0);
    bool MoveItem(const QString& source, const QString& target, int flags = -1, int options = 0);

    // What an import asks of the audio converter: `source` read from `startMs` for `lengthMs`
    // (-1 to its end), normalised to `normalisePercent` of full scale (0 leaves the level;
    // `normaliseMode` 0 by peak, 1 by RMS without clipping) and written to `target` in `format`.
    struct AudioImport {
        QString source;
        QString target;
        ::AudioFormat format;
        int normaliseMode = 0;
        int normalisePercent = 0;
        qint64 startMs = 0;
        qint64 lengthMs = -1;
    };
    // The format written and the seconds of audio in it.
    struct AudioImported {
        ::AudioFormat format;
        double seconds = 0;
    };
    // Converts an audio file for ImportAudioFile; false when it cannot. The audio file library
    // sits above this layer, so the program installs it (InstallCartDecoder).
    using AudioConverter = std::function<bool(const AudioImport& request, AudioImported& result)>;
    void SetAudioConverter(AudioConverter converter) { converter_ = std::move(converter); }
    bool HasAudioConverter() const { return bool(converter_); }

    // Makes cart `target` from an audio file in one transaction with a record titled by the
    // file's name; the file itself is left alone. With a converter installed the file may be
    // of any kind the converter reads, whatever its extension, and the audio from `startMs`
    // for `lengthMs` (-1: to the end) is converted to the store's default format, normalised
    // (`normalisePercent` of full scale, 1 to 100; 0 not at all; negative: as the store's
    // settings say, by their mode) and the cart's lengths are those of the converted audio.
    // Without one the file is copied as it stands, so it must be a kind the store keeps (wav,
    // mp3, ogg, wma, mp2), and a request that needs conversion (a percentage above 0, a start
    // or a length) is refused. `flags`, `owner` and `silent` are kept for the callers; `error`
    // gets 0, or 1 for a refused file, 2 for a failed conversion, 3 for a failed save. False,
    // the store as it was, for a file that is missing, empty or cannot be converted.
    bool ImportAudioFile(void* owner, const QString& target, const QString& file, int flags = 4,
                         int normalisePercent = -1, qint16* error = nullptr, qint32 startMs = 0,
                         qint32 lengthMs = -1, bool silent = true);
    // Writes the cart's audio file to `file`, replacing it atomically (a copy in the same
    // folder renamed over it). False when the cart or its audio is missing or the write fails.
    bool ExportAudioFile(void* owner, const QString& cart, const QString& file);
    // Makes cart `target` from an archive written by ExportArchive: its information ("Cart.txt")
    // and its audio, in one transaction. An archive made elsewhere may hold the audio under
    // the cart's number with another extension ("1234.flac"). With a converter installed,
    // audio the players cannot read as it stands (WMA, FLAC, ...) is converted to the store's
    // default format, its level kept. False, the store as it was, for a file that is no such
    // archive, whose entries are damaged or whose audio cannot be converted.
    bool ImportArchive(void* owner, const QString& target, const QString& file,
                       int normalisePercent = -1, bool silent = true);
    // An archive's "Cart.txt" read into `item`, and the name of the entry that holds the cart's
    // audio (empty for a cart without audio). False when the archive must be refused: the text
    // is no cart, or its reference is no plain file name.
    static bool ReadArchiveInfo(const QByteArray& cartText, HDItem& item, QString& audioEntry);

    // Copies every folder of the store into a new folder below the data folder's "Backups",
    // one sub-folder per store folder ("Block<j>", j its first block) with a "Backup.txt"
    // naming the original folders. `flags` is kept (the callers pass -1). The backup folder
    // goes to `folder` and the number of files copied to `files`. It costs about what `cp -a`
    // and one `sync` cost: the files are copied unflushed and put on disk in one sync of the
    // file system, before the folder is named; until then it is "<name>.partial", which is
    // what a killed backup leaves.
    static constexpr char kPartialBackup[] = ".partial";
    bool Backup(int flags, QString& folder, int& files);

    // Used by the playout object: the folder table to work with, and the end of work.
    void Open(const StoreFolders& folders, const QString& dataFolder);
    void Close();
    // The store's settings file, in the folder of block 1.
    QString IniPath() const;

private:
    bool Locate(const QString& cart, StoreFolders::Location& where) const;
    bool LockedByOther(const StoreFolders::Location& where) const;
    QString FilePath(const StoreFolders::Location& where, int fileType) const;
    QStringList CartFiles(const StoreFolders::Location& where) const;
    bool Transfer(const QString& source, const QString& target, bool move);

    AudioSettingsPtr audioSettings_;
    AudioConverter converter_;
    QString dataFolder_;
    StoreFolders folders_;
    CartrixSettings settings_;
    bool open_ = false;
};

using PlaySysAudioPtr = std::shared_ptr<PlaySysAudio>;
