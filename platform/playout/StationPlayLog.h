#pragma once
#include <QString>
#include <QStringList>

#include "platform/audioengine/PlayLog.h"

// The station's play log: one file a day, "PlayLog-yyyymmdd.log" in its folder, one line per
// play, written with CR LF and appended in a single write so that several programs may log at
// once. A line is the play's fields, separated by tabs:
//   date (yyyy-mm-dd), start time (hh:mm:ss.hh), cart, reconcile title, seconds played
//   (three decimals), scheduler reference, play number, computer, station, user, hardware
//   lines (76 hex digits), flags, extra value, studio, on-air mode
// Tabs, line ends and other control characters in a text become blanks, and a text is cut to
// 255 characters.
class StationPlayLog {
public:
    QString Folder() const { return folder_; }
    void SetFolder(const QString& folder) { folder_ = folder; }

    // Appends the play to the file of its start day (today when the record has none); false
    // when the line cannot be written.
    bool Add(const PlayLog& log);
    // The day files of the days `firstDay` to `lastDay` (day numbers) that exist, in day
    // order; at most 3,660 days are looked at.
    QStringList PlayLogFiles(qint32 firstDay, qint32 lastDay) const;
    // Every day file there is, in name order.
    QStringList AllFiles() const;
    static QString DayFileName(qint32 day);

private:
    QString folder_;
};
