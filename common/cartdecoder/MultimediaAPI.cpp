/*
 * Creates WAVE files that hold a format record but no samples, and recognises by a path's ending
 * the media kinds that need converting first. Creation checks its arguments and builds the codec's
 * record in memory before it touches the disk, then opens the chunks from the outside in and
 * closes them from the inside out. The two functions share no state.
 */
#include "common/cartdecoder/MultimediaAPI.h"

#include <QFile>
#include <QFileInfo>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileMMIO.h"
#include "platform/mmsystem/RiffFile.h"
#include "common/hvGeneral.h"

bool CreateAudioFile(const QString& fileName, int sampleRate, int channels, int formatTag) {
    using hvGeneral::DebugLog;
    DebugLog(QStringLiteral("Start CreateAudioFile"), hvGeneral::dbmNormal, hvGeneral::hvIndent);
    // Failures return through here, so that the outdent balances the indent of the start line in
    // the log.
    const auto exit = [](const QString& why) {
        DebugLog(QStringLiteral("Exit CreateAudioFile (") + why + QStringLiteral(")"),
                 hvGeneral::dbmNormal, hvGeneral::hvOutdent);
        return false;
    };
    if (fileName.isEmpty()) return exit(QStringLiteral("Filename = \"\""));
    if (sampleRate == 0) return exit(QStringLiteral("SampleRate = 0"));
    if (channels == 0) return exit(QStringLiteral("Channels = 0"));

    // The codec's own record for the rate and channels, as the library writes that kind.
    int32_t kind = -1;
    switch (formatTag) {
        case mmsystem::FormatTag::Pcm: kind = HlvAUDIOFILE2Lib::PCM; break;
        case mmsystem::FormatTag::MsAdpcm: kind = HlvAUDIOFILE2Lib::MS_ADPCM; break;
        case mmsystem::FormatTag::ImaAdpcm: kind = HlvAUDIOFILE2Lib::IMA_ADPCM; break;
        default: break;
    }
    mmsystem::WaveFormatRecord record;
    // An unlisted tag has left the kind at -1 and is stopped here, before the library is asked for
    // a record.
    if (kind < 0 || sampleRate < 0 || channels < 0 ||
        !HlvAUDIOFILE2Lib::FileMMIO::BuildRawFormat(kind, sampleRate, channels, 16, record))
        return exit(QStringLiteral("acmFormatSuggestFailed. rc = 512"));

    // PCM is written without the extra size field; other codecs add that field and the bytes it
    // counts, so an extra size of 32 gives 50.
    const uint32_t recordSize =
        record.format.formatTag == mmsystem::FormatTag::Pcm ? 16u : 18u + record.format.extraSize;
    mmsystem::RiffFile file;
    bool written = file.Open(QFile::encodeName(fileName).toStdString(), mmsystem::RiffFile::Access::Create);
    if (written) {
        mmsystem::RiffChunk riff, fmt, data;
        riff.formType = mmsystem::FourCC("WAVE");
        fmt.id = mmsystem::FourCC("fmt ");
        data.id = mmsystem::FourCC("data");
        written = file.CreateChunk(riff, mmsystem::RiffFile::Find::Riff) &&
                  file.CreateChunk(fmt, mmsystem::RiffFile::Find::Chunk) &&
                  file.Write(&record, recordSize) == int64_t(recordSize) && file.Ascend(fmt) &&
                  file.CreateChunk(data, mmsystem::RiffFile::Find::Chunk) && file.Ascend(data) &&
                  file.Ascend(riff);
        // Close stands first so that it runs even after a failed step, and before the file is
        // removed.
        written = file.Close() && written;
    }
    if (!written) {
        QFile::remove(fileName);
        return exit(QStringLiteral("the file could not be written"));
    }
    DebugLog(QStringLiteral("Finish CreateAudioFile"), hvGeneral::dbmNormal, hvGeneral::hvOutdent);
    return true;
}

bool IsPlayerOnlyExtension(const QString& path) {
    static const char* const kExtensions[] = {"3g2", "3gp", "3gp2", "3gpp", "aac", "adts",
                                              "m4a", "m4v", "mp4", "sami", "smi"};
    const QString name = QFileInfo(path).fileName();
    // Only the last dot of the bare name counts: "take.1.M4A" gives "m4a", and a dot in a folder's
    // name is ignored.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QString extension = name.mid(dot + 1).toLower();
    for (const char* known : kExtensions)
        if (extension == QLatin1String(known)) return true;
    return false;
}
