#include <QDateTime>

#include "common/ContactTokens.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/SystemInformation.h"
#include "platform/directory/HVDirectory.h"
#include "platform/playout/PlaySysGeneral.h"
#include "network/cCommandProcessor.h"
#include "common/hvGeneral.h"

namespace {

// The first "<tag>" + format + ">" replaced by the value formatted; left alone when the ">"
// is missing or the format is empty.
void ReplaceFormatted(QString& text, const QString& tag, const QDateTime& value) {
    const qsizetype at = text.indexOf(tag, 0, Qt::CaseInsensitive);
    if (at < 0) return;
    const qsizetype from = at + tag.size();
    const qsizetype close = text.indexOf(QLatin1Char('>'), from);
    if (close < 0) return;
    const QString format = text.mid(from, close - from).trimmed();
    if (format.isEmpty()) return;
    text.replace(at, close + 1 - at, DateTimeUtilities::FormatDateTime(value, format));
}

void ReplaceAll(QString& text, const QString& tag, const QString& value) {
    text.replace(tag, value, Qt::CaseInsensitive);
}

}  // namespace

QString cCommandProcessor::ExpandPEPTags(const QString& input) {
    if (!input.contains(QLatin1String("<PEP"), Qt::CaseInsensitive)) return input;
    QString text = input;
    const QDateTime now = DateTimeUtilities::NowDateTime();
    const QDateTime dayZero(QDate(1899, 12, 30), QTime(0, 0));
    ReplaceFormatted(text, QStringLiteral("<PEP_DATE_"), QDateTime(now.date(), QTime(0, 0)));
    // The time carries day 0; "n" is the minute, as in every other format.
    ReplaceFormatted(text, QStringLiteral("<PEP_TIME_"), QDateTime(dayZero.date(), now.time()));
    ReplaceFormatted(text, QStringLiteral("<PEP_LOGDATE_"), dayZero);
    ReplaceAll(text, QStringLiteral("<PEP_LOGHOUR>"),
               DateTimeUtilities::SecondsToText(0, 4).left(2));
    ReplaceAll(text, QStringLiteral("<PEP_LOGMODE>"), QString());
    const ContactPtr contact = directory_ ? directory_->CurrentContact() : nullptr;
    ReplaceAll(text, QStringLiteral("<PEP_CURRENTUSER>"), contact ? contact->LoginName() : QString());
    if (contact && text.contains(QLatin1String("<PEP_CURRENTUSER_"), Qt::CaseInsensitive)) {
        const ContactTokens tokens(contact);
        text = hvGeneral::ExpandObjectTokens(&tokens, text, QStringLiteral("<PEP_CURRENTUSER_"),
                                             QString());
    }
    if (!text.contains(QLatin1String("<PEP"), Qt::CaseInsensitive)) return text;
    if (text.contains(QLatin1String("<PEP_COMPUTERNAME>"), Qt::CaseInsensitive))
        ReplaceAll(text, QStringLiteral("<PEP_COMPUTERNAME>"), SystemInformation::ComputerName());
    const auto station = [this] { return playout_ ? playout_->StationId() : 0; };
    if (text.contains(QLatin1String("<PEP_ORVANECOMPUTERID>"), Qt::CaseInsensitive))
        ReplaceAll(text, QStringLiteral("<PEP_ORVANECOMPUTERID>"), QString::number(station()));
    if (text.contains(QLatin1String("<PEP_ORVANECOMPUTERNAME>"), Qt::CaseInsensitive)) {
        const QStringList info = playout_ ? playout_->GetComputerInfo(station()) : QStringList();
        ReplaceAll(text, QStringLiteral("<PEP_ORVANECOMPUTERNAME>"),
                   info.isEmpty() ? QString() : info.first());
    }
    return text;
}
