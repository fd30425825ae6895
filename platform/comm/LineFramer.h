#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <deque>

// Cuts the bytes a peer sends into lines; the one place where the links, the split remote
// control and the control server find their lines. Work is linear in the bytes taken, whatever
// they hold (backspaces included).
class LineFramer {
public:
    enum class Ends {
        CrOrLf,  // CR, LF and CR LF each end a line, a CR LF split between two reads too
        Lf,      // only LF ends a line; a CR just before it is dropped
    };
    struct Options {
        Ends ends = Ends::CrOrLf;
        qsizetype maxLineBytes = 64 * 1024;
        bool eraseBackspace = true;  // backspace takes back the character before it on its line
    };

    LineFramer() = default;
    explicit LineFramer(Options options) : options_(options) {}

    // Takes received bytes, stamped with the time they arrived (the caller's clock). False when
    // a line grew past the maximum without its end: that line is dropped, and what follows
    // is skipped up to the next line end.
    bool Append(QByteArrayView bytes, qint64 stamp = 0);

    // The next whole line without its end, decoded (UTF-8, or byte for byte when it is not);
    // false when no line is complete.
    bool Next(QString& line, qint64* stamp = nullptr);
    qsizetype LinesWaiting() const { return qsizetype(lines_.size()); }
    // Bytes of complete lines not yet taken plus the line being built.
    qsizetype BytesWaiting() const { return waitingBytes_ + current_.size(); }
    bool Skipping() const { return skipping_; }
    // Drops every complete line not yet taken; returns how many.
    qsizetype DropWaiting();
    void Clear();

private:
    struct Line {
        QByteArray bytes;
        qint64 stamp = 0;
    };
    void EndLine(qint64 stamp);
    void EraseLast();

    Options options_;
    std::deque<Line> lines_;
    QByteArray current_;
    qsizetype waitingBytes_ = 0;
    bool afterCr_ = false;
    bool skipping_ = false;
};
