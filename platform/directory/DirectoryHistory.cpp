/*
 * Appends one line a record to the log file of the day. The start, end and general record calls
 * differ in where they take the program kind and product from, and all end in Write. Write joins
 * the cleaned fields with tabs, picks the file by date and hands the line to AppendLine. The
 * directory must be open, and the logged-in contact, if there is one, supplies the login name.
 */
#include "platform/directory/DirectoryHistory.h"

#include <QDir>
#include <QFile>

#include "platform/utility/Clock.h"
#include "platform/directory/HVDirectory.h"
#include "platform/utility/SystemInformation.h"

namespace {

QString Field(const QString& text) {
    QString field = text.left(DirectoryHistory::kMaxFieldChars);
    // One blank replaces one character, so the cut length holds. CR, LF and tab are all control
    // characters; the two separator categories cover the Unicode line breaks.
    for (QChar& ch : field) {
        if (ch == u'\t' || ch.category() == QChar::Other_Control ||
            ch.category() == QChar::Separator_Line || ch.category() == QChar::Separator_Paragraph) {
            ch = u' ';
        }
    }
    return field;
}

bool AppendLine(const QString& path, const QString& line) {
    QFile file(path);
    // The permissions apply when the file is created; a file already there keeps its own.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    // One write, so that records of two programs never interleave.
    return file.write(bytes) == bytes.size();
}

}  // namespace

QString DirectoryHistory::FileForDate(const QDate& date) const {
    return directory_.Folder() + QStringLiteral("/History/") +
           date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

int DirectoryHistory::ApplicationStarted(int appKind, const GeneralUtilities::AppInfo& app) {
    // The result is turned round against AddRecord: here 0 means recorded, there 1 does.
    return Write(appKind, app.ProductName, rtDirectory, stApplicationStarted,
                 QStringLiteral("Application Started"), app.Title, 1)
               ? 0
               : 1;
}

int DirectoryHistory::ApplicationEnded(int appKind, const GeneralUtilities::AppInfo& app) {
    return Write(appKind, app.ProductName, rtDirectory, stApplicationEnded,
                 QStringLiteral("Application Ended"), app.Title, 1)
               ? 0
               : 1;
}

int DirectoryHistory::AddRecord(qint32 recordType, qint32 subType, const QString& action,
                                const QString& details, qint32 result, qint32 /*flags*/) {
    // While a contact is logged in, the kind and product given at that log-in are used; otherwise
    // the directory's own.
    const int kind = directory_.current_ ? directory_.currentKind_ : directory_.appKind_;
    const QString product =
        directory_.current_ ? directory_.currentProduct_ : directory_.productName_;
    return Write(kind, product, recordType, subType, action, details, result) ? 1 : 0;
}

bool DirectoryHistory::Write(int appKind, const QString& product, qint32 recordType, qint32 subType,
                             const QString& action, const QString& details, qint32 result) const {
    if (!directory_.IsOpen()) return false;
    // Read once, for the time field and the file name alike, so a record made at midnight lands in
    // the file of the day it shows.
    const QDateTime now = Clock::Now();
    const QStringList fields{
        now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
        Field(SystemInformation::ComputerName()),
        Field(directory_.current_ ? directory_.current_->LoginName() : QString()),
        QString::number(appKind),
        Field(product),
        Field(directory_.ProfileName()),
        QString::number(recordType),
        QString::number(subType),
        Field(action),
        Field(details),
        QString::number(result),
    };
    const QString path = FileForDate(now.date());
    return QDir().mkpath(directory_.Folder() + QStringLiteral("/History")) &&
           AppendLine(path, fields.join(u'\t'));
}
