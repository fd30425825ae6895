#pragma once
#include <QString>
#include <functional>

class QFont;
class QPaintDevice;

// Process-wide settings and small text, number and colour helpers that every program shares.
// Positions in texts are 1-based, as the callers count them. Colours are Windows colour values
// (0x00BBGGRR). Nothing here throws.
//
// Text forms fixed here for the whole system:
//
// NextToken(text, start, delimiter, end, quoted, skipRepeated)
//   The token is the text from `start` up to, not including, the next occurrence of the
//   delimiter (exact match); `end` is that occurrence's position and `start` moves past it.
//   Without a further occurrence the token is the rest of the text, `end` is 0 and `start`
//   moves past the end. A `start` below 1 counts as 1. An empty delimiter gives the rest.
//   quoted:       when the token begins with a double quote, delimiters up to the closing
//                 quote do not end it; the quotes stay in the token. A quote anywhere else is
//                 an ordinary character.
//   skipRepeated: after the delimiter that ends the token, `start` also moves past any
//                 delimiters that follow directly, so runs of blanks give no empty words.
//                 The token and `end` are the same either way.
//
// XmlEscape: & < > " ' become &amp; &lt; &gt; &quot; &apos;; the list separators "," and "|"
//   and TAB, LF, CR become &#44; &#124; &#9; &#10; &#13;, so an escaped text fits into an XML
//   attribute or element, a comma or bar list and a network line alike. Other control
//   characters, which XML cannot carry, are dropped.
// UnquoteToken: TrimToken, then one pair of enclosing double quotes removed, then the
//   references that XmlEscape writes (the five names, &#N; and &#xH;) decoded once; an
//   unknown or invalid reference stays as it stands. UnquoteToken(XmlEscape(t)) == t for every
//   text t without blanks at its ends and without control characters other than TAB, LF, CR.
// TrimToken: blanks, tabs, CR and LF removed from both ends.
// AddNameValue(text, name, value, joiner, quoted, separator): the separator (unless the text
//   is empty), the name, the joiner and the value are appended to the text. quoted true: the
//   value is XmlEscape'd and written in double quotes (Caption="A &amp; B"); false: written
//   as it stands (AdvertsColour=65535). An empty name adds nothing.
// TimeTextToSeconds(text, format): the text is split at ":" into at most three fields; each
//   field is a decimal number of digits, with an optional "." fraction in the last field only;
//   blanks and "_" (the empty places of an input mask) are ignored, and a field left empty
//   counts 0. Fields are not range-checked ("00:99" is 99 minutes). Format 2 (HH:MM:SS, a time
//   of day) reads the fields from the left as hours, minutes, seconds; formats 1 (the
//   HH:MM:SS.hh of SecondsToText format 1), 3 (MM:SS) and 11 (hh:mm:ss.hh) read them from the
//   right as seconds, minutes, hours. Other formats, signs, exponents, more than three fields,
//   other characters or an empty text fail with 0 seconds.
// UrlEncode(text, blankAsPercent20, keepUnreserved): the form encoding of URLs. Letters A-Z,
//   a-z and digits stay; a blank becomes "+" (or "%20"); every other character becomes "%"
//   and two upper-case hexadecimal digits per byte of its UTF-8 form. keepUnreserved also
//   keeps "-", "_", "." and "~". A decoder turns the escapes into bytes and reads them as the
//   project reads text (UTF-8, else Windows-1252), so notes written by the Windows programs in
//   their code page decode too.
// HexText(value, digits): upper-case hexadecimal, zero-padded to at least `digits`; negative
//   values as their 32-bit two's complement (-1 gives FFFFFFFF).
// ContrastColour: black for a light colour, white for a dark one (perceived brightness below
//   128 of 255), so that text or a box in one stands out on the other.
// AdjustColour(colour, percent): each component moved `percent` of the way to white (positive)
//   or to black (negative); 40 by default, which turns pure blue into 0xFF6666.
// WithinDistance: the straight-line distance between the points is at most the distance.
// NewGuidText: a new random GUID, upper case, in braces: {1B4E28BA-2FA1-11D2-883F-0016D3CCA427}.
namespace GeneralUtilities {

// The running program, as the programs hand it over at start-up.
struct AppInfo {
    QString ProductName;
    QString Title;
    int Major = 0;
    int Minor = 0;
    int Revision = 0;
    QString CompanyName;
    QString LegalCopyright;
    QString Path;     // the program's folder
    QString EXEName;  // the program's file name without extension; names its instance lock
};

AppInfo App();
void SetApp(const AppInfo& app);

// 0 off, 5 normal, 10 detail, -1 everything. Shared by every part of the process.
int DebugMode();
void SetDebugMode(int level);

// Folder of the debug files; empty until somebody sets it.
QString DebugPath();
void SetDebugPath(const QString& path);

// The command line as stored: upper case with one blank appended.
QString CommandLine();
void SetCommandLine(const QString& commandLine);

// True when another process holds the instance lock of this program (App().EXEName) and
// profile. Otherwise this process takes the lock and holds it until it ends. Program and
// profile names are compared without case. When the lock file cannot be made the answer is
// false, so that a broken data folder never keeps the program from starting.
bool PreviousInstance(const QString& profile = QString());

// Appends the line and CR LF to the file, creating the file when missing and, with
// `createFolder`, its folder too. False when the line could not be written.
bool AppendLineToFile(const QString& path, const QString& line, bool createFolder);

bool TimeTextToSeconds(const QString& text, int format, double& seconds);
double TimeTextToSeconds(const QString& text, int format);

QString NextToken(const QString& text, int& start, const QString& delimiter, int& end, bool quoted,
                  bool skipRepeated);

// The text in `width` characters: right-aligned (PadLeft) or left-aligned (PadRight), filled
// with `fill`; a longer text is cut to its first `width` characters.
QString PadLeft(const QString& text, int width, QChar fill = QLatin1Char(' '));
QString PadRight(const QString& text, int width, QChar fill = QLatin1Char(' '));

QString UrlEncode(const QString& text, bool blankAsPercent20 = false, bool keepUnreserved = false);
QString HexText(qint64 value, int digits);

// Class 1: a digit 0-9; class 2: an ASCII letter or digit. Any other class: false.
bool IsCharOfClass(QChar ch, int charClass);
// A key code typed into a box: kept when it is an editing key (a control code below 32, such
// as backspace, or the clipboard keys) or a character of `charClass`; otherwise 0.
int NumericKeyFilter(int keyAscii, int charClass);

int MaxLong(int a, int b);
int MinLong(int a, int b);
double MaxDouble(double a, double b);
double MinDouble(double a, double b);
// The value limited to minimum..maximum; when minimum > maximum the minimum wins, and a
// double that is not a number gives the minimum.
int ClampLong(int value, int minimum, int maximum);
double ClampDouble(double value, double minimum, double maximum);

// The width of a text in the caller's units (pixels, twips, printer points).
using TextMeasure = std::function<double(const QString&)>;
// Measures with a font, on a device (a printer) or on the screen when none is given. (In the
// controls, orvane_controls: fonts need Qt Gui.)
TextMeasure FontMeasure(const QFont& font, const QPaintDevice* device = nullptr);
// The longest beginning of the text (never splitting a character) no wider than `width`;
// empty when not even the first character fits or when there is nothing to measure with.
QString TextToWidth(const QString& text, double width, const TextMeasure& measure);

QString TrimToken(const QString& text);
QString UnquoteToken(const QString& text);
QString XmlEscape(const QString& text);
QString AddNameValue(const QString& text, const QString& name, const QString& value,
                     const QString& joiner, bool quoted, const QString& separator);

void SplitColour(int colour, int& red, int& green, int& blue);
int ContrastColour(int colour);
int AdjustColour(int colour, int percent = 40);
bool WithinDistance(double x1, double y1, double x2, double y2, double distance);

QString NewGuidText();

}  // namespace GeneralUtilities
