/*
 * Copies a stretch of audio from one or more source files into one destination, with optional rate
 * and channel conversion, normalising, trimming of a quiet start and mixing of joins. A caller
 * either makes one CopyAudioFile call, or calls CreateDestinationFile, then AddFile for each
 * source, then FinishDestAudioFile or AbandonDestAudioFile. Both ways read and write through
 * CopyAudioRange, which hands blocks to WriteDest. They share mudtDest as the open destination,
 * miTail as audio held back for the next join, destFileName_ as the final name and lastErrorCode_
 * as the last result. Progress goes out as signals whose bool argument lets the receiver cancel.
 */
#include "tools/copyaudio/cCopyAudioFileNCT.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "tools/copyaudio/AudioToolFunctions.h"
#include "platform/utility/Conversions.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/multimedia/MediaConverter.h"
#include "common/MessageService.h"
#include "common/cartdecoder/MultimediaAPI.h"
#include "platform/registry/ScratchSpace.h"
#include "platform/multimedia/TagCopier.h"
#include "common/hvGeneral.h"

namespace {

using Conversions::SingleText;
using hvGeneral::DebugLog;

// Takes back the indent that CopyAudioFile's first log line adds, so each return path there has to
// log through this or with hvOutdent itself; otherwise later log lines stay indented.
void LogExit(const QString& text) { DebugLog(text, hvGeneral::dbmMax, hvGeneral::hvOutdent); }

}  // namespace

cCopyAudioFileNCT::cCopyAudioFileNCT(QObject* parent) : QObject(parent) {}

// A destination still open here was not finished, so it is abandoned and not put under its name.
// Exceptions are swallowed because one leaving a destructor would end the program.
cCopyAudioFileNCT::~cCopyAudioFileNCT() {
    try {
        if (mudtDest.HasWriter()) AbandonDestAudioFile();
        miTail.clear();
    } catch (...) {
    }
}

// The lower limit sits just above zero, so a request of 0 becomes 0.00001 and one of 600 becomes
// 500. The value is the target that the level scan turns into a gain.
void cCopyAudioFileNCT::SetNormalisePercentage(float v) {
    normalisePercentage_ = float(GeneralUtilities::ClampDouble(v, 0.00001, 500));
}
void cCopyAudioFileNCT::SetAutoTopThreshold(float v) {
    autoTopThreshold_ = float(GeneralUtilities::ClampDouble(v, 0.00001, 100));
}

// CreateDestination turns a rate outside this list into -3, so a rate of 0 must be filled in
// before that call, as CopyAudioFile does from the source.
bool cCopyAudioFileNCT::IsValidSampleRate(int rate) {
    switch (rate) {
        case 8000: case 11025: case 22050: case 32000: case 33075: case 44100: case 48000: case 96000:
            return true;
        default:
            return false;
    }
}

bool cCopyAudioFileNCT::IsValidChannelCount(int channels) {
    const qint16 asShort = qint16(channels);
    return asShort == 1 || asShort == 2;
}

QString cCopyAudioFileNCT::ErrorDescription(int code) {
    switch (code) {
        case 0: return QStringLiteral("No problem");
        case -1: return QStringLiteral("The source file was invalid");
        case -2: return QStringLiteral("The destination file was invalid");
        case -3: return QStringLiteral("The sample rate was invalid");
        case -4: return QStringLiteral("The number of channels was invalid");
        case -5: return QStringLiteral("The source file could not be opened");
        case -6: return QStringLiteral("The Start Position in the source file was invalid");
        case -7: return QStringLiteral("The End Position in the source file was invalid");
        case -8: return QStringLiteral("The Start Position was after the End Position");
        case -9: return QStringLiteral("SmoothCompress could not load");
        case -10: return QStringLiteral("The destination file could not be created");
        case -11: return QStringLiteral("No Destination Audio Format was supplied");
        case -12: return QStringLiteral("The Destination Audio Format Type was invalid");
        case -13: return QStringLiteral("The amount of audio to retain was invalid");
        case -15: return QStringLiteral("The existing destination file could not be deleted");
        default: return QStringLiteral("Unknown problem, the code was ") + QString::number(code);
    }
}

QString cCopyAudioFileNCT::GetLastErrorDescription() const { return ErrorDescription(lastErrorCode_); }

int cCopyAudioFileNCT::CreateDestinationFile(const QString& DestFileName, const FormatPtr& format,
                                             int DestFileAttributes, bool SilentMode) {
    try {
        return CreateDestination(DestFileName, format, mudtDest, DestFileAttributes, SilentMode);
    } catch (...) {
        return lastErrorCode_ = -10;
    }
}

// The checks run in order and the first that fails decides the code: an empty name together with a
// null format gives -2, not -11. The format is shared with the record, not cloned, and has to be
// stored before CreateDestinationWriter, which reads it from there.
int cCopyAudioFileNCT::CreateDestination(const QString& name, const FormatPtr& format,
                                         AudioFileRecord& record, int attributes, bool silent) {
    int code = 0;
    if (name.isEmpty())
        code = -2;
    else if (!format)
        code = -11;
    else if (format->TypeCode() <= 0)
        code = -12;
    else if (!IsValidSampleRate(format->SampleRate()))
        code = -3;
    else if (!IsValidChannelCount(format->Channels()))
        code = -4;
    else {
        record.Format = format;
        const int made = CreateDestinationWriter(name, record, attributes, silent);
        // The writer step has its own codes: -1, an existing file that could not be deleted,
        // becomes -15, and another failure becomes -10. The name is kept on success alone, because
        // CloseAudioFile later uses it to place the WMA file.
        code = made == 0 ? 0 : made == -1 ? -15 : -10;
        if (code == 0) destFileName_ = name;
    }
    lastErrorCode_ = code;
    return code;
}

// Returns 0 when a writer is open, -1 when something at the path could not be removed and -2 when
// no writer could be made. An existing destination is deleted before the new writer is tried, so a
// later failure does not bring it back.
int cCopyAudioFileNCT::CreateDestinationWriter(const QString& path, AudioFileRecord& record,
                                               int attributes, bool silent) {
    // A second destination without finishing the first replaces its writer.
    record.Writer.Discard();
    record.WmaFile = {};
    if (FileSystemUtilities::FileLength(path) >= 0 || QFileInfo(path).isDir()) {
        const QByteArray local = QFile::encodeName(path);
        // On POSIX std::remove also takes an empty directory; a directory with contents makes it
        // fail, and the call ends with -1 and errno reported.
        if (std::remove(local.constData()) != 0) {
            hvGeneral::ReportError(QStringLiteral("deleting the destination file ") + path,
                                   hvGeneral::ErrorNumberFromErrno(errno), silent);
            return -1;
        }
    }
    const ::AudioFormat& format = *record.Format;
    QString created;
    // Type 16 is written through the WMA writer and needs a bit rate: a format with bit rate 0 and
    // profile 64 gets 64, and one with neither gets 128.
    if (format.TypeCode() == 16) {
        // The destination's own profile: the format's rate, channels and bit rate (or the
        // profile's), its text as description.
        const int kbps = format.Bitrate() > 0 ? format.Bitrate() : format.WmaProfile() > 0 ? format.WmaProfile() : 128;
        // Hidden beside the destination and noted for the scratch space's sweep.
        const int fd = record.WmaNote.Create(path, true);
        // From here on the hidden file is used by its path, which CreateWmaWriter receives, so the
        // descriptor is closed at once. Should the writer not come up, both the file and its note
        // have to go.
        if (fd < 0) return -2;
        ::close(fd);
        const QString hidden = QFile::decodeName(record.WmaNote.Path());
        com::ComPtr<HlvAUDIOFILE2Lib::IWmaFile> wma = HlvAUDIOFILE2Lib::CreateWmaWriter(
            hidden.toStdU16String(), format.SampleRate(), format.Channels(), kbps,
            format.WmaProfileText().toStdString(), format.SampleRate(), format.Channels());
        if (!wma) {
            QFile::remove(hidden);
            record.WmaNote.Done();
            return -2;
        }
        record.WmaFile = wma;
        record.WmaHidden = hidden;
        created = hidden;
    } else {
        if (record.Writer.Create(path, format) != 0) return -2;
        created = path;
    }
    // CopyAudioRange adds to these two with each block it writes, so they must start at zero for a
    // new destination.
    record.Duration = 0;
    record.Samples = 0;
    // 128 means there is nothing to set. For WMA the attributes go onto the hidden file, and the
    // later rename carries them along, because permissions and extended attributes belong to the
    // file and not to its name.
    if (attributes != 128) SetFileAttributesOf(created, attributes);
    return 0;
}

// Can return 0 and still leave AudioFile empty, when the open succeeds without giving a file.
// Callers therefore need to test both: CopyAudioFile then tries the converter, and CopyAudioRange
// and AutoFindExtro answer -1.
int cCopyAudioFileNCT::OpenSourceFile(const QString& path, AudioFileRecord& record) {
    record.AudioFile = {};
    AudioTransfer::Source source;
    const int opened = AudioTransfer::OpenSource(path, source);
    if (opened != 0) return opened;
    if (!source.file) return 0;
    record.AudioFile = source.file;
    record.Format = std::make_shared<::AudioFormat>(source.format);
    record.Duration = float(source.seconds);
    record.Samples = qint32(source.frames);
    return 0;
}

// Serves sources and destinations alike, since each part is skipped when the record does not hold
// it. Length and frame count are read before the file is closed and its pointer dropped, and they
// replace the running totals. False means that a destination did not get its final name; closing a
// source gives true.
bool cCopyAudioFileNCT::CloseAudioFile(AudioFileRecord& record) {
    bool placed = true;
    if (record.AudioFile) {
        int32_t ms = 0, frames = 0;
        record.AudioFile->Duration(&ms);
        record.AudioFile->nSamples(&frames);
        record.Duration = float(ms / 1000.0);
        record.Samples = frames;
        record.AudioFile->CloseFile();
        record.AudioFile = {};
    }
    if (record.Writer.IsOpen()) {
        double seconds = 0;
        int64_t frames = 0;
        placed = record.Writer.Commit(&seconds, &frames);
        record.Duration = float(seconds);
        record.Samples = qint32(frames);
    }
    if (record.WmaFile) {
        int32_t ms = 0, frames = 0;
        record.WmaFile->DurationMs(&ms);
        record.WmaFile->SampleCount(&frames);
        record.Duration = float(ms / 1000.0);
        record.Samples = frames;
        record.WmaFile->CloseFile();
        record.WmaFile = {};
        // destFileName_ must still be set at this point: with an empty name the hidden WMA file is
        // deleted instead of renamed. That is why the callers clear the name after closing and not
        // before. The hidden file lies beside the destination, so the rename stays within one
        // folder and moves no data.
        if (destFileName_.isEmpty()) {
            QFile::remove(record.WmaHidden);
        } else if (std::rename(QFile::encodeName(record.WmaHidden).constData(),
                               QFile::encodeName(destFileName_).constData()) != 0) {
            QFile::remove(record.WmaHidden);
            placed = false;
        }
        record.WmaHidden.clear();
        // The note is ended last, once the hidden file has been renamed or removed, so that until
        // then the sweep still knows of it.
        record.WmaNote.Done();
    }
    return placed;
}

// Expects interleaved 16-bit samples already in the destination's rate and channels. False, also
// when no writer is open, makes CopyAudioRange end with -10.
bool cCopyAudioFileNCT::WriteDest(SampleBlock& block) {
    if (mudtDest.Writer.IsOpen()) return AudioTransfer::WriteBlock(*mudtDest.Writer.Writer(), block);
    if (mudtDest.WmaFile) {
        com::SafeArray array;
        array.values = block;
        return com::Succeeded(mudtDest.WmaFile->WriteSamples(array));
    }
    return false;
}

// A tail kept by the last AddFile has no following audio to be mixed with, so it is written as it
// is before the file closes. It bypasses the running totals, which does no harm because
// CloseAudioFile takes the final figures from the writer.
int cCopyAudioFileNCT::FinishDestAudioFile() {
    try {
        bool written = true;
        if (mlTailFrames > 0) written = WriteDest(miTail);
        miTail.clear();
        mlTailFrames = 0;
        // A file that could not be written whole or put under its name is no finished file.
        const bool placed = CloseAudioFile(mudtDest);
        destFileName_.clear();
        return lastErrorCode_ = (written && placed) ? 0 : -10;
    } catch (...) {
        destFileName_.clear();
        return lastErrorCode_ = -10;
    }
}

// Can be called when nothing is open; it then returns at once. The held tail is dropped too, or
// the next destination would begin with audio from this one. lastErrorCode_ is left alone, so a
// caller can set the reason before or after.
void cCopyAudioFileNCT::AbandonDestAudioFile() {
    try {
        if (destFileName_.isEmpty() && !mudtDest.HasWriter()) return;
        // Nothing of an abandoned destination is put in place: its hidden file goes.
        mudtDest.Writer.Discard();
        if (mudtDest.WmaFile) {
            mudtDest.WmaFile->CloseFile();
            mudtDest.WmaFile = {};
            QFile::remove(mudtDest.WmaHidden);
            mudtDest.WmaHidden.clear();
            mudtDest.WmaNote.Done();
        }
        miTail.clear();
        mlTailFrames = 0;
        destFileName_.clear();
    } catch (...) {
        destFileName_.clear();
    }
}

// Needs an open destination, otherwise the answer is -2. A time of -1 stands for the start or end
// of the source, and both times come back as the ones really used. The destination stays open on
// failure or cancel (-14), so the caller decides whether to finish or abandon it. Unlike
// CopyAudioFile there is no detour through the converter: a source the audio library cannot read
// is refused.
int cCopyAudioFileNCT::AddFile(const QString& SourceFile, float& StartTime, float& EndTime,
                               float RetainLastSecs) {
    try {
        if (!FileSystemUtilities::FileExists(SourceFile)) return lastErrorCode_ = -1;
        if (!mudtDest.HasWriter()) return lastErrorCode_ = -2;
        AudioFileRecord source;
        if (OpenSourceFile(SourceFile, source) != 0) return lastErrorCode_ = -5;
        sourceFilename_ = SourceFile;
        bool cancel = false;
        const int code = CopyAudioRange(source, StartTime, EndTime, RetainLastSecs, cancel);
        CloseAudioFile(source);
        if (code == 0) sourceFilename_.clear();
        return lastErrorCode_ = code;
    } catch (...) {
        return lastErrorCode_ = -1;
    }
}

// Opens the source, fills gaps in the wanted format from it, creates the destination, copies the
// range, closes both files and copies the tags last. clsDestinationFormat is changed for the
// caller: a null one is replaced by a clone of the source's format, and missing fields are filled
// in. A failed or cancelled copy abandons the destination, so no part of it is kept.
int cCopyAudioFileNCT::CopyAudioFile(const QString& SourceFile, const QString& DestFile,
                                     FormatPtr& clsDestinationFormat, float& StartTime, float& EndTime,
                                     bool CopyTags, int DestFileAttributes, bool SilentMode) {
    // Declared outside the try block so that the catch block can still reach the path.
    QString temporary;
    try {
        DebugLog(QStringLiteral("Start cCopyAudioFileNCT:CopyAudioFile from '") + SourceFile +
                     QStringLiteral("' to '") + DestFile + QStringLiteral("', Start=") +
                     SingleText(StartTime) + QStringLiteral(", End=") + SingleText(EndTime),
                 hvGeneral::dbmMax, hvGeneral::hvIndent);
        if (!FileSystemUtilities::FileExists(SourceFile)) {
            lastErrorCode_ = -1;
            LogExit(QStringLiteral("Exit cCopyAudioFileNCT:CopyAudioFile - Source File Missing"));
            return -1;
        }
        QString opened = SourceFile;
        if (IsPlayerOnlyExtension(SourceFile)) {
            temporary = PreConvertWithMediaFoundation(SourceFile, clsDestinationFormat, SilentMode);
            if (temporary.isEmpty()) {
                lastErrorCode_ = -1;
                LogExit(QStringLiteral("Exit cCopyAudioFileNCT:CopyAudioFile - Media Foundation cannot process Source File"));
                return -1;
            }
            opened = temporary;
        }
        // The temporary file is removed on every way out: it is nobody's once this call ends.
        struct RemoveTemporary {
            // Held by reference, so a temporary file made further down by the second conversion
            // attempt is removed as well. The source record is declared after this guard and so is
            // destroyed before the file is deleted.
            QString& path;
            ~RemoveTemporary() {
                if (!path.isEmpty()) QFile::remove(path);
            }
        } removeTemporary{temporary};

        AudioFileRecord source;
        int openCode = OpenSourceFile(opened, source);
        // An empty temporary means that no conversion has taken place yet; a source converted
        // above is not converted a second time. The attempt is silent, so its failure brings up no
        // message box.
        if ((openCode != 0 || !source.AudioFile) && temporary.isEmpty()) {
            // A kind the audio library does not read (FLAC, WMA without its component, Opus
            // ...) goes through the converter too; when that cannot read it either, the
            // library's answer stands.
            temporary = PreConvertWithMediaFoundation(SourceFile, clsDestinationFormat, true);
            if (!temporary.isEmpty()) {
                opened = temporary;
                openCode = OpenSourceFile(opened, source);
            }
        }
        if (openCode != 0) {
            lastErrorCode_ = -5;
            LogExit(QStringLiteral("Exit cCopyAudioFileNCT:CopyAudioFile - Couldn't open Source File ") +
                    GetLastErrorDescription());
            return -5;
        }
        if (!source.AudioFile) {
            lastErrorCode_ = -1;
            LogExit(QStringLiteral("Exit cCopyAudioFileNCT:CopyAudioFile - Source File invalid"));
            return -1;
        }
        sourceFilename_ = SourceFile;

        // This is the format of the file that was really opened; after a conversion it describes
        // the temporary WAV and not SourceFile.
        const ::AudioFormat& own = *source.Format;
        if (!clsDestinationFormat) {
            clsDestinationFormat = std::make_shared<::AudioFormat>(own.Clone());
            if (clsDestinationFormat->TypeCode() == 16 && clsDestinationFormat->WmaProfile() == 0)
                clsDestinationFormat->PickWmaProfile(own.Bitrate(), own.SampleRate(), own.Channels());
        }
        ::AudioFormat& wanted = *clsDestinationFormat;
        // Values below 1 mean "as the source". They must be filled in before CreateDestination,
        // which would refuse a rate of 0 with -3 and a channel count of 0 with -4.
        if (wanted.Channels() < 1) wanted.SetChannels(own.Channels());
        if (wanted.SampleRate() < 1) wanted.SetSampleRate(own.SampleRate());
        if (wanted.TypeCode() == 2 && wanted.FormatTag() < 1) wanted.SetFormatTag(own.FormatTag());

        const int created = CreateDestination(DestFile, clsDestinationFormat, mudtDest, DestFileAttributes, SilentMode);
        if (created != 0) {
            CloseAudioFile(source);
            sourceFilename_.clear();
            lastErrorCode_ = created;
            LogExit(QStringLiteral("Exit cCopyAudioFileNCT:CopyAudioFile - Failed to create Dest File ") +
                    GetLastErrorDescription());
            return created;
        }
        bool cancel = false;
        // Nothing is retained for a later join, so no new tail is held back and the file can be
        // closed straight after the copy.
        const int copied = CopyAudioRange(source, StartTime, EndTime, 0, cancel);
        CloseAudioFile(source);
        if (copied != 0) {
            sourceFilename_.clear();
            AbandonDestAudioFile();
            destFileName_.clear();
            lastErrorCode_ = copied;
            LogExit(QStringLiteral("Exit cCopyAudioFileNCT:CopyAudioFile - Failed to Add From File") +
                    GetLastErrorDescription());
            return copied;
        }
        const QString destination = destFileName_;
        // Closing has to come before the tags, because WMA output gets its final name only here
        // and the tags are written to the file under that name.
        if (!CloseAudioFile(mudtDest)) {
            // The finished file could not take its name: nothing was written.
            sourceFilename_.clear();
            destFileName_.clear();
            lastErrorCode_ = -10;
            LogExit(QStringLiteral("Exit cCopyAudioFileNCT:CopyAudioFile - Dest File could not be put in place"));
            return -10;
        }
        // The tags are read from SourceFile even when the audio came from the temporary WAV. A
        // failure here does not change the result: the audio is in place and the call still
        // returns 0.
        if (CopyTags) {
            TagCopier tags;
            // The tags are written by replacing the file, which takes its attributes along.
            if (tags.ReadTags(SourceFile) && tags.WriteTags(destination) && DestFileAttributes != 128)
                SetFileAttributesOf(destination, DestFileAttributes);
        }
        sourceFilename_.clear();
        destFileName_.clear();
        lastErrorCode_ = 0;
        DebugLog(QStringLiteral("Finish cCopyAudioFileNCT:CopyAudioFile"), hvGeneral::dbmMax, hvGeneral::hvOutdent);
        return 0;
    } catch (...) {
        AbandonDestAudioFile();
        if (!temporary.isEmpty()) QFile::remove(temporary);
        sourceFilename_.clear();
        lastErrorCode_ = -10;
        LogExit(QStringLiteral("Exit cCopyAudioFileNCT:CopyAudioFile - ") + GetLastErrorDescription());
        return -10;
    }
}

// Converts source to a 16-bit WAV in the scratch folder and waits for the end. The returned path
// belongs to the caller, who must delete the file. An empty string covers failure and cancel
// alike, and by then the converter is closed and the temporary file removed.
QString cCopyAudioFileNCT::PreConvertWithMediaFoundation(const QString& source, const FormatPtr& format,
                                                         bool silent) {
    const int handle = MediaConverter::CreateConvertor();
    if (handle <= 0) {
        if (!silent)
            MessageService::Show(QStringLiteral("The file '") + source +
                                     QStringLiteral("' cannot be converted because Orvane couldn't open a connection to the Media Foundation Services"),
                                 MessageService::Icon::Warning);
        return QString();
    }
    // A private folder and a name nobody else can take before the converter writes it.
    const QString temporary = hvGeneral::GetTempFile(ScratchSpace::Folder(), QStringLiteral("wav"));
    // Common way out for failures once the converter is open. The converter is closed before the
    // file is deleted, since it may still be writing to it.
    const auto fail = [&] {
        if (!silent)
            MessageService::Show(QStringLiteral("The file '") + source +
                                     QStringLiteral("' cannot be imported because it could not be converted to a temporary WAV file '") +
                                     temporary + QStringLiteral("'"),
                                 MessageService::Icon::Warning);
        MediaConverter::CloseConvertor(handle);
        if (!temporary.isEmpty()) QFile::remove(temporary);
        return QString();
    };
    if (temporary.isEmpty()) return fail();
    bool cancel = false;
    emit ScanAudioStart(cancel);
    // A cancel does not go through fail, so no message appears even when silent is false.
    if (cancel) {
        MediaConverter::CloseConvertor(handle);
        QFile::remove(temporary);
        return QString();
    }
    // Asking for the destination's rate and channels here can spare CopyAudioRange its own
    // conversion. Zero is passed for what the format does not give, for instance when there is no
    // format at all.
    const int rate = format && format->SampleRate() > 0 ? format->SampleRate() : 0;
    const int channels = format && IsValidChannelCount(format->Channels()) ? format->Channels() : 0;
    if (MediaConverter::ConvertFile(handle, source, temporary, 0, rate, 16, channels) != 0) return fail();
    // Polled with a pause; a cancel stops the conversion, and so does a stall.
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int lastPercent = -1;
    while (true) {
        int state = 0;
        MediaConverter::GetState(handle, state);
        // Idle is waited on like Converting, so a poll made before the conversion has got going is
        // not mistaken for its end. Of the remaining states Finished alone is a success.
        if (state == MediaConverter::Converting || state == MediaConverter::Idle) {
            int percent = 0;
            MediaConverter::GetProgress(handle, percent);
            if (percent != lastPercent) {
                lastPercent = percent;
                sinceProgress.restart();
            }
            bool stop = false;
            // Sent on each poll, not just when the percentage moves, so a cancel gets through even
            // while the conversion stands at one figure.
            emit ScanAudioProgress(stop, qint16(GeneralUtilities::ClampLong(percent, 0, 100)));
            if (stop) {
                MediaConverter::CloseConvertor(handle);
                QFile::remove(temporary);
                return QString();
            }
            // The clock restarts whenever the percentage changes, so the limit applies to time
            // without progress and not to the whole conversion; a long file may take as long as it
            // needs.
            if (sinceProgress.elapsed() > preConversionTimeoutMs_) return fail();
            QThread::msleep(20);
            continue;
        }
        emit ScanAudioEnd();
        if (state == MediaConverter::Finished) {
            MediaConverter::CloseConvertor(handle);
            return temporary;
        }
        return fail();
    }
}

// Signals only when the whole percentage differs from last, which callers start at -1 so that 0 is
// reported too. Half-even rounding turns 1 of 8 frames, 12.5 percent, into 12. The inner clamp
// keeps the value small enough for the cast to int. Receivers must be connected directly: Cancel
// is read as soon as the signal returns, too early for a queued slot to set it.
bool cCopyAudioFileNCT::Progress(bool scan, bool& Cancel, int64_t consumed, int64_t frames, int& last) {
    const int percent = int(GeneralUtilities::ClampLong(
        int(std::clamp<int64_t>(frames > 0 ? Conversions::RoundHalfEven(double(consumed) / double(frames) * 100) : 0, -1, 101)), 0, 100));
    if (percent != last) {
        last = percent;
        if (scan)
            emit ScanAudioProgress(Cancel, qint16(percent));
        else
            emit AddAudioProgress(Cancel, qint16(percent));
    }
    return !Cancel;
}

// Copies one range of an open source into mudtDest. Positions and counts are in frames, while
// blocks hold interleaved samples, hence the divisions by the channel count. With normalising on,
// the range is read twice, first to find the gain and then to copy. RetainLastSecs keeps the end
// of the range in miTail, to be mixed into the start of the next one.
int cCopyAudioFileNCT::CopyAudioRange(AudioFileRecord& source, float& StartTime, float& EndTime,
                                      float RetainLastSecs, bool& Cancel) {
    if (!source.AudioFile) return lastErrorCode_ = -1;
    if (!mudtDest.HasWriter()) return lastErrorCode_ = -2;
    const int sourceRate = source.Format->SampleRate();
    const int sourceChannels = source.Format->Channels();
    const int destRate = mudtDest.Format->SampleRate();
    const int destChannels = mudtDest.Format->Channels();
    int64_t startFrame = 0, endFrame = 0;
    if (StartTime == -1.0f) {
        StartTime = 0;
    } else {
        // Written as a negated range test so that a NaN, which fails both comparisons, is refused
        // as well.
        if (!(StartTime >= 0 && StartTime <= source.Duration)) return lastErrorCode_ = -6;
        startFrame = Conversions::RoundHalfEven(double(StartTime) * sourceRate);
    }
    // Compared in whole milliseconds, so a small rounding difference still counts as the end:
    // 12.346 against a duration of 12.3456 gives 12346 on both sides. The exact frame count is
    // then used instead of one worked out from the time.
    if (EndTime == -1.0f || std::nearbyint(double(EndTime) * 1000) >= std::nearbyint(double(source.Duration) * 1000)) {
        EndTime = source.Duration;
        endFrame = source.Samples;
    } else {
        endFrame = Conversions::RoundHalfEven(double(EndTime) * sourceRate);
    }
    // Equal positions are allowed: the loops do not run and the result is 0. A negative end other
    // than -1 lands here too, as its frame lies before any start.
    if (startFrame > endFrame) return lastErrorCode_ = -8;
    const int64_t frames = endFrame - startFrame;
    // The source frame, counted from the start of the range, at which the tail begins. For 10
    // seconds at 44100 with 2 retained it is 441000 - 88200 = 352800. Retaining more than the
    // range holds gives 0, so the whole range becomes tail; -1 means no tail.
    const int64_t retainFrom =
        RetainLastSecs > 0
            ? Conversions::RoundHalfEven(GeneralUtilities::ClampDouble(double(frames) - double(RetainLastSecs) * sourceRate, 0, double(frames)))
            : -1;
    const bool convert = sourceRate != destRate || sourceChannels != destChannels;
    mclsProcessor.SetSampleRate(sourceRate);
    mclsProcessor.SetChannels(sourceChannels);
    // 100 percent is unchanged volume. Setting it here keeps the gain of an earlier file from
    // reaching this one.
    currentItemScaleFactor_ = 100;
    auto& reader = *source.AudioFile.Get();

    // ran is false when the work stopped early; the closing signals are then left out. The 100
    // percent signal can itself set Cancel, so the code is chosen after it.
    const auto finish = [&](bool ran) {
        if (ran && !Cancel) {
            emit AddAudioProgress(Cancel, 100);
            emit AddAudioEnd();
        }
        return lastErrorCode_ = Cancel ? -14 : 0;
    };

    if (normalise_) {
        emit ScanAudioStart(Cancel);
        if (Cancel) return finish(false);
        AudioTransfer::SeekFrame(reader, startFrame);
        currentItemMaxPercentage_ = 0;
        currentItemPeakValue_ = 0;
        LevelScan scan(sourceRate, sourceChannels, normalisationMode_ == 1, frames);
        int64_t consumed = 0;
        int last = -1;
        SampleBlock block;
        while (consumed < frames) {
            if (!Progress(true, Cancel, consumed, frames, last)) return finish(false);
            // A block is at most one second, which lets progress and cancel be handled in between.
            // A short or failed read ends the scan, and the gain then comes from what was read so
            // far.
            const int n = int(std::min<int64_t>(sourceRate, frames - consumed));
            if (n <= 0) break;
            if (!AudioTransfer::ReadBlock(reader, n, block) || block.size() < 2) break;
            consumed += Conversions::RoundHalfEven(double(block.size()) / sourceChannels);
            scan.AddBlock(block);
        }
        currentItemMaxPercentage_ = scan.MaxPercentage();
        currentItemPeakValue_ = scan.PeakValue();
        currentItemScaleFactor_ = float(scan.GainPercent(normalisePercentage_));
        emit ScanAudioProgress(Cancel, 100);
        if (!Cancel) emit ScanAudioEnd();
        if (Cancel) return finish(false);
    }

    // From here on blocks are trimmed and mixed after conversion, so the processor has to know the
    // destination's rate and channels.
    mclsProcessor.SetSampleRate(destRate);
    mclsProcessor.SetChannels(destChannels);
    if (convert) {
        mclsRateConverter.SetSourceFormat(uint32_t(sourceRate), uint16_t(sourceChannels), 16);
        mclsRateConverter.SetDestinationFormat(uint32_t(destRate), uint16_t(destChannels), 16);
        // Without the reset, frames the converter still holds from an earlier file would come out
        // at the start of this one.
        mclsRateConverter.Reset();
    }
    emit AddAudioStart(Cancel);
    if (Cancel) return finish(false);
    // The scan has moved the reader to the end of the range, so the copy must go back to the first
    // frame.
    AudioTransfer::SeekFrame(reader, startFrame);
    int64_t consumed = 0;
    bool started = !autoTop_;
    bool tailMode = false;
    SampleBlock newTail;
    bool haveNewTail = false;
    int last = -1;
    std::vector<uint8_t> converted;

    // The part before the tail measured in destination frames: 352800 frames at 44100 come to
    // about 384000 at 48000. It is needed for conversions alone; without one the read loop cuts
    // its blocks exactly at retainFrom.
    const int64_t destBeforeTail =
        convert && retainFrom >= 0
            ? int64_t(mclsRateConverter.DestinationLength(uint64_t(retainFrom) * uint64_t(sourceChannels) * 2)) /
                  (int64_t(destChannels) * 2)
            : -1;
    int64_t destDone = 0;
    const auto write = [&](SampleBlock& block) -> bool {
        if (!WriteDest(block)) return false;
        const int64_t written = Conversions::RoundHalfEven(double(block.size()) / destChannels);
        mudtDest.Samples += qint32(written);
        mudtDest.Duration += float(double(written) / destRate);
        destDone += written;
        return true;
    };
    // Everything after reading and conversion: auto top, gain, tail mixing, keep or write.
    const auto take = [&](SampleBlock& block) -> bool {
        // Quiet blocks are dropped until one holds something above the threshold, and that one
        // loses its quiet beginning. After that started stays true, so later quiet passages are
        // kept.
        if (autoTop_ && !started) {
            mclsProcessor.TrimLeadingBelow(block, AudioProcessor::PercentToLevel(autoTopThreshold_), 0);
            if (block.size() > 1)
                started = true;
            else
                return true;
        }
        // The gain comes before the mix because the held tail already carries its own file's gain
        // and must not be scaled again.
        if (currentItemScaleFactor_ != 100 && normalise_) AudioProcessor::ApplyGain(block, currentItemScaleFactor_);
        const int64_t blockFrames = Conversions::RoundHalfEven(double(block.size()) / destChannels);
        if (mlTailFrames > 0) {
            if (miTail.size() > 1) block = AudioProcessor::MixInto(block, mixVolume_, miTail, mixVolume_);
            if (blockFrames >= mlTailFrames) {
                miTail.clear();
                mlTailFrames = 0;
            } else {
                // Takes the part just mixed off the front of the tail. With 176400 stereo samples
                // held and a block of 60000, 116400 remain, which is 58200 frames for the next
                // block.
                const size_t used = std::min(block.size(), miTail.size());
                miTail.erase(miTail.begin(), miTail.begin() + std::ptrdiff_t(used));
                mlTailFrames = qint32(Conversions::RoundHalfEven(double(miTail.size()) / destChannels));
            }
        }
        if (tailMode) {
            // The converter's look-ahead moved some frames due before the tail into it: they
            // are written, so the tail is as long as the seconds asked for.
            if (destBeforeTail > destDone) {
                // With 384000 frames due before the tail and 383950 written, 50 frames, or 100
                // stereo samples, are moved from the front of this block to the file.
                const int64_t owed = std::min<int64_t>(destBeforeTail - destDone, int64_t(block.size()) / destChannels);
                SampleBlock head(block.begin(), block.begin() + std::ptrdiff_t(owed * destChannels));
                block.erase(block.begin(), block.begin() + std::ptrdiff_t(owed * destChannels));
                if (!write(head)) return false;
            }
            // Collected apart from miTail, which may still hold audio from the previous file that
            // later blocks have to be mixed with.
            newTail.insert(newTail.end(), block.begin(), block.end());
            haveNewTail = true;
            return true;
        }
        return write(block);
    };
    const auto convertBlock = [&](SampleBlock& block) {
        const int32_t bytes = int32_t(block.size() * sizeof(int16_t));
        // The extra 256 bytes leave room for output beyond the converter's own estimate. The block
        // is then cut to the bytes really produced, two per sample.
        converted.resize(mclsRateConverter.DestinationBytesFor(uint32_t(bytes)) + 64 * sizeof(int16_t) * 2);
        int32_t produced = 0;
        mclsRateConverter.Convert(reinterpret_cast<const uint8_t*>(block.data()), converted.data(), bytes, produced);
        block.assign(reinterpret_cast<const int16_t*>(converted.data()),
                     reinterpret_cast<const int16_t*>(converted.data()) + produced / 2);
    };

    SampleBlock block;
    bool failed = false;
    while (consumed < frames) {
        if (!Progress(false, Cancel, consumed, frames, last)) return finish(false);
        int64_t n = sourceRate;
        // Splits the reading at retainFrom so that no block lies on both sides. With retainFrom
        // 100000 at 44100 the blocks are 44100, 44100 and 11800 frames, and the next one starts
        // the tail.
        if (retainFrom >= 0) {
            if (consumed >= retainFrom) {
                tailMode = true;
                n = frames - consumed;
            } else if (consumed + n >= retainFrom) {
                n = retainFrom - consumed;
            }
        }
        if (consumed + n > frames) n = frames - consumed;
        // Without a conversion this ends the block no later than the held tail: 30000 tail frames
        // cut a block of 44100 to 30000. In tail mode the new tail may therefore arrive in several
        // blocks.
        if (mlTailFrames > 0) n = std::min<int64_t>(mlTailFrames, n);
        if (n <= 0) break;
        if (!AudioTransfer::ReadBlock(reader, int(std::min<int64_t>(n, INT32_MAX)), block) || block.empty()) break;
        consumed += Conversions::RoundHalfEven(double(block.size()) / sourceChannels);
        if (convert) convertBlock(block);
        if (!take(block)) {
            failed = true;
            break;
        }
    }
    if (convert && !failed) {
        // What the resampler's look-ahead still holds belongs to the end of this range.
        std::vector<uint8_t> rest(mclsRateConverter.FlushBytes() + 16);
        const int32_t got = mclsRateConverter.Flush(rest.data(), int32_t(rest.size()));
        if (got > 0) {
            SampleBlock tail(reinterpret_cast<const int16_t*>(rest.data()),
                             reinterpret_cast<const int16_t*>(rest.data()) + got / 2);
            // Goes through take like any other block, so the last frames also get the gain and the
            // mix, and join the new tail when one is being collected.
            if (!take(tail)) failed = true;
        }
    }
    if (failed) return lastErrorCode_ = -10;
    // A damaged source may give less than its stated length, or nothing at all: what is
    // reported is what was read and written.
    if (consumed == 0 && frames > 0 && !Cancel) return lastErrorCode_ = -1;
    // The caller learns where the audio really ended: starting at frame 44100 with 220500 frames
    // read at 44100, EndTime becomes 6 seconds.
    if (consumed < frames && !Cancel) EndTime = float(double(startFrame + consumed) / sourceRate);
    if (!Cancel) {
        if (haveNewTail) {
            // An old tail longer than this range is not lost: its unmixed rest follows the new
            // tail. When this range retains nothing, the rest stays in miTail for the next AddFile
            // or for FinishDestAudioFile.
            if (mlTailFrames > 0) newTail.insert(newTail.end(), miTail.begin(), miTail.end());
            miTail = AudioProcessor::CopySamples(newTail);
            mlTailFrames = qint32(Conversions::RoundHalfEven(double(miTail.size()) / destChannels));
        }
    }
    return finish(true);
}

// Searches backwards from the end for the last audio above the threshold and returns the time in
// seconds at which it stops. A file that stays below the threshold gives 0 with RetExtroPosition
// still at -1, so the caller has to check the position as well as the code.
int cCopyAudioFileNCT::AutoFindExtro(const QString& Filename, float ExtroThresholdPerc,
                                     float& RetExtroPosition, bool& Cancelled) {
    try {
        RetExtroPosition = -1;
        if (!FileSystemUtilities::FileExists(Filename)) return lastErrorCode_ = -1;
        AudioFileRecord record;
        if (OpenSourceFile(Filename, record) != 0) return lastErrorCode_ = -5;
        if (!record.AudioFile) return lastErrorCode_ = -1;
        // Closes the source on each return below and also when an exception is thrown.
        struct Close {
            cCopyAudioFileNCT* self;
            AudioFileRecord& record;
            ~Close() { self->CloseAudioFile(record); }
        } close{this, record};
        const int64_t samples = record.Samples;
        if (samples < 0) return lastErrorCode_ = -8;
        const int channels = qint16(record.Format->Channels());
        const int rate = record.Format->SampleRate();
        mclsProcessor.SetSampleRate(rate);
        mclsProcessor.SetChannels(channels);
        emit ScanAudioStart(Cancelled);
        if (Cancelled) return lastErrorCode_ = -14;
        int64_t position = samples, scanned = 0;
        int last = -1;
        SampleBlock block;
        auto& reader = *record.AudioFile.Get();
        while (scanned < samples) {
            if (!Progress(true, Cancelled, scanned, samples, last)) return lastErrorCode_ = -14;
            // Blocks of up to 10 seconds are taken from the end: 25 seconds at 44100 are read from
            // frames 661500, 220500 and 0, the last block being 5 seconds. Reading runs forward
            // while the search runs backward, hence the seek for each block.
            const int64_t n = std::min<int64_t>(int64_t(rate) * 10, samples - scanned);
            if (n <= 0) break;
            position -= n;
            AudioTransfer::SeekFrame(reader, position);
            if (!AudioTransfer::ReadBlock(reader, int(n), block) || block.size() < 2) break;
            scanned += Conversions::RoundHalfEven(double(block.size()) / channels);
            mclsProcessor.TrimTrailingBelow(block, AudioProcessor::PercentToLevel(ExtroThresholdPerc), 0);
            if (block.size() > 1) {
                // samples - scanned is the frame where this block starts, and the trimmed block's
                // length leads to the end of the audible part. With 1102500 frames, 882000 scanned
                // and 220500 kept, that is frame 441000, or 10 seconds at 44100.
                RetExtroPosition = float(double(samples - scanned + Conversions::RoundHalfEven(double(block.size()) / channels)) / rate);
                break;
            }
        }
        emit ScanAudioProgress(Cancelled, 100);
        emit ScanAudioEnd();
        return lastErrorCode_ = Cancelled ? -14 : 0;
    } catch (...) {
        return lastErrorCode_ = -1;
    }
}
