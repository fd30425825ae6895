#pragma once
#include <QDateTime>
#include <QString>

namespace podcast {

// The podcast feed, an RSS 2.0 document built in memory: a header with the channel's
// elements, any number of items and a footer, every line ended by CR LF.
//
// Every value, element text and enclosure attribute alike, is escaped for XML, so that no
// text from the settings or a cart can end an element or an attribute early. The declaration
// names ISO-8859-1: characters beyond it are written as character references and characters
// XML does not allow are left out. An enclosure address keeps its http:// or https://; any
// other gets http:// in front.
class cRSSPodCastWriter {
public:
    // The last step that succeeded.
    enum Stage { Cleared = 0, HeaderMade = 32, ItemAdded = 128, FooterAdded = 256 };
    static constexpr char kMediaNamespace[] = "http://search.yahoo.com/mrss/";

    QString Title;
    QString Description;
    QString Copyright;
    QString SiteURL;
    QString Author;

    cRSSPodCastWriter() { ClearRSS(); }

    // False, the text unchanged, when the title, description or site address is empty.
    bool CreateHeader();
    // False, nothing appended, when the title or the enclosure address (trimmed) is empty.
    // An invalid date gives the item no pubDate. The item's guid is `guid`, or without one
    // ItemGuid of its enclosure, size and date.
    bool AddItem(const QString& title, const QString& description, const QString& enclosureURL,
                 qint32 enclosureSize, const QString& enclosureType, const QDateTime& dateUtc,
                 const QString& link, const QString& author, const QString& guid = QString());
    // An episode's guid from its audio alone (where the podcast publishes it, the cart, the
    // length and date of the cart's audio file): the same audio published again keeps its guid
    // whatever its title or description now say, other audio gets another one.
    static QString ItemGuid(const QString& podcastAudio, const QString& cart, qint64 audioBytes,
                            const QDateTime& audioDateUtc);
    bool AppendFooter();
    // The text and one more CR LF, in ISO-8859-1, replacing the file atomically.
    bool WriteToFile(const QString& path) const;
    QString RSSXML() const { return text_; }
    // The bytes a file of this feed holds.
    QByteArray FileBytes() const;
    int Status() const { return status_; }
    void ClearRSS();

    // "ddd, dd MMM yyyy hh:mm:ss GMT" with the English day and month names of RFC 822; the
    // time is written as given.
    static QString RFC822Date(const QDateTime& utc);
    // & < > ' " escaped; characters beyond ISO-8859-1 as references; XML's forbidden
    // characters dropped.
    static QString Escape(const QString& value);
    // The address as the enclosure gets it.
    static QString EnclosureAddress(const QString& address);

private:
    void AppendElement(const QString& name, const QString& value);
    QString text_;
    int status_ = Cleared;
};

}  // namespace podcast
