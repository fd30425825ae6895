// The station's state as XML texts for masters and directors: one line each, no declaration,
// names escaped, lengths in seconds, dates in UTC with "Z".
#include "engine/OrvaneNet4_CommonFN.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "common/hvGeneral.h"

using OrvaneNet4_CommonFN::GetPlayerModeName;
using OrvaneNet4_CommonFN::SingleText;

namespace {

// Neither argument is escaped here, because the content is often XML already. Free text such as a
// name has to go through Escaped first.
QString Element(const QString& name, const QString& content) {
    return QLatin1Char('<') + name + QLatin1Char('>') + content + QStringLiteral("</") + name +
           QLatin1Char('>');
}
// Only flags that are set are written, so a reader must take a missing element as false; three
// false flags give an empty text.
QString Flags(bool nearEnd, bool reachedExtro, bool audioCompleted) {
    QString xml;
    if (nearEnd) xml += QStringLiteral("<nearEnd>true</nearEnd>");
    if (reachedExtro) xml += QStringLiteral("<reachedExtro>true</reachedExtro>");
    if (audioCompleted) xml += QStringLiteral("<audioCompleted>true</audioCompleted>");
    return xml;
}
QString Escaped(const QString& text) { return GeneralUtilities::XmlEscape(text); }

}  // namespace

// The date element is written even when no split has a current break; GetCurrentBreakDate then
// supplies day 0 and seconds -1 to the formatter.
QString cSplits::GetLogPlayerStatusXML() const {
    const QString status =
        Element(QStringLiteral("itemDate"),
                hvGeneral::FormatISO8601(GetCurrentBreakDate(), true, true)) +
        Element(QStringLiteral("mode"), GetPlayerModeName(LogStatus())) +
        Flags(BreakNearEnd(), BreakReachedExtro(), BreakAudioCompleted());
    return Element(QStringLiteral("logPlayer"), Element(QStringLiteral("status"), status));
}

QString cSplits::GetCGPlayerStatusXML(qint16 Player) const {
    if (Player == 0) {
        QString all;
        // The four elements are joined without a parent; GetStatusXML places them directly inside
        // its own root. The recursion ends after one level, since k is never 0.
        for (qint16 k = 1; k <= 4; ++k) all += GetCGPlayerStatusXML(k);
        return all;
    }
    if (Player < 1 || Player > 4) return QString();
    // The number is the cart group active in the player, while the player's own number goes into
    // the index attribute below.
    const QString status = Element(QStringLiteral("mode"), GetPlayerModeName(CGStatus(Player))) +
                           Element(QStringLiteral("number"), QString::number(CGActive(Player))) +
                           Flags(CGNearEnd(Player), CGReachedExtro(Player),
                                 CGAudioCompleted(Player));
    return QStringLiteral("<cartGroupPlayer index=\"%1\">").arg(Player) +
           Element(QStringLiteral("status"), status) + QStringLiteral("</cartGroupPlayer>");
}

QString cSplits::GetCGInfoXML() {
    QString groups;
    for (qint16 group = 1; group <= cCartGroups::kNumberCartGroups; ++group) {
        // GetCartGroupLength fills these three by reference. They are set afresh for each group so
        // that no value carries over from the group before.
        float shortest = 0, longest = 0, priority = -1;
        // With false as the second argument a name alone puts a group in use, so a named group
        // without carts can still be listed. The lengths are worked out only for groups that pass
        // this first test.
        if (!IsCartGroupInUse(group, false) ||
            !GetCartGroupLength(group, shortest, longest, priority, false))
            continue;
        const auto definition = cartGroups_ ? cartGroups_->CartGroup(group) : nullptr;
        QString lengths;
        // Zero is a real value and is written; a negative one means there is no such length, and
        // its element is left out.
        if (shortest >= 0) lengths += Element(QStringLiteral("shortest"), SingleText(shortest));
        if (longest >= 0) lengths += Element(QStringLiteral("longest"), SingleText(longest));
        if (priority >= 0) lengths += Element(QStringLiteral("priority"), SingleText(priority));
        groups += QStringLiteral("<cartGroup index=\"%1\">").arg(group) +
                  Element(QStringLiteral("name"),
                          Escaped(definition ? definition->GroupName : QString())) +
                  Element(QStringLiteral("itemLength"), lengths) + QStringLiteral("</cartGroup>");
    }
    return Element(QStringLiteral("cartGroups"), groups);
}

QString cSplits::GetCGRangesInfoXML() const {
    QString ranges;
    // The pointer is tested in the loop condition, so without definitions the result is an empty
    // cartGroupRanges element rather than an empty text.
    for (qint16 range = 1; cartGroups_ && range <= 20; ++range) {
        const QString name = cartGroups_->CartGroupRangeName(range);
        if (name.isEmpty()) continue;
        // The index is the range's own number, not a running count: if only ranges 1 and 3 have
        // names, the indexes are 1 and 3.
        ranges += QStringLiteral("<cartGroupRange index=\"%1\">").arg(range) +
                  Element(QStringLiteral("name"), Escaped(name)) +
                  QStringLiteral("</cartGroupRange>");
    }
    return Element(QStringLiteral("cartGroupRanges"), ranges);
}

// The split elements come back without a parent; GetStatusXML supplies the surrounding element. An
// empty slot still gets its element, with an empty name, so the number of elements matches
// numberSplits.
QString cSplits::GetSplitsInfoXML() const {
    QString splits;
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        const cSplit* split = Split(index);
        splits += QStringLiteral("<split index=\"%1\">").arg(index) +
                  Element(QStringLiteral("name"), Escaped(split ? split->SplitName : QString())) +
                  QStringLiteral("</split>");
    }
    return splits;
}

// Both arg calls act on the opening tag alone, before the other texts are joined on, so a "%1" in
// a split or group name is not taken for a placeholder. The GUID is filled in last for the same
// reason: nothing is substituted after it.
QString cSplits::GetStatusXML() {
    // The GUID is the program's own; it is escaped all the same so that a hand-edited settings
    // file cannot break the text.
    return QStringLiteral("<splits numberSplits=\"%1\" guid=\"%2\">")
               .arg(numberSplits_)
               .arg(Escaped(settings_ ? settings_->GUID : QString())) +
           GetSplitsInfoXML() + GetLogPlayerStatusXML() + GetCGPlayerStatusXML(0) +
           GetCGInfoXML() + GetCGRangesInfoXML() + QStringLiteral("</splits>");
}
