#include "platform/comm/LineFramer.h"

#include <cstring>

#include "platform/comm/CommText.h"

namespace {
// A buffer this small is kept for the next lines when it runs empty; a larger one goes back.
constexpr qsizetype KeptCapacity = 4096;
}  // namespace

void LineFramer::EndLine() {
    if (skipping_) {
        skipping_ = false;
        buffer_.truncate(built_);
        return;
    }
    buffer_.append('\n');
    built_ = buffer_.size();
    ++lines_;
}

// The last character of the line being built; a UTF-8 sequence goes whole.
void LineFramer::EraseLast() {
    qsizetype at = buffer_.size();
    if (at == built_) return;
    --at;
    while (at > built_ && (static_cast<unsigned char>(buffer_[at]) & 0xC0) == 0x80) --at;
    // Only a real sequence goes whole: a stray continuation byte (a one-byte code page) goes alone.
    const unsigned char lead = static_cast<unsigned char>(buffer_[at]);
    if (lead < 0xC0 && at != buffer_.size() - 1) at = buffer_.size() - 1;
    buffer_.truncate(at);
}

bool LineFramer::Append(QByteArrayView bytes, qint64 stamp) {
    bool withinLimit = true;
    const qsizetype linesBefore = lines_;
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype runStart = 0;
    auto flushRun = [&](qsizetype end) {
        if (end <= runStart || skipping_) return;
        if (buffer_.size() - built_ + (end - runStart) > options_.maxLineBytes) {
            buffer_.truncate(built_);
            skipping_ = true;
            withinLimit = false;
            return;
        }
        buffer_.append(data + runStart, end - runStart);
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
            if (buffer_.size() > built_ && buffer_.endsWith('\r')) buffer_.chop(1);
            afterCr_ = false;
            EndLine();
            continue;
        }
        if (lf && afterCr_) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = cr;
        EndLine();
    }
    flushRun(size);
    if (lines_ > linesBefore) {
        // Lines that ended in reads of the same moment share one stamp.
        const qint64 end = base_ + built_;
        if (!stamps_.empty() && stamps_.back().stamp == stamp)
            stamps_.back().end = end;
        else
            stamps_.push_back(Stamp{end, stamp});
    }
    return withinLimit;
}

bool LineFramer::TakeLine(qsizetype& from, qsizetype& size, qint64* stamp) {
    if (lines_ == 0) return false;
    const char* data = buffer_.constData();
    const auto* end = static_cast<const char*>(std::memchr(data + taken_, '\n', size_t(built_ - taken_)));
    from = taken_;
    size = end - (data + taken_);
    taken_ += size + 1;
    --lines_;
    const qint64 at = base_ + taken_;
    while (stamps_.front().end < at) stamps_.pop_front();
    if (stamp) *stamp = stamps_.front().stamp;
    if (stamps_.front().end == at) stamps_.pop_front();
    return true;
}

void LineFramer::Compact() {
    if (taken_ == 0) return;
    if (taken_ == buffer_.size()) {
        base_ += taken_;
        taken_ = built_ = 0;
        // What a burst made large goes back to the heap.
        if (buffer_.capacity() > KeptCapacity)
            buffer_ = QByteArray();
        else
            buffer_.resize(0);
        return;
    }
    if (taken_ >= KeptCapacity && taken_ * 2 >= buffer_.size()) {
        buffer_.remove(0, taken_);
        base_ += taken_;
        built_ -= taken_;
        taken_ = 0;
    }
}

bool LineFramer::Next(QString& line, qint64* stamp) {
    qsizetype from = 0;
    qsizetype size = 0;
    if (!TakeLine(from, size, stamp)) return false;
    line = CommText::Decode(QByteArrayView(buffer_.constData() + from, size));
    Compact();
    return true;
}

bool LineFramer::Skip(qint64* stamp) {
    qsizetype from = 0;
    qsizetype size = 0;
    if (!TakeLine(from, size, stamp)) return false;
    Compact();
    return true;
}

qsizetype LineFramer::DropWaiting() {
    const qsizetype count = lines_;
    taken_ = built_;
    lines_ = 0;
    stamps_.clear();
    Compact();
    return count;
}

void LineFramer::Clear() {
    buffer_ = QByteArray();
    taken_ = built_ = 0;
    base_ = 0;
    lines_ = 0;
    stamps_.clear();
    afterCr_ = false;
    skipping_ = false;
}
