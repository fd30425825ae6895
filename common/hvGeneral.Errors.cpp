/*
 * Turns error numbers into texts and reports problems to the user and the debug log. ReportError
 * finds the description through ErrorText and hands it to ShowProblem, which builds the sentence,
 * shows it unless silent and logs it. ErrorNumberFromErrno brings system errors into the same set
 * of numbers, and InstallGuardReporter sends unexpected errors down the same path without a
 * message box.
 */
#include <cerrno>
#include <exception>
#include <string_view>

#include "common/MessageService.h"
#include "common/hvGeneral.h"

namespace hvGeneral {

namespace {

struct ErrorEntry {
    int number;
    const char* text;
};

// Searched from the top and the first match wins, so a number entered twice would hide its later
// text.
constexpr ErrorEntry kErrorTable[] = {
    {errInvalidProcedureCall, "Invalid procedure call or argument"},
    {errOverflow, "Overflow"},
    {errOutOfMemory, "Out of memory"},
    {errSubscriptOutOfRange, "Subscript out of range"},
    {errDivisionByZero, "Division by zero"},
    {errTypeMismatch, "Type mismatch"},
    {errBadFileNameOrNumber, "Bad file name or number"},
    {errFileNotFound, "File not found"},
    {errBadFileMode, "Bad file mode"},
    {errFileAlreadyOpen, "File already open"},
    {errDeviceIO, "Device I/O error"},
    {errFileAlreadyExists, "File already exists"},
    {errDiskFull, "Disk full"},
    {errInputPastEndOfFile, "Input past end of file"},
    {errTooManyFiles, "Too many files"},
    {errDeviceUnavailable, "Device unavailable"},
    {errPermissionDenied, "Permission denied"},
    {errDiskNotReady, "Disk not ready"},
    {errPathFileAccess, "Path/File access error"},
    {errPathNotFound, "Path not found"},
    {errObjectNotSet, "Object variable or With block variable not set"},
    {errInvalidUseOfNull, "Invalid use of Null"},
    {errInvalidPropertyValue, "Invalid property value"},
    {errCannotCreateObject, "ActiveX component can't create object"},
    {errNoSuchMember, "Object doesn't support this property or method"},
    {errPrinter, "Printer error"},
    {errCancelSelected, "Cancel was selected."},
};

}  // namespace

// The message is declared outside the try, so the caller gets whatever was built even if showing
// or logging throws. An empty description leaves just "There was a problem" and the context.
QString ShowProblem(const QString& context, const QString& description, bool silent) {
    QString message;
    try {
        const QString trimmedDescription = description.trimmed();
        message = QStringLiteral("There was a problem ") + context.trimmed();
        if (!trimmedDescription.isEmpty()) {
            message += QStringLiteral(" and the error's description was reported as : \n\n\"") +
                       trimmedDescription + QLatin1Char('"');
        }
        // Shown before it is logged: an exception from Show skips the log line.
        if (!silent) MessageService::Show(message, MessageService::Icon::Warning);
        DebugLog(message, dbmNormal, hvNone);
    } catch (...) {
        // The report never fails towards its caller.
    }
    return message;
}

QString ReportError(const QString& context, int errorNumber, bool silent,
                    const QString& errorDescription) {
    QString description;
    // Number 0 means no description, and errorDescription is then ignored.
    if (errorNumber != 0) {
        description = ErrorText(errorNumber).trimmed();
        if (description.isEmpty()) {
            // The caller's text is used only for numbers the table lacks: "Odd" with 99999 gives
            // "Odd (99999)". For a known number the table's text replaces it.
            description = errorDescription + QStringLiteral(" (") + QString::number(errorNumber) +
                          QLatin1Char(')');
        }
    }
    return ShowProblem(context, description, silent);
}

QString ErrorText(int errorNumber) {
    for (const ErrorEntry& entry : kErrorTable)
        if (entry.number == errorNumber) return QString::fromLatin1(entry.text);
    return QString();
}

// Takes the value rather than reading errno, so the caller must save it before another call
// changes it. 0 stays 0, which ReportError takes as nothing to describe.
int ErrorNumberFromErrno(int systemError) {
    switch (systemError) {
        case 0:
            return 0;
        case ENOENT:
            return errFileNotFound;
        case ENOTDIR:
            return errPathNotFound;
        case EACCES:
        case EPERM:
        case EBUSY:
        case ETXTBSY:
            return errPermissionDenied;
        case EEXIST:
            return errFileAlreadyExists;
        case ENOSPC:
        case EDQUOT:
            return errDiskFull;
        case EMFILE:
        case ENFILE:
            return errTooManyFiles;
        case EISDIR:
        case EROFS:
            return errPathFileAccess;
        case ENXIO:
        case ENODEV:
            return errDeviceUnavailable;
        case ENOMEM:
            return errOutOfMemory;
        case EBADF:
            return errBadFileNameOrNumber;
        default:
            // Any error not listed above becomes a device error, so a failure never comes back as
            // 0.
            return errDeviceIO;
    }
}

namespace {

// Passes silent as true, so these reports reach the debug log only.
void ReportToDebugLog(const QString& context, const QString& description) {
    ShowProblem(context, description, true);
}

}  // namespace

// Registers the reporter for the whole process; the result is always true and says nothing about
// success.
bool InstallGuardReporter() {
    SetUnexpectedReporter(&ReportToDebugLog);
    return true;
}

}  // namespace hvGeneral
