/*
 * Builds the podcast feed as text in memory and turns it into the bytes of a file. CreateHeader(),
 * AddItem() for each episode and AppendFooter() append to text_ in the order they are called, so
 * the caller must keep that order to get a well-formed document. Values pass through Escape() on
 * the way in, which also keeps text_ within Latin-1 for FileBytes(). status_ records the last step
 * that succeeded but steers none of the others.
 */
#include "tools/podcast/cRSSPodCastWriter.h"

#include <QUuid>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/TextFile.h"

namespace podcast {

namespace {
const QString kNewLine = QStringLiteral("\r\n");
}

void cRSSPodCastWriter::ClearRSS() {
    text_.clear();
    status_ = Cleared;
}

QString cRSSPodCastWriter::Escape(const QString& value) {
    QString out;
    out.reserve(value.size() + 16);
    // Going by code points joins surrogate pairs, so U+1F600 becomes the single reference
    // &#128512; and not two halves that XML forbids. A typographic apostrophe, U+2019, becomes
    // &#8217;, while an e acute, 0xE9, stays one character. The `continue` in the switch moves on
    // to the next character, past the checks below.
    for (const char32_t c : value.toUcs4()) {
        switch (c) {
            case '&': out += QStringLiteral("&amp;"); continue;
            case '<': out += QStringLiteral("&lt;"); continue;
            case '>': out += QStringLiteral("&gt;"); continue;
            case '\'': out += QStringLiteral("&apos;"); continue;
            case '"': out += QStringLiteral("&quot;"); continue;
            default: break;
        }
        const bool allowed = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed) continue;
        // C1 controls and everything above Latin-1 are references, whatever reads the bytes.
        if (c >= 0x7F && (c < 0xA0 || c > 0xFF))
            out += QStringLiteral("&#%1;").arg(quint32(c));
        else
            out += QChar(char16_t(c));
    }
    return out;
}

QString cRSSPodCastWriter::EnclosureAddress(const QString& address) {
    const QString lower = address.toLower();
    if (lower.startsWith(QStringLiteral("http://")) || lower.startsWith(QStringLiteral("https://")))
        return address;
    return QStringLiteral("http://") + address;
}

QString cRSSPodCastWriter::ItemGuid(const QString& podcastAudio, const QString& cart, qint64 audioBytes,
                                    const QDateTime& audioDateUtc) {
    // This namespace must stay as it is. Another value would change the guid of every episode, and
    // feed readers would take episodes they already know for new ones.
    static const QUuid kSpace(QStringLiteral("{6f1c2b9e-5d43-4c5e-9a7e-3b0d8f2e4a11}"));
    // The line breaks keep the parts apart: audio "a1" with cart "2" and audio "a" with cart "12"
    // would otherwise give the same key. An invalid date adds an empty part, so the guid then
    // rests on the other three.
    const QString key = podcastAudio + u'\n' + cart + u'\n' + QString::number(audioBytes) + u'\n' +
                        (audioDateUtc.isValid() ? audioDateUtc.toUTC().toString(Qt::ISODate) : QString());
    return QUuid::createUuidV5(kSpace, key).toString(QUuid::WithoutBraces);
}

QString cRSSPodCastWriter::RFC822Date(const QDateTime& utc) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Fixed tables are used because Qt's own names may follow the user's language. Qt counts
    // weekdays from Monday as 1 and months from 1, so a Tuesday in March reads days[1] and
    // months[2]. An invalid date has weekday 0 and must be turned away before the lookup.
    const QDate d = utc.date();
    const QTime t = utc.time();
    if (!d.isValid()) return QString();
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 GMT")
        .arg(QLatin1String(days[d.dayOfWeek() - 1]))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

void cRSSPodCastWriter::AppendElement(const QString& name, const QString& value) {
    text_ += u'<' + name + u'>' + Escape(value) + QStringLiteral("</") + name + u'>' + kNewLine;
}

bool cRSSPodCastWriter::CreateHeader() {
    if (Title.isEmpty() || Description.isEmpty() || SiteURL.isEmpty()) return false;
    // This assignment drops whatever text an earlier feed left, so a second call starts a new
    // document.
    text_ = QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?><rss version=\"2.0\" "
                           "xmlns:media=\"") +
            QLatin1String(kMediaNamespace) + QStringLiteral("\">") + kNewLine +
            QStringLiteral("<channel>") + kNewLine;
    AppendElement(QStringLiteral("title"), Title);
    AppendElement(QStringLiteral("link"), SiteURL);
    AppendElement(QStringLiteral("description"), Description);
    if (!Author.isEmpty()) AppendElement(QStringLiteral("Author"), Author);
    AppendElement(QStringLiteral("language"), QStringLiteral("en-gb"));
    AppendElement(QStringLiteral("pubDate"), RFC822Date(DateTimeUtilities::NowUtc()));
    if (!Copyright.isEmpty()) AppendElement(QStringLiteral("copyright"), Copyright);
    status_ = HeaderMade;
    return true;
}

bool cRSSPodCastWriter::AddItem(const QString& title, const QString& description,
                                const QString& enclosureURL, qint32 enclosureSize,
                                const QString& enclosureType, const QDateTime& dateUtc,
                                const QString& link, const QString& author, const QString& guid) {
    const QString address = EnclosureAddress(enclosureURL);
    // Both checks come before the first append, so a refused item leaves no open <item> in the
    // feed.
    if (enclosureURL.trimmed().isEmpty() || title.trimmed().isEmpty()) return false;
    text_ += QStringLiteral("<item>") + kNewLine;
    AppendElement(QStringLiteral("title"), title);
    if (!description.isEmpty()) AppendElement(QStringLiteral("description"), description);
    text_ += QStringLiteral("<enclosure url=\"") + Escape(address) + QStringLiteral("\" length=\"") +
             QString::number(enclosureSize) + QStringLiteral("\" type=\"") + Escape(enclosureType) +
             QStringLiteral("\" />") + kNewLine;
    if (!link.isEmpty()) AppendElement(QStringLiteral("link"), link);
    // The fallback has no cart to go by, so the enclosure address stands for the episode. A caller
    // that gives each upload a new address must pass its own guid to keep the episode's identity.
    const QString id = guid.trimmed().isEmpty() ? ItemGuid(address, QString(), enclosureSize, dateUtc) : guid.trimmed();
    text_ += QStringLiteral("<guid isPermaLink=\"false\">") + Escape(id) + QStringLiteral("</guid>") + kNewLine;
    if (dateUtc.isValid()) AppendElement(QStringLiteral("pubDate"), RFC822Date(dateUtc));
    if (!author.isEmpty()) AppendElement(QStringLiteral("author"), author);
    text_ += QStringLiteral("</item>") + kNewLine;
    status_ = ItemAdded;
    return true;
}

bool cRSSPodCastWriter::AppendFooter() {
    text_ += QStringLiteral("</channel>") + kNewLine + QStringLiteral("</rss>") + kNewLine;
    status_ = FooterAdded;
    return true;
}

// The conversion loses nothing, because Escape() has already turned characters above 0xFF into
// references. The extra line end is added to a copy, so repeated calls give the same bytes.
QByteArray cRSSPodCastWriter::FileBytes() const { return (text_ + kNewLine).toLatin1(); }

bool cRSSPodCastWriter::WriteToFile(const QString& path) const {
    if (path.isEmpty()) return false;
    return TextFile::WriteFileAtomically(path, FileBytes());
}

}  // namespace podcast
