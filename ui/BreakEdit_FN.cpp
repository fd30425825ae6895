/*
 * Builds single log lines in memory and hands them back without adding them to a log. Both makers
 * start from NewLine, which stamps the break's day and seconds and the common values, and then set
 * what differs.
 */
#include "ui/BreakEdit_FN.h"

namespace BreakEdit_FN {
namespace {

// The values a split gives every line it reads from a log.
LogItemPtr NewLine(const SDate& breakDate) {
    auto line = std::make_shared<LogItem>();
    line->SetFilePosition(0);
    line->SetLogDate(breakDate.Day);
    line->SetBreakTime(breakDate.Seconds);
    line->SetSchedulerReference(QString());
    line->SetValue16(2);
    line->SetValue10(4);
    line->SetValue24(50);
    line->SetValue22(50);
    return line;
}

}  // namespace

LogItemPtr MakeCartLine(const QString& reference, const HDItemPtr& cart, const SDate& breakDate) {
    LogItemPtr line = NewLine(breakDate);
    line->SetHDReference(reference);
    line->SetHDItem(cart);
    if (cart) {
        line->SetAudioLength(cart->Extro(1));
        line->SetTitle(cart->Title());
    }
    // Read back from the line, so that without a cart the scheduled length still equals the audio
    // length.
    line->SetScheduledLength(line->AudioLength());
    return line;
}

LogItemPtr MakeTimeStretchLine(float seconds, const SDate& breakDate) {
    LogItemPtr line = NewLine(breakDate);
    line->SetHDReference(LogItems::TimeStretchReference);
    line->SetTimeStretchLength(seconds);
    line->SetAudioLength(0);
    line->SetScheduledLength(0);
    return line;
}

}  // namespace BreakEdit_FN
