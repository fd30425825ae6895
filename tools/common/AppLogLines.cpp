/*
 * Joins text pieces in the caller's buffer and passes on each line once its CR LF is there,
 * keeping any unfinished rest for the next call.
 */
#include "tools/common/AppLogLines.h"

namespace AppLogLines {

void Collect(QString& pending, const QString& text, bool endLine,
             const std::function<void(const QString&)>& writeLine) {
    pending += text;
    if (endLine) pending += QStringLiteral("\r\n");
    // Searching the joined text also finds a CR and LF that came in separate calls.
    for (qsizetype at = pending.indexOf(QStringLiteral("\r\n")); at >= 0;
         at = pending.indexOf(QStringLiteral("\r\n"))) {
        writeLine(pending.left(at));
        pending.remove(0, at + 2);
    }
}

}  // namespace AppLogLines
