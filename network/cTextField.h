#pragma once
#include <QString>
#include <QStringList>

#include "network/cTextFieldModifier.h"

// A rule that cuts one value out of a text (a received serial message, a line of a
// now-playing file, an HTML page): it positions on an HTML table cell, a line, a character
// position and a prefix, limits by a length and a suffix, then turns the replacement texts
// into blanks, HTML into plain text and corrects the case. Positions and line numbers count
// from 1; 0 means not used. Finding the prefix, the suffix and the replacements ignores case.
//
// Its settings live in INI files as keys sharing a prefix: <prefix>.LineNumber, .Start,
// .Length, .CorrectCase, .HTMLCellNumber, .Prefix, .Suffix and .ReplaceWithSpaces (texts
// separated by ","). The prefix, suffix and replacement texts may hold escapes "{XX}" for
// awkward characters ("{0D}" a carriage return, "{2C}" a comma). Nothing here throws.
class cTextField {
public:
    qint32 Start = 0;
    qint32 Length = 0;
    qint32 LineNumber = 0;
    qint32 HTMLCellNumber = 0;
    // 0 none, 1 capitals, 2 small letters, 3 each word capitalised; other values none.
    qint32 CorrectCase = 0;
    // For the program's own code: leave HTML as it is; let a missing suffix run the field to
    // the end of the text.
    bool KeepHTML = false;
    bool SuffixOptional = false;

    QString Prefix() const { return ends_.Prefix(); }
    QString Suffix() const { return ends_.Suffix(); }
    QString RawPrefix() const { return ends_.RawPrefix(); }
    void SetRawPrefix(const QString& value) { ends_.SetRawPrefix(value); }
    QString RawSuffix() const { return ends_.RawSuffix(); }
    void SetRawSuffix(const QString& value) { ends_.SetRawSuffix(value); }
    QStringList ReplaceWithSpaces() const { return replaceWithSpaces_; }
    void SetReplaceWithSpaces(const QStringList& texts);

    // The field, or `Default` when the rule finds nothing. Not trimmed.
    QString GetField(const QString& source, const QString& Default);
    // Whether anything positions or limits the field (case and replacements do not count).
    bool HasSettings() const;
    // After GetField: where the field stood in the source (from 1) and just after it, as cut
    // and before it was cleaned; both 0 after a failure.
    qint32 LastStartPosition() const { return lastStart_; }
    qint32 LastEndPosition() const { return lastEnd_; }

    // Only the keys that are present with a value above 0 (numbers) or not empty (texts)
    // change their setting; the texts are taken to 255 characters. Nothing for an empty
    // file name, section or key prefix.
    void ReadFromConfigFile(const QString& ConfigFileName, const QString& INISection,
                            const QString& IniValuePrefix);
    void ReadFromConfigFile(const PrivateProfile::Snapshot& file, const QString& INISection,
                            const QString& IniValuePrefix);
    // Every key; those at 0 or empty are deleted.
    void WriteToConfigFile(const QString& ConfigFileName, const QString& INISection,
                           const QString& IniValuePrefix) const;

    // The contents of cell `cellNumber` (from 1) in the order the "<td" stand in the text,
    // up to the first "</td" after them; empty when there are fewer cells.
    static QString HTMLCell(const QString& text, qint32 cellNumber, qsizetype* contentsStart);
    // The plain text of HTML as a browser shows a body of it: tags removed, character
    // entities decoded. Text without any closing tag is returned as it is.
    static QString HTMLToText(const QString& text);

private:
    cTextFieldModifier ends_;
    QStringList replaceWithSpaces_;
    qint32 lastStart_ = 0;
    qint32 lastEnd_ = 0;
};
