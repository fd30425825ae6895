#include "platform/comm/LineFramer.h"

#include "platform/comm/CommText.h"

void LineFramer::EndLine(qint64 stamp) {
    if (skipping_) {
        skipping_ = false;
        current_.clear();
        return;
    }
    waitingBytes_ += current_.size();
    lines_.push_back(Line{current_, stamp});
    current_.clear();
}

// The last character of the line being built; a UTF-8 sequence goes whole.
void LineFramer::EraseLast() {
    qsizetype at = current_.size();
    if (at == 0) return;
    --at;
    while (at > 0 && (static_cast<unsigned char>(current_[at]) & 0xC0) == 0x80) --at;
    // Only a real sequence goes whole: a stray continuation byte (a one-byte code page) goes alone.
    const unsigned char lead = static_cast<unsigned char>(current_[at]);
    if (lead < 0xC0 && at != current_.size() - 1) at = current_.size() - 1;
    current_.truncate(at);
}

bool LineFramer::Append(QByteArrayView bytes, qint64 stamp) {
    bool withinLimit = true;
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype runStart = 0;
    auto flushRun = [&](qsizetype end) {
        if (end <= runStart || skipping_) return;
        if (current_.size() + (end - runStart) > options_.maxLineBytes) {
            current_.clear();
            skipping_ = true;
            withinLimit = false;
            return;
        }
        current_.append(data + runStart, end - runStart);
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        const bool cr = c == '\r';
        const bool lf = c == '\n';
        const bool bs = c == '\b' && options_.eraseBackspace;
        if (!cr && !lf && !bs) {
            afterCr_ = false;
            continue;
        }
        flushRun(i);
        runStart = i + 1;
        if (bs) {
            afterCr_ = false;
            if (!skipping_) EraseLast();
            continue;
        }
        if (options_.ends == Ends::Lf) {
            if (cr) {
                // Kept unless the LF follows at once.
                afterCr_ = true;
                runStart = i;  // the CR stays in the line unless an LF follows
                continue;
            }
            if (current_.endsWith('\r')) current_.chop(1);
            afterCr_ = false;
            EndLine(stamp);
            continue;
        }
        if (lf && afterCr_) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = cr;
        EndLine(stamp);
    }
    flushRun(size);
    return withinLimit;
}

bool LineFramer::Next(QString& line, qint64* stamp) {
    if (lines_.empty()) return false;
    Line& front = lines_.front();
    line = CommText::Decode(front.bytes);
    if (stamp) *stamp = front.stamp;
    waitingBytes_ -= front.bytes.size();
    lines_.pop_front();
    return true;
}

qsizetype LineFramer::DropWaiting() {
    const qsizetype count = qsizetype(lines_.size());
    lines_.clear();
    waitingBytes_ = 0;
    return count;
}

void LineFramer::Clear() {
    DropWaiting();
    current_.clear();
    afterCr_ = false;
    skipping_ = false;
}
