#pragma once
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

#include "platform/utility/GeneralUtilities.h"

// One delimited text file: header lines beginning with "#" ("#Software: ", "#Version: ",
// "#Separator: ", "#Date: ", "#Fields: " and free "#<name>: " lines), then one record per
// line. Written as UTF-8 with CR LF; read as UTF-8, or Windows-1252 where a line is not UTF-8.
//
// Records are read with the usual doubled-quote rules, so that what the writer (or another
// program's CSV writer) produced reads back field for field: a quote followed by the
// separator inside a quoted field stays in the field, a separator at the end of a line gives
// an empty last field, and a quoted field may go on over further lines (up to
// kMaxRecordBytes). A written field loses one pair of enclosing quotes, has its line ends
// turned into blanks, its quotes doubled, and is quoted when it holds the separator or a
// quote.
//
// Every operation returns a code (see GetErrorSring); nothing is shown or logged.
class cCSVFile {
public:
    enum : qint32 {
        NoError = 0,
        AlreadyOpen = 1,
        InvalidParameter = 2,
        CannotOpen = 3,
        WrongMode = 4,
        CannotDelete = 100,
        FileExists = 101,
        FileMissing = 102,
        WriteFailed = 103,
        ReadFailed = 105,
        EndOfFile = 106
    };
    enum : qint32 { ModeNone = 0, ModeRead = 1, ModeWrite = 2 };

    // A record longer than this (over one line or several) is cut there.
    static constexpr qsizetype kMaxRecordBytes = 1024 * 1024;
    // Files of up to this many bytes count as new for AppendFile: headers are written.
    static constexpr qint64 kAppendHeaderLimit = 20;

    cCSVFile();
    ~cCSVFile();
    cCSVFile(const cCSVFile&) = delete;
    cCSVFile& operator=(const cCSVFile&) = delete;

    QString Filename() const { return filename_; }
    qint32 FileMode() const { return fileMode_; }
    QString FormatVersion() const { return formatVersion_; }
    QString Software() const { return software_; }
    QString DateCreated() const { return dateCreated_; }

    QStringList Fields() const { return fieldNames_; }
    QString FieldName(qint32 index) const;
    qint16 NumberFields() const;
    // Names compared without case; with the suffix switch on, "<name>-" matches too and sets
    // `ReturnOptionalSuffixFound` (never cleared). -1 when not found.
    qint16 GetFieldIndex(const QString& FieldName, bool& ReturnOptionalSuffixFound) const;
    QString GetFieldFromRecordData(const QString& FieldName, const QStringList& aryFieldData,
                                   bool& ReturnOptionalSuffixFound) const;
    // "1:23" gives 83, "5'30.5" gives 330.5, "90" gives 90.
    float GetFieldAsTimeFromRecordData(const QString& FieldName, const QStringList& aryFieldData,
                                       bool& ReturnOptionalSuffixFound) const;
    QStringList UnknownHeaders() const { return unknownHeaders_; }

    qint32 CreateFile(const QString& Filename, bool Overwrite, const QString& FormatVersion,
                      const QString& Sep);
    qint32 AppendFile(const QString& Filename, const QString& FormatVersion, const QString& Sep);
    // The separator: a "#Separator" header, else `Sep`, else the extension (CSV ",", TSV a
    // tab), else a tab when the first data line holds one, else ",".
    qint32 OpenFile(const QString& Filename, const QString& Sep);
    void CloseFile();

    // Null `AppObj` gives InvalidParameter.
    qint32 WriteHeader(const GeneralUtilities::AppInfo* AppObj);
    qint32 WriteFields(const QStringList& FieldNames);
    qint32 WriteCustomHeader(const QString& strName, const QString& strValue);
    qint32 WriteRecord(const QVariantList& aryFieldData);
    qint32 WriteRecord(const QStringList& aryFieldData);
    qint32 ReadRecord(QStringList& aryFieldData);
    QString ReadRecordAsString();

    QString GetErrorSring(qint32 ErrorCode) const;

    QString Separator() const { return separator_; }
    void SetSeparator(const QString& strNewValue) { separator_ = strNewValue; }
    QString OptionalFieldSuffix() const { return optionalFieldSuffix_; }
    void SetOptionalFieldSuffix(const QString& strNewValue) { optionalFieldSuffix_ = strNewValue; }

private:
    void ClearFileInfo();
    void SplitFieldNames();
    qint32 CanWriteHeader() const;
    qint32 WriteLine(const QString& line);
    // The next line as text; false at the end of the file. A line too long to read is "".
    bool NextLine(QString& line);

    std::unique_ptr<QFile> file_;
    bool appendingToExisting_ = false;
    QString filename_;
    qint32 fileMode_ = ModeNone;
    QString separator_ = QStringLiteral(",");
    QString optionalFieldSuffix_;
    QString formatVersion_;
    QString software_;
    QString dateCreated_;
    QString fieldsText_;
    QStringList fieldNames_{QString()};
    QStringList unknownHeaders_;
};
