#include "platform/comm/LogThrottle.h"

bool LogThrottle::Allow(const QString& key, qint64 nowMs) {
    Entry& entry = entries_[key];
    if (entry.written == 0 && entry.held == 0) entry.periodStart = nowMs;
    if (nowMs - entry.periodStart >= periodMs_ && entry.held == 0) {
        entry.periodStart = nowMs;
        entry.written = 0;
    }
    if (entry.written < perPeriod_) {
        ++entry.written;
        return true;
    }
    if (entry.held++ == 0) ++holding_;
    return false;
}

QStringList LogThrottle::TakeSummaries(qint64 nowMs) {
    QStringList summaries;
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = *it;
        if (nowMs - entry.periodStart < periodMs_) {
            ++it;
            continue;
        }
        if (entry.held > 0) {
            summaries << QStringLiteral("... %1 more %2").arg(Count(entry.held), it.key());
            --holding_;
        }
        // Keys that went quiet are forgotten, so that the table stays as small as the peers.
        it = entries_.erase(it);
    }
    return summaries;
}

QString LogThrottle::Count(qint64 value) {
    QString digits = QString::number(value < 0 ? -value : value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}
