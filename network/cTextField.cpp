/*
 * Cuts one value out of a text by a chain of narrowing steps, and loads and stores the rule that
 * drives them. GetField keeps the remaining text in `work` and its distance from the start of the
 * source in `offset`: cell, line, start and prefix move both on, in that order, while length and
 * suffix only shorten the end. The positions are stored before the cleaning, which runs through
 * replacements, HTMLToText and case. The prefix and suffix are held by ends_, which reads and
 * writes its keys under the same INI key prefix.
 */
#include "network/cTextField.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>

#include "platform/registry/PrivateProfile.h"
#include "common/hvGeneral.h"

namespace {

// Visits the node and its later siblings and goes into the children of each element, so the text
// comes out in document order. Nothing is put between elements: "<b>A</b><i>B</i>" gives "AB".
void AppendText(const xmlNode* node, QByteArray& out) {
    for (const xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (n->content) out += reinterpret_cast<const char*>(n->content);
        } else if (n->type == XML_ELEMENT_NODE) {
            // A browser shows neither scripts nor style sheets.
            const QByteArray name = QByteArray(reinterpret_cast<const char*>(n->name)).toLower();
            if (name != "script" && name != "style") AppendText(n->children, out);
        }
    }
}

// Searches depth first from the node itself and returns the first match. A null node gives null,
// so a document without a root element needs no test of its own in HTMLToText.
const xmlNode* FindElement(const xmlNode* node, const char* name) {
    for (const xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (qstricmp(reinterpret_cast<const char*>(n->name), name) == 0) return n;
        if (const xmlNode* found = FindElement(n->children, name)) return found;
    }
    return nullptr;
}

}  // namespace

// The texts are kept with their escapes and decoded in GetField. A comma inside a text must be
// given as "{2C}", since the INI value joins the texts with commas and a bare one would split the
// text at the next read.
void cTextField::SetReplaceWithSpaces(const QStringList& texts) { replaceWithSpaces_ = texts; }

// True does not promise a field: a length or a suffix alone counts here, yet GetField then still
// returns its default.
bool cTextField::HasSettings() const {
    return !Prefix().isEmpty() || Start > 0 || Length > 0 || !Suffix().isEmpty() ||
           HTMLCellNumber > 0 || LineNumber > 0;
}

QString cTextField::HTMLCell(const QString& text, qint32 cellNumber, qsizetype* contentsStart) {
    if (contentsStart) *contentsStart = 0;
    qint32 count = 0;
    qsizetype from = 0;
    while (cellNumber > 0) {
        const qsizetype open = text.indexOf(QLatin1String("<td"), from, Qt::CaseInsensitive);
        if (open < 0) return QString();
        const qsizetype close = text.indexOf(QLatin1Char('>'), open + 3);
        if (close < 0) return QString();
        const qsizetype begin = close + 1;
        const qsizetype end = text.indexOf(QLatin1String("</td"), begin, Qt::CaseInsensitive);
        if (end < 0) return QString();
        // A nested cell counts where its own "<td" stands: look on from inside this one.
        if (++count == cellNumber) {
            if (contentsStart) *contentsStart = begin;
            return text.mid(begin, end - begin);
        }
        // In "<td>a<td>b</td></td>" cell 1 is "a<td>b", ending at the first "</td", and cell 2 is
        // "b". Going on from the end of cell 1 instead would miss the inner cell.
        from = begin;
    }
    return QString();
}

QString cTextField::HTMLToText(const QString& text) {
    // This also leaves character entities alone: "A &amp; B" without a closing tag comes back
    // undecoded.
    if (!text.contains(QLatin1String("</"))) return text;
    const QByteArray html = "<html><body>" + text.toUtf8() + "</body></html>";
    // The parser takes its length as an int, so a larger text would have its size cut by the cast
    // below.
    if (html.size() > INT_MAX) return text;
    xmlInitParser();
    htmlDocPtr document =
        htmlReadMemory(html.constData(), static_cast<int>(html.size()), nullptr, "UTF-8",
                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!document) return text;
    QByteArray plain;
    if (const xmlNode* body = FindElement(xmlDocGetRootElement(document), "body"))
        AppendText(body->children, plain);
    // AppendText has copied the bytes into `plain`, so the tree can go before the conversion.
    xmlFreeDoc(document);
    return QString::fromUtf8(plain);
}

QString cTextField::GetField(const QString& source, const QString& Default) {
    lastStart_ = 0;
    lastEnd_ = 0;
    if (source.isEmpty()) return Default;
    QString work = source;
    qsizetype offset = 0;  // where `work` begins in the source
    bool positioned = false;

    if (HTMLCellNumber > 0) {
        qsizetype begin = 0;
        work = HTMLCell(work, HTMLCellNumber, &begin);
        if (work.isEmpty()) return Default;
        offset += begin;
        positioned = true;
    }
    // This only moves the beginning: the text still runs on past the end of that line unless a
    // length or suffix stops it. Lines are parted at "\n" alone, so a "\r" before it stays in the
    // text.
    if (LineNumber > 0) {
        qsizetype at = 0;
        for (qint32 n = 1; n < LineNumber; ++n) {
            const qsizetype feed = work.indexOf(QLatin1Char('\n'), at);
            if (feed < 0) return Default;
            at = feed + 1;
        }
        work = work.mid(at);
        offset += at;
        if (work.isEmpty()) return Default;
        positioned = true;
    }
    // A start equal to the size leaves the last character, so `work` cannot become empty here.
    if (Start > 0) {
        if (Start > work.size()) return Default;
        work = work.mid(Start - 1);
        offset += Start - 1;
        positioned = true;
    }
    if (!Prefix().isEmpty()) {
        const qsizetype found = work.indexOf(Prefix(), 0, Qt::CaseInsensitive);
        if (found < 0) return Default;
        const qsizetype after = found + Prefix().size();
        work = work.mid(after);
        offset += after;
        if (work.isEmpty()) return Default;
        positioned = true;
    }
    // A length or a suffix alone does not find a field.
    if (!positioned) return Default;
    // The length is applied first, so a suffix must lie wholly within those characters to be
    // found.
    if (Length > 0) work = work.left(Length);
    if (!Suffix().isEmpty()) {
        const qsizetype found = work.indexOf(Suffix(), 0, Qt::CaseInsensitive);
        // A suffix right at the beginning would leave an empty field, which counts as not found
        // even when SuffixOptional is set.
        if (found == 0) return Default;
        if (found > 0)
            work = work.left(found);
        else if (!SuffixOptional)
            return Default;
    }
    // With "Now: ABBA - SOS", prefix "Now: " and suffix " - ", offset is 5 and `work` is "ABBA",
    // so the start is 6 and the end 10.
    lastStart_ = static_cast<qint32>(offset + 1);
    lastEnd_ = static_cast<qint32>(offset + 1 + work.size());

    // The replacements run on the markup, before the tags go: with "<br>" listed, "A<br>B" becomes
    // "A B" instead of "AB". A text that decodes to nothing is skipped, because replacing an empty
    // text would put blanks around every character.
    for (const QString& raw : replaceWithSpaces_) {
        const QString text = hvGeneral::DecodeHexEscapes(raw);
        if (!text.isEmpty()) work.replace(text, QStringLiteral(" "), Qt::CaseInsensitive);
    }
    if (!KeepHTML) work = HTMLToText(work);
    switch (CorrectCase) {
        case 1:
            return work.toUpper();
        case 2:
            return work.toLower();
        case 3:
            return hvGeneral::ProperCase(work);
        default:
            return work;
    }
}

void cTextField::ReadFromConfigFile(const QString& ConfigFileName, const QString& INISection,
                                    const QString& IniValuePrefix) {
    if (ConfigFileName.isEmpty() || INISection.isEmpty() || IniValuePrefix.isEmpty()) return;
    ReadFromConfigFile(PrivateProfile::Snapshot(ConfigFileName), INISection, IniValuePrefix);
}

void cTextField::ReadFromConfigFile(const PrivateProfile::Snapshot& file, const QString& INISection,
                                    const QString& IniValuePrefix) {
    if (INISection.isEmpty() || IniValuePrefix.isEmpty()) return;
    const auto number = [&](const char* ending, qint32& member) {
        const qint32 value = file.GetInt(INISection, IniValuePrefix + QLatin1String(ending), 0);
        if (value > 0) member = value;
    };
    number(".LineNumber", LineNumber);
    number(".Start", Start);
    number(".Length", Length);
    number(".CorrectCase", CorrectCase);
    number(".HTMLCellNumber", HTMLCellNumber);
    ends_.ReadFromConfigFile(file, INISection, IniValuePrefix);
    const QString replacements =
        file.GetString(INISection, IniValuePrefix + QLatin1String(".ReplaceWithSpaces"), QString());
    // Splitting comes before decoding, so an escaped comma stays inside its text.
    if (!replacements.isEmpty()) replaceWithSpaces_ = replacements.split(QLatin1Char(','));
}

void cTextField::WriteToConfigFile(const QString& ConfigFileName, const QString& INISection,
                                   const QString& IniValuePrefix) const {
    if (ConfigFileName.isEmpty() || INISection.isEmpty() || IniValuePrefix.isEmpty()) return;
    // All keys, those of ends_ included, go into one batch with a single commit. A failed commit
    // is only logged; the caller is not told.
    PrivateProfile::Batch batch(ConfigFileName);
    const auto put = [&](const char* ending, const QString& value) {
        hvGeneral::WriteINIString(batch, INISection, IniValuePrefix + QLatin1String(ending), value,
                                  QString());
    };
    const auto number = [](qint32 value) { return value ? QString::number(value) : QString(); };
    put(".LineNumber", number(LineNumber));
    put(".Start", number(Start));
    put(".Length", number(Length));
    put(".CorrectCase", number(CorrectCase));
    put(".ReplaceWithSpaces", replaceWithSpaces_.join(QLatin1Char(',')));
    put(".HTMLCellNumber", number(HTMLCellNumber));
    ends_.WriteToConfigFile(batch, INISection, IniValuePrefix);
    if (!batch.Commit())
        hvGeneral::DebugLog(QStringLiteral("Text field not written : ") + IniValuePrefix);
}
