#pragma once
#include <QByteArray>

class QTextDocument;

// Rich text files (RTF) as the rich text box reads and writes them: paragraphs, line breaks,
// tabs, bold, italic, underline and font size, with the characters of the Windows code page
// and Unicode escapes; read, also the text's fonts and colours from the file's font and colour
// tables. Pictures, tables and the other groups a word processor writes are passed over; their
// text, where they have one, is kept.
namespace RichTextFile {

// Groups nested deeper than this make the file unreadable rather than the reader's stack.
inline constexpr int kMaxDepth = 200;
// Paragraphs beyond this many are read as line breaks of the last one: a document of a few
// megabytes of breaks would otherwise take gigabytes.
inline constexpr int kMaxParagraphs = 100000;

// Replaces the document's content; false (the document untouched) for bytes that are not a
// rich text file: no "{\rtf" at the start, unbalanced braces, or nesting beyond kMaxDepth.
bool Read(const QByteArray& rtf, QTextDocument& document);
QByteArray Write(const QTextDocument& document);

}  // namespace RichTextFile
