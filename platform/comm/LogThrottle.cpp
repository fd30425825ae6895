/*
 * Decides whether a log line may go out now and turns the lines held back into summaries. Allow
 * checks two budgets, one per key in its hash entry and one shared by the whole throttle. A key
 * that has held lines keeps its entry until TakeSummaries reports and erases it, so the owner has
 * to call that from time to time, with the same clock.
 */
#include "platform/comm/LogThrottle.h"

#include <QPair>
#include <algorithm>

bool LogThrottle::Allow(const QString& key, qint64 nowMs) {
    Entry& entry = entries_[key];
    if (entry.written == 0 && entry.held == 0) entry.periodStart = nowMs;
    // With lines held the period isn't renewed here, as that would let the key write before its
    // summary is taken.
    if (nowMs - entry.periodStart >= periodMs_ && entry.held == 0) {
        entry.periodStart = nowMs;
        entry.written = 0;
    }
    if (totalWritten_ == 0 || nowMs - totalStart_ >= periodMs_) {
        totalStart_ = nowMs;
        totalWritten_ = 0;
    }
    if (entry.written < perPeriod_ && totalWritten_ < totalPerPeriod_) {
        ++entry.written;
        ++totalWritten_;
        return true;
    }
    // Only the first held line raises holding_, which therefore counts keys, not lines.
    if (entry.held++ == 0) ++holding_;
    return false;
}

QStringList LogThrottle::TakeSummaries(qint64 nowMs) {
    QList<QPair<qint64, QString>> held;
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = *it;
        if (nowMs - entry.periodStart < periodMs_) {
            ++it;
            continue;
        }
        if (entry.held > 0) {
            held.append({entry.held, it.key()});
            --holding_;
        }
        // Keys that went quiet are forgotten, so that the table stays as small as the peers.
        it = entries_.erase(it);
    }
    // Equal counts are ordered by key, since the hash gives no stable order.
    std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QStringList summaries;
    qint64 others = 0;
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (i < NamedSummaries)
            summaries << QStringLiteral("... %1 more %2").arg(Count(held[i].first), held[i].second);
        else
            others += held[i].first;
    }
    if (held.size() > NamedSummaries)
        summaries << QStringLiteral("... %1 more of %2 other kinds").arg(Count(others), Count(held.size() - NamedSummaries));
    return summaries;
}

QString LogThrottle::Count(qint64 value) {
    QString digits = QString::number(value < 0 ? -value : value);
    // Works from the right: 1234567 gets a comma at 4, then at 1, giving 1,234,567.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}
