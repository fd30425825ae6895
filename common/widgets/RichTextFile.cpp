/*
 * Reads RTF into a QTextDocument and writes one back as RTF. Reader goes through the bytes once,
 * keeps one State per open group and sends each character through Put, which collects characters
 * of the same look into a run. Flush inserts that run when the look changes, and Read has to call
 * it once more after the last character. Read parses into a document of its own and touches the
 * caller's only on success. Write puts each text fragment into its own group, in a form that Read
 * takes back.
 */
#include "common/widgets/RichTextFile.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVector>
#include <algorithm>
#include <cctype>

#include "platform/utility/TextFile.h"

namespace RichTextFile {

namespace {

// Where a group's characters go: the document, or one of the two tables that name the fonts
// and colours the document's \f and \cf words refer to by number.
enum class Destination { Text, FontTable, ColourTable };

// The settings that hold inside one group. An opening brace saves a copy and the closing one
// brings it back, so a change ends with its group; nested groups inherit skip and destination too.
struct State {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // RTF gives sizes in half points, so 24 is 12 points.
    double halfPoints = 24;
    bool skip = false;
    int unicodeSkip = 1;
    long font = -1;  // none chosen: the document's default font
    long colour = 0;  // 0: the automatic colour
    Destination destination = Destination::Text;
};

// Tables this long are not a word processor's; the rest of the entries are passed over.
constexpr int kMaxTableEntries = 4096;

// Groups that hold no text of the document.
const QSet<QByteArray>& SkippedDestinations() {
    // Built on the first call and kept, since each control word is looked up here.
    static const QSet<QByteArray> names{
        "stylesheet", "info",     "pict",    "object",  "header",
        "footer",    "headerl",  "headerr",    "headerf",  "footerl", "footerr", "footerf",
        "listtable", "listoverridetable",      "rsidtbl",  "generator", "themedata",
        "colorschememapping",    "latentstyles", "datastore", "xmlnstbl", "filetbl",
        "revtbl",    "footnote", "field",      "fldinst",  "bkmkstart", "bkmkend"};
    return names;
}

QChar Windows1252(uchar byte) { return TextFile::FromWindows1252(byte); }

// Keeps a reference to the bytes and a cursor into the document, so both must outlive it.
class Reader {
public:
    Reader(const QByteArray& rtf, QTextDocument& document) : in_(rtf), cursor_(&document) {}

    // Returns false if the text doesn't start as RTF, nests too deeply, breaks off or has more
    // than blanks after its group. Unknown control words are passed over, so newer documents can
    // still be read.
    bool Run() {
        if (!in_.startsWith("{\\rtf")) return false;
        QVector<State> stack;
        State state;
        int pendingSkip = 0;
        for (qsizetype i = 0; i < in_.size();) {
            const char c = in_[i];
            if (c == '{') {
                // Bounds the stack, so a file made of opening braces can't use up the memory.
                if (stack.size() >= kMaxDepth) return false;
                stack.push_back(state);
                ++i;
                continue;
            }
            if (c == '}') {
                if (stack.isEmpty()) return false;
                // Whatever was set inside the group, including skip and the table being read, ends
                // here.
                state = stack.takeLast();
                ++i;
                if (stack.isEmpty()) {
                    // Only blanks may follow the document's group.
                    for (; i < in_.size(); ++i)
                        if (!std::isspace(uchar(in_[i])) && in_[i] != '\0') return false;
                    return true;
                }
                continue;
            }
            // Line breaks in the file only lay out its source; a paragraph comes from \par, or
            // from a backslash before the break.
            if (c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            if (c != '\\') {
                if (pendingSkip > 0) {
                    --pendingSkip;
                } else {
                    Put(state, Windows1252(uchar(c)));
                }
                ++i;
                continue;
            }
            // A control word or symbol.
            ++i;
            // A backslash as the last byte starts nothing, so the text is cut off and the reading
            // fails.
            if (i >= in_.size()) return false;
            const char s = in_[i];
            // A control symbol is a single character other than a letter, and takes neither a
            // number nor a closing blank.
            if (!std::isalpha(uchar(s))) {
                ++i;
                switch (s) {
                    case '\\':
                    case '{':
                    case '}':
                        if (pendingSkip > 0) --pendingSkip; else Put(state, QChar(s));
                        break;
                    case '\'': {
                        bool ok = false;
                        // Two hex digits give a Windows-1252 code, so \'e9 is an accented e. The
                        // two places are passed over even if they aren't digits. Near the end this
                        // can carry the index past the size, which the loop's condition allows
                        // for.
                        const uint code = in_.mid(i, 2).toUInt(&ok, 16);
                        i += 2;
                        if (pendingSkip > 0) --pendingSkip;
                        else if (ok) Put(state, Windows1252(uchar(code)));
                        break;
                    }
                    case '~':
                        Put(state, QChar(0xA0));
                        break;
                    case '*':
                        // The symbol marks a group that a reader may ignore if it doesn't know it,
                        // and here each such group is ignored up to its closing brace.
                        state.skip = true;
                        break;
                    case '\r':
                    case '\n':
                        Paragraph(state);
                        break;
                    case '\t':
                        Put(state, QChar(u'\t'));
                        break;
                    default:
                        break;
                }
                continue;
            }
            // A word ends at the first character that isn't a letter, or after 32 letters.
            const qsizetype start = i;
            while (i < in_.size() && std::isalpha(uchar(in_[i])) && i - start < 32) ++i;
            const QByteArray word = in_.mid(start, i - start);
            bool hasNumber = false;
            long number = 0;
            const qsizetype numberStart = i;
            // The number may start with a minus and is at most ten characters long with it.
            // "\fs17" gives the word fs and 17; a minus without digits fails to convert and leaves
            // hasNumber false.
            if (i < in_.size() && (in_[i] == '-' || std::isdigit(uchar(in_[i])))) {
                ++i;
                while (i < in_.size() && std::isdigit(uchar(in_[i])) && i - numberStart < 10) ++i;
                number = in_.mid(numberStart, i - numberStart).toLong(&hasNumber);
            }
            // One blank after a control word belongs to the word. A second one is text, so in "\b
            // x" one blank is kept.
            if (i < in_.size() && in_[i] == ' ') ++i;
            pendingSkip = 0;
            Word(word, hasNumber, number, state, pendingSkip);
        }
        // A closed outer group has already returned above, so input that ends here still has a
        // group open and the result is false.
        return stack.isEmpty();
    }

private:
    void Word(const QByteArray& word, bool hasNumber, long number, State& state, int& pendingSkip) {
        // Asked before the tables, so a skipped group is skipped there too. The flag goes back
        // when the group's brace closes.
        if (SkippedDestinations().contains(word)) {
            state.skip = true;
            return;
        }
        if (word == "fonttbl") {
            state.destination = Destination::FontTable;
            return;
        }
        if (word == "colortbl") {
            state.destination = Destination::ColourTable;
            // An invalid colour means that the entry has had no colour word yet.
            colour_ = QColor();
            return;
        }
        // Inside the font table only \f counts, as it begins an entry. The other words describe
        // the font and must not reach the text's formatting below.
        if (state.destination == Destination::FontTable) {
            if (word == "f" && hasNumber) {
                tableFont_ = number;
                fontName_.clear();
            }
            return;
        }
        if (state.destination == Destination::ColourTable) {
            // Held to 0..255, the range QColor takes; a word without a number counts as 0.
            const int value = hasNumber ? int(std::clamp(number, 0L, 255L)) : 0;
            // The first colour word turns the entry from automatic into black, so an entry of
            // three zeros stays a real black and isn't taken for the automatic colour.
            if (!colour_.isValid()) colour_ = QColor(0, 0, 0);
            if (word == "red") colour_.setRed(value);
            else if (word == "green") colour_.setGreen(value);
            else if (word == "blue") colour_.setBlue(value);
            return;
        }
        // A switch is on without a number and off with 0: \b and \b1 set bold, \b0 ends it.
        const bool on = !hasNumber || number != 0;
        if (word == "deff" && hasNumber) {
            // Kept as a number and looked up only when text arrives, because \deff stands before
            // the font table that names it.
            defaultFont_ = number;
        } else if (word == "f" && hasNumber) {
            state.font = number;
        } else if (word == "cf" && hasNumber) {
            state.colour = number;
        } else if (word == "par" || word == "row") {
            // A table isn't built as one: its rows become paragraphs, and its cells end with a
            // tab.
            Paragraph(state);
        } else if (word == "line") {
            Put(state, QChar(QChar::LineSeparator));
        } else if (word == "tab" || word == "cell") {
            Put(state, QChar(u'\t'));
        } else if (word == "b") {
            state.bold = on;
        } else if (word == "i") {
            state.italic = on;
        } else if (word == "ul") {
            state.underline = on;
        } else if (word == "ulnone") {
            state.underline = false;
        } else if (word == "fs" && hasNumber && number > 0 && number < 2000) {
            // Sizes of 0 or less and of 1000 points or more are ignored, and the size before them
            // stays.
            state.halfPoints = number;
        } else if (word == "plain") {
            state.bold = state.italic = state.underline = false;
            state.halfPoints = 24;
            state.font = -1;
            state.colour = 0;
        } else if (word == "uc" && hasNumber && number >= 0 && number < 10) {
            state.unicodeSkip = int(number);
        } else if (word == "u" && hasNumber) {
            // RTF writes the code as a signed 16-bit number, so codes from 32768 up come as
            // negative ones: -3913 + 65536 gives 61623. A character beyond 16 bits comes as two
            // such words, one for each surrogate.
            Put(state, QChar(char16_t(number < 0 ? number + 65536 : number)));
            pendingSkip = state.unicodeSkip;
        } else if (word == "emdash") {
            Put(state, QChar(0x2014));
        } else if (word == "endash") {
            Put(state, QChar(0x2013));
        } else if (word == "bullet") {
            Put(state, QChar(0x2022));
        } else if (word == "lquote") {
            Put(state, QChar(0x2018));
        } else if (word == "rquote") {
            Put(state, QChar(0x2019));
        } else if (word == "ldblquote") {
            Put(state, QChar(0x201C));
        } else if (word == "rdblquote") {
            Put(state, QChar(0x201D));
        }
    }

    // Each character passes through here, and the state decides whether it is dropped, goes into a
    // table or joins the text.
    void Put(const State& state, QChar ch) {
        if (state.skip) return;
        if (state.destination == Destination::FontTable) return PutFontName(ch);
        if (state.destination == Destination::ColourTable) {
            // Each entry ends with a semicolon; an entry with no colour words is the automatic
            // colour, which the text's own colour stands for.
            if (ch == QLatin1Char(';') && colours_.size() < kMaxTableEntries) colours_.append(colour_);
            // The next entry starts without a colour, even if the table is full and this one
            // wasn't kept.
            if (ch == QLatin1Char(';')) colour_ = QColor();
            return;
        }
        // Characters of one look go into the document as one run: one insertion a character
        // would cost the length of the paragraph each time.
        const QString family = fonts_.value(state.font >= 0 ? state.font : defaultFont_);
        // Entry 0 and numbers beyond the table give an invalid colour, for which Flush sets none.
        const QColor colour = state.colour > 0 && state.colour < colours_.size() ? colours_[state.colour] : QColor();
        // Compares the font's name and the colour itself, not their numbers, so two numbers for
        // the same font don't split a run.
        if (!run_.isEmpty() && (state.bold != runState_.bold || state.italic != runState_.italic ||
                                state.underline != runState_.underline || state.halfPoints != runState_.halfPoints ||
                                family != runFamily_ || colour != runColour_))
            Flush();
        // The run is empty at the start and after Flush; the character then sets the look for the
        // ones that follow.
        if (run_.isEmpty()) {
            runState_ = state;
            runFamily_ = family;
            runColour_ = colour;
        }
        // A paragraph can also arrive as a character code, such as \'0a, so the limit is kept here
        // and not in Paragraph.
        if (ch == QChar(QChar::ParagraphSeparator) || ch == QLatin1Char('\n')) {
            if (paragraphs_ >= kMaxParagraphs) ch = QChar(QChar::LineSeparator);
            else ++paragraphs_;
        }
        run_ += ch;
    }

public:
    // Puts the characters read last into the document.
    void Flush() {
        // Makes the call harmless when nothing is waiting, as at the end of a document without
        // text.
        if (run_.isEmpty()) return;
        QTextCharFormat format;
        format.setFontWeight(runState_.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(runState_.italic);
        format.setFontUnderline(runState_.underline);
        // halfPoints is a floating-point number, so 17 gives 8.5 points and not 8.
        format.setFontPointSize(runState_.halfPoints / 2);
        // An unknown font number has given an empty name, and the document's default font then
        // applies.
        if (!runFamily_.isEmpty()) format.setFontFamilies({runFamily_});
        if (runColour_.isValid()) format.setForeground(runColour_);
        cursor_.insertText(run_, format);
        run_.clear();
    }

private:

    // Collects a font's name up to its semicolon. Names are cut at 256 characters, so a table
    // without semicolons can't grow without limit.
    void PutFontName(QChar ch) {
        if (ch != QLatin1Char(';')) {
            if (fontName_.size() < 256) fontName_ += ch;
            return;
        }
        // An entry needs a number from an earlier \f and a name that isn't blank. A number that
        // comes twice keeps its last name.
        if (tableFont_ >= 0 && fonts_.size() < kMaxTableEntries && !fontName_.trimmed().isEmpty())
            fonts_.insert(tableFont_, fontName_.trimmed());
        fontName_.clear();
    }

    // A paragraph break goes with the run (insertText makes a block of it); past
    // kMaxParagraphs the breaks are line breaks, so that the blocks a file makes stay few.
    void Paragraph(const State& state) {
        // Without this check a break inside the font table would become part of a font's name.
        if (!state.skip && state.destination == Destination::Text) Put(state, QChar(QChar::ParagraphSeparator));
    }

    const QByteArray& in_;
    QTextCursor cursor_;
    QHash<long, QString> fonts_;
    // -1 is no font number read from a usual table, so a lookup finds nothing and the family stays
    // empty.
    long defaultFont_ = -1;
    long tableFont_ = -1;
    QString fontName_;
    QList<QColor> colours_;
    QColor colour_;
    // The characters waiting for insertion; the three members after it hold the look they share
    // and mean something only while this isn't empty.
    QString run_;
    State runState_;
    QString runFamily_;
    QColor runColour_;
    int paragraphs_ = 0;
};

// Writes text so that Reader gives it back: braces and backslashes get a backslash, tabs and line
// breaks become words, and other control characters are left out.
void PutEscaped(QByteArray& out, const QString& text) {
    for (const QChar ch : text) {
        const char16_t code = ch.unicode();
        if (code == u'\\' || code == u'{' || code == u'}') {
            out += '\\';
            out += char(code);
        } else if (code == u'\t') {
            // The blank ends the word, so that a letter after it isn't read as part of its name.
            out += "\\tab ";
        } else if (code == QChar::LineSeparator || code == u'\n') {
            out += "\\line ";
        } else if (code < 0x20) {
        } else if (code < 0x80) {
            out += char(code);
        } else {
            out += "\\u" + QByteArray::number(qint16(code)) + '?';
        }
    }
}

}  // namespace

// Replaces the document's content with the parsed text. On false the document is as it was before.
bool Read(const QByteArray& rtf, QTextDocument& document) {
    QTextDocument parsed;
    // One edit, without undo steps: each insertion noticed on its own costs the length of
    // its paragraph.
    parsed.setUndoRedoEnabled(false);
    QTextCursor edit(&parsed);
    edit.beginEditBlock();
    Reader reader(rtf, parsed);
    const bool read = reader.Run();
    // Run leaves the last run waiting, so without this call the end of the text would be lost.
    if (read) reader.Flush();
    // Closes the edit block on failure as well, before the early return, since each begin needs
    // its end.
    edit.endEditBlock();
    if (!read) return false;
    // The reader leaves the first block's format as the document's default; copying the
    // whole content keeps the characters' formats.
    document.clear();
    QTextCursor(&document).insertFragment(QTextDocumentFragment(&parsed));
    return true;
}

// Saves the text with bold, italic, underline and size; each block becomes a paragraph.
QByteArray Write(const QTextDocument& document) {
    // The header's \fs17 sets 8.5 points for fragments that carry no size of their own.
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\\f0\\fs17 ";
    bool firstBlock = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The break goes between blocks and not after the last, so reading the text back doesn't
        // add an empty paragraph at the end.
        if (!firstBlock) out += "\\par\r\n";
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat format = fragment.charFormat();
            // Each fragment gets its own group, so its formatting ends at the brace and no words
            // are needed to switch it off.
            QByteArray words;
            if (format.fontWeight() >= QFont::Bold) words += "\\b";
            if (format.fontItalic()) words += "\\i";
            if (format.fontUnderline()) words += "\\ul";
            // A size of 0 means that the format sets none. Otherwise it is doubled into half
            // points: 8.5 gives \fs17.
            if (format.fontPointSize() > 0)
                words += "\\fs" + QByteArray::number(qRound(format.fontPointSize() * 2));
            out += '{' + words;
            // The blank ends the last control word, or a fragment "old" after \b would be read as
            // the word bold. Without words it would become part of the text.
            if (!words.isEmpty()) out += ' ';
            PutEscaped(out, fragment.text());
            out += '}';
        }
    }
    out += "}\r\n";
    return out;
}

}  // namespace RichTextFile
