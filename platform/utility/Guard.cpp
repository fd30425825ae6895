/*
 * Turns an exception caught by a guard into a text naming the handler's place and passes it on.
 * GuardContext cuts that name out of the source location; ReportUnexpected hands it with the
 * description to the installed reporter, or writes a Qt warning while none is set. The reporter is
 * one atomic pointer shared by the whole process.
 */
#include "platform/utility/Guard.h"

#include <QtGlobal>
#include <atomic>
#include <string_view>

namespace hvGeneral {

namespace {
std::atomic<UnexpectedReporter> reporter{nullptr};
}  // namespace

void SetUnexpectedReporter(UnexpectedReporter report) { reporter.store(report); }

QString GuardContext(const std::source_location& where) {
    // The compiler's name carries the return type and the parameters ("void frmMain::Tick()",
    // "frmMain::Build()::<lambda()>"): the name proper is the word before the first top-level
    // parenthesis.
    const std::string_view function = where.function_name();
    constexpr std::string_view kAnonymous = "(anonymous namespace)";
    std::size_t start = 0, end = function.size();
    int depth = 0;
    for (std::size_t i = 0; i < function.size(); ++i) {
        const char c = function[i];
        if (c == '<' || c == '[') {
            ++depth;
        } else if ((c == '>' || c == ']') && depth > 0) {
            --depth;
        } else if (depth == 0 && c == ' ') {
            // A blank outside brackets moves the start on: in "void frmMain::Tick()" start becomes
            // 5 and the parenthesis sets end to 18, which leaves frmMain::Tick.
            start = i + 1;
        } else if (depth == 0 && c == '(') {
            // The anonymous marker is stepped over whole, so that its parenthesis does not end the
            // name and its blank does not move the start.
            if (!function.substr(i).starts_with(kAnonymous)) {
                end = i;
                break;
            }
            i += kAnonymous.size() - 1;
        }
    }
    if (start >= end) start = 0;
    const std::string_view file = where.file_name();
    const std::size_t slash = file.find_last_of('/');
    const std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
    return QStringLiteral("in %1 (%2:%3)")
        .arg(QString::fromUtf8(function.substr(start, end - start)), QString::fromUtf8(base),
             QString::number(where.line()));
}

void ReportUnexpected(const std::source_location& where, const QString& description) {
    try {
        const QString context = GuardContext(where);
        // Loaded once, so that the pointer tested is also the one called when another thread sets
        // a new reporter.
        if (const UnexpectedReporter report = reporter.load()) {
            report(context, description);
        } else {
            qWarning("There was a problem %s: %s", qUtf8Printable(context),
                     qUtf8Printable(description));
        }
    } catch (...) {
        // The report never fails towards the guard.
    }
}

}  // namespace hvGeneral
