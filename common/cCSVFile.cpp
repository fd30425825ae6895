/*
 * Writes and reads delimited text files, one file per object at a time. CreateFile, AppendFile or
 * OpenFile sets the mode that the other operations test, and CloseFile resets it along with what
 * was learned about the file. When writing, the header calls come before the records, and each
 * line passes through WriteLine, which flushes it. When reading, OpenFile consumes the header
 * lines and settles the separator and field names; ReadRecord then splits one record at a time,
 * and the lookup methods find a value in that record by its field name.
 */
#include "common/cCSVFile.h"

#include <QFileInfo>
#include <QLocale>

#include "platform/utility/Clock.h"
#include "platform/utility/Conversions.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/TextFile.h"

namespace {

constexpr QChar kQuote = u'"';
constexpr QChar kFormFeed = QChar(12);

// `otherwise` lets the caller choose the fallback: CreateFile passes a comma, while OpenFile
// passes an empty text so that the first data line can still decide.
QString SeparatorForExtension(const QString& path, const QString& otherwise) {
    const QString extension = QFileInfo(path).suffix().toUpper();
    if (extension == u"CSV") return QStringLiteral(",");
    if (extension == u"TSV") return QStringLiteral("\t");
    return otherwise;
}

// Keeps a header value from running into a second line, which a reader would take for a header or
// record of its own. CR and LF are replaced one by one, so a CR LF pair becomes two blanks.
QString OneLine(QString text) {
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

}  // namespace

cCSVFile::cCSVFile() = default;
cCSVFile::~cCSVFile() { CloseFile(); }

// Leaves optionalFieldSuffix_ alone, so that setting survives from file to file. The separator
// does go back to a comma here, so a value given to SetSeparator before a file is opened is lost.
void cCSVFile::ClearFileInfo() {
    filename_.clear();
    formatVersion_.clear();
    software_.clear();
    dateCreated_.clear();
    fieldsText_.clear();
    separator_ = QStringLiteral(",");
    // The list keeps one empty name even when no fields are known, which is why NumberFields asks
    // fieldsText_ and not the size of the list.
    fieldNames_ = QStringList{QString()};
    unknownHeaders_.clear();
    fileMode_ = ModeNone;
    appendingToExisting_ = false;
}

// Derives fieldNames_ from fieldsText_, so the separator must be final before the call. With an
// empty separator the whole text is one name, because a split on an empty text would cut between
// the characters. A name that begins with a quote loses all its quotes.
void cCSVFile::SplitFieldNames() {
    if (fieldsText_.isEmpty()) return;
    fieldNames_ = separator_.isEmpty() ? QStringList{fieldsText_} : fieldsText_.split(separator_);
    for (QString& name : fieldNames_)
        if (name.startsWith(kQuote)) name.remove(kQuote);
}

QString cCSVFile::FieldName(qint32 index) const {
    return index >= 0 && index < fieldNames_.size() ? fieldNames_[index] : QString();
}

// Capped at 32767 because the result is 16 bits wide; GetFieldIndex searches no further than the
// same limit.
qint16 cCSVFile::NumberFields() const {
    return fieldsText_.isEmpty() ? 0 : qint16(std::min<qsizetype>(fieldNames_.size(), 32767));
}

// The first match from the left wins, be it the plain name or the one with "-". With the suffix
// switch on and the fields "Time-" and "Time", asking for "Time" gives 0 and sets the flag. Only
// whether optionalFieldSuffix_ is empty matters here, not its text.
qint16 cCSVFile::GetFieldIndex(const QString& FieldName, bool& ReturnOptionalSuffixFound) const {
    if (FieldName.isEmpty()) return -1;
    const QString withSuffix = FieldName + u'-';
    const qsizetype count = std::min<qsizetype>(fieldNames_.size(), 32767);
    for (qsizetype i = 0; i < count; ++i) {
        if (fieldNames_[i].compare(FieldName, Qt::CaseInsensitive) == 0) return qint16(i);
        if (!optionalFieldSuffix_.isEmpty() &&
            fieldNames_[i].compare(withSuffix, Qt::CaseInsensitive) == 0) {
            ReturnOptionalSuffixFound = true;
            return qint16(i);
        }
    }
    return -1;
}

QString cCSVFile::GetFieldFromRecordData(const QString& FieldName,
                                         const QStringList& aryFieldData,
                                         bool& ReturnOptionalSuffixFound) const {
    if (FieldName.isEmpty() || aryFieldData.isEmpty()) return QString();
    const qint16 index = GetFieldIndex(FieldName, ReturnOptionalSuffixFound);
    // A record may be shorter than the field list; a field it lacks reads as empty, just like an
    // unknown name.
    return index >= 0 && index < aryFieldData.size() ? aryFieldData[index] : QString();
}

// Normalises the text step by step to HH:MM:SS.hh and then converts it. "5'30.5" becomes "5:30.5",
// "5:30.50", "05:30.50" and last "00:05:30.50", which is 330.5 seconds. A missing or empty field
// gives 0, the same as a time of zero.
float cCSVFile::GetFieldAsTimeFromRecordData(const QString& FieldName,
                                             const QStringList& aryFieldData,
                                             bool& ReturnOptionalSuffixFound) const {
    QString text = GetFieldFromRecordData(FieldName, aryFieldData, ReturnOptionalSuffixFound);
    if (text.isEmpty()) return 0.0f;
    text.replace(u'\'', u':');
    if (!text.contains(u':'))
        text = DateTimeUtilities::SecondsToText(Conversions::LeadingNumber(text), 1);
    // Bring "M:SS", "MM:SS.h" and the like to HH:MM:SS.hh; positions that a short text lacks
    // count as "not that character".
    auto at = [&text](qsizetype fromEnd) {
        return fromEnd <= text.size() ? text[text.size() - fromEnd] : QChar();
    };
    // The single decimal is filled up before the test for a missing fraction; in the other order
    // "5:30.5" would get a second fraction.
    if (at(2) == u'.') text += u'0';
    if (text.size() >= 2 && text[1] == u':') text.prepend(u'0');
    if (at(3) != u'.') text += QStringLiteral(".00");
    // These two steps build on each other: a text of five characters becomes eight here and then
    // gets its hours from the next line.
    if (text.size() == 5) text.prepend(QStringLiteral("00:"));
    if (text.size() == 8) text.prepend(QStringLiteral("00:"));
    return float(GeneralUtilities::TimeTextToSeconds(text, 1));
}

qint32 cCSVFile::CreateFile(const QString& Filename, bool Overwrite, const QString& FormatVersion,
                            const QString& Sep) {
    if (Filename.isEmpty()) return InvalidParameter;
    // Tested before ClearFileInfo, so that a refused call leaves the details of the file already
    // open untouched.
    if (fileMode_ != ModeNone) return AlreadyOpen;
    ClearFileInfo();
    // exists() follows links and says no for a link whose target is gone, so links are asked about
    // separately. Removing a link removes the link, not the file it points to.
    if (QFileInfo::exists(Filename) || QFileInfo(Filename).isSymLink()) {
        if (!Overwrite) return FileExists;
        if (!QFile::remove(Filename)) return CannotDelete;
    }
    auto file = std::make_unique<QFile>(Filename);
    // NewOnly makes the open fail if a file of this name has appeared since the test above, so it
    // is not overwritten.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) return CannotOpen;
    file_ = std::move(file);
    separator_ = Sep.isEmpty() ? SeparatorForExtension(Filename, QStringLiteral(",")) : Sep;
    formatVersion_ = FormatVersion;
    filename_ = Filename;
    fileMode_ = ModeWrite;
    return NoError;
}

// On a file that already has content the header methods write nothing and return NoError, so a
// caller can make the same calls for a new and a continued file.
qint32 cCSVFile::AppendFile(const QString& Filename, const QString& FormatVersion,
                            const QString& Sep) {
    if (Filename.isEmpty()) return InvalidParameter;
    if (fileMode_ != ModeNone) return AlreadyOpen;
    ClearFileInfo();
    // Measured before the open, which creates a missing file. 20 bytes still count as new and 21
    // as existing; a missing file has size 0.
    appendingToExisting_ = QFileInfo(Filename).size() > kAppendHeaderLimit;
    auto file = std::make_unique<QFile>(Filename);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        appendingToExisting_ = false;
        return CannotOpen;
    }
    file_ = std::move(file);
    separator_ = Sep;
    formatVersion_ = FormatVersion;
    filename_ = Filename;
    fileMode_ = ModeWrite;
    return NoError;
}

bool cCSVFile::NextLine(QString& line) {
    line.clear();
    if (!file_) return false;
    switch (TextFile::ReadLine(*file_, kMaxRecordBytes, line)) {
        case TextFile::LineRead::End: return false;
        // An overlong line is reported as an empty line and not as the end, so that reading goes
        // on with what follows it.
        case TextFile::LineRead::TooLong: line.clear(); return true;
        case TextFile::LineRead::Line: return true;
    }
    return false;
}

qint32 cCSVFile::OpenFile(const QString& Filename, const QString& Sep) {
    if (fileMode_ != ModeNone) return AlreadyOpen;
    if (Filename.isEmpty()) return InvalidParameter;
    if (!QFileInfo(Filename).isFile()) return FileMissing;
    ClearFileInfo();
    // An empty separator here means "not decided yet"; a "#Separator" header or the first data
    // line fills it in below.
    separator_ = Sep.isEmpty() ? SeparatorForExtension(Filename, QString()) : Sep;
    auto file = std::make_unique<QFile>(Filename);
    if (!file->open(QIODevice::ReadOnly)) return CannotOpen;
    file_ = std::move(file);

    QString line;
    bool dataLine = false;
    qint64 position = 0;
    while (true) {
        // Remembers where each line starts, so that the first data line can be given back after it
        // has been looked at.
        position = file_->pos();
        if (!NextLine(line)) break;
        if (!line.startsWith(u'#')) {
            dataLine = true;
            break;
        }
        // In "#Version: 2" the colon is the 9th character, so mid(9) starts just behind it and
        // leaves "2" once the blanks are gone. Tabs must stay because a tab can be the value of
        // the separator header.
        int start = 2, end = 0;
        const QString name =
            GeneralUtilities::NextToken(line, start, QStringLiteral(":"), end, true, true)
                .toLower();
        // `end` is the 1-based position of the ":"; blanks around the value go, tabs stay.
        QString value = end > 0 ? line.mid(end) : QString();
        while (value.startsWith(u' ')) value.remove(0, 1);
        while (value.endsWith(u' ')) value.chop(1);
        if (name == u"software") software_ = value;
        else if (name == u"version") formatVersion_ = value;
        else if (name == u"date") dateCreated_ = value;
        else if (name == u"separator") separator_ = value;
        else if (name == u"fields") fieldsText_ = value;
        else unknownHeaders_.append(line.mid(1));
    }
    if (dataLine) {
        if (separator_.isEmpty() && !line.isEmpty())
            separator_ = line.contains(u'\t') ? QStringLiteral("\t") : QStringLiteral(",");
        // Without a "#Fields" header the first data line supplies the names and stays consumed.
        // With one, the line is a record, and the file goes back to its start so that ReadRecord
        // returns it.
        if (fieldsText_.isEmpty())
            fieldsText_ = line;
        else
            file_->seek(position);
    }
    SplitFieldNames();
    filename_ = Filename;
    fileMode_ = ModeRead;
    return NoError;
}

void cCSVFile::CloseFile() {
    if (file_) {
        file_->close();
        file_.reset();
    }
    ClearFileInfo();
}

qint32 cCSVFile::CanWriteHeader() const {
    if (fileMode_ != ModeWrite || !file_) return WrongMode;
    return NoError;
}

// The caller must have checked that a file is open for writing. The flush makes a buffered
// failure, such as a full disk, show up in the result of the line that caused it.
qint32 cCSVFile::WriteLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + "\r\n";
    if (file_->write(bytes) != bytes.size() || !file_->flush()) return WriteFailed;
    return NoError;
}

qint32 cCSVFile::WriteHeader(const GeneralUtilities::AppInfo* AppObj) {
    // Comes before the other checks, so on a continued file even a null AppObj gives NoError.
    if (appendingToExisting_) return NoError;
    if (const qint32 result = CanWriteHeader()) return result;
    if (!AppObj) return InvalidParameter;
    software_ = QStringLiteral("%1 v%2.%3.%4")
                    .arg(AppObj->ProductName)
                    .arg(AppObj->Major)
                    .arg(AppObj->Minor)
                    .arg(AppObj->Revision);
    const QDateTime now = Clock::Now();
    const QLocale locale = QLocale::system();
    // The date follows the system's locale, so its form differs between machines; it is kept as
    // text and not parsed on reading.
    const QString date = locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                         locale.toString(now.time(), QStringLiteral("HH:mm:ss"));
    for (const QString& line : {QStringLiteral("#Software: ") + OneLine(software_),
                                QStringLiteral("#Version: ") + OneLine(formatVersion_),
                                QStringLiteral("#Separator: ") + OneLine(separator_),
                                QStringLiteral("#Date: ") + date})
        if (const qint32 result = WriteLine(line)) return result;
    return NoError;
}

qint32 cCSVFile::WriteFields(const QStringList& FieldNames) {
    if (appendingToExisting_) return NoError;
    if (const qint32 result = CanWriteHeader()) return result;
    fieldsText_ = OneLine(FieldNames.join(separator_));
    if (const qint32 result = WriteLine(QStringLiteral("#Fields: ") + fieldsText_)) return result;
    // The names are split again from the text just written, so that lookups see the same names a
    // later reader will.
    SplitFieldNames();
    return NoError;
}

// OpenFile returns such a line through UnknownHeaders without its "#", unless the name is one it
// knows, such as "Version", in which case the value is taken as that header.
qint32 cCSVFile::WriteCustomHeader(const QString& strName, const QString& strValue) {
    if (appendingToExisting_) return NoError;
    if (const qint32 result = CanWriteHeader()) return result;
    return WriteLine(u'#' + OneLine(strName) + QStringLiteral(": ") + OneLine(strValue));
}

qint32 cCSVFile::WriteRecord(const QStringList& aryFieldData) {
    if (fileMode_ != ModeWrite || !file_) return WrongMode;
    if (aryFieldData.isEmpty()) return InvalidParameter;
    QString line;
    for (qsizetype i = 0; i < aryFieldData.size(); ++i) {
        QString field = aryFieldData[i];
        field.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        field.replace(u'\n', u' ');
        // The enclosing pair goes before the quotes are doubled, or it would be doubled as well.
        // With a comma as separator, "a,b" in quotes comes out unchanged, while 5" pipe is written
        // as "5"" pipe".
        if (field.size() >= 2 && field.startsWith(kQuote) && field.endsWith(kQuote))
            field = field.mid(1, field.size() - 2);
        field.replace(kQuote, QStringLiteral("\"\""));
        if ((!separator_.isEmpty() && field.contains(separator_)) || field.contains(kQuote))
            field = kQuote + field + kQuote;
        if (i > 0) line += separator_;
        line += field;
    }
    return WriteLine(line);
}

// Turns the values into texts and hands them on, so both overloads quote alike. A value that
// QVariant cannot turn into a string becomes an empty field.
qint32 cCSVFile::WriteRecord(const QVariantList& aryFieldData) {
    QStringList texts;
    texts.reserve(aryFieldData.size());
    for (const QVariant& value : aryFieldData) texts.append(value.toString());
    return WriteRecord(texts);
}

qint32 cCSVFile::ReadRecord(QStringList& aryFieldData) {
    aryFieldData.clear();
    if (fileMode_ != ModeRead || !file_) return WrongMode;
    QString line;
    if (!NextLine(line)) return EndOfFile;
    line.remove(kFormFeed);
    // A blank line is a record without fields and gives NoError; only EndOfFile tells the caller
    // to stop.
    if (line.isEmpty()) return NoError;

    const qsizetype sepSize = separator_.size();
    // Looks at `line` by reference because the line grows while a quoted field is being joined. An
    // empty separator never matches, so the rest of the line is then one field.
    auto separatorAt = [&](qsizetype p) {
        return sepSize > 0 && QStringView(line).mid(p, sepSize) == separator_;
    };
    qsizetype p = 0;
    while (true) {
        QString field;
        // A quote that is the last character of the line opens nothing and is read as plain text.
        if (p < line.size() && line[p] == kQuote && p + 1 < line.size()) {
            // Quoted: up to the quote that is not doubled; a line end inside is part of the
            // field, so the record goes on in the next line.
            ++p;
            while (true) {
                if (p >= line.size()) {
                    QString more;
                    // When the file ends or the size limit is reached inside a quoted field, the
                    // record ends with what has been gathered and still gives NoError.
                    if (line.size() >= kMaxRecordBytes || !NextLine(more)) break;
                    more.remove(kFormFeed);
                    line += u'\n' + more.left(kMaxRecordBytes - line.size());
                    field += u'\n';
                    // Steps over the line feed just added to `line`, since the field already has
                    // it.
                    ++p;
                    continue;
                }
                if (line[p] == kQuote) {
                    if (p + 1 < line.size() && line[p + 1] == kQuote) {
                        field += kQuote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field += line[p++];
            }
            // Anything after the closing quote up to the separator is kept as it stands.
            while (p < line.size() && !separatorAt(p)) field += line[p++];
        } else {
            while (p < line.size() && !separatorAt(p)) field += line[p++];
            field.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        }
        aryFieldData.append(field);
        // With a comma, "a,b," has length 4: after "b" p is 3, so it moves to 4 and one more pass
        // appends the empty third field before stopping.
        if (p >= line.size()) break;
        p += sepSize;  // past the separator; a line ending in one has an empty last field
    }
    return NoError;
}

// Reads from the same position as ReadRecord but takes one physical line and joins nothing. An
// empty result can mean a blank line, the end of the file or the wrong mode.
QString cCSVFile::ReadRecordAsString() {
    if (fileMode_ != ModeRead || !file_) return QString();
    QString line;
    if (!NextLine(line)) return QString();
    return line.remove(kFormFeed);
}

QString cCSVFile::GetErrorSring(qint32 ErrorCode) const {
    switch (ErrorCode) {
        case NoError: return QStringLiteral("No Error");
        case AlreadyOpen: return QStringLiteral("You already have a CSV file open.");
        case InvalidParameter: return QStringLiteral("Invalid Parameter");
        case CannotOpen: return QString();
        // The text depends on the mode at the time of this call, so it has to be fetched before
        // CloseFile resets the mode.
        case WrongMode:
            switch (fileMode_) {
                case ModeNone: return QStringLiteral("There is no file open to read or write from");
                case ModeRead: return QStringLiteral("You tried to write to file open for reading");
                case ModeWrite:
                    return QStringLiteral("You tried to read from a file open for writing");
                default: return QString();
            }
        case CannotDelete:
            return QStringLiteral("The file you are overwriting could not be deleted.");
        case FileExists: return QStringLiteral("The file you are opening already exists");
        case FileMissing: return QStringLiteral("The file does not exist");
        case WriteFailed: return QStringLiteral("Error writing data to the file");
        case ReadFailed: return QStringLiteral("Error reading data from the file");
        default: return QStringLiteral("Unknown Error Code");
    }
}
