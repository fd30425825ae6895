#pragma once
// A log line that the cart tools build in several calls ("Moving ..." then "OK"): the pieces
// are collected and every completed line handed on whole, without its line break.
#include <QString>
#include <functional>

namespace AppLogLines {

// Takes `text` (and CR LF with `endLine`) into `pending`; every line completed goes to
// `writeLine`.
void Collect(QString& pending, const QString& text, bool endLine,
             const std::function<void(const QString&)>& writeLine);

}  // namespace AppLogLines
