#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <concepts>
#include <exception>
#include <functional>
#include <iterator>
#include <source_location>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/utility/Guard.h"
#include "platform/registry/PrivateProfile.h"

class QComboBox;
class QIODevice;
class QWidget;

// An object whose members a configured text may read by name (ExpandObjectTokens). Only the
// members the object chooses to expose can be read; nothing is looked up by reflection.
class ITokenObject {
public:
    virtual ~ITokenObject() = default;
    // False when there is no such member, the arguments do not suit it or it has no value.
    virtual bool ReadMember(const QString& name, const QVariantList& args,
                            QVariant& value) const = 0;
};

// A fixed table of readable members, each with the number of arguments it takes.
// Names are compared without case. A member whose name ends in "XML" gives its document's
// serialised text.
class TokenMemberTable : public ITokenObject {
public:
    using Getter = std::function<QVariant(const QVariantList& args)>;
    // A getter returning an invalid QVariant counts as a failed read.
    void Add(const QString& name, int argumentCount, Getter getter);
    bool ReadMember(const QString& name, const QVariantList& args, QVariant& value) const override;

private:
    struct Member {
        QString name;
        int argumentCount;
        Getter getter;
    };
    std::vector<Member> members_;
};

namespace hvGeneral {

// ---- Text helpers ---------------------------------------------------------------------------
// They keep no state and return an empty text where a value is missing, never an error.
// "ANSI" codes are Windows-1252 codes.

// The value of the option `name` followed by `separator` in `parameters`; empty when absent.
// With a terminator (and a name not beginning with "<", a separator other than ">") the
// option is found only at the start of the text or after the terminator.
QString GetParameter(const QString& parameters, const QString& name, const QString& separator,
                     bool trim, const QString& terminator);
// As GetParameter, with the whole-word rule only when `wholeWord` is set; `unquote` passes the
// value through GeneralUtilities::UnquoteToken.
QString GetParameterEx(const QString& parameters, const QString& name, const QString& separator,
                       bool unquote, const QString& terminator, bool wholeWord);

// Every %NAME% of a process environment variable replaced by its value, names without case,
// variable after variable in the order of the environment.
QString ExpandEnvVariables(const QString& text);
// Every {XX} (X a hexadecimal digit) replaced by the character of that Windows-1252 code.
QString DecodeHexEscapes(const QString& text);

// Replacements of one call are bounded, so that a value that yields its own token again
// cannot make the call run away: after this many replacements, or when a replacement would
// make the text longer than kMaxExpandedLength, the text is returned as it stands.
inline constexpr int kMaxTokenReplacements = 64;
inline constexpr qsizetype kMaxExpandedLength = 65536;
// Every token prefix + member [_argument ...] + ">" replaced by that member of `object`, read
// with its arguments (numbers as doubles, others as texts; at most four), or by
// `defaultText` when that read fails or gives an empty text. Empty when `object` is null or
// the text or the prefix is empty.
QString ExpandObjectTokens(const ITokenObject* object, const QString& text, const QString& prefix,
                           const QString& defaultText);

QString ProperCase(const QString& text);

// The longest beginning of the text that fits the width, cut back to before its last blank
// when it had to be cut. Empty when there is nothing to measure with.
QString FitTextToWidth(const GeneralUtilities::TextMeasure& measure, const QString& text,
                       double width);

// Each byte gets the Windows-1252 code of the character at its offset ("?" for a character
// that code page lacks); bytes past the end of the text get 0. The size stays.
void StringToByteArray(std::span<uchar> bytes, const QString& text);
void StringToByteArray(QByteArray& bytes, const QString& text);

// True when the array holds nothing.
template <class Container>
bool IsArrayEmpty(const Container& array) {
    return std::size(array) == 0;
}

// The longest line ReadTextLine returns; a longer one is skipped and read as "".
inline constexpr qsizetype kMaxTextLineBytes = 1024 * 1024;
// The next line of an open file, without CR and LF; "" for a missing or closed file, at the
// end of the file and after a read error.
QString ReadTextLine(QIODevice* file);

// Enables or disables the box and gives it the window background (enabled) or the button
// face (disabled) as its background. Nothing without a box.
// (In the widgets part, orvane_common_widgets.)
void EnableCombo(QComboBox* combo, bool enabled);

// The folder browser's flags: file-system folders only, a box to type a folder in, a typed
// folder checked (it does not exist: the operator is asked to create it), the new style.
inline constexpr qint32 bifReturnOnlyFsDirs = 1;
inline constexpr qint32 bifEditBox = 16;
inline constexpr qint32 bifValidate = 32;
inline constexpr qint32 bifNewDialogStyle = 64;
// Lets the operator choose a folder, modal on `owner`, with `title` above the folders,
// starting at `initialFolder` (the user's home when empty). Flags -1 stand for the new
// style with the box; the box brings the check. A typed folder that does not exist is
// offered for creation: No, or a folder that cannot be made, keeps the browser open. The
// folder chosen, without a trailing separator ("/" for the root); empty when cancelled, or
// unattended, where nobody could choose.
// (In the widgets part, orvane_common_widgets.)
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder,
                        qint32 flags = -1);

// ---- Debug log ------------------------------------------------------------------------------
// One file per program and day: <folder><program>.<yyyymmdd>.log, the date the local date when
// the line is written (Clock). The program is GeneralUtilities::App().EXEName (the running
// executable's name until a program hands over its own). The folder is
// GeneralUtilities::DebugPath(); else, read once per process, the machine-wide registry value
// "SOFTWARE\Halvane" DebugPath (stored into DebugPath() with a "/" added); else
// <ORVANE_ROOT>/DebugFiles/, the stand-in for "DebugFiles at the root of the Windows folder's
// drive" (the Windows folder is <ORVANE_ROOT>/Windows, so its "drive" is ORVANE_ROOT). The
// folder is created when missing. Lines are UTF-8 ended by CR LF, appended with one write.
//
// A line: "hh:nn:ss" and ".cc" (hundredths, rounded, at most .99); at a configured level of
// 10 or more " " + resident size and " " + swap usage of the process in bytes, each
// right-aligned in 10 characters; four blanks per indent step and one more; the message.
//   14:05:09.37 Start GetTempFile
//   14:05:09.37     Assign a string
//   14:05:09.37   12345678       4096 Start GetTempFile          (level 10)
//
// Configured levels (GeneralUtilities::DebugMode): 0 nothing, -1 everything, otherwise lines
// whose level is at most the configured one; a line level of -1 counts as 5. A line that is
// not written costs one level read and changes no indentation.
//
// When the folder cannot be created the line is dropped and a warning box (through the
// message service) says so once per process, not on every line; a file that cannot be opened
// or written loses the line silently.
enum DebugLevel { dbmOff = 0, dbmAll = -1, dbmNormal = 5, dbmMax = 10 };
enum IndentOperation { hvNone = 0, hvIndent = 1, hvOutdent = 2, hvReset = 3 };

// hvIndent writes the line, then indents; hvOutdent goes back one step (never below 0), then
// writes; hvReset goes to 0, then writes; anything else writes at the current indent.
void DebugLog(const QString& message, int level = dbmNormal, int indentOperation = hvNone);
// True when a line of this level would be written; for callers whose text costs to build.
bool DebugLevelOn(int level);

// Chooses the process's debug level once, first thing at start-up. Hands the running program
// to GeneralUtilities::SetApp unless a program already did. A level already set (not 0)
// stays. "/DEBUG" anywhere in GeneralUtilities::CommandLine() (or, before that is stored, the
// process's arguments) sets it from its value: MAX 10, NORMAL or MEDIUM 5, NONE or OFF 0,
// anything else or no value 10, letters in any case. Without the switch: the machine-wide
// registry value "SOFTWARE\Halvane" DebugMode, 0 when absent.
void InitDebugLevel();

// Resident set (VmRSS) and swap use (VmSwap) of the own process in bytes, the Linux stand-ins
// for the working set and the page-file usage; both 0 when they cannot be read.
void GetProcessMemory(qint64& workingSetSize, qint64& pagefileUsage);

// The per-process state of the log (indent, registry folder read, folder warning given) back
// to its state at process start; for tests.
void ResetDebugLogState();

// The "Start " and "Finish " (or "Exit ") lines of a procedure, so that none writes them by
// hand. The start line indents in; the closing line, written once, indents out:
//   Trace trace("GetBreakLengths", ":" + from);    Start GetBreakLengths:<from>
//   return trace.Exit(" as invalid date"), false;  Exit as invalid date
//   (leaving the scope)                            Finish GetBreakLengths
// A split's procedures prefix every line with "(<split>) ":
//   auto trace = Trace::ForSplit(1, "BreakCueSD", ":...");   (1) Start BreakCueSD:...
//   trace.Exit(": Couldn't find break in log");              (1) Exit: Couldn't find break ...
class Trace {
public:
    explicit Trace(const QString& name, const QString& detail = QString(), int level = dbmNormal);
    static Trace ForSplit(int split, const QString& name, const QString& detail = QString(),
                          int level = dbmNormal);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // A line inside the procedure, prefixed, at the current indent.
    void Log(const QString& text, int level = dbmNormal) const;
    // Closes with "Exit" followed by `rest` as it stands (" : Invalid GroupNo", ": Dumped").
    void Exit(const QString& rest);
    // Closes with the finish line ("Finish <name>" unless set otherwise) followed by `detail`.
    void Finish(const QString& detail = QString());
    // Closes with `line` (after the prefix) where a procedure words its end otherwise
    // ("End GetTempFile", "Finished BreakCueIndex ").
    void Close(const QString& line);
    // The line the scope's end writes, unless the procedure closes otherwise first.
    void SetFinishLine(const QString& line);

private:
    Trace(const QString& prefix, const QString& name, const QString& detail, int level);
    QString prefix_;
    QString finishLine_;
    int level_;
    bool closed_ = false;
};

// ---- Error reports --------------------------------------------------------------------------
// "There was a problem " + context, and, when the description (trimmed) is not empty,
// " and the error's description was reported as : " + LF LF + '"' + description + '"'. Shown
// with the warning icon unless silent, always written to the debug log at level 5; returned.
QString ShowProblem(const QString& context, const QString& description, bool silent);

// ---- The handler guard ----------------------------------------------------------------------
// Guarded, GuardedSlot and ConnectGuarded live low in the tree (Guard.h) so that the platform's
// controls guard their slots too; in a program with this library their reports are the silent
// error report (ShowProblem) below, from the start of every program that includes this header.
bool InstallGuardReporter();
inline const bool guardReporterInstalled = InstallGuardReporter();

// The report for an error number: no description for 0; otherwise the number's standard text
// (ErrorText) or, for a number without one, the caught error's own description followed by
// " (<number>)".
QString ReportError(const QString& context, int errorNumber, bool silent,
                    const QString& errorDescription = QString());

// The standard error numbers and their texts, as the programs have always reported them.
enum ErrorNumber {
    errInvalidProcedureCall = 5,    // "Invalid procedure call or argument"
    errOverflow = 6,                // "Overflow"
    errOutOfMemory = 7,             // "Out of memory"
    errSubscriptOutOfRange = 9,     // "Subscript out of range"
    errDivisionByZero = 11,         // "Division by zero"
    errTypeMismatch = 13,           // "Type mismatch"
    errBadFileNameOrNumber = 52,    // "Bad file name or number"
    errFileNotFound = 53,           // "File not found"
    errBadFileMode = 54,            // "Bad file mode"
    errFileAlreadyOpen = 55,        // "File already open"
    errDeviceIO = 57,               // "Device I/O error"
    errFileAlreadyExists = 58,      // "File already exists"
    errDiskFull = 61,               // "Disk full"
    errInputPastEndOfFile = 62,     // "Input past end of file"
    errTooManyFiles = 67,           // "Too many files"
    errDeviceUnavailable = 68,      // "Device unavailable"
    errPermissionDenied = 70,       // "Permission denied" (also: locked by its writer)
    errDiskNotReady = 71,           // "Disk not ready"
    errPathFileAccess = 75,         // "Path/File access error"
    errPathNotFound = 76,           // "Path not found"
    errObjectNotSet = 91,           // "Object variable or With block variable not set"
    errInvalidUseOfNull = 94,       // "Invalid use of Null"
    errInvalidPropertyValue = 380,  // "Invalid property value"
    errCannotCreateObject = 429,    // "ActiveX component can't create object"
    errNoSuchMember = 438,          // "Object doesn't support this property or method"
    errPrinter = 482,               // "Printer error"
    errCancelSelected = 32755,      // "Cancel was selected." (a dialog the user cancelled)
};
// The text of a number of the table; "" for any other number.
QString ErrorText(int errorNumber);
// The table's number for a system error (errno): ENOENT 53, ENOTDIR 76, EACCES and EPERM 70,
// EEXIST 58, ENOSPC and EDQUOT 61, EMFILE and ENFILE 67, EIO 57, EISDIR and EROFS 75, ENXIO
// and ENODEV 68, EBUSY and ETXTBSY 70, ENOMEM 7, EBADF 52; 0 for 0; any other: 57.
int ErrorNumberFromErrno(int systemError);

// ---- INI writes, temporary files, ISO dates, update information -----------------------------

// Writes the key, or deletes it when the value equals the default (case counts), so a
// settings file holds only values that differ from their defaults. True on success.
bool WriteINIString(const QString& section, const QString& key, const QString& value,
                    const QString& iniFile, const QString& defaultValue);
// The same rule for a save of many keys: recorded in the batch, written on its Commit.
void WriteINIString(PrivateProfile::Batch& batch, const QString& section, const QString& key,
                    const QString& value, const QString& defaultValue);

// A new file in `folder` (the user's temporary folder when empty) named from the first three
// letters or digits of the program's title in upper case, a unique part and "." + extension
// ("TMP" gives the system's usual name, "" leaves the name ending in the dot). The file is
// created empty, exclusively and readable by its owner only, so nobody can take or link the
// name before the caller uses it: write into it, or rename a file over it with rename(2)
// (QFile::rename refuses an existing target). Empty when no file can be made there.
QString GetTempFile(const QString& folder, const QString& extension);

// The date value (automation date) of a record: the day plus its seconds rounded to the whole
// second; -1 (29 December 1899, midnight) for a record that holds no date.
DateValue DateFromSDate(const SDate& stamp);
// "YYYY-MM-DD" + "T" + the seconds as DateTimeUtilities::SecondsToText format 2.
QString FormatDateTimeISO(const SDate& stamp);
// "YYYY-MM-DDTHH:MM:SS" of a local record, converted to UTC first with `toUtc`; "Z" appended
// only when both flags are set. A record that holds no date gives 1899-12-29T00:00:00.
QString FormatISO8601(const SDate& stamp, bool toUtc, bool addZone);

// <program folder>/<program>.rtf when it exists, else <program folder>/Updates.rtf.
QString GetUpdatesFileName();
// The file exists and its last write (to the second) is later than the time stored as
// UpdateInformationFileDateUTC under HKEY_CURRENT_USER\<registryKey>; true when nothing is
// stored. A stored text in the system's own date format is taken as local time, any other as
// an ISO 8601 text in UTC.
bool IsFileNewerThanSeen(const QString& file, const QString& registryKey);
// Stores the file's last-write time (UTC, to the second) as FormatDateTimeISO writes it;
// nothing for a missing file.
void MarkFileSeen(const QString& file, const QString& registryKey);
bool HasUpdatesFileChanged(const QString& registryKey);
void MarkUpdatesFileSeen(const QString& registryKey);

}  // namespace hvGeneral
