#pragma once
// The tags of a podcast's public audio: what a listener's player shows of the episode, and
// nothing of the station (no cart record, no store path, no command). Whatever tags the file
// held before are replaced, in the form its kind takes:
//   WAVE        a LIST "INFO" chunk before the audio (INAM, IART, ICOP, IGNR, ICRD, ICMT);
//   MP3, MP2    an ID3v2.4 tag at the start (TIT2, TPE1, TCOP, TCON, TDRC, COMM, WXXX);
//   Ogg, WMA    the stream's own comments (Vorbis comments; the ASF header's descriptions),
//               written by FFmpeg's muxer with the audio packets copied as they are.
#include <QByteArray>
#include <QString>

namespace podcast {

struct EpisodeTags {
    QString title;
    QString artist;
    QString copyright;
    QString genre;
    int year = 0;
    QString comment;
    QString url;

    // Rewrites the file at `path` (replaced whole, so that a kill leaves the old file or the
    // new one) with these tags only; false, the file unchanged, when it is of no kind above
    // or cannot be rewritten, with the reason in `why`.
    bool WriteTo(const QString& path, QString& why) const;

    // The ID3v2.4 tag itself.
    QByteArray Id3v2() const;
    // The body of the WAVE LIST chunk: "INFO" and its sub-chunks.
    QByteArray RiffInfo() const;
};

}  // namespace podcast
