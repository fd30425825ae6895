#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <deque>

// Cuts the bytes a peer sends into lines; the one place where the links, the split remote
// control and the control server find their lines. Work is linear in the bytes taken, whatever
// they hold (backspaces included).
//
// The lines not yet taken lie back to back in one buffer, each ended by one LF, so that a line
// costs its own bytes and one more, however short it is: a peer's empty lines cannot make the
// station hold many times what it sent.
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
    // The arrival time of the next whole line (when one waits), and passing over it undecoded.
    qint64 NextStamp() const { return stamps_.empty() ? 0 : stamps_.front().stamp; }
    bool Skip(qint64* stamp = nullptr);
    qsizetype LinesWaiting() const { return lines_; }
    // What the lines not yet taken and the line being built hold in memory: their bytes, one
    // for each line's end, and the stamps.
    qsizetype BytesWaiting() const {
        return buffer_.size() - taken_ + qsizetype(stamps_.size() * sizeof(Stamp));
    }
    bool Skipping() const { return skipping_; }
    // Drops every complete line not yet taken; returns how many.
    qsizetype DropWaiting();
    void Clear();

private:
    // The arrival time of the lines that end before `end` (counted from the first byte ever
    // buffered), after the lines of the stamp before it.
    struct Stamp {
        qint64 end = 0;
        qint64 stamp = 0;
    };
    void EndLine();
    void EraseLast();
    // Takes the next whole line's place in the buffer; false when there is none.
    bool TakeLine(qsizetype& from, qsizetype& size, qint64* stamp);
    // Gives back the room of the lines taken.
    void Compact();

    Options options_;
    QByteArray buffer_;      // lines not yet taken (each ended by LF), then the line being built
    qsizetype taken_ = 0;    // start of the next line not yet taken
    qsizetype built_ = 0;    // start of the line being built
    qint64 base_ = 0;        // count of the bytes dropped from the buffer's front so far
    qsizetype lines_ = 0;
    std::deque<Stamp> stamps_;
    bool afterCr_ = false;
    bool skipping_ = false;
};
