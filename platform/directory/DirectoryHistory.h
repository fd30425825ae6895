#pragma once
#include <QDate>
#include <QString>

#include "platform/utility/GeneralUtilities.h"

class HVDirectory;

// The directory's history log: one file a day, "History/<yyyymmdd>.log" in the directory's
// folder (the date the local date of the clock), readable by its owner only. One line a
// record, fields separated by tabs, ended by CR LF:
//   time (yyyy-MM-ddTHH:mm:ss)  computer  login name (empty: nobody logged in)  program kind
//   product  profile  record type  sub-type  action  details  result
// Tabs and line breaks inside a field become blanks and a field is cut to kMaxFieldChars, so
// a record is always one line.
class DirectoryHistory {
public:
    static constexpr int kMaxFieldChars = 1024;

    // The directory's own record types.
    enum RecordType { rtDirectory = 1 };
    enum DirectorySubType {
        stApplicationStarted = 1,
        stApplicationEnded = 2,
        stLoggedIn = 3,
        stLoggedOut = 4,
        stLogOnFailed = 5,
        stContactAdded = 6,
        stContactChanged = 7,
        stContactRemoved = 8,
        stPasswordChanged = 9,
    };

    explicit DirectoryHistory(const HVDirectory& directory) : directory_(directory) {}

    // Records the program's start or end; 0 when recorded (callers ignore it).
    int ApplicationStarted(int appKind, const GeneralUtilities::AppInfo& app);
    int ApplicationEnded(int appKind, const GeneralUtilities::AppInfo& app);

    // Appends a record; not 0 when it was written, 0 when the directory is not open or the file
    // cannot be written. `flags` is kept for the callers (they pass 0) and changes nothing.
    int AddRecord(qint32 recordType, qint32 subType, const QString& action, const QString& details,
                  qint32 result, qint32 flags = 0);

    // The file of the day of `date` (yyyyMMdd of the local date).
    QString FileForDate(const QDate& date) const;

private:
    bool Write(int appKind, const QString& product, qint32 recordType, qint32 subType,
               const QString& action, const QString& details, qint32 result) const;

    const HVDirectory& directory_;
};
