#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Log lines of one kind that a peer can make at will (refusals, dropped lines), limited: the
// first few of each key in a period are written, the rest counted and written as one summary
// once the period is over ("... 4,980 more refused from 127.0.0.7"). One throttle serves one
// listener, and bounds it as a whole too, however many peers (keys) it has: at most
// `totalPerPeriod` lines a period, and a few summaries, the rest summed up in one.
class LogThrottle {
public:
    static constexpr int DefaultPerPeriod = 5;
    static constexpr qint64 DefaultPeriodMs = 10000;
    static constexpr int DefaultTotalPerPeriod = 50;
    static constexpr int NamedSummaries = 3;

    explicit LogThrottle(int perPeriod = DefaultPerPeriod, qint64 periodMs = DefaultPeriodMs,
                         int totalPerPeriod = DefaultTotalPerPeriod)
        : perPeriod_(perPeriod), periodMs_(periodMs), totalPerPeriod_(totalPerPeriod) {}

    // True when a line of this key may be written now; otherwise it is counted.
    bool Allow(const QString& key, qint64 nowMs);
    // "... <n> more <key>" for the keys whose period is over with lines held back, the most held
    // first, NamedSummaries of them; the others in one "... <n> more of <m> other kinds"; those
    // keys start afresh.
    QStringList TakeSummaries(qint64 nowMs);
    // Whether lines are held back (a summary will be due).
    bool Holding() const { return holding_ > 0; }
    qint64 PeriodMs() const { return periodMs_; }

    // A count with "," between thousands, whatever the locale.
    static QString Count(qint64 value);

private:
    struct Entry {
        qint64 periodStart = 0;
        int written = 0;
        qint64 held = 0;
    };
    QHash<QString, Entry> entries_;
    int perPeriod_;
    qint64 periodMs_;
    int totalPerPeriod_;
    int holding_ = 0;
    qint64 totalStart_ = 0;
    int totalWritten_ = 0;
};
